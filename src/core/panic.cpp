/*
 * Raises fatal errors as Panic exceptions and keeps the two per-thread states around them: whether
 * reports are silenced and how many Panic objects are alive. The index and range helpers build a
 * text and go through panic(), which reports and then throws; resume_panic throws directly, so an
 * error that was already reported is not printed twice.
 */
#include "core/panic.hpp"

#include <pthread.h>

#include <cstdio>
#include <new>
#include <string>

namespace orvane {

namespace detail {
constinit thread_local bool reports_silenced = false;
constinit thread_local int panics_alive = 0;
}  // namespace detail

namespace {

using detail::reports_silenced;

std::string current_thread_name() {
    char name[64] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') return "<unnamed>";
    return name;
}

// The whole report is composed first and written with one fputs, so reports of two threads do not
// mix within a message.
void report(std::string_view text, const std::source_location& where) {
    if (reports_silenced) return;
    std::string line = "orvane: internal fatal error in thread '" + current_thread_name() + "' at " +
                       where.file_name() + ":" + std::to_string(where.line()) + ":\n";
    line.append(text);
    line += "\nnote: run the program under gdb with a breakpoint on __cxa_throw for a stack trace\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

Panic::Panic(std::string text) noexcept : text_(std::move(text)) { ++detail::panics_alive; }
// If copying the text throws, neither this body nor the destructor runs, so the count stays
// balanced.
Panic::Panic(const Panic& other) : text_(other.text_) { ++detail::panics_alive; }
// The moved-from object counts too until it is destroyed, as its destructor also subtracts one.
Panic::Panic(Panic&& other) noexcept : text_(std::move(other.text_)) { ++detail::panics_alive; }
Panic::~Panic() { --detail::panics_alive; }

void panic(std::string_view text, std::source_location where) {
    // Without memory for the report or the text, the panic is raised all the
    // same (without text): a failed allocation in its place would not poison.
    try {
        report(text, where);
    } catch (const std::bad_alloc&) {
    }
    // An empty string needs no memory, and a failed assign leaves it empty, so there is always
    // something to throw.
    std::string copy;
    try {
        copy.assign(text);
    } catch (const std::bad_alloc&) {
    }
    throw Panic(std::move(copy));
}

std::string index_out_of_bounds_text(std::uint64_t len, std::uint64_t index) {
    return "index out of bounds: the len is " + std::to_string(len) + " but the index is " + std::to_string(index);
}

std::string range_end_text(std::uint64_t end, std::uint64_t len) {
    return "range end index " + std::to_string(end) + " out of range for slice of length " + std::to_string(len);
}

void panic_index_out_of_bounds(std::uint64_t len, std::uint64_t index, std::source_location where) {
    panic(index_out_of_bounds_text(len, index), where);
}

void panic_range_end(std::uint64_t end, std::uint64_t len, std::source_location where) {
    panic(range_end_text(end, len), where);
}

void panic_index(std::string_view what, std::size_t index, std::size_t len, std::source_location where) {
    // Takes index before len, while the text builder takes len first. Index 5 and len 3 give
    // "{what}: index out of bounds: the len is 3 but the index is 5".
    panic(std::string(what) + ": " + index_out_of_bounds_text(len, index), where);
}

void resume_panic(std::string text) { throw Panic(std::move(text)); }

const char* AllocationFailure::what() const noexcept { return "orvane::AllocationFailure"; }

void fail_allocation(std::size_t bytes, const char* purpose) { throw AllocationFailure(bytes, purpose); }

}  // namespace orvane
