// The one ownership form for core objects that several holders share.
//
// A handle is a counted reference to one allocation holding a lock flag, a
// poisoned flag and the value. The lock is only ever tried: every caller runs
// under the Python interpreter lock, so a held lock means re-entry through
// another view of the same object, which is a fatal error, never a wait.
// A lock released while a fatal error (a Panic) raised since it was taken
// unwinds poisons the handle for good. A failed allocation does not: every
// operation leaves what it works on as it was when one fails, so the value
// stays usable.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/panic.hpp"

namespace orvane {

inline constexpr const char* kLockWouldBlock = "called `Result::unwrap()` on an `Err` value: WouldBlock";
inline constexpr const char* kLockPoisoned = "called `Result::unwrap()` on an `Err` value: Poisoned(..)";

template <class T>
class SharedLocked {
    struct Cell {
        template <class... A>
        explicit Cell(A&&... args) : value(std::forward<A>(args)...) {}
        bool locked = false;
        bool poisoned = false;
        T value;
    };

public:
    /// Exclusive access to the value for the guard's lifetime; `U` is `const T`
    /// for a read guard.
    template <class U>
    class BasicGuard {
    public:
        U& operator*() const noexcept { return cell_->value; }
        U* operator->() const noexcept { return &cell_->value; }
        BasicGuard(BasicGuard&& other) noexcept
            : cell_(std::exchange(other.cell_, nullptr)), unwinding_(other.unwinding_), panics_(other.panics_) {}
        BasicGuard(const BasicGuard&) = delete;
        BasicGuard& operator=(const BasicGuard&) = delete;
        BasicGuard& operator=(BasicGuard&&) = delete;
        ~BasicGuard() {
            if (cell_ == nullptr) return;
            if (std::uncaught_exceptions() > unwinding_ && panics_alive() > panics_) cell_->poisoned = true;
            cell_->locked = false;
        }

    private:
        friend class SharedLocked;
        explicit BasicGuard(Cell* cell) noexcept
            : cell_(cell), unwinding_(std::uncaught_exceptions()), panics_(panics_alive()) {}
        Cell* cell_;
        int unwinding_;  ///< exceptions in flight when the lock was taken
        int panics_;     ///< Panic objects alive then
    };
    using ReadGuard = BasicGuard<const T>;
    using Guard = BasicGuard<T>;

    template <class... A>
    static SharedLocked make(A&&... args) {
        return SharedLocked(std::make_shared<Cell>(std::forward<A>(args)...));
    }

    /// Locks for reading; busy or poisoned is a fatal error.
    ReadGuard read() const { return ReadGuard(lock()); }
    /// Locks for changing the value; busy or poisoned is a fatal error.
    Guard write() const { return Guard(lock()); }

    /// f(const T&) under the lock, for short reads on hot paths: the same
    /// checks and poisoning as read(), without a guard object (a fatal error
    /// leaving f poisons the handle, a failed allocation does not; a guard
    /// asks the runtime for the exceptions in flight twice). Busy or
    /// poisoned is a fatal error.
    template <class F>
    decltype(auto) with_read(F&& f) const {
        return locked_call<const T>(std::forward<F>(f));
    }
    /// f(T&) under the lock, as with_read for a change: the checks and
    /// poisoning of write().
    template <class F>
    decltype(auto) with_write(F&& f) const {
        return locked_call<T>(std::forward<F>(f));
    }

    /// The value without the lock, for a reader that must never wait and runs
    /// no code of its own on it: the garbage collector's traversal, which may
    /// run while a holder has the lock.
    [[nodiscard]] const T& unlocked_view() const noexcept { return cell_->value; }
    /// Number of holders of the shared allocation.
    [[nodiscard]] long use_count() const noexcept { return cell_.use_count(); }

    /// Gives up `handle`'s reference. When it was the last one and the handle
    /// is not poisoned, yields the value (moved out); otherwise nothing, and
    /// the other holders keep the value. A shared or poisoned handle never
    /// throws. A sole holder that still holds its own lock is a fatal error;
    /// the allocation is then kept alive for the guard. O(1) plus the move.
    [[nodiscard]] static std::optional<T> take_unique(SharedLocked handle) {
        std::shared_ptr<Cell> cell = std::move(handle.cell_);
        if (cell == nullptr || cell.use_count() != 1 || cell->poisoned) return std::nullopt;
        if (cell->locked) [[unlikely]] {
            // The guard points into the cell: leaking it is the only safe end.
            static_cast<void>(new std::shared_ptr<Cell>(std::move(cell)));
            panic("a handle was taken over while its own lock was held");
        }
        return std::optional<T>(std::move(cell->value));
    }

    /// Same allocation; takes no lock.
    [[nodiscard]] bool same(const SharedLocked& other) const noexcept { return cell_ == other.cell_; }
    /// Stable identity of the shared allocation (for maps keyed by object).
    [[nodiscard]] const void* identity() const noexcept { return cell_.get(); }
    [[nodiscard]] bool poisoned() const noexcept { return cell_->poisoned; }
    [[nodiscard]] bool locked() const noexcept { return cell_->locked; }
    /// The text of the fatal error that taking the lock now would raise, or
    /// nullptr when it is free: lets a holder of another lock release that
    /// one before it raises, so the other is not poisoned.
    [[nodiscard]] const char* lock_failure() const noexcept {
        if (cell_->locked) return kLockWouldBlock;
        if (cell_->poisoned) return kLockPoisoned;
        return nullptr;
    }

private:
    explicit SharedLocked(std::shared_ptr<Cell> cell) : cell_(std::move(cell)) {}

    template <class U, class F>
    decltype(auto) locked_call(F&& f) const {
        Cell* c = lock();
        U& value = c->value;
        try {
            if constexpr (std::is_void_v<decltype(f(value))>) {
                f(value);
                c->locked = false;
            } else {
                decltype(auto) result = f(value);
                c->locked = false;
                return result;
            }
        } catch (const Panic&) {
            c->poisoned = true;
            c->locked = false;
            throw;
        } catch (...) {
            c->locked = false;
            throw;
        }
    }

    Cell* lock() const {
        if (const char* failure = lock_failure()) [[unlikely]] panic(failure);
        Cell* c = cell_.get();
        c->locked = true;
        return c;
    }

    std::shared_ptr<Cell> cell_;
};

/// f(const A& a, const B& b) with `a` locked before `b`, both for reading.
/// When `b` cannot be locked, `a` is released before the fatal error is
/// raised, so `a` is not poisoned by it. The caller handles two views of one
/// allocation (which would lock it twice).
template <class A, class B, class F>
decltype(auto) read_both(const SharedLocked<A>& a, const SharedLocked<B>& b, F&& f) {
    std::optional<typename SharedLocked<A>::ReadGuard> left(a.read());
    if (const char* failure = b.lock_failure()) [[unlikely]] {
        left.reset();
        panic(failure);
    }
    const auto right = b.read();
    return f(**left, *right);
}

/// f(const T&) with `handle` locked for reading, for work that only reads
/// the value while it runs code that may fail fatally (passes, callbacks into
/// Python). Whatever f throws is held until the lock is released and thrown
/// again then, so the handle is not poisoned: nothing was changed. Taking the
/// lock fails as read() does.
template <class T, class F>
auto read_unpoisoned(const SharedLocked<T>& handle, F&& f) -> std::invoke_result_t<F&, const T&> {
    std::exception_ptr failure;
    std::optional<std::invoke_result_t<F&, const T&>> result;
    {
        const auto value = handle.read();
        try {
            result.emplace(f(*value));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
}

}  // namespace orvane
