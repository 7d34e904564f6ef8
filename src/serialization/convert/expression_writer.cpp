/*
 * Turns a sparse expression into its densely laid out message in two stages. The constructor walks
 * the expression once and flattens it into lists: runs of active slots, inactive stretches with a
 * value, quadratic rows and higher-order terms. It then measures the varint lists and the whole
 * message. The write method only reads those lists and fills the gaps between them, so it can run
 * repeatedly with different writers and give the same message.
 */
#include "serialization/convert/expression_writer.hpp"

#include <algorithm>
#include <bit>
#include <numeric>
#include <span>
#include <utility>

#include "core/expression/expression_terms.hpp"
#include "core/panic.hpp"
#include "serialization/convert/checked.hpp"
#include "serialization/messages/expression_fields.hpp"
#include "serialization/wire/writer.hpp"

namespace orvane::ser {

// Sorts term numbers instead of the terms, then rebuilds all three lists in that order, so
// coefficients and lengths stay with their indices. Values {5, 7}, indices {1,2,4, 0,2,3,5} and
// lengths {3, 4} become {7, 5}, {0,2,3,5, 1,2,4} and {4, 3}.
void canonicalize_higher_order(std::vector<double>& values, std::vector<std::uint32_t>& indices,
                               std::vector<std::uint32_t>& lens) {
    const std::size_t terms = lens.size();
    if (values.size() != terms) panic("higher-order coefficient and length lists differ in size");
    std::vector<std::size_t> starts(terms);
    std::size_t total = 0;
    for (std::size_t t = 0; t < terms; ++t) {
        starts[t] = total;
        total += lens[t];
    }
    // Must pass before the spans below are formed, since a subspan reaching past the index list
    // would be undefined behaviour.
    if (total != indices.size()) panic("higher-order index list differs from the term lengths");

    auto indices_of = [&](std::size_t t) {
        return std::span<const std::uint32_t>(indices).subspan(starts[t], lens[t]);
    };
    std::vector<std::size_t> order(terms);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Terms of one expression have distinct index sets, so the order is total.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto ia = indices_of(a);
        const auto ib = indices_of(b);
        // A list that is a prefix of another sorts first: {1, 2, 3} comes before {1, 2, 3, 4}.
        return std::lexicographical_compare(ia.begin(), ia.end(), ib.begin(), ib.end());
    });

    std::vector<double> sorted_values;
    std::vector<std::uint32_t> sorted_indices;
    std::vector<std::uint32_t> sorted_lens;
    sorted_values.reserve(terms);
    sorted_indices.reserve(total);
    sorted_lens.reserve(terms);
    for (const std::size_t t : order) {
        sorted_values.push_back(values[t]);
        sorted_lens.push_back(lens[t]);
        const auto term = indices_of(t);
        sorted_indices.insert(sorted_indices.end(), term.begin(), term.end());
    }
    values = std::move(sorted_values);
    indices = std::move(sorted_indices);
    lens = std::move(sorted_lens);
}

ExpressionMessageWriter::ExpressionMessageWriter(const Expression& e, TermOrder order) : offset_(expr::offset(e)) {
    // The counts of the dense form are checked before anything is listed.
    num_variables_ = u32_count(expr::num_variables(e));
    slots_ = expr::size(e);
    // Holds the number of slots, not of entries: 5 slots with a single quadratic entry give 5.
    quad_size_ = expr::has_quadratic(e) ? u32_count(slots_) : 0;
    ho_size_ = expr::has_higher_order(e) ? u32_count(expr::higher_order_count(e)) : 0;

    active_values_.reserve(num_variables_);
    expr::for_each_linear_stretch(e, [&](std::uint64_t start, std::uint64_t end, double value, bool active) {
        if (!active) {
            // Tests the bits because -0.0 compares equal to zero but has its sign bit set, and a
            // zero fill would lose it.
            if (std::bit_cast<std::uint64_t>(value) != 0) valued_.push_back(ValuedStretch{start, end, value});
            return;
        }
        // Slots are below 2^32: the count of active ones is.
        const auto slot = static_cast<std::uint32_t>(start);
        // Opens a run unless the slot directly follows the last one. Active slots 2, 3 and 7 give
        // the runs {2, 2, 0} and {7, 1, 2}, the last number being the place in active_values_.
        if (active_runs_.empty() || active_runs_.back().start + active_runs_.back().count != slot)
            active_runs_.push_back(ActiveRun{slot, 0, active_values_.size()});
        ++active_runs_.back().count;
        active_values_.push_back(value);
    });

    // Rows and row lengths run in parallel, as do neighbours and coefficients. Rows {1, 4} with
    // lengths {2, 1} mean that the first two entries belong to row 1 and the third to row 4.
    expr::for_each_quadratic_row(e, [&](VarId row, std::span<const QuadEntry> entries) {
        rows_.push_back(index_of(row));
        row_lengths_.push_back(u32_count(entries.size()));
        for (const QuadEntry& q : entries) {
            neighbours_.push_back(index_of(q.neighbour));
            coefficients_.push_back(q.coef);
        }
    });

    ho_values_.reserve(ho_size_);
    ho_lens_.reserve(ho_size_);
    expr::for_each_higher_order(e, [&](std::span<const VarId> key, double coef) {
        ho_values_.push_back(coef);
        ho_lens_.push_back(u32_count(key.size()));
        for (const VarId i : key) ho_indices_.push_back(index_of(i));
    });
    if (order == TermOrder::canonical) canonicalize_higher_order(ho_values_, ho_indices_, ho_lens_);

    rows_length_ = wire::varints_length(rows_);
    neighbours_length_ = wire::varints_length(neighbours_);
    row_lengths_length_ = wire::varints_length(row_lengths_);
    ho_indices_length_ = wire::varints_length(ho_indices_);
    ho_lens_length_ = wire::varints_length(ho_lens_);

    // Comes last because measuring relies on the lists and the varint lengths set above.
    size_ = wire::message_size(*this);
}

// `stretch` is a cursor that the caller carries from one gap to the next, so gaps must come in
// ascending order and a stretch must lie wholly inside one. For slots [2, 8) with a stretch [4,
// 6), this writes 16 zero bytes, two values and 16 zero bytes.
template <class Sink>
void ExpressionMessageWriter::write_inactive(Sink& sink, std::uint64_t from, std::uint64_t to,
                                             std::size_t& stretch) const {
    for (; stretch < valued_.size() && valued_[stretch].start < to; ++stretch) {
        const ValuedStretch& v = valued_[stretch];
        sink.fill(0, 8 * (v.start - from));
        const auto bits = std::bit_cast<std::uint64_t>(v.value);
        for (std::uint64_t s = v.start; s < v.end; ++s) sink.fixed64(bits);
        from = v.end;
    }
    sink.fill(0, 8 * (to - from));
}

template <class W>
void ExpressionMessageWriter::write(W& w) const {
    using F = ExpressionField;
    w.uint32(F::num_variables, num_variables_);
    // The record length is stated ahead of its contents, so the fills must add up to exactly
    // slots_ bytes. With 6 slots and one run {2, 2}, they are two zeros, two ones and two zeros.
    w.packed_record(F::active, slots_, [&](auto& sink) {
        std::uint64_t next = 0;
        for (const ActiveRun& run : active_runs_) {
            sink.fill(0, run.start - next);
            sink.fill(1, run.count);
            // Widened before adding, so that a run ending at slot 2^32 - 1 gives 2^32 instead of
            // wrapping to 0.
            next = std::uint64_t{run.start} + run.count;
        }
        sink.fill(0, slots_ - next);
    });
    w.real(F::offset, offset_);
    w.packed_record(F::linear, 8 * slots_, [&](auto& sink) {
        std::uint64_t next = 0;
        std::size_t stretch = 0;
        for (const ActiveRun& run : active_runs_) {
            write_inactive(sink, next, run.start, stretch);
            const std::span<const double> values(active_values_.data() + run.first, run.count);
            // On a little-endian host the doubles already lie in the byte order of the message, so
            // a run goes out in one piece.
            if constexpr (std::endian::native == std::endian::little)
                sink.raw(ByteView(reinterpret_cast<const std::uint8_t*>(values.data()), 8 * values.size()));
            else
                for (const double v : values) sink.fixed64(std::bit_cast<std::uint64_t>(v));
            next = std::uint64_t{run.start} + run.count;
        }
        // Covers the slots after the last run, or all of them when no slot is active.
        write_inactive(sink, next, slots_, stretch);
    });

    w.uint32(F::quad_size, quad_size_);
    w.packed_uint32(F::quad_neighborhood_indices, rows_, rows_length_);
    w.packed_uint32(F::quad_neighborhoods, neighbours_, neighbours_length_);
    w.packed_double(F::quad_neighborhoods_values, coefficients_);
    w.packed_uint32(F::quad_neighborhoods_len, row_lengths_, row_lengths_length_);

    w.uint32(F::ho_size, ho_size_);
    w.packed_double(F::ho_values, ho_values_);
    w.packed_uint32(F::ho_indices, ho_indices_, ho_indices_length_);
    w.packed_uint32(F::ho_lens, ho_lens_, ho_lens_length_);
}

// The template is defined in this source file, so each writer type used elsewhere needs its
// instantiation here to link.
template void ExpressionMessageWriter::write(wire::SizingWriter&) const;
template void ExpressionMessageWriter::write(wire::BufferWriter&) const;
template void ExpressionMessageWriter::write(wire::StreamWriter&) const;

}  // namespace orvane::ser
