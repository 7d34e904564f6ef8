#include "serialization/convert/expression.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "core/expression/expression_terms.hpp"
#include "core/expression/restore.hpp"
#include "core/expression/value_change.hpp"
#include "core/panic.hpp"
#include "serialization/convert/checked.hpp"
#include "serialization/convert/expression_writer.hpp"
#include "serialization/envelope.hpp"
#include "serialization/message_blob.hpp"
#include "serialization/read/blob_read.hpp"

namespace orvane::ser {
namespace {

/// The coefficients that came before their flags, taken into sparse form
/// now that every flag is there. O(those coefficients + log set flags).
void take_ahead(ExpressionRead& m) {
    if (m.ahead.empty()) return;
    std::uint64_t slot = m.ahead_from;
    std::size_t next = static_cast<std::size_t>(
        std::lower_bound(m.set.begin(), m.set.end(), slot,
                         [](VarId id, std::uint64_t s) { return index_of(id) < s; }) -
        m.set.begin());
    for (const double value : m.ahead) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        if (next < m.set.size() && index_of(m.set[next]) == slot) {
            m.values_of_active.push_back(value);
            ++next;
        } else if (bits != m.inactive_bits) {
            m.changes.push_back(ValueChange{slot, value});
            m.inactive_bits = bits;
        }
        ++slot;
    }
    m.ahead.clear();
}

/// Feeds the listed quadratic rows of `m` (whose counts agree:
/// refused_before_entries) to `out`, with the index checks of the layout
/// (fatal) and the expression's invariants (decode errors); entries that the
/// rows leave unused are refused last.
std::optional<SerError> restore_quadratic(const ExpressionRead& m, ExpressionRestore& out) {
    const std::uint64_t* seen = m.quad_lists_seen;
    if (m.quad_size == 0) return std::nullopt;
    const std::size_t listed = m.quad_neighborhood_indices.size();
    out.set_quadratic_rows(m.quad_size);
    // Entry positions are checked against the lists' lengths as stored, of
    // which the first ones up to the last position used are held.
    const auto neighbour_at = [&](std::uint64_t p) {
        check_index(p, seen[1]);
        return m.quad_neighborhoods[static_cast<std::size_t>(p)];
    };
    const auto coefficient_at = [&](std::uint64_t p) {
        check_index(p, seen[2]);
        return m.quad_neighborhoods_values[static_cast<std::size_t>(p)];
    };
    std::uint64_t p = 0;  // runs over the entries of all listed rows
    std::optional<std::uint32_t> previous_row;
    ExpressionRestore::QuadraticEntries entries;  // of all rows, set at once once checked
    entries.reserve(std::min(m.quad_neighborhoods.size(), m.quad_neighborhoods_values.size()));
    for (std::size_t k = 0; k < listed; ++k) {
        const std::uint32_t row = m.quad_neighborhood_indices[k];
        const std::uint32_t count = m.quad_neighborhoods_len[k];
        // Each round either advances p, which the lists bound, or stops.
        for (std::uint32_t c = 0; c < count; ++c, ++p) {
            check_index(row, m.quad_size);
            const double coef = coefficient_at(p);
            const std::uint32_t neighbour = neighbour_at(p);
            if (c == 0) {
                if (previous_row && row <= *previous_row) return ser_error::quadratic_rows_out_of_order(row, *previous_row);
                previous_row = row;
            } else if (neighbour <= m.quad_neighborhoods[static_cast<std::size_t>(p - 1)]) {
                return ser_error::quadratic_neighbours_out_of_order(row);
            }
            if (!out.active(VarId(row)) || !out.active(VarId(neighbour)))
                return ser_error::quadratic_entry_inactive(row, neighbour);
            if (neighbour < row) return ser_error::quadratic_entry_below_row(row, neighbour);
            entries.push_back(QuadEntry{VarId(neighbour), coef});
        }
    }
    out.set_quadratic_entries(std::span(m.quad_neighborhood_indices).first(listed),
                              std::span(m.quad_neighborhoods_len).first(listed), std::move(entries));
    if (seen[1] != p || seen[2] != p) return ser_error::quadratic_entries_mismatch(seen[1], seen[2], p);
    return std::nullopt;
}

/// Feeds the stored higher-order terms of `m` (whose coefficients, degrees
/// and term count agree: refused_before_terms) to `out`, likewise; the
/// index list holds no index beyond the last term's.
std::optional<SerError> restore_higher_order(const ExpressionRead& m, ExpressionRestore& out) {
    const std::uint64_t* seen = m.ho_lists_seen;
    if (m.ho_size == 0) return std::nullopt;
    out.set_higher_order_terms(m.ho_size);
    std::vector<VarId> indices;
    std::uint64_t p = 0;  // runs over the indices of all terms
    for (std::size_t k = 0; k < m.ho_values.size(); ++k) {
        const std::uint64_t end = p + m.ho_lens[k];
        if (end > seen[1]) panic_range_end(end, seen[1]);
        if (end == p) return ser_error::higher_order_term_without_indices();
        indices.clear();
        for (; p < end; ++p) {
            const std::uint32_t i = m.ho_indices[static_cast<std::size_t>(p)];
            if (!out.active(VarId(i))) return ser_error::higher_order_term_on_inactive(i);
            indices.push_back(VarId(i));
        }
        out.set_higher_order(indices, m.ho_values[k]);
    }
    if (p != seen[1]) return ser_error::higher_order_indices_mismatch(seen[1], p);
    return std::nullopt;
}

}  // namespace

std::expected<ExpressionBox, SerError> expression_from_read(ExpressionRead& m, EnvHandle env) {
    if (auto problem = refused_before_entries(m)) return std::unexpected(std::move(*problem));
    take_ahead(m);
    if (m.flags_seen > std::uint64_t{UINT32_MAX} + 1)
        panic("decoded expression arrays contradict each other after their checks");
    ExpressionRestore restore(std::move(env), m.offset, m.flags_seen, m.set, m.values_of_active, m.changes,
                              m.num_variables);
    if (auto problem = restore_quadratic(m, restore)) return std::unexpected(std::move(*problem));
    if (auto problem = refused_before_terms(m)) return std::unexpected(std::move(*problem));
    if (auto problem = restore_higher_order(m, restore)) return std::unexpected(std::move(*problem));
    std::optional<ExpressionBox> e = std::move(restore).finish();
    if (!e) panic("decoded expression arrays contradict each other after their checks");
    return std::move(*e);
}

std::optional<SerError> read_expression_into(wire::Reader<ExpressionField>& r, DecodePass& pass,
                                             ExpressionRead& m) {
    read_expression_message(r, pass, m);
    if (r.failed()) return ser_error::from_wire(r.error());
    if (m.empty_row) return ser_error::quadratic_row_without_entries(*m.empty_row);
    return std::nullopt;
}

Outcome<ExpressionBox> expression_of_read(ExpressionRead& m, const EnvHandle& env) {
    if (!m.complete) return Outcome<ExpressionBox>::incomplete();
    return converted([&] { return expression_from_read(m, env); });
}

Outcome<ExpressionBox> read_expression(wire::Reader<ExpressionField>& r, DecodePass& pass, const EnvHandle& env) {
    ExpressionRead m;
    if (auto failure = read_expression_into(r, pass, m)) return std::move(*failure);
    return expression_of_read(m, env);
}

std::uint64_t held_bytes(const Expression& e) {
    const ExpressionStorage stored = expr::storage(e);
    // An entry of the linear part, a run of its inactive values and a
    // quadratic entry take 16 bytes each, a quadratic row 32; a quadratic or
    // higher-order part its own box; a higher-order term its record and its
    // place in the lookup table, and 4 bytes per index.
    constexpr std::uint64_t part = 128;
    return held_bytes_of_nothing + 16 * (stored.linear_entries + stored.inactive_runs + stored.quadratic_entries) +
           (expr::has_quadratic(e) ? part + 32 * stored.quadratic_rows : 0) +
           (expr::has_higher_order(e) ? part + 40 * stored.higher_order_terms + 4 * stored.higher_order_indices : 0);
}

std::expected<ExpressionBox, SerError> decode_expression_blob(ByteView blob, const EnvHandle& env,
                                                              const DecodeTuning& tuning) {
    return read_blob<ExpressionBox>(blob, [&](wire::Source& source, DecodePass& pass, EnvelopeVersion) {
        wire::Reader<ExpressionField> r(source);
        return read_expression(r, pass, env);
    }, tuning);
}

std::expected<ExpressionBox, SerError> decode_expression(ByteView payload, EnvHandle env) {
    return read_payload<ExpressionBox>(payload, [&](wire::Source& source, DecodePass& pass) {
        wire::Reader<ExpressionField> r(source);
        return read_expression(r, pass, env);
    });
}

std::expected<void, SerError> encode_expression(const Expression& e, std::optional<bool> compress,
                                              std::optional<std::int32_t> level, BlobOutput& out) {
    return write_message_blob(ExpressionMessageWriter(e, TermOrder::stored), envelope_version_v0, compress, level,
                              out);
}

std::expected<Bytes, SerError> encode_expression(const Expression& e, std::optional<bool> compress,
                                                         std::optional<std::int32_t> level) {
    return blob_bytes([&](BlobOutput& out) { return encode_expression(e, compress, level, out); });
}

}  // namespace orvane::ser
