// A value that a layer above the core made (a Python object) and that the
// core holds without knowing it.
//
// The maker supplies the operations: every copy takes a reference of its own
// (retain) and every drop gives one back (release), so the maker's reference
// counting decides when the object dies and each holder owns exactly one
// reference (which lets the maker's garbage collector count holders). The
// text operation may fail; the maker then keeps the reason (for Python, the
// error it left set).
#pragma once

#include <string>
#include <utility>

namespace orvane {

class ForeignValue {
public:
    struct Ops {
        void (*retain)(void* object) noexcept;
        void (*release)(void* object) noexcept;
        /// Appends the object's text; false when it cannot be made.
        bool (*append_text)(void* object, std::string& out);
    };

    /// Takes over one reference to `object`.
    ForeignValue(void* object, const Ops& ops) noexcept : object_(object), ops_(&ops) {}
    ForeignValue(const ForeignValue& o) noexcept : object_(o.object_), ops_(o.ops_) { ops_->retain(object_); }
// GCC 12 at -O2 with the sanitizers warns of an uninitialized `ops_` when a
// std::variant holding a ForeignValue alternative moves another alternative:
// the move of this one is inlined into a branch it cannot prove unreachable.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    ForeignValue(ForeignValue&& o) noexcept : object_(std::exchange(o.object_, nullptr)), ops_(o.ops_) {}
#pragma GCC diagnostic pop
    ForeignValue& operator=(ForeignValue o) noexcept {
        std::swap(object_, o.object_);
        std::swap(ops_, o.ops_);
        return *this;
    }
    ~ForeignValue() {
        if (object_ != nullptr) ops_->release(object_);
    }

    /// The object (borrowed); null only after a move.
    [[nodiscard]] void* object() const noexcept { return object_; }
    /// Whose object it is.
    [[nodiscard]] const Ops& ops() const noexcept { return *ops_; }
    /// Appends the object's text; false when its maker could not make it.
    [[nodiscard]] bool append_text(std::string& out) const { return ops_->append_text(object_, out); }

private:
    void* object_;
    const Ops* ops_;
};

}  // namespace orvane
