// Tests of the expression core: dense matrices, substitution, evaluation and
// rebuilding from stored arrays.
#include "expression_support.hpp"
#include "interrupt_support.hpp"

namespace {

using namespace expression_support;

// Dense matrix input

TEST_CASE("expression: dense matrices fold their diagonal by type") {
    // One case per type: the offset, the two linear coefficients and the quadratic entries
    // expected after m has been added.
    struct Row {
        Vtype type;
        double offset, l0, l1;
        std::vector<Term> quadratic;
    };
    // Read row by row, m has 1 and 4 on its diagonal, and the mirrored cells 2 and 3 join into one
    // coefficient 5 for the pair (0, 1).
    const double m[] = {1.0, 2.0, 3.0, 4.0};
    // An integer square stays a quadratic entry. A binary square equals the variable itself, so 1
    // and 4 move to the linear part. A spin square is 1, so 1 + 4 = 5 moves to the offset.
    const Row rows[] = {
        {Vtype::Integer, 0.0, 0.0, 0.0, {{{0, 0}, 1.0}, {{0, 1}, 5.0}, {{1, 1}, 4.0}}},
        {Vtype::Binary, 0.0, 1.0, 4.0, {{{0, 1}, 5.0}}},
        {Vtype::Spin, 5.0, 0.0, 0.0, {{{0, 1}, 5.0}}},
    };
    for (const Row& row : rows) {
        const Env env = make_env({row.type, row.type});
        for (const bool searching : {false, true}) {
            Expression e = Expression::empty(env.handle);
            // The zero coefficient keeps this extra term from changing the values checked below,
            // so both passes share one set of expected results.
            const VarId key[] = {id(0), id(1), id(1)};
            if (searching) e.add_product_term(key, 0.0);  // a higher-order term forces the searching path
            e.resize(2);
            e.add_dense_quadratic(m, 2);
            CHECK_EQ(e.offset(), row.offset);
            CHECK_EQ(lin(e, 0), row.l0);
            CHECK_EQ(lin(e, 1), row.l1);
            CHECK(quadratic_terms(e) == row.quadratic);
        }
    }
}

TEST_CASE("expression: dense matrix zeros") {
    const Env env = make_env({Vtype::Integer, Vtype::Integer, Vtype::Integer});
    // The one nonzero cell is (0, 1). Rows built whole keep the two zero squares as stored
    // entries, which the comparison for the fresh expression expects.
    const double zero_diag[] = {0.0, 1.0, 0.0, 0.0};
    Expression fresh = Expression::empty(env.handle);
    fresh.add_dense_quadratic(zero_diag, 2);
    CHECK(quadratic_terms(fresh) == std::vector<Term>({{{0, 0}, 0.0}, {{0, 1}, 1.0}, {{1, 1}, 0.0}}));
    Expression held = Expression::empty(env.handle);
    // With an entry already present, terms are searched for instead, and a zero square then leaves
    // no entry behind. The same matrix adds (0, 1) and nothing else.
    held.add_quadratic(id(1), id(2), 1.0);
    held.add_dense_quadratic(zero_diag, 2);
    CHECK(quadratic_terms(held) == std::vector<Term>({{{0, 1}, 1.0}, {{1, 2}, 1.0}}));
    // The mirrored cells cancel, 2 + -2 = 0, so the pair is skipped and two stored entries remain,
    // both squares with 1.0.
    const double cancel[] = {1.0, 2.0, -2.0, 1.0};
    Expression none = Expression::empty(env.handle);
    none.add_dense_quadratic(cancel, 2);
    CHECK_EQ(none.quadratic_coefficient(id(0), id(1)), 0.0);
    CHECK_EQ(none.storage().quadratic_entries, 2u);
    Expression empty = Expression::empty(env.handle);
    empty.add_dense_quadratic({}, 0);
    // A matrix of size 0 stores no entry but still switches the quadratic part on.
    CHECK(empty.has_quadratic());
    // A size of 2 needs four cells, and a span of three has to be refused before anything past its
    // end is read.
    CHECK_PANICS(empty.add_dense_quadratic(std::span<const double>(zero_diag, 3), 2));
}

TEST_CASE("expression: a dense matrix stopped at any check adds nothing") {
    constexpr std::uint32_t n = 40;
    std::vector<double> m(std::size_t{n} * n);
    // The values run from -3 to 3, so some mirrored cells cancel: m[1] is -2 and m[40] is 40 % 7 -
    // 3 = 2, which makes the pair (0, 1) zero.
    for (std::size_t k = 0; k < m.size(); ++k) m[k] = static_cast<double>(k % 7) - 3.0;
    // Cycling the types puts the three diagonal rules to work in one matrix, so a stop can fall
    // after changes to the offset, the linear part or the entries.
    constexpr Vtype cycle[] = {Vtype::Binary, Vtype::Spin, Vtype::Integer};
    std::vector<Vtype> types;
    for (std::uint32_t i = 0; i < n; ++i) types.push_back(cycle[i % 3]);
    const Env env = make_env(types);
    // Without quadratic entries the rows are built whole; with one, each term is searched for.
    for (const bool searching : {false, true}) {
        // The starting values matter: x3 is binary, so its diagonal cell folds into the 1.5, and
        // the offset 0.25 receives the spin diagonals. Both would show a partial addition.
        Expression e = Expression::from_term(env.handle, id(3), 1.5);
        e.set_offset(0.25);
        if (searching) e.add_quadratic(id(2), id(5), 2.0);
        const Expression before = e.clone();
        // Undoing a stopped call takes more than removing entries. Added slots, newly active
        // variables and the presence of a quadratic part have to go back as well.
        const auto unchanged = [&] {
            return bits_equal(e.offset(), before.offset()) && e.size() == before.size() &&
                   e.num_variables() == before.num_variables() && e.has_quadratic() == before.has_quadratic() &&
                   lin(e, 3) == 1.5 && quadratic_terms(e) == quadratic_terms(before);
        };
        const auto add = [&] { return e.add_dense_quadratic(m, n).has_value(); };
        const int checks = interrupt_support::stop_at_each_check(add, unchanged);
        // With a single check there might be no stop partway through the matrix, and the test
        // would say little about undoing work.
        CHECK(checks > 1);
        // After the helper returns, e has to hold the matrix exactly once. Adding it to a clone of
        // the starting state gives the result to compare with, and leftovers of a stopped attempt
        // would make the two differ.
        Expression whole = before.clone();
        whole.add_dense_quadratic(m, n);
        CHECK(quadratic_terms(e) == quadratic_terms(whole));
        CHECK(bits_equal(e.offset(), whole.offset()));
    }
}

TEST_CASE("expression: sorted appends refuse a neighbour below the row's last") {
    const Env env = make_env({Vtype::Integer, Vtype::Integer, Vtype::Integer});
    Expression e = Expression::empty(env.handle);
    e.push_quadratic_sorted(id(0), id(2), 1.0);
    // Gives the panic text, or an empty string when the append is accepted, so a missing refusal
    // fails the text comparison.
    const auto refused = [&](std::uint32_t i, std::uint32_t j) {
        try {
            e.push_quadratic_sorted(id(i), id(j), 1.0);
        } catch (const orvane::Panic& p) {
            return p.text();
        }
        return std::string();
    };
    // Row 0 ends at neighbour 2, so 1 comes too late. The text is compared word for word and must
    // stay exactly as it stands.
    CHECK_EQ(refused(0, 1), std::string("VarIndex out of oder: last index <= 2 (is 1)"));
    e.push_quadratic_sorted(id(1), id(1), 0.0);
    // Row 0 still ends at 2 and row 1 now ends at 1, so both would refuse. The expected text names
    // 1 and 0, which shows that the row of the second index is checked first.
    CHECK_EQ(refused(0, 1), std::string("VarIndex out of oder: last index <= 1 (is 0)"));
    // The refused pair has left no entry, while the square appended with 0.0 is kept.
    CHECK(quadratic_terms(e) == std::vector<Term>({{{0, 2}, 1.0}, {{1, 1}, 0.0}}));
}

// ---------------------------------------------------------------------------
// Substitution

TEST_CASE("expression: substitution expands and clears the target") {
    // x*y + 2x + 3 with x -> z + 1, all integer: y*z + y + 2z + 5.
    const Env env = make_env({Vtype::Integer, Vtype::Integer, Vtype::Integer});  // x, y, z
    Expression e = Expression::from_term_with_offset(env.handle, id(0), 2.0, 3.0);
    e.add_quadratic(id(0), id(1), 1.0);
    const Expression z1 = Expression::from_term_with_offset(env.handle, id(2), 1.0, 1.0);
    const Expression r = must(Expression::substitute(e, env.vars[0], z1));
    CHECK(listed(r.components()) == std::vector<Term>({{{}, 5.0}, {{1}, 1.0}, {{2}, 2.0}, {{1, 2}, 1.0}}));
    // The target lies below y and z, so its slot cannot be cut off without moving them. It stays
    // in place, inactive and with 0.0.
    CHECK(!r.is_active(id(0)));
    CHECK_EQ(lin(r, 0), 0.0);
    CHECK_EQ(r.num_variables(), 2u);
    // The operands are unchanged.
    CHECK_EQ(e.num_variables(), 2u);
    CHECK_EQ(lin(e, 0), 2.0);
}

TEST_CASE("expression: substitution cases") {
    const Env bin = make_env({Vtype::Binary, Vtype::Binary});
    Expression xy = Expression::empty(bin.handle);
    xy.add_quadratic(id(0), id(1), 1.0);
    // Binary x*y with x -> y is y.
    const Expression y = must(Expression::substitute(xy, bin.vars[0], term(bin, 1, 1.0)));
    CHECK(listed(y.components()) == std::vector<Term>({{{1}, 1.0}}));
    // A target the expression does not hold: a rebuilt copy.
    const Env env = make_env({Vtype::Integer, Vtype::Integer, Vtype::Integer, Vtype::Integer});
    // With the terms added below, e is 2*x1 + 1 + 3*x1*x2 + 4*x0*x1*x2. Several of the following
    // cases start from it.
    Expression e = Expression::from_term_with_offset(env.handle, id(1), 2.0, 1.0);
    e.add_quadratic(id(1), id(2), 3.0);
    const VarId key[] = {id(0), id(1), id(2)};
    e.add_product_term(key, 4.0);
    CHECK(Expression::equal_contents(must(Expression::substitute(e, env.vars[3], term(env, 2, 1.0))), e).value());
    // x by x: the same polynomial, x still active.
    const Expression same = must(Expression::substitute(e, env.vars[1], term(env, 1, 1.0)));
    CHECK(Expression::equal_contents(same, e).value());
    // x by x + 1: nothing cleared.
    const Expression shifted = must(Expression::substitute(e, env.vars[1], Expression::from_term_with_offset(env.handle, id(1), 1.0, 1.0)));
    CHECK(shifted.is_active(id(1)));
    // Replacing x1 by x1 + 1 turns 3*x1*x2 into 3*x1*x2 + 3*x2, so x2 gains 3 while the
    // coefficient of x1 stays 2.
    CHECK_EQ(lin(shifted, 1), 2.0 + 3.0 * 0.0);
    CHECK_EQ(lin(shifted, 2), 3.0);
    // x1 by 5 in x1 + x2: slot 1 inactive with 0.0.
    Expression five = Expression::empty(env.handle);
    five.set_offset(5.0);
    const Expression x12 = Expression::from_two_terms(env.handle, id(1), 1.0, id(2), 1.0);
    const Expression r1 = must(Expression::substitute(x12, env.vars[1], five));
    // Three slots remain because x2 still needs slot 2, though x2 is the one active variable left.
    CHECK_EQ(r1.size(), 3u);
    CHECK(!r1.is_active(id(1)));
    CHECK_EQ(lin(r1, 1), 0.0);
    CHECK_EQ(r1.num_variables(), 1u);
    CHECK_EQ(r1.offset(), 5.0);
    // x1 by 5 in x0 + x1: the slot is cut off.
    const Expression x01 = Expression::from_two_terms(env.handle, id(0), 1.0, id(1), 1.0);
    const Expression r0 = must(Expression::substitute(x01, env.vars[1], five));
    CHECK_EQ(r0.size(), 1u);
    // A missing value tells a slot that was cut off from one that is inactive, which would read as
    // 0.0.
    CHECK(!r0.get_linear(id(1)).has_value());
    // y + x - x replacing x in x (y below x): y, cut before x's slot.
    Expression yxx = Expression::from_two_terms(env.handle, id(1), 1.0, id(3), 1.0);
    // Subtracting leaves slot 3 in yxx with a zero coefficient. Whether the replacement holds the
    // target goes by nonzero terms, so the target still counts as gone.
    CHECK(yxx.sub_assign(term(env, 3, 1.0)).has_value());
    const Expression ry = must(Expression::substitute(term(env, 3, 1.0), env.vars[3], yxx));
    // The cut removes the target's slot and no other: slot 2 stays although it is inactive, so the
    // size is 3 and not 2.
    CHECK_EQ(ry.size(), 3u);
    CHECK_EQ(ry.num_variables(), 1u);
    CHECK(listed(ry.components()) == std::vector<Term>({{{1}, 1.0}}));
    // A constant replacement lowers the degree of the terms it enters.
    const Expression low = must(Expression::substitute(e, env.vars[1], five));
    // With x1 = 5 the constant is 2*5 + 1 = 11, the x2 term is 3*5 = 15 and the cubic term becomes
    // 4*5 = 20 on x0*x2.
    CHECK(listed(low.components()) == std::vector<Term>({{{}, 11.0}, {{2}, 15.0}, {{0, 2}, 20.0}}));
    CHECK(!low.has_higher_order());
}

// ---------------------------------------------------------------------------
// Evaluation

TEST_CASE("expression: evaluation reads active variables in the documented order") {
    const Env env = make_env({Vtype::Spin, Vtype::Binary, Vtype::Integer, Vtype::Real});
    Expression e = Expression::from_term_with_offset(env.handle, id(0), 2.0, 0.5);
    e.add_linear(id(1), 3.0);
    e.add_quadratic(id(2), id(3), 0.25);
    const VarId key[] = {id(1), id(2), id(3)};
    e.add_product_term(key, 1.5);
    // Slots 4 to 9 are inactive and have no entry in values, so reading one of them would run past
    // the array.
    e.resize(10);
    const double values[] = {-1.0, 1.0, 3.0, 0.1};
    std::vector<std::uint32_t> reads;
    const double v = orvane::evaluate(e, [&](std::uint32_t i) {
        reads.push_back(i);
        return values[i];
    });
    // The sum is built step by step in the evaluation's own order. The result is compared bit by
    // bit, and 0.1 is not exact in binary, so another grouping could round differently.
    double expected = 0.5;
    expected = expected + 2.0 * -1.0;
    expected = expected + 3.0 * 1.0;
    // A quadratic term multiplies its coefficient by the higher variable first, which is why 3 is
    // read before 2.
    expected = expected + (0.25 * 0.1) * 3.0;
    // A higher-order term multiplies its variables together first, starting from 1.0, and applies
    // the coefficient last.
    expected = expected + 1.5 * (((1.0 * 1.0) * 3.0) * 0.1);
    CHECK(bits_equal(v, expected));
    CHECK(reads == std::vector<std::uint32_t>({0, 1, 2, 3, 3, 2, 1, 2, 3}));  // 2 and 3 are active with 0.0
    Expression c = Expression::empty(env.handle);
    c.set_offset(7.0);
    // The reader throws when called, so the test passes only if a constant is evaluated without
    // reading a variable.
    CHECK_EQ(orvane::evaluate(c, [](std::uint32_t) -> double { throw std::runtime_error("read"); }), 7.0);
}

// ---------------------------------------------------------------------------
// Rebuilding from stored arrays

TEST_CASE("expression: rebuilding from stored arrays") {
    using Entries = orvane::ExpressionRestore::QuadraticEntries;
    const Env env = make_env({Vtype::Integer, Vtype::Integer, Vtype::Integer});
    // Negation also flips the zeros of the unused slots 0 and 1, giving -0.0. The rebuilt
    // expression has to keep that sign.
    Expression e = Expression::neg(Expression::from_term_with_offset(env.handle, id(2), 2.0, 1.0));
    e.add_quadratic(id(2), id(2), 4.0);
    const VarId key[] = {id(2), id(2), id(2)};
    e.add_product_term(key, 3.0);
    std::vector<double> linear;
    std::vector<std::uint8_t> active;
    // Inactive slots are visited too, so the arrays have three elements: values -0.0, -0.0, -2.0
    // and flags 0, 0, 1.
    e.for_each_linear_slot([&](VarId, double v, bool a) {
        linear.push_back(v);
        active.push_back(a ? 1 : 0);
    });
    // Fills in a complete valid description and runs tweak just before finishing, so a failing
    // case starts from data known to rebuild.
    const auto rebuild = [&](auto&& tweak) {
        orvane::ExpressionRestore r(env.handle, e.offset(), linear, active, e.num_variables());
        r.set_quadratic_rows(3);
        const std::uint32_t row[] = {2};
        const std::uint32_t length[] = {1};
        // Rows and lengths run in parallel, and the entries of the listed rows follow one another
        // in a flat list. Here row 2 has one entry, its own square.
        r.set_quadratic_entries(row, length, Entries{{id(2), 4.0}});
        r.set_higher_order_terms(1);
        r.set_higher_order(key, 3.0);
        tweak(r);
        return std::move(r).finish();
    };
    const auto same = rebuild([](orvane::ExpressionRestore&) {});
    CHECK((same.has_value() && Expression::equal_contents(**same, e).value()));
    CHECK(std::signbit((*same)->get_linear(id(0)).value()));
    const std::uint32_t one_length[] = {1};
    const Entries one{{id(2), 1.0}};
    const std::uint32_t rows_2[] = {2};
    // Row 2 was already filled by the base description, and filling it a second time has to fail.
    CHECK(!rebuild([&](orvane::ExpressionRestore& r) { r.set_quadratic_entries(rows_2, one_length, Entries(one)); }));
    // Entries set at once that contradict the rows, the slots or each other.
    const auto entries_only = [&](std::span<const std::uint32_t> rows, std::span<const std::uint32_t> lengths,
                                  const Entries& entries) {
        orvane::ExpressionRestore r(env.handle, e.offset(), linear, active, e.num_variables());
        r.set_quadratic_rows(3);
        r.set_quadratic_entries(rows, lengths, Entries(entries));
        return std::move(r).finish().has_value();
    };
    const std::uint32_t rows_0[] = {0};
    const std::uint32_t rows_22[] = {2, 2};
    const std::uint32_t two_lengths[] = {1, 1};
    const std::uint32_t length_2[] = {2};
    const Entries two{{id(2), 1.0}, {id(2), 2.0}};
    CHECK(entries_only(rows_2, one_length, one));
    // Row 0 belongs to an inactive slot.
    CHECK(!entries_only(rows_0, one_length, one));
    // The same row is listed twice.
    CHECK(!entries_only(rows_22, two_lengths, two));
    // The length promises two entries and one is given; the next case is the reverse.
    CHECK(!entries_only(rows_2, length_2, one));
    CHECK(!entries_only(rows_2, one_length, two));
    CHECK(!rebuild([](orvane::ExpressionRestore& r) { r.set_quadratic_rows(4); }));
    // Slot 1 is inactive, and a stored term may not use such a variable.
    const VarId inactive[] = {id(1), id(2), id(2)};
    CHECK(!rebuild([&](orvane::ExpressionRestore& r) { r.set_higher_order(inactive, 1.0); }));
    // The stated count is 2 but one flag is set. The case after it passes two flags for three
    // linear values.
    CHECK(!orvane::ExpressionRestore(env.handle, 0.0, linear, active, 2).finish());
    CHECK(!orvane::ExpressionRestore(env.handle, 0.0, linear, std::span(active).first(2), 1).finish());
}

}  // namespace
