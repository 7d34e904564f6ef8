// Tests of dense matrix views and the QUBO conversions where Python cannot
// reach: views over raw memory, and objectives only a decoded blob can hold.
#include <cstring>

#include "expression_support.hpp"
#include "translator/qubo/qubo.hpp"

namespace {

using namespace expression_support;
using orvane::DenseMatrixView;
using orvane::Model;

/// The terms of the objective the view gives, as listed by the expression.
std::vector<Term> dense_terms(const Env& env, const DenseMatrixView& m) {
    Expression e = Expression::empty(env.handle);
    e.add_dense_quadratic(m);
    std::vector<Term> out = listed(e.components());
    // The constant goes in as a term with no variables, so one comparison of lists covers the
    // offset too.
    out.push_back({{}, e.offset()});
    return out;
}

TEST_CASE("qubo: every layout of a view reads the matrix it stands for") {
    // M = [[1, 2, 0], [4, 5, -2], [7, 2, 9]], stored in several layouts.
    const double m[9] = {1, 2, 0, 4, 5, -2, 7, 2, 9};
    const Env env = make_env({Vtype::Binary, Vtype::Binary, Vtype::Binary});
    const std::vector<Term> expected = dense_terms(env, DenseMatrixView::row_major(m, 3));
    // The variables are Binary, so the diagonal becomes linear terms, and M[i][j] and M[j][i] add
    // up to one pair: 2 + 4 = 6 for (0, 1) and 0 + 7 = 7 for (0, 2). The pair (1, 2) comes to -2 +
    // 2 = 0 and leaves no term.
    CHECK(expected == std::vector<Term>({{{0}, 1.0}, {{1}, 5.0}, {{2}, 9.0}, {{0, 1}, 6.0}, {{0, 2}, 7.0}, {{}, 0.0}}));

    double fortran[9], strided[18], reversed[9];
    std::int64_t ints[9];
    for (std::uint32_t i = 0; i < 3; ++i)
        for (std::uint32_t j = 0; j < 3; ++j) {
            // Column by column: M[0][1] = 2 goes to index 3, which is 24 bytes from the start.
            fortran[j * 3 + i] = m[i * 3 + j];
            strided[(i * 3 + j) * 2] = m[i * 3 + j];
            strided[(i * 3 + j) * 2 + 1] = 1e300;  // never read
            // Back to front: M[0][0] lands at index 8 and M[0][1] at index 7, so its view starts
            // at the last element and steps backwards.
            reversed[(2 - i) * 3 + (2 - j)] = m[i * 3 + j];
            ints[i * 3 + j] = static_cast<std::int64_t>(m[i * 3 + j]);
        }
    const auto bytes = [](const auto* p) { return reinterpret_cast<const std::byte*>(p); };
    // Each view gives the address of M[0][0], the side, then the steps in bytes to the next row
    // and to the next column. In `strided` a row takes 6 doubles, 48 bytes, because a filler
    // follows each entry.
    const DenseMatrixView views[] = {
        {bytes(fortran), 3, 8, 24, DenseMatrixView::Element::f64},
        {bytes(strided), 3, 48, 16, DenseMatrixView::Element::f64},
        {bytes(reversed + 8), 3, -24, -8, DenseMatrixView::Element::f64},
        {bytes(ints), 3, 24, 8, DenseMatrixView::Element::i64},
    };
    for (const DenseMatrixView& v : views) CHECK(dense_terms(env, v) == expected);

    // A zero step repeats one element everywhere.
    const double one = 1.5;
    const DenseMatrixView same{bytes(&one), 3, 0, 0, DenseMatrixView::Element::f64};
    // All nine reads give 1.5, so each pair sums to 1.5 + 1.5 = 3.
    const std::vector<Term> repeated = {{{0}, 1.5},    {{1}, 1.5},    {{2}, 1.5}, {{0, 1}, 3.0},
                                        {{0, 2}, 3.0}, {{1, 2}, 3.0}, {{}, 0.0}};
    CHECK(dense_terms(env, same) == repeated);
}

TEST_CASE("qubo: Integer and Real keep a zero diagonal entry as a self term; Binary and Spin fold it") {
    const double m[4] = {-1, 1, 1, 0};
    for (const Vtype t : {Vtype::Integer, Vtype::Real}) {
        CAPTURE(static_cast<int>(t));
        const Env env = make_env({t, t});
        Expression e = Expression::empty(env.handle);
        e.add_dense_quadratic(DenseMatrixView::row_major(m, 2));
        // The diagonal is -1 and 0, so a count of two means the zero entry was kept as a term. The
        // flag stays false if variable 1 is never visited with itself.
        std::size_t self_terms = 0;
        bool zero_self_term = false;
        e.for_each_quadratic([&](orvane::VarId a, orvane::VarId b, double c) {
            if (a != b) return;
            ++self_terms;
            if (orvane::index_of(a) == 1) zero_self_term = bits_equal(c, 0.0);
        });
        CHECK_EQ(self_terms, std::size_t{2});
        CHECK(zero_self_term);
    }
    // A binary x has x*x = x and a spin s has s*s = 1, so a diagonal entry can move to the linear
    // part or to the offset and leave no self term.
    for (const Vtype t : {Vtype::Binary, Vtype::Spin}) {
        const Env env = make_env({t, t});
        Expression e = Expression::empty(env.handle);
        e.add_dense_quadratic(DenseMatrixView::row_major(m, 2));
        std::size_t self_terms = 0;
        e.for_each_quadratic([&](orvane::VarId a, orvane::VarId b, double) { self_terms += a == b; });
        CHECK_EQ(self_terms, std::size_t{0});
    }
}

TEST_CASE("qubo: integers are read as the nearest float") {
    // 2^53 + 1 lies halfway between the doubles 2^53 and 2^53 + 2, and the tie goes to the even
    // one, 2^53.
    const std::int64_t big[1] = {(std::int64_t{1} << 53) + 1};
    const Env env = make_env({Vtype::Integer});
    Expression e = Expression::empty(env.handle);
    e.add_dense_quadratic(DenseMatrixView{reinterpret_cast<const std::byte*>(big), 1, 8, 8,
                                          DenseMatrixView::Element::i64});
    CHECK_EQ(e.quadratic_coefficient(id(0), id(0)), 9007199254740992.0);
}

TEST_CASE("qubo: the block rows agree with the searching path on larger matrices") {
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int> pick(-3, 3);
    for (const std::uint32_t n : {1u, 31u, 32u, 33u, 70u}) {
        std::vector<double> m(std::size_t{n} * n);
        // Entries are multiples of 0.5 from -1.5 to 1.5, so their sums are exact and the two
        // results can be compared with ==, whatever order each path adds in.
        for (double& x : m) x = pick(rng) == 0 ? 0.0 : pick(rng) * 0.5;
        EnvHandle handle = Environment::create();
        for (std::uint32_t i = 0; i < n; ++i)
            REQUIRE(orvane::add_variable(handle, "v" + std::to_string(i), i % 3 == 0 ? Vtype::Integer : Vtype::Binary,
                                         std::nullopt));
        Expression appended = Expression::empty(handle);
        appended.add_dense_quadratic(m, n);
        Expression searched = Expression::empty(handle);
        // Variable 0 is Integer, so its cube does not reduce to a lower power as a binary one
        // would.
        const VarId key[] = {id(0), id(0), id(0)};
        searched.add_product_term(key, 0.0);  // forces add_quadratic for every term
        searched.add_dense_quadratic(m, n);
        // Pruning removes the zero cubic term that only `searched` was given, along with the zero
        // self terms that Integer diagonals keep, so what is compared is the matrix alone.
        searched.prune_zeros();
        appended.prune_zeros();
        CHECK(listed(appended.components()) == listed(searched.components()));
        CHECK_EQ(appended.num_variables(), n);
    }
}

TEST_CASE("qubo: diagonal entries of a decoded objective fold by type") {
    for (const Vtype t : {Vtype::Binary, Vtype::Spin}) {
        const Env env = make_env({t, t});
        const double linear[] = {1.0, 2.0};
        const std::uint8_t active[] = {1, 1};
        // add_dense_quadratic folds the diagonal for these types, so an objective with such a self
        // term is built through ExpressionRestore instead.
        orvane::ExpressionRestore r(env.handle, 0.5, linear, active, 2);
        r.set_quadratic_rows(2);
        const std::uint32_t row[] = {0};
        const std::uint32_t length[] = {2};
        r.set_quadratic_entries(row, length, orvane::ExpressionRestore::QuadraticEntries{{id(0), 4.0}, {id(1), 3.0}});
        Model model = Model::with_environment(std::nullopt, std::nullopt, env.handle);
        model.objective = *std::move(r).finish();
        const auto q = orvane::model_to_qubo(model);
        REQUIRE(q.has_value());
        const std::vector<double> values(q->values().begin(), q->values().end());
        if (t == Vtype::Binary) {
            // 4*x0*x0 equals 4*x0 and joins the linear 1, giving 5 on the diagonal. The pair's 3
            // is split into 1.5 on either side of it.
            CHECK(values == std::vector<double>({5.0, 1.5, 1.5, 2.0}));
            CHECK_EQ(q->offset, 0.5);
        } else {
            // Here 4*s0*s0 is the constant 4, so the offset becomes 0.5 + 4 = 4.5 and the diagonal
            // holds just the linear 1 and 2.
            CHECK(values == std::vector<double>({1.0, 1.5, 1.5, 2.0}));
            CHECK_EQ(q->offset, 4.5);
        }
    }
}

TEST_CASE("qubo: a name list of the wrong length refuses before any variable exists") {
    const double m[4] = {1, 0, 0, 1};
    const std::vector<std::string> names = {"a"};
    const auto refused = orvane::qubo_to_model(&names, DenseMatrixView::row_major(m, 2), std::nullopt, std::nullopt,
                                               std::nullopt);
    REQUIRE(!refused.has_value());
    CHECK(refused.error().kind == orvane::ModelTranslationErrc::invalid_variable_name);
    // A side of 2 needs four elements and the span has three; this is a panic, not a returned
    // error.
    CHECK_PANICS(DenseMatrixView::row_major(std::span<const double>(m, 3), 2));
}

}  // namespace

TEST_CASE("qubo: a matrix is square or has no rows, and fewer than 2^32 of them") {
    constexpr std::size_t big = std::size_t{1} << 32;
    CHECK_EQ(orvane::qubo_side(0, 0), 0u);
    CHECK_EQ(orvane::qubo_side(0, 5), 0u);
    CHECK_EQ(orvane::qubo_side(3, 3), 3u);
    CHECK_EQ(orvane::qubo_side(big - 1, big - 1), std::uint32_t(big - 1));
    // The second case is both too large and not square, and is refused as not square: the size
    // limit is reported only for a square shape.
    const struct {
        std::size_t rows, columns;
        orvane::ModelTranslationErrc kind;
        const char* text;
    } refusals[] = {
        {2, 3, orvane::ModelTranslationErrc::matrix_not_square, "the QUBO matrix must be square, received shape (2, 3)"},
        {big, 3, orvane::ModelTranslationErrc::matrix_not_square,
         "the QUBO matrix must be square, received shape (4294967296, 3)"},
        {big, big, orvane::ModelTranslationErrc::matrix_too_large,
         "the QUBO matrix must have fewer than 2^32 rows, received shape (4294967296, 4294967296)"},
    };
    for (const auto& r : refusals) {
        const auto side = orvane::qubo_side(r.rows, r.columns);
        REQUIRE_FALSE(side.has_value());
        CHECK_EQ(side.error().kind, r.kind);
        CHECK_EQ(side.error().text, r.text);
    }
}
