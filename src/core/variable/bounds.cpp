/*
 * Appends a pair of optional bounds to the caller's string as display or debug text, lower side
 * first, and holds the checked read of a single bound.
 */
#include "core/variable/bounds.hpp"

#include "core/panic.hpp"
#include "core/text/float_text.hpp"

namespace orvane {

double Bound::unwrap() const {
    if (!has_value_) [[unlikely]] panic("called `Bound::unwrap()` on an `Unbounded` value");
    return value_;
}

namespace {

void append_resolved_side(std::string& out, const Bound& b) {
    // An unbounded side reads as 0 through raw(), so without this test it would print as a bound
    // of 0.
    if (b.is_some())
        text::append_plain_float(out, b.raw());
    else
        out += "unlimited";
}

void append_lazy_side_display(std::string& out, const std::optional<Bound>& b) {
    if (!b)
        out += "None";
    else
        append_resolved_side(out, *b);
}

// Keeps three cases apart: an empty optional is a side not given, Bound::unbounded() is one given
// without a limit, and a value prints both layers around it, the optional and the Bound.
void append_lazy_side_debug(std::string& out, const std::optional<Bound>& b) {
    if (!b) {
        out += "None";
    } else if (!b->is_some()) {
        out += "Some(Unbounded)";
    } else {
        out += "Some(Some(";
        text::append_debug_float(out, b->raw());
        out += "))";
    }
}

}  // namespace

void append_lazy_bounds_display(std::string& out, const LazyBounds& b) {
    out += "{ lower: ";
    append_lazy_side_display(out, b.lower);
    out += ", upper: ";
    append_lazy_side_display(out, b.upper);
    out += " }";
}

void append_lazy_bounds_debug(std::string& out, const LazyBounds& b) {
    out += "LazyBounds { lower: ";
    append_lazy_side_debug(out, b.lower);
    out += ", upper: ";
    append_lazy_side_debug(out, b.upper);
    out += " }";
}

}  // namespace orvane
