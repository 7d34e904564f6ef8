// Internal fatal errors.
//
// A broken invariant, an index out of range, a busy or poisoned lock or input
// the core does not expect is not an error value: it is a `Panic`, the one C++
// exception type (besides std::bad_alloc) that ever unwinds through the core.
// Raising one first reports it on standard error, unless the calling thread
// has silenced reports (the Python call guard does), and then throws.
//
// Only a Panic poisons the locks it unwinds through (shared_locked.hpp): a
// failed allocation leaves what it interrupted as it was, so it leaves every
// object usable. Each thread counts the Panic objects it holds, which tells
// a lock guard whether the exception in flight is one.
//
// Where the core asks for one block whose size the user's data decides (a
// blob, a payload, a dense array), a failure is an AllocationFailure: a
// std::bad_alloc that carries the size and what the block was for, which the
// Python layer shows as the MemoryError's text. Raising one allocates nothing.
//
// Expected failures never throw: they travel as std::expected values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <source_location>
#include <string>
#include <string_view>

#include "core/util/scoped_flag.hpp"

namespace orvane {

/// The internal fatal error. Deliberately not derived from std::exception, so
/// that no generic handler swallows it.
class Panic {
public:
    explicit Panic(std::string text) noexcept;
    Panic(const Panic& other);
    Panic(Panic&& other) noexcept;
    Panic& operator=(const Panic&) = delete;
    Panic& operator=(Panic&&) = delete;
    ~Panic();
    /// The message; empty only for payloads that carry no text.
    [[nodiscard]] const std::string& text() const noexcept { return text_; }

private:
    std::string text_;
};

/// A std::bad_alloc that names the block that could not be had.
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

/// Throws AllocationFailure(bytes, purpose).
[[noreturn, gnu::cold]] void fail_allocation(std::size_t bytes, const char* purpose);

/// Reports `text` (unless silenced on this thread) and throws a Panic.
[[noreturn, gnu::cold]] void panic(std::string_view text,
                                   std::source_location where = std::source_location::current());

/// "index out of bounds: the len is {len} but the index is {index}": the one
/// builder of that text, for panics and for the error values of checked reads.
[[nodiscard, gnu::cold]] std::string index_out_of_bounds_text(std::uint64_t len, std::uint64_t index);
/// "range end index {end} out of range for slice of length {len}".
[[nodiscard, gnu::cold]] std::string range_end_text(std::uint64_t end, std::uint64_t len);

/// Panics with index_out_of_bounds_text(len, index).
[[noreturn, gnu::cold]] void panic_index_out_of_bounds(std::uint64_t len, std::uint64_t index,
                                                       std::source_location where = std::source_location::current());
/// Panics with range_end_text(end, len).
[[noreturn, gnu::cold]] void panic_range_end(std::uint64_t end, std::uint64_t len,
                                             std::source_location where = std::source_location::current());
/// Panics with "{what}: " + index_out_of_bounds_text(len, index).
[[noreturn, gnu::cold]] void panic_index(std::string_view what, std::size_t index, std::size_t len,
                                         std::source_location where = std::source_location::current());

/// Rethrows a panic that came back through Python without reporting it again.
[[noreturn, gnu::cold]] void resume_panic(std::string text);

namespace detail {

/// Whether panics raised on this thread write no report. Read and written
/// on every guarded call: initial-exec spares the dynamic TLS lookup of a
/// shared library (one byte of the static TLS reserve). Defined once, in the
/// shared library.
[[gnu::tls_model("initial-exec")]] extern constinit thread_local bool reports_silenced;
/// Number of Panic objects alive on this thread (thrown and not yet done
/// with). Defined once, in the shared library.
[[gnu::tls_model("initial-exec")]] extern constinit thread_local int panics_alive;

}  // namespace detail

/// Number of Panic objects alive on this thread: one more than before while
/// a Panic raised since then unwinds or is handled.
[[nodiscard]] inline int panics_alive() noexcept { return detail::panics_alive; }

/// While alive, panics raised on this thread write no report. Nests.
class SilencePanicReports : ScopedFlag {
public:
    SilencePanicReports() noexcept : ScopedFlag(detail::reports_silenced) {}
};

/// Checks an invariant that must hold; costs one predictable branch.
#define ORVANE_CHECK(cond, text)                    \
    do {                                            \
        if (!(cond)) [[unlikely]] ::orvane::panic(text); \
    } while (0)

}  // namespace orvane
