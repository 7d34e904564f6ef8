/*
 * Converts a SampleValue, one of four numeric kinds or the end marker, to its type, a double or
 * text. Each conversion dispatches on the alternative held. The end marker stands for no number,
 * so reaching any of them with it panics; callers that walk a sample must test for it first.
 */
#include "core/solution/sample_value.hpp"

#include <charconv>
#include <type_traits>

#include "core/panic.hpp"
#include "core/text/float_text.hpp"

namespace orvane {
namespace {

[[noreturn, gnu::cold]] void panic_end_marker() { panic("the end marker of a sample has no value"); }

}  // namespace

Vtype vtype_of(const SampleValue& v) {
    if (is_end(v)) [[unlikely]] panic_end_marker();
    // The cast relies on the numeric alternatives standing in Vtype's order, and on the end marker
    // having been ruled out above.
    return static_cast<Vtype>(v.index());
}

double as_f64(const SampleValue& v) {
    return std::visit(
        [](auto x) -> double {
            if constexpr (std::is_same_v<decltype(x), SampleEnd>)
                panic_end_marker();
            else
                return static_cast<double>(x);
        },
        v);
}

void append_value_text(std::string& out, const SampleValue& v) {
    std::visit(
        [&out](auto x) {
            using T = decltype(x);
            if constexpr (std::is_same_v<T, SampleEnd>) {
                panic_end_marker();
            } else if constexpr (std::is_same_v<T, double>) {
                text::append_debug_float(out, x);
            } else {
                char buf[24];
                // Widening to long long lets one call serve all three integer kinds; an 8-bit -5
                // comes out as "-5".
                const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(x));
                (void)ec;  // 24 characters hold every 64-bit integer
                out.append(buf, end);
            }
        },
        v);
}

std::string value_text(const SampleValue& v) {
    std::string out;
    append_value_text(out, v);
    return out;
}

void write_debug(text::DebugWriter& w, const SampleValue& v) {
    w.wrapper(vtype_name(vtype_of(v)), [&] {
        std::visit(
            [&w](auto x) {
                using T = decltype(x);
                // An end marker has already panicked in vtype_of, before the wrapper is opened, so
                // this visit needs no branch for it.
                if constexpr (std::is_same_v<T, double>)
                    w.real(x);
                else if constexpr (!std::is_same_v<T, SampleEnd>)
                    w.integer(x);
            },
            v);
    });
}

}  // namespace orvane
