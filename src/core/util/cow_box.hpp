// A value on the heap that copies share until one of them changes it (copy
// on write): copying a box costs a reference count, and the first change
// through a box whose value another box also holds copies the value then.
//
// Reading never copies. write() is the only door to a changeable value: a
// reference it returned stays the box's own only until the box is copied, so
// take it again after a copy. The count is atomic, so boxes sharing a value
// may live on different threads; one box is used by one thread at a time.
//
// An absent value (a null box) costs nothing and is distinct from a present
// one, as with Boxed (boxed.hpp). The members that touch the value (the
// destructor, write(), emplace(), reset()) need T complete where they are
// used; copying and moving a box do not.
#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

namespace orvane {

template <class T>
class CowBox {
public:
    CowBox() noexcept = default;
    CowBox(const CowBox& o) noexcept : block_(o.block_) {
        if (block_ != nullptr) block_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    CowBox(CowBox&& o) noexcept : block_(std::exchange(o.block_, nullptr)) {}
    CowBox& operator=(const CowBox& o) noexcept {
        CowBox(o).swap(*this);
        return *this;
    }
    CowBox& operator=(CowBox&& o) noexcept {
        CowBox(std::move(o)).swap(*this);
        return *this;
    }
    ~CowBox() { release(); }

    void swap(CowBox& o) noexcept { std::swap(block_, o.block_); }

    [[nodiscard]] bool has_value() const noexcept { return block_ != nullptr; }
    explicit operator bool() const noexcept { return block_ != nullptr; }
    [[nodiscard]] const T& operator*() const noexcept { return block_->value; }
    [[nodiscard]] const T* operator->() const noexcept { return &block_->value; }
    /// True when another box holds the same value.
    [[nodiscard]] bool shared() const noexcept {
        // Acquire: what the other holders did with the value happened before
        // they let it go, so a value seen unshared may be changed at once.
        return block_ != nullptr && block_->refs.load(std::memory_order_acquire) != 1;
    }

    /// The value for changing: a default value when absent, this box's own
    /// copy first while it is shared. O(1), or one copy of the value.
    T& write() {
        if (block_ != nullptr && !shared()) [[likely]]
            return block_->value;
        return write_fresh();
    }
    /// A new value in place of the old one, which is released (not copied).
    template <class... Args>
    T& emplace(Args&&... args) {
        Block* fresh = new Block(std::forward<Args>(args)...);
        release();
        block_ = fresh;
        return block_->value;
    }
    void reset() noexcept { release(); }

private:
    struct Block {
        template <class... Args>
        explicit Block(Args&&... args) : value(std::forward<Args>(args)...) {}
        std::atomic<std::size_t> refs{1};
        T value;
    };

    /// write() of an absent or shared value, kept out of line so that the
    /// common case above inlines where values are changed.
    [[gnu::noinline]] T& write_fresh() {
        if (block_ == nullptr) {
            block_ = new Block();
        } else {
            Block* own = new Block(std::as_const(block_->value));
            release();
            block_ = own;
        }
        return block_->value;
    }

    void release() noexcept {
        if (block_ != nullptr && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
        block_ = nullptr;
    }

    Block* block_ = nullptr;
};

}  // namespace orvane
