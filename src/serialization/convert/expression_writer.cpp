#include "serialization/convert/expression_writer.hpp"

#include <bit>
#include <span>

#include "core/expression/expression_terms.hpp"
#include "serialization/convert/checked.hpp"
#include "serialization/messages/expression_message.hpp"
#include "serialization/model_hash.hpp"
#include "serialization/wire/writer.hpp"

namespace orvane::ser {

ExpressionMessageWriter::ExpressionMessageWriter(const Expression& e, TermOrder order) : e_(e) {
    // The counts of the dense form are checked before anything is listed.
    num_variables_ = u32_count(expr::num_variables(e));
    slots_ = expr::size(e);
    quad_size_ = expr::has_quadratic(e) ? u32_count(slots_) : 0;
    ho_size_ = expr::has_higher_order(e) ? u32_count(expr::higher_order_count(e)) : 0;

    expr::for_each_quadratic_row(e, [&](VarId row, std::span<const QuadEntry> entries) {
        row_bytes_ += wire::varint_size(index_of(row));
        length_bytes_ += wire::varint_size(u32_count(entries.size()));
        entries_ += entries.size();
        for (const QuadEntry& q : entries) neighbour_bytes_ += wire::varint_size(index_of(q.neighbour));
    });

    ho_values_.reserve(ho_size_);
    ho_lens_.reserve(ho_size_);
    expr::for_each_higher_order(e, [&](std::span<const VarId> key, double coef) {
        ho_values_.push_back(coef);
        ho_lens_.push_back(u32_count(key.size()));
        for (const VarId i : key) ho_indices_.push_back(index_of(i));
    });
    if (order == TermOrder::canonical) canonicalize_higher_order(ho_values_, ho_indices_, ho_lens_);

    wire::SizingWriter sizing;
    write(sizing);
    size_ = sizing.size();
}

template <class W>
void ExpressionMessageWriter::write(W& w) const {
    using F = ExpressionField;
    w.uint32(F::num_variables, num_variables_);
    w.packed_record(F::active, slots_, [&](auto& sink) {
        expr::for_each_linear_stretch(e_, [&](std::uint64_t start, std::uint64_t end, double, bool active) {
            if (active) sink.byte(1);
            else sink.zeros(end - start);
        });
    });
    w.real(F::offset, expr::offset(e_));
    w.packed_record(F::linear, 8 * slots_, [&](auto& sink) {
        expr::for_each_linear_stretch(e_, [&](std::uint64_t start, std::uint64_t end, double value, bool) {
            const auto bits = std::bit_cast<std::uint64_t>(value);
            if (bits == 0) {
                sink.zeros(8 * (end - start));
                return;
            }
            for (std::uint64_t s = start; s < end; ++s) sink.fixed64(bits);
        });
    });

    w.uint32(F::quad_size, quad_size_);
    const auto rows = [&](auto&& each) { expr::for_each_quadratic_row(e_, each); };
    w.packed_record(F::quad_neighborhood_indices, row_bytes_, [&](auto& sink) {
        rows([&](VarId row, std::span<const QuadEntry>) { sink.varint(index_of(row)); });
    });
    w.packed_record(F::quad_neighborhoods, neighbour_bytes_, [&](auto& sink) {
        rows([&](VarId, std::span<const QuadEntry> entries) {
            for (const QuadEntry& q : entries) sink.varint(index_of(q.neighbour));
        });
    });
    w.packed_record(F::quad_neighborhoods_values, 8 * entries_, [&](auto& sink) {
        rows([&](VarId, std::span<const QuadEntry> entries) {
            for (const QuadEntry& q : entries) sink.fixed64(std::bit_cast<std::uint64_t>(q.coef));
        });
    });
    w.packed_record(F::quad_neighborhoods_len, length_bytes_, [&](auto& sink) {
        rows([&](VarId, std::span<const QuadEntry> entries) { sink.varint(entries.size()); });
    });

    w.uint32(F::ho_size, ho_size_);
    w.packed_double(F::ho_values, ho_values_);
    w.packed_uint32(F::ho_indices, ho_indices_);
    w.packed_uint32(F::ho_lens, ho_lens_);
}

template void ExpressionMessageWriter::write(wire::SizingWriter&) const;
template void ExpressionMessageWriter::write(wire::BufferWriter&) const;
template void ExpressionMessageWriter::write(wire::StreamWriter&) const;

}  // namespace orvane::ser
