// Bounds of a variable: resolved (`Bounds`) and as given by a caller (`LazyBounds`).
#pragma once

#include <optional>
#include <string>

namespace orvane {

/// One side of an interval: a value or unbounded. Values are stored unchanged
/// (NaN and infinities included).
class Bound {
public:
    static constexpr Bound unbounded() noexcept { return Bound(); }
    static constexpr Bound some(double v) noexcept { return Bound(v); }

    [[nodiscard]] constexpr bool is_some() const noexcept { return has_value_; }
    /// The value; a fatal error on an unbounded side (callers test first).
    [[nodiscard]] double unwrap() const;
    /// Same side kind and, for values, equal as floats (NaN never matches).
    [[nodiscard]] constexpr bool same_as(const Bound& o) const noexcept {
        return has_value_ == o.has_value_ && (!has_value_ || value_ == o.value_);
    }
    /// Raw value, 0 when unbounded; for encoders that test is_some() first.
    [[nodiscard]] constexpr double raw() const noexcept { return value_; }

private:
    constexpr Bound() noexcept = default;
    constexpr explicit Bound(double v) noexcept : has_value_(true), value_(v) {}
    bool has_value_ = false;
    double value_ = 0.0;
};

/// Resolved bounds: both sides always present.
struct Bounds {
    Bound lower = Bound::unbounded();
    Bound upper = Bound::unbounded();
};

/// Bounds as given: each side not given, unbounded, or a value.
struct LazyBounds {
    std::optional<Bound> lower;
    std::optional<Bound> upper;

    static LazyBounds from(const Bounds& b) { return {b.lower, b.upper}; }
};

/// "{ lower: X, upper: Y }" with "None", "unlimited" or plain float texts.
void append_lazy_bounds_display(std::string& out, const LazyBounds& b);
/// "LazyBounds { lower: X, upper: Y }" with "None", "Some(Unbounded)" or "Some(Some(<debug float>))".
void append_lazy_bounds_debug(std::string& out, const LazyBounds& b);

}  // namespace orvane
