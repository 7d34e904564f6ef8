// The typed value column of one variable.
//
// A column is one contiguous array in the narrowest type of its variable
// type (Binary unsigned 8-bit, Spin signed 8-bit, Integer signed 64-bit, Real
// 64-bit float) together with the column's VarId: the variable's slot in its
// environment, or the column's position where no environment is involved.
// The alternatives of the storage follow Vtype's order.
//
// Numbers of other widths enter a column only through the five pushes. Each
// pushes nothing and returns SampleIncompatibleVtypeErr when the value does
// not fit; comparisons are exact and floats are truncated toward zero:
//
//   push (source)   Binary           Spin              Integer              Real
//   push_u64        v < 256          v < 128           v < 2^63             nearest float
//   push_i8         v >= 0           always            always               exact
//   push_u8         always           v < 128           always               exact
//   push_f64        -1 < x < 256     -129 < x < 128    -2^63 <= x < 2^63    unchanged (NaN, inf)
//   push_i64        0 <= v <= 255    -128 <= v <= 127  always               nearest float
//
// A NaN fails every integer kind. No push checks that a Binary value is 0 or 1
// or that a Spin value is -1 or +1.
//
//   debug text:  Binary(ColElement { varid: VarId(0), data: [1, 0] })
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/solution/sample_value.hpp"
#include "core/solution/solution_error.hpp"
#include "core/text/debug_writer.hpp"
#include "core/util/uninit_vector.hpp"
#include "core/variable/varid.hpp"
#include "core/variable/vtype.hpp"

namespace orvane {

/// The values of one column and the column's VarId.
template <class T>
struct ColElement {
    using value_type = T;

    VarId varid{};
    UninitVector<T> data;  ///< one value per row

    /// Same VarId and equal values (floats compare as floats: NaN never equal, 0.0 == -0.0).
    friend bool operator==(const ColElement&, const ColElement&) = default;
};

/// A value that does not fit the column it was pushed into.
struct SampleIncompatibleVtypeErr {
    friend constexpr bool operator==(SampleIncompatibleVtypeErr, SampleIncompatibleVtypeErr) = default;
};

using PushResult = std::expected<void, SampleIncompatibleVtypeErr>;

class SampleColumn {
public:
    using Storage = std::variant<ColElement<std::uint8_t>, ColElement<std::int8_t>, ColElement<std::int64_t>,
                                 ColElement<double>>;

    /// A column holding `elements`.
    template <class T>
    explicit SampleColumn(ColElement<T> elements) : storage_(std::move(elements)) {}

    /// An empty column of `vtype` with room for `capacity` values (a count
    /// the caller has checked against its input); none for a ghost. O(capacity).
    [[nodiscard]] static std::optional<SampleColumn> empty(VarId varid, Vtype vtype, std::size_t capacity);
    /// A column of `vtype` with `varid` holding `values`, each through
    /// push_f64's range test and truncation. The first value that does not
    /// fit: sample_column (no message); a ghost: sample_column "cannot create
    /// a sample column for ghost variables.". O(values).
    [[nodiscard]] static std::expected<SampleColumn, SolutionError> from_values(std::span<const double> values,
                                                                              VarId varid, Vtype vtype);

    /// Binary, Spin, Integer or Real.
    [[nodiscard]] Vtype vtype() const noexcept { return static_cast<Vtype>(storage_.index()); }
    [[nodiscard]] VarId varid() const noexcept;
    /// Number of values.
    [[nodiscard]] std::size_t size() const noexcept;

    /// Typed access for loops over whole columns.
    [[nodiscard]] const Storage& storage() const noexcept { return storage_; }
    [[nodiscard]] Storage& storage() noexcept { return storage_; }
    /// `f(const ColElement<T>&)` for the column's element type.
    template <class F>
    decltype(auto) visit(F&& f) const {
        return std::visit(std::forward<F>(f), storage_);
    }

    // Pushes of one value; see the table above. O(1) amortised.
    PushResult push_u64(std::uint64_t v) { return push_integer(v); }
    PushResult push_i8(std::int8_t v) { return push_integer(v); }
    PushResult push_u8(std::uint8_t v) { return push_integer(v); }
    PushResult push_i64(std::int64_t v) { return push_integer(v); }
    PushResult push_f64(double x);
    /// Whether push_f64 takes `x` into a column of `vtype` (Binary, Spin,
    /// Integer or Real). O(1).
    [[nodiscard]] static bool fits(Vtype vtype, double x) noexcept;

    /// Drops the last value (undoes a push); an empty column is a fatal error. O(1).
    void pop_back();

    /// The value at `row`; past the end: internal_panic with the index text. O(1).
    [[nodiscard]] std::expected<SampleValue, SolutionError> read(std::uint64_t row) const;

    /// Same variant, same VarId, equal values (Real as floats). O(values).
    friend bool operator==(const SampleColumn&, const SampleColumn&) = default;

private:
    template <class Source>
    PushResult push_integer(Source v);

    Storage storage_;
};

/// Writes the debug text of `column` ("Binary(ColElement { varid: VarId(0), data: [1, 0] })").
void write_debug(text::DebugWriter& w, const SampleColumn& column);
/// Writes "VarId(n)".
void write_debug(text::DebugWriter& w, VarId id);

// ======================================================================
// Definitions
// ======================================================================

template <class Source>
PushResult SampleColumn::push_integer(Source v) {
    return std::visit(
        [v](auto& col) -> PushResult {
            using T = typename std::remove_reference_t<decltype(col)>::value_type;
            if constexpr (!std::is_floating_point_v<T>)
                if (!std::in_range<T>(v)) return std::unexpected(SampleIncompatibleVtypeErr{});
            col.data.push_back(static_cast<T>(v));
            return {};
        },
        storage_);
}

}  // namespace orvane
