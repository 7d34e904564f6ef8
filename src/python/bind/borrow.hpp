// The borrow state of an object whose members may run Python code while
// they use it: any number of readers or one writer at a time.
//
//   bind::BorrowFlag flag;                          // inside the object
//   auto reading = bind::SharedBorrow::take(flag);  // RuntimeError when a writer holds it
//   if (!reading) return nullptr;
//   auto writing = bind::ExclusiveBorrow::take(flag);  // RuntimeError "Already borrowed"
//
// A borrow is released when it goes out of scope, on every exit path (a
// fatal error unwinding included); nothing is ever poisoned. The flag must
// outlive its borrows: members take them on `self`, which the call keeps alive.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace bind {

class BorrowFlag {
public:
    [[nodiscard]] bool free() const noexcept { return state_ == 0; }
    [[nodiscard]] bool written() const noexcept { return state_ < 0; }

private:
    friend class SharedBorrow;
    friend class ExclusiveBorrow;
    std::int32_t state_ = 0;  ///< the number of readers, or -1 while written
};

class SharedBorrow {
public:
    /// A shared borrow, or nothing with RuntimeError "Already mutably
    /// borrowed" set while a writer holds the flag.
    [[nodiscard]] static std::optional<SharedBorrow> take(BorrowFlag& flag);
    SharedBorrow(SharedBorrow&& o) noexcept : flag_(std::exchange(o.flag_, nullptr)) {}
    SharedBorrow(const SharedBorrow&) = delete;
    SharedBorrow& operator=(const SharedBorrow&) = delete;
    SharedBorrow& operator=(SharedBorrow&&) = delete;
    ~SharedBorrow() {
        if (flag_ != nullptr) --flag_->state_;
    }

private:
    explicit SharedBorrow(BorrowFlag& flag) noexcept : flag_(&flag) { ++flag.state_; }
    BorrowFlag* flag_;
};

class ExclusiveBorrow {
public:
    /// The one writer's borrow, or nothing with RuntimeError "Already
    /// borrowed" set while anyone else holds the flag.
    [[nodiscard]] static std::optional<ExclusiveBorrow> take(BorrowFlag& flag);
    ExclusiveBorrow(ExclusiveBorrow&& o) noexcept : flag_(std::exchange(o.flag_, nullptr)) {}
    ExclusiveBorrow(const ExclusiveBorrow&) = delete;
    ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
    ExclusiveBorrow& operator=(ExclusiveBorrow&&) = delete;
    ~ExclusiveBorrow() {
        if (flag_ != nullptr) flag_->state_ = 0;
    }

private:
    explicit ExclusiveBorrow(BorrowFlag& flag) noexcept : flag_(&flag) { flag.state_ = -1; }
    BorrowFlag* flag_;
};

}  // namespace bind
