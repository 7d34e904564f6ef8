/*
 * Stores the values of one variable in a vector of its own element type, held as one alternative
 * of a variant. Writes convert a number to that type after a range test, and reads turn the
 * element back into a SampleValue. The order of the alternatives matches Vtype, so the variant's
 * index also serves as the column's type. Whole columns are built by creating an empty one and
 * pushing the values one by one.
 */
#include "core/solution/sample_column.hpp"

#include "core/panic.hpp"

namespace orvane {

std::optional<SampleColumn> SampleColumn::empty(VarId varid, Vtype vtype, std::size_t capacity) {
    // The tag argument carries only a type, which lets each case below choose its element type
    // while sharing the code that reserves and wraps the data.
    const auto make = [&]<class T>(std::type_identity<T>) {
        ColElement<T> e{varid, {}};
        e.data.reserve(capacity);
        return SampleColumn(std::move(e));
    };
    switch (vtype) {
        case Vtype::Binary: return make(std::type_identity<std::uint8_t>{});
        case Vtype::Spin: return make(std::type_identity<std::int8_t>{});
        case Vtype::Integer: return make(std::type_identity<std::int64_t>{});
        case Vtype::Real: return make(std::type_identity<double>{});
        // No storage alternative exists for a ghost, so it leaves the switch and yields no column.
        case Vtype::Ghost: break;
    }
    return std::nullopt;
}

std::expected<SampleColumn, SolutionError> SampleColumn::from_values(std::span<const double> values, VarId varid,
                                                                      Vtype vtype) {
    auto column = empty(varid, vtype, values.size());
    if (!column)
        return std::unexpected(solution_error::sample_column("cannot create a sample column for ghost variables."));
    // The first value that does not fit ends the build, and the partly filled column is dropped
    // with it.
    for (const double v : values)
        if (!column->push_f64(v)) return std::unexpected(solution_error::sample_column());
    return std::move(*column);
}

VarId SampleColumn::varid() const noexcept {
    return std::visit([](const auto& col) { return col.varid; }, storage_);
}

std::size_t SampleColumn::size() const noexcept {
    return std::visit([](const auto& col) { return col.data.size(); }, storage_);
}

bool SampleColumn::fits(Vtype vtype, double x) noexcept {
    // Each range is tested in double before the conversion: converting a
    // double outside the target's range is undefined behaviour.
    switch (vtype) {
        // The bounds are open because the conversion truncates toward zero: -0.5 is stored as 0
        // and 255.9 as 255, while -1.0 and 256.0 are refused. A NaN fails both comparisons.
        case Vtype::Binary: return x > -1.0 && x < 256.0;
        case Vtype::Spin: return x > -129.0 && x < 128.0;
        // Here the lower bound is included, since -2^63 is itself a valid 64-bit integer and the
        // next double below it is already out of range. 2^63 is one more than the largest such
        // integer, so it is excluded.
        case Vtype::Integer: return x >= -0x1p63 && x < 0x1p63;
        default: return true;
    }
}

PushResult SampleColumn::push_f64(double x) {
    const auto push = [x](auto& data, bool fits) -> PushResult {
        if (!fits) return std::unexpected(SampleIncompatibleVtypeErr{});
        data.push_back(static_cast<typename std::remove_reference_t<decltype(data)>::value_type>(x));
        return {};
    };
    // The case numbers are variant indexes; reordering the alternatives of Storage means changing
    // them here along with Vtype.
    switch (storage_.index()) {
        case 0: return push(std::get<0>(storage_).data, fits(Vtype::Binary, x));
        case 1: return push(std::get<1>(storage_).data, fits(Vtype::Spin, x));
        case 2: return push(std::get<2>(storage_).data, fits(Vtype::Integer, x));
        default: return push(std::get<3>(storage_).data, true);
    }
}

void SampleColumn::pop_back() {
    std::visit(
        [](auto& col) {
            ORVANE_CHECK(!col.data.empty(), "pop_back on an empty sample column");
            col.data.pop_back();
        },
        storage_);
}

std::expected<SampleValue, SolutionError> SampleColumn::read(std::uint64_t row) const {
    return std::visit(
        [row](const auto& col) -> std::expected<SampleValue, SolutionError> {
            // The row is tested against this column's own length, as nothing here ties it to the
            // length of other columns.
            if (row >= col.data.size()) [[unlikely]]
                return std::unexpected(solution_error::index_out_of_bounds(col.data.size(), row));
            return SampleValue(col.data[row]);
        },
        storage_);
}

void write_debug(text::DebugWriter& w, VarId id) {
    w.wrapper("VarId", [&] { w.integer(index_of(id)); });
}

void write_debug(text::DebugWriter& w, const SampleColumn& column) {
    w.wrapper(vtype_name(column.vtype()), [&] {
        column.visit([&w](const auto& col) {
            w.record("ColElement", [&](text::DebugWriter::Record& r) {
                r.field("varid", [&] { write_debug(w, col.varid); });
                r.field("data", [&] {
                    w.list_of(col.data, [&w](auto v) {
                        // Both 8-bit kinds go through the integer writer along with the 64-bit
                        // one; only Real takes the float form.
                        if constexpr (std::is_floating_point_v<decltype(v)>)
                            w.real(v);
                        else
                            w.integer(v);
                    });
                });
            });
        });
    });
}

}  // namespace orvane
