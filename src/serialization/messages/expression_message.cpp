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

Bytes SerExpression::encode() const {
    using F = ExpressionField;
    return wire::encode_message([&](auto& w) {
        w.uint32(F::num_variables, num_variables);
        w.packed_bool(F::active, active);
        w.real(F::offset, offset);
        w.packed_double(F::linear, linear);
        w.uint32(F::quad_size, quad_size);
        w.packed_uint32(F::quad_neighborhood_indices, quad_neighborhood_indices);
        w.packed_uint32(F::quad_neighborhoods, quad_neighborhoods);
        w.packed_double(F::quad_neighborhoods_values, quad_neighborhoods_values);
        w.packed_uint32(F::quad_neighborhoods_len, quad_neighborhoods_len);
        w.uint32(F::ho_size, ho_size);
        w.packed_double(F::ho_values, ho_values);
        w.packed_uint32(F::ho_indices, ho_indices);
        w.packed_uint32(F::ho_lens, ho_lens);
    });
}

namespace {

/// The lists of an expression message are counted by field number; the
/// active flags count the set ones (those a variable takes), the
/// coefficients those that came before their flags.
constexpr std::size_t set_flags = wire::number(ExpressionField::active);
constexpr std::size_t ahead = wire::number(ExpressionField::linear);

/// The row lengths or term degrees (list `index`): each value added to
/// `sum` whether it is held or not, held as far as `lists` allows. With
/// `first_zero`, the position of the first 0 is noted there.
struct Lengths {
    HeldLists& lists;
    std::size_t index;
    std::uint64_t justified;
    std::vector<std::uint32_t>& out;
    std::uint64_t& sum;
    std::optional<std::uint64_t>* first_zero;

    // Every value comes to take(), so that every one is summed.
    static constexpr std::uint64_t room() noexcept { return UINT64_MAX; }
    void take(ByteView run, std::size_t n) {
        const auto hold = static_cast<std::size_t>(std::min<std::uint64_t>(n, lists.room(index, justified, 4)));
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
};

/// The field loop of both destinations: the lists other than the active
/// flags and the coefficients, held as far as `lists` allows, into `m`;
/// the flags and coefficients into the sinks that `active()` and `linear()`
/// make. `sums` keeps the sums of all row lengths and degrees. With
/// `empty_row`, a row length of 0 is noted there as it arrives, and nothing
/// more is held from then on.
template <class Out, class Active, class Linear>
void read_fields(wire::Reader<ExpressionField>& r, HeldLists& lists, Out& m, Active&& active, Linear&& linear,
                 std::uint64_t (&sums)[2], std::optional<std::uint64_t>* empty_row) {
    using F = ExpressionField;
    using wire::number;
    // A sum of lengths bounds the list it measures once the lengths came.
    const auto sum_of = [&](F lengths, std::uint64_t sum) -> std::optional<std::uint64_t> {
        if (lists.seen(number(lengths)) == 0) return std::nullopt;
        return sum;
    };
    const auto u32s = [&](F field, std::optional<std::uint64_t> limit, std::vector<std::uint32_t>& out) {
        BoundedVarints<std::uint32_t, wire::AsU32> sink{lists, number(field), lists.justified(field, limit), out};
        r.varints(sink);
    };
    const auto lengths = [&](F field, std::uint64_t limit, std::vector<std::uint32_t>& out, std::uint64_t& sum,
                             std::optional<std::uint64_t>* first_zero) {
        Lengths sink{lists, number(field), lists.justified(field, limit), out, sum, first_zero};
        r.varints(sink);
    };
    const auto doubles = [&](F field, std::optional<std::uint64_t> limit, std::vector<double>& out) {
        BoundedDoubles sink{lists, number(field), lists.justified(field, limit), out};
        r.doubles(sink);
    };
    while (r.next()) {
        switch (r.tag()) {
            case F::num_variables: r.uint32(m.num_variables); break;
            case F::active: {
                auto sink = active();
                r.varints(sink);
                break;
            }
            case F::offset: r.real(m.offset); break;
            case F::linear: {
                auto sink = linear();
                r.doubles(sink);
                break;
            }
            case F::quad_size: r.uint32(m.quad_size); break;
            case F::quad_neighborhood_indices:
                u32s(F::quad_neighborhood_indices, m.quad_size, m.quad_neighborhood_indices);
                break;
            case F::quad_neighborhoods:
                u32s(F::quad_neighborhoods, sum_of(F::quad_neighborhoods_len, sums[0]), m.quad_neighborhoods);
                break;
            case F::quad_neighborhoods_values:
                doubles(F::quad_neighborhoods_values, sum_of(F::quad_neighborhoods_len, sums[0]),
                        m.quad_neighborhoods_values);
                break;
            case F::quad_neighborhoods_len:
                lengths(F::quad_neighborhoods_len, m.quad_size, m.quad_neighborhoods_len, sums[0], empty_row);
                if (empty_row != nullptr && *empty_row) lists.refuse();
                break;
            case F::ho_size: r.uint32(m.ho_size); break;
            case F::ho_values: doubles(F::ho_values, m.ho_size, m.ho_values); break;
            case F::ho_indices: u32s(F::ho_indices, sum_of(F::ho_lens, sums[1]), m.ho_indices); break;
            case F::ho_lens: lengths(F::ho_lens, m.ho_size, m.ho_lens, sums[1], nullptr); break;
        }
    }
}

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
            const std::uint64_t room = lists.room(set_flags, m.num_variables, sizeof(VarId));
            if (set <= room) {
                reserve_more(m.set, set);
                for (std::size_t i = 0; i < n; ++i) {
                    if (run[i] != 0) m.set.push_back(varid_from_index(static_cast<std::uint32_t>(m.flags_seen + i)));
                }
                m.flags_seen += n;
                m.set_seen += set;
                lists.held(set_flags, set, m.num_variables, sizeof(VarId));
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
        if (lists.room(set_flags, m.num_variables, sizeof(VarId)) == 0) {
            lists.left_out(set_flags, 1);
            return;
        }
        m.set.push_back(varid_from_index(static_cast<std::uint32_t>(slot)));
        lists.held(set_flags, 1, m.num_variables, sizeof(VarId));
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
    [[nodiscard]] std::uint64_t room() const noexcept {
        if (!flag_known()) return lists.room(ahead, 0, sizeof(double));
        const std::uint64_t known = m.flags_seen - m.values_seen;
        const std::uint64_t more = lists.room(ahead, 0, sizeof(double));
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
            lists.held(ahead, 1, 0, sizeof(double));
            ++m.values_seen;
        }
    }
    void pass(std::size_t n) noexcept {
        m.values_seen += n;
        lists.left_out(ahead, n);
    }
};

}  // namespace

void read_expression_message(wire::Reader<ExpressionField>& r, DecodePass& pass, ExpressionRead& out) {
    using F = ExpressionField;
    using wire::number;
    HeldLists lists(pass, r.offset(), r.record_length());
    std::uint64_t sums[2] = {0, 0};
    read_fields(
        r, lists, out, [&] { return SparseFlags{out, lists}; }, [&] { return SparseCoefficients{out, lists}; }, sums,
        &out.empty_row);
    if (r.failed()) return;
    const auto seen = [&](F field) { return lists.seen(number(field)); };
    out.entries_listed = sums[0];
    out.indices_listed = sums[1];
    out.quad_lists_seen[0] = seen(F::quad_neighborhood_indices);
    out.quad_lists_seen[1] = seen(F::quad_neighborhoods);
    out.quad_lists_seen[2] = seen(F::quad_neighborhoods_values);
    out.quad_lists_seen[3] = seen(F::quad_neighborhoods_len);
    out.ho_lists_seen[0] = seen(F::ho_values);
    out.ho_lists_seen[1] = seen(F::ho_indices);
    out.ho_lists_seen[2] = seen(F::ho_lens);

    // How far each list is used, from the counts and sums alone, in the
    // order the conversion checks them: nothing of a message they refuse.
    ListLimits used{};
    if (!out.empty_row && out.values_seen == out.flags_seen && out.set_seen == out.num_variables) {
        used[set_flags] = out.set_seen - out.set_beyond_ids;
        used[ahead] = lists.seen(ahead);
        const std::uint64_t rows = seen(F::quad_neighborhood_indices);
        const std::uint64_t neighbours = seen(F::quad_neighborhoods);
        const std::uint64_t coefficients = seen(F::quad_neighborhoods_values);
        const bool quadratic_counted = out.quad_size == 0
                                           ? rows + neighbours + coefficients + seen(F::quad_neighborhoods_len) == 0
                                           : out.quad_size == out.flags_seen && rows == seen(F::quad_neighborhoods_len);
        if (out.quad_size != 0 && quadratic_counted) {
            used[number(F::quad_neighborhood_indices)] = used[number(F::quad_neighborhoods_len)] = rows;
            // Entry p takes its coefficient, then its neighbour, until either list runs out.
            used[number(F::quad_neighborhoods_values)] =
                std::min({out.entries_listed, coefficients, neighbours + 1});
            used[number(F::quad_neighborhoods)] = std::min({out.entries_listed, neighbours, coefficients});
        }
        if (quadratic_counted && out.ho_size != 0 && seen(F::ho_values) == seen(F::ho_lens) &&
            seen(F::ho_lens) == out.ho_size) {
            used[number(F::ho_values)] = used[number(F::ho_lens)] = out.ho_size;
            used[number(F::ho_indices)] = std::min(out.indices_listed, seen(F::ho_indices));
        }
    }
    out.complete = lists.holds(used);
}

std::expected<SerExpression, wire::DecodeError> decode_expression_message(ByteView input) {
    DecodePass everything(UINT64_MAX);
    HeldLists lists(everything, 0, std::nullopt);
    SerExpression m;
    std::uint64_t sums[2] = {0, 0};
    wire::Reader<ExpressionField> r(input);
    read_fields(
        r, lists, m,
        [&] {
            return BoundedVarints<std::uint8_t, wire::AsFlag>{lists, set_flags, UINT64_MAX, m.active};
        },
        [&] { return BoundedDoubles{lists, ahead, UINT64_MAX, m.linear}; }, sums, nullptr);
    return r.finish(std::move(m));
}

}  // namespace orvane::ser
