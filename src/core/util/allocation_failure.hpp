// A failed allocation that says what it was for.
//
// Memory that cannot be had unwinds as std::bad_alloc (panic.hpp): the
// operation stops, changes nothing and poisons nothing. Where the core asks
// for one block whose size the user's data decides (a blob, a payload, a
// dense array), it raises this kind of std::bad_alloc, which carries the
// size and the block's purpose; the Python layer shows them as the
// MemoryError's text. Raising one allocates nothing.
#pragma once

#include <cstddef>
#include <new>

namespace orvane {

class AllocationFailure : public std::bad_alloc {
public:
    /// `purpose` is a static text ("the blob"), or nullptr when unnamed.
    AllocationFailure(std::size_t bytes, const char* purpose) noexcept : bytes_(bytes), purpose_(purpose) {}
    /// The size asked for; SIZE_MAX when it does not fit in a size_t.
    [[nodiscard]] std::size_t bytes() const noexcept { return bytes_; }
    /// What the block was for, or nullptr.
    [[nodiscard]] const char* purpose() const noexcept { return purpose_; }
    [[nodiscard]] const char* what() const noexcept override;

private:
    std::size_t bytes_;
    const char* purpose_;
};

/// Raises AllocationFailure(bytes, purpose).
[[noreturn, gnu::cold]] void fail_allocation(std::size_t bytes, const char* purpose);

/// count · size, or SIZE_MAX when that does not fit: the size of an array
/// whose too large count is refused as a failed allocation of SIZE_MAX bytes.
[[nodiscard]] constexpr std::size_t array_bytes(std::size_t count, std::size_t size) noexcept {
    return count > static_cast<std::size_t>(-1) / size ? static_cast<std::size_t>(-1) : count * size;
}

}  // namespace orvane
