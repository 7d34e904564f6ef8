// An owned pass behind one of the pass interfaces, held as a value: copying
// the box clones the pass (a Python-backed pass shares its Python object).
#pragma once

#include <memory>
#include <utility>

#include "core/panic.hpp"

namespace orvane {

template <class Interface>
class PassBox {
public:
    /// Takes over `pass`, which must not be null.
    explicit PassBox(std::unique_ptr<Interface> pass) : pass_(std::move(pass)) {
        ORVANE_CHECK(pass_ != nullptr, "a pass node made of no pass");
    }
    PassBox(const PassBox& other) : pass_(other->clone()) {}
    PassBox(PassBox&&) noexcept = default;
    PassBox& operator=(PassBox other) noexcept {
        std::swap(pass_, other.pass_);
        return *this;
    }
    ~PassBox() = default;

    Interface& operator*() const noexcept { return *pass_; }
    Interface* operator->() const noexcept { return pass_.get(); }

private:
    std::unique_ptr<Interface> pass_;
};

}  // namespace orvane
