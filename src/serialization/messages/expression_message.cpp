#include "serialization/messages/expression_message.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/util/reserve_more.hpp"
#include "serialization/read/bounded_sinks.hpp"
#include "serialization/read/held_lists.hpp"
#include "serialization/wire/reader.hpp"
#include "serialization/wire/writer.hpp"

namespace orvane::ser {

namespace {

/// The lists of an expression message are counted by field number; the
/// active flags count the set ones (those a variable takes), the
/// coefficients those that came before their flags.
constexpr ListIndex set_flags = ExpressionField::active;
constexpr ListIndex ahead = ExpressionField::linear;

/// The row lengths or term degrees (list `index`): each value added to
/// `sum` whether it is held or not, held as far as `lists` allows. With
/// `first_zero`, the position of the first 0 is noted there.
struct Lengths {
    HeldLists& lists;
    ListIndex index;
    std::uint64_t justified;
    std::vector<std::uint32_t>& out;
    std::uint64_t& sum;
    std::optional<std::uint64_t>* first_zero;

    // Every value comes to take(), so that every one is summed.
    static constexpr std::uint64_t room() noexcept { return UINT64_MAX; }
    void take(ByteView run, std::size_t n) {
        const auto hold = static_cast<std::size_t>(std::min<std::uint64_t>(n, lists.room(index, justified, 4)));
        if (hold == n && (first_zero == nullptr || !*first_zero)) return take_all(run, n);
        reserve_more(out, hold);
        std::size_t k = 0;
        std::size_t kept = 0;
        wire::decode_each(run, n, [&](std::uint64_t v) {
            const auto length = static_cast<std::uint32_t>(v);
            if (length == 0 && first_zero != nullptr && !*first_zero) *first_zero = lists.seen(index) + k;
            sum = sum > UINT64_MAX - length ? UINT64_MAX : sum + length;
            // Nothing is held past a length that refuses the message.
            if (k == kept && k < hold && (first_zero == nullptr || !*first_zero)) {
                out.push_back(length);
                ++kept;
            }
            ++k;
        });
        lists.held(index, kept, justified, 4);
        lists.left_out(index, n - kept);
    }
    static constexpr void pass(std::size_t) noexcept {}

    /// take() of values that all may be held, the common case: held, then
    /// cut at the first 0 when one refuses the message.
    void take_all(ByteView run, std::size_t n) {
        const std::size_t start = out.size();
        reserve_more(out, n);
        std::uint64_t added = 0;  // fewer than 2^32 values below 2^32 each
        bool zero = false;
        wire::decode_each(run, n, [&](std::uint64_t v) {
            const auto length = static_cast<std::uint32_t>(v);
            out.push_back(length);
            added += length;
            zero |= length == 0;
        });
        sum = sum > UINT64_MAX - added ? UINT64_MAX : sum + added;
        std::size_t kept = n;
        if (zero && first_zero != nullptr) {
            kept = static_cast<std::size_t>(std::find(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), 0u) -
                                            (out.begin() + static_cast<std::ptrdiff_t>(start)));
            *first_zero = lists.seen(index) + kept;
            out.resize(start + kept);
        }
        lists.held(index, kept, justified, 4);
        lists.left_out(index, n - kept);
    }
};

/// The active flags into sparse form: their count, and the positions of
/// the set ones as far as the variable count justifies.
struct SparseFlags {
    ExpressionRead& m;
    HeldLists& lists;

    [[nodiscard]] static constexpr std::uint64_t room() noexcept { return UINT64_MAX; }
    void take(ByteView run, std::size_t n) {
        if (run.size() == n && m.flags_seen + n <= std::uint64_t{UINT32_MAX} + 1) {
            // Flags of one byte each below 2^32, as the writer writes them:
            // as many set ones held at once as the list has room for.
            const auto set = static_cast<std::uint64_t>(n - static_cast<std::size_t>(std::count(run.begin(), run.end(), 0)));
            const std::uint64_t bound = expression_bound(ExpressionField::active, m, ListCounts(lists, false));
            const std::uint64_t room = lists.room(set_flags, bound, sizeof(VarId));
            if (set <= room) {
                reserve_more(m.set, set);
                for (std::size_t i = 0; i < n; ++i) {
                    if (run[i] != 0) m.set.push_back(varid_from_index(static_cast<std::uint32_t>(m.flags_seen + i)));
                }
                m.flags_seen += n;
                m.set_seen += set;
                lists.held(set_flags, set, bound, sizeof(VarId));
                return;
            }
        }
        wire::decode_each(run, n, [&](std::uint64_t v) { flag_at(v); });
    }
    static constexpr void pass(std::size_t) noexcept {}

    void flag_at(std::uint64_t value) {
        const std::uint64_t slot = m.flags_seen++;
        if (value == 0) return;
        ++m.set_seen;
        if (slot > UINT32_MAX) {
            ++m.set_beyond_ids;  // no variable has such an id: counted only
            return;
        }
        const std::uint64_t bound = expression_bound(ExpressionField::active, m, ListCounts(lists, false));
        if (lists.room(set_flags, bound, sizeof(VarId)) == 0) {
            lists.left_out(set_flags, 1);
            return;
        }
        m.set.push_back(varid_from_index(static_cast<std::uint32_t>(slot)));
        lists.held(set_flags, 1, bound, sizeof(VarId));
    }
};

/// Takes the coefficient of the next slot in sparse form (its flag is known).
void take_in_sparse_form(ExpressionRead& m, std::uint64_t bits) {
    const std::uint64_t slot = m.values_seen;
    if (m.next_active < m.set.size() && index_of(m.set[m.next_active]) == slot) {
        m.values_of_active.push_back(std::bit_cast<double>(bits));
        ++m.next_active;
    } else if (bits != m.inactive_bits) [[unlikely]] {
        m.changes.push_back(ValueChange{slot, std::bit_cast<double>(bits)});
        m.inactive_bits = bits;
    }
}

/// The coefficients: those whose flags came (and all flags before them were
/// held) in sparse form at once, the others held as they are, as far as
/// the margin allows.
struct SparseCoefficients {
    ExpressionRead& m;
    HeldLists& lists;

    /// Whether the next coefficient goes into sparse form.
    [[nodiscard]] bool flag_known() const noexcept {
        return m.ahead.empty() && lists.seen(ahead) == 0 && m.values_seen < m.flags_seen &&
               lists.count_held(set_flags) == lists.seen(set_flags);
    }
    [[nodiscard]] std::uint64_t bound() const noexcept {
        return expression_bound(ExpressionField::linear, m, ListCounts(lists, false));
    }
    [[nodiscard]] std::uint64_t room() const noexcept {
        if (!flag_known()) return lists.room(ahead, bound(), sizeof(double));
        const std::uint64_t known = m.flags_seen - m.values_seen;
        const std::uint64_t more = lists.room(ahead, bound(), sizeof(double));
        return more > UINT64_MAX - known ? UINT64_MAX : known + more;
    }
    void take(const std::uint8_t* bytes, std::size_t n) {
        std::size_t i = 0;
        if (flag_known()) {
            // The coefficients whose flags are there go into sparse form in one loop.
            const auto known = static_cast<std::size_t>(std::min<std::uint64_t>(n, m.flags_seen - m.values_seen));
            reserve_more(m.values_of_active, std::min(known, m.set.size() - m.next_active));
            for (; i < known; ++i) {
                take_in_sparse_form(m, wire::detail::load_le(bytes + 8 * i));
                ++m.values_seen;
            }
        }
        for (; i < n; ++i) {
            if (m.ahead.empty()) m.ahead_from = m.values_seen;
            m.ahead.push_back(std::bit_cast<double>(wire::detail::load_le(bytes + 8 * i)));
            lists.held(ahead, 1, bound(), sizeof(double));
            ++m.values_seen;
        }
    }
    void pass(std::size_t n) noexcept {
        m.values_seen += n;
        lists.left_out(ahead, n);
    }
};

/// The fields of an expression message into `m`: the active flags and the
/// coefficients into sparse form, the other lists held as far as `lists`
/// allows. A row length of 0 is noted in `m` as it arrives, and nothing
/// more is held from then on.
void read_fields(wire::Reader<ExpressionField>& r, HeldLists& lists, ExpressionRead& m) {
    using F = ExpressionField;
    const auto bound = [&](F list) { return expression_bound(list, m, ListCounts(lists, false)); };
    const auto u32s = [&](F field, std::vector<std::uint32_t>& out) {
        BoundedVarints<std::uint32_t, wire::AsU32> sink{lists, field, bound(field), out};
        r.varints(sink);
    };
    const auto doubles = [&](F field, std::vector<double>& out) {
        BoundedDoubles sink{lists, field, bound(field), out};
        r.doubles(sink);
    };
    const auto lengths = [&](F field, std::vector<std::uint32_t>& out, std::uint64_t& sum,
                             std::optional<std::uint64_t>* first_zero) {
        Lengths sink{lists, field, bound(field), out, sum, first_zero};
        r.varints(sink);
    };
    while (r.next()) {
        switch (r.tag()) {
            case F::num_variables: r.uint32(m.num_variables); break;
            case F::active: {
                SparseFlags sink{m, lists};
                r.varints(sink);
                break;
            }
            case F::offset: r.real(m.offset); break;
            case F::linear: {
                SparseCoefficients sink{m, lists};
                r.doubles(sink);
                break;
            }
            case F::quad_size: r.uint32(m.quad_size); break;
            case F::quad_neighborhood_indices: u32s(F::quad_neighborhood_indices, m.quad_neighborhood_indices); break;
            case F::quad_neighborhoods: u32s(F::quad_neighborhoods, m.quad_neighborhoods); break;
            case F::quad_neighborhoods_values:
                doubles(F::quad_neighborhoods_values, m.quad_neighborhoods_values);
                break;
            case F::quad_neighborhoods_len:
                lengths(F::quad_neighborhoods_len, m.quad_neighborhoods_len, m.entries_listed, &m.empty_row);
                if (m.empty_row) lists.refuse();
                break;
            case F::ho_size: r.uint32(m.ho_size); break;
            case F::ho_values: doubles(F::ho_values, m.ho_values); break;
            case F::ho_indices: u32s(F::ho_indices, m.ho_indices); break;
            case F::ho_lens: lengths(F::ho_lens, m.ho_lens, m.indices_listed, nullptr); break;
        }
    }
}

}  // namespace

std::uint64_t expression_bound(ExpressionField list, const ExpressionRead& m, const ListCounts& counts) noexcept {
    using F = ExpressionField;
    // A count the message states bounds a list as far as the list beside it goes, once that came.
    const auto beside = [&](std::uint64_t stated, F other) {
        return std::min(stated, counts[other].value_or(stated));
    };
    // The entries go as far as the row lengths sum, once they came, and as
    // far as the other list of the entries goes (plus one coefficient, read
    // before its neighbour).
    const auto entries = [&](F other, std::uint64_t extra) {
        std::optional<std::uint64_t> out;
        if (counts[F::quad_neighborhoods_len]) out = m.entries_listed;
        if (const auto n = counts[other]) {
            const std::uint64_t with = *n > UINT64_MAX - extra ? UINT64_MAX : *n + extra;
            out = out ? std::min(*out, with) : with;
        }
        return out.value_or(0);
    };
    switch (list) {
        case F::num_variables:
        case F::offset:
        case F::quad_size:
        case F::ho_size: return 0;
        case F::active: return m.num_variables;
        // The coefficients that came before their flags, as far as the flags after them go.
        case F::linear: {
            const std::uint64_t placed = m.values_seen - counts[F::linear].value_or(0);
            return m.flags_seen > placed ? m.flags_seen - placed : 0;
        }
        case F::quad_neighborhood_indices: return beside(m.quad_size, F::quad_neighborhoods_len);
        case F::quad_neighborhoods_len: return beside(m.quad_size, F::quad_neighborhood_indices);
        case F::quad_neighborhoods: return entries(F::quad_neighborhoods_values, 0);
        case F::quad_neighborhoods_values: return entries(F::quad_neighborhoods, 1);
        case F::ho_values: return beside(m.ho_size, F::ho_lens);
        case F::ho_lens: return beside(m.ho_size, F::ho_values);
        case F::ho_indices: return counts[F::ho_lens] ? m.indices_listed : 0;
    }
    return 0;
}

std::optional<SerError> refused_before_entries(const ExpressionRead& m) {
    if (m.values_seen != m.flags_seen) return ser_error::linear_flags_mismatch(m.values_seen, m.flags_seen);
    if (m.set_seen != m.num_variables) return ser_error::active_count_mismatch(m.num_variables, m.set_seen);
    const std::uint64_t* seen = m.quad_lists_seen;
    if (m.quad_size == 0) {
        const std::uint64_t values = seen[0] + seen[1] + seen[2] + seen[3];
        if (values != 0) return ser_error::quadratic_lists_without_rows(values);
        return std::nullopt;
    }
    if (m.quad_size != m.flags_seen) return ser_error::quadratic_rows_mismatch(m.quad_size, m.flags_seen);
    if (seen[0] != seen[3]) return ser_error::quadratic_lengths_mismatch(seen[0], seen[3]);
    return std::nullopt;
}

std::optional<SerError> refused_before_terms(const ExpressionRead& m) {
    const std::uint64_t* seen = m.ho_lists_seen;
    if (m.ho_size == 0) {
        const std::uint64_t values = seen[0] + seen[1] + seen[2];
        if (values != 0) return ser_error::higher_order_lists_without_terms(values);
        return std::nullopt;
    }
    const std::uint64_t terms = seen[0];
    if (seen[2] != terms) return ser_error::higher_order_degrees_mismatch(terms, seen[2]);
    if (m.ho_size != terms) return ser_error::higher_order_count_mismatch(m.ho_size, terms);
    return std::nullopt;
}

void read_expression_message(wire::Reader<ExpressionField>& r, DecodePass& pass, ExpressionRead& out) {
    using F = ExpressionField;
    HeldLists lists(pass, r.offset(), r.record_length());
    read_fields(r, lists, out);
    if (r.failed()) return;
    const auto seen = [&](F field) { return lists.seen(field); };
    out.quad_lists_seen[0] = seen(F::quad_neighborhood_indices);
    out.quad_lists_seen[1] = seen(F::quad_neighborhoods);
    out.quad_lists_seen[2] = seen(F::quad_neighborhoods_values);
    out.quad_lists_seen[3] = seen(F::quad_neighborhoods_len);
    out.ho_lists_seen[0] = seen(F::ho_values);
    out.ho_lists_seen[1] = seen(F::ho_indices);
    out.ho_lists_seen[2] = seen(F::ho_lens);

    // A message whose lists held all they saw holds whatever they use.
    if (lists.holds_all()) return;
    // Each list is used as far as its bound goes, none of what the counts refuse.
    const bool used = !out.empty_row && !refused_before_entries(out);
    const bool terms = used && !refused_before_terms(out);
    out.complete = lists.holds(limits_of<F>([&](F list) -> std::uint64_t {
        if (!used || (!terms && list >= F::ho_size)) return 0;
        return expression_bound(list, out, ListCounts(lists, true));
    }));
}

}  // namespace orvane::ser
