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

namespace orvane::ser {
namespace {

/// The dense arrays of a stored expression in sparse form: their lengths,
/// the active slots with their values, and where the value of the inactive
/// slots changes. Checked as a whole before anything is built from them.
class StoredSlots {
public:
    /// From the arrays read into lists. O(slots).
    explicit StoredSlots(const SerExpression& m) : values_(m.linear.size()), flags_(m.active.size()) {
        const std::size_t ids = std::min<std::size_t>(m.active.size(), std::size_t{UINT32_MAX} + 1);
        for (std::size_t i = 0; i < ids; ++i)
            if (m.active[i] != 0) listed_.push_back(varid_from_index(static_cast<std::uint32_t>(i)));
        for (std::size_t i = std::size_t{UINT32_MAX} + 1; i < m.active.size(); ++i) beyond_ids_ += m.active[i] != 0;
        active_ = listed_;
        if (values_ == flags_) take_values([&](auto&& run) { run(m.linear.data(), m.linear.size()); });
    }
    /// From the arrays read in place. O(slots) in time, O(active + changes) in memory.
    explicit StoredSlots(const SerExpressionView& m)
        : values_(m.linear.size()), flags_(m.active.size()), beyond_ids_(m.active.set_beyond_ids),
          active_(m.active.set) {
        if (values_ == flags_)
            take_values([&](auto&& run) {
                m.linear.for_each_run([&](ByteView bytes, std::size_t count) { run(bytes.data(), count); });
            });
    }

    StoredSlots(const StoredSlots&) = delete;
    StoredSlots& operator=(const StoredSlots&) = delete;

    /// The first contradiction of the dense arrays and the variable count, if any.
    [[nodiscard]] std::optional<SerError> check(std::uint32_t num_variables) const {
        if (values_ != flags_) return ser_error::linear_flags_mismatch(values_, flags_);
        const std::uint64_t flagged = active_.size() + beyond_ids_;
        if (flagged != num_variables) return ser_error::active_count_mismatch(num_variables, flagged);
        return std::nullopt;
    }

    [[nodiscard]] std::uint64_t size() const noexcept { return flags_; }

    /// The expression's restore from these arrays (checked), bound to `env`.
    [[nodiscard]] ExpressionRestore restore(EnvHandle env, double offset, std::uint32_t num_variables) const {
        if (flags_ > std::uint64_t{UINT32_MAX} + 1)
            panic("decoded expression arrays contradict each other after their checks");
        return ExpressionRestore(std::move(env), offset, flags_, active_, values_of_active_, changes_, num_variables);
    }

private:
    /// Reads the values slot by slot from `runs(f)`, which calls f(first, count)
    /// for each run of doubles (eight bytes little-endian, or in memory).
    template <class Runs>
    void take_values(Runs&& runs) {
        values_of_active_.reserve(active_.size());
        std::uint64_t slot = 0;
        std::size_t next_active = 0;
        std::uint64_t next_active_slot = active_.empty() ? UINT64_MAX : index_of(active_[0]);
        std::uint64_t current = 0;  // bits of the inactive slots' value so far
        runs([&](const auto* first, std::size_t count) {
            for (std::size_t k = 0; k < count; ++k, ++slot) {
                const std::uint64_t bits = bits_at(first, k);
                if (slot == next_active_slot) {
                    values_of_active_.push_back(std::bit_cast<double>(bits));
                    ++next_active;
                    next_active_slot = next_active < active_.size() ? index_of(active_[next_active]) : UINT64_MAX;
                } else if (bits != current) [[unlikely]] {
                    changes_.push_back(ValueChange{slot, std::bit_cast<double>(bits)});
                    current = bits;
                }
            }
        });
    }
    static std::uint64_t bits_at(const double* first, std::size_t k) noexcept {
        return std::bit_cast<std::uint64_t>(first[k]);
    }
    static std::uint64_t bits_at(const std::uint8_t* first, std::size_t k) noexcept {
        std::uint64_t bits = 0;
        std::memcpy(&bits, first + 8 * k, 8);
        if constexpr (std::endian::native == std::endian::big) bits = std::byteswap(bits);
        return bits;
    }

    std::uint64_t values_;
    std::uint64_t flags_;
    std::uint64_t beyond_ids_ = 0;  ///< set flags at 2^32 or past it
    std::vector<VarId> listed_;   ///< the active slots, when read from lists
    std::span<const VarId> active_;
    std::vector<double> values_of_active_;
    std::vector<ValueChange> changes_;
};

/// Feeds the listed quadratic rows to `out`, with the index checks of the
/// layout (fatal) and the expression's invariants (decode errors).
template <class Message>
std::optional<SerError> restore_quadratic(const Message& m, const StoredSlots& slots, ExpressionRestore& out) {
    if (m.quad_size == 0) return std::nullopt;
    if (m.quad_size != slots.size()) return ser_error::quadratic_rows_mismatch(m.quad_size, slots.size());
    const std::size_t listed = std::min(m.quad_neighborhood_indices.size(), m.quad_neighborhoods_len.size());
    const auto rows_with_entries = static_cast<std::size_t>(
        std::count_if(m.quad_neighborhoods_len.begin(), m.quad_neighborhoods_len.begin() + static_cast<std::ptrdiff_t>(listed),
                      [](std::uint32_t n) { return n != 0; }));
    out.set_quadratic_rows(m.quad_size);
    out.reserve_quadratic(rows_with_entries, std::min(m.quad_neighborhoods.size(), m.quad_neighborhoods_values.size()));
    std::size_t p = 0;  // runs over the entries of all listed rows
    std::optional<std::uint32_t> previous_row;
    for (std::size_t k = 0; k < listed; ++k) {
        const std::uint32_t row = m.quad_neighborhood_indices[k];
        const std::uint32_t count = m.quad_neighborhoods_len[k];
        // Each round either advances p, which the lists bound, or stops.
        for (std::uint32_t c = 0; c < count; ++c, ++p) {
            check_index(row, m.quad_size);
            const double coef = element(m.quad_neighborhoods_values, p);
            const std::uint32_t neighbour = element(m.quad_neighborhoods, p);
            if (c == 0) {
                if (previous_row && row <= *previous_row) return ser_error::quadratic_rows_out_of_order(row, *previous_row);
                previous_row = row;
            } else if (neighbour <= m.quad_neighborhoods[p - 1]) {
                return ser_error::quadratic_neighbours_out_of_order(row);
            }
            if (!out.active(VarId(row)) || !out.active(VarId(neighbour)))
                return ser_error::quadratic_entry_inactive(row, neighbour);
            if (neighbour < row) return ser_error::quadratic_entry_below_row(row, neighbour);
            out.append_quadratic(VarId(row), VarId(neighbour), coef);
        }
    }
    return std::nullopt;
}

/// Feeds the stored higher-order terms to `out`, likewise. The coefficients,
/// the degrees and the term count agree before any term is read, and the
/// index list holds no index beyond the last term's.
template <class Message>
std::optional<SerError> restore_higher_order(const Message& m, ExpressionRestore& out) {
    if (m.ho_size == 0) return std::nullopt;
    const std::size_t terms = m.ho_values.size();
    if (m.ho_lens.size() != terms) return ser_error::higher_order_degrees_mismatch(terms, m.ho_lens.size());
    if (m.ho_size != terms) return ser_error::higher_order_count_mismatch(m.ho_size, terms);
    out.set_higher_order_terms(m.ho_size);
    std::vector<VarId> indices;
    std::uint64_t p = 0;  // runs over the indices of all terms
    for (std::size_t k = 0; k < terms; ++k) {
        const std::uint64_t end = p + m.ho_lens[k];
        if (end > m.ho_indices.size()) panic_range_end(end, m.ho_indices.size());
        if (end == p) return ser_error::higher_order_term_without_indices();
        indices.clear();
        for (; p < end; ++p) {
            const std::uint32_t i = m.ho_indices[p];
            if (!out.active(VarId(i))) return ser_error::higher_order_term_on_inactive(i);
            indices.push_back(VarId(i));
        }
        out.set_higher_order(indices, m.ho_values[k]);
    }
    if (p != m.ho_indices.size()) return ser_error::higher_order_indices_mismatch(m.ho_indices.size(), p);
    return std::nullopt;
}

}  // namespace

SerExpression expression_to_ser(const Expression& e) {
    // The counts of the dense form are checked before its arrays are filled.
    const std::uint32_t num_variables = u32_count(expr::num_variables(e));
    const std::uint32_t quad_size = expr::has_quadratic(e) ? u32_count(expr::size(e)) : 0;
    const std::uint32_t ho_size = expr::has_higher_order(e) ? u32_count(expr::higher_order_count(e)) : 0;

    SerExpression m;
    m.num_variables = num_variables;
    m.offset = expr::offset(e);
    m.linear.reserve(expr::size(e));
    m.active.reserve(expr::size(e));
    expr::for_each_linear_slot(e, [&](VarId, double value, bool active) {
        m.linear.push_back(value);
        m.active.push_back(active ? 1 : 0);
    });

    m.quad_size = quad_size;
    expr::for_each_quadratic_row(e, [&](VarId row, std::span<const QuadEntry> entries) {
        m.quad_neighborhood_indices.push_back(index_of(row));
        m.quad_neighborhoods_len.push_back(u32_count(entries.size()));
        for (const QuadEntry& q : entries) {
            m.quad_neighborhoods.push_back(index_of(q.neighbour));
            m.quad_neighborhoods_values.push_back(q.coef);
        }
    });

    m.ho_size = ho_size;
    m.ho_values.reserve(ho_size);
    m.ho_lens.reserve(ho_size);
    expr::for_each_higher_order(e, [&](std::span<const VarId> key, double coef) {
        m.ho_values.push_back(coef);
        m.ho_lens.push_back(u32_count(key.size()));
        for (const VarId i : key) m.ho_indices.push_back(index_of(i));
    });
    return m;
}

template <class Message>
std::expected<ExpressionBox, SerError> expression_from_ser(const Message& m, EnvHandle env) {
    StoredSlots slots(m);
    if (auto problem = slots.check(m.num_variables)) return std::unexpected(std::move(*problem));
    ExpressionRestore restore = slots.restore(std::move(env), m.offset, m.num_variables);
    if (auto problem = restore_quadratic(m, slots, restore)) return std::unexpected(std::move(*problem));
    if (auto problem = restore_higher_order(m, restore)) return std::unexpected(std::move(*problem));
    std::optional<ExpressionBox> e = std::move(restore).finish();
    if (!e) panic("decoded expression arrays contradict each other after their checks");
    return std::move(*e);
}

template std::expected<ExpressionBox, SerError> expression_from_ser(const SerExpression&, EnvHandle);
template std::expected<ExpressionBox, SerError> expression_from_ser(const SerExpressionView&, EnvHandle);

std::expected<ExpressionBox, SerError> decode_expression(ByteView payload, EnvHandle env) {
    auto message = SerExpressionView::decode(payload);
    if (!message) return std::unexpected(ser_error::from_wire(message.error()));
    return expression_from_ser(*message, std::move(env));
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
