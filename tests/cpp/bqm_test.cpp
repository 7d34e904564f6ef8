// Tests of the BQM arrays where Python cannot check the storage: the
// objective built from arrays in any order must be, bit for bit and entry
// for entry, the one that adding the terms one by one builds.
#include <cstdint>
#include <random>
#include <tuple>
#include <string>
#include <vector>

#include "core/expression/expression_building.hpp"
#include "core/expression/expression_queries.hpp"
#include "core/expression/expression_terms.hpp"
#include "testing.hpp"
#include "translator/bqm/bqm.hpp"

namespace {

using orvane::Expression;
using orvane::ExpressionBox;
namespace expr = orvane::expr;
using orvane::Model;
using orvane::VarId;
using orvane::Vtype;

// Random coefficient arrays are turned into a model through strided views, and its objective is
// compared with one built by adding the same terms singly. The helpers generate the arrays, build
// that reference in the model's own environment and compare contents as well as storage. A last
// test converts a model back to arrays and rebuilds it. The views point into the vectors they are
// made from, so those must outlive the conversion call.
template <class T>
orvane::StridedVector<T> view(const std::vector<T>& v) {
    return {reinterpret_cast<const std::byte*>(v.data()), v.size(), sizeof(T)};
}

// `linears[k]` belongs to variable `linear_indices[k]`, and `quads[k]` to the pair `rows[k]`,
// `cols[k]`, so the arrays of each group must keep equal lengths. Indices are positions in
// `names`.
struct Arrays {
    std::vector<std::string> names;
    std::vector<double> linears;
    std::vector<std::uint64_t> linear_indices;
    std::vector<double> quads;
    std::vector<std::uint64_t> rows, cols;
};

Arrays random_arrays(std::uint32_t seed, std::size_t n, std::size_t pairs, bool sorted) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> bias(-1.0, 1.0);
    // n must be at least 1, since n - 1 wraps around for an unsigned zero.
    std::uniform_int_distribution<std::uint64_t> index(0, n - 1);
    Arrays a;
    for (std::size_t i = 0; i < n; ++i) a.names.push_back("v" + std::to_string(i));
    // There are n / 2 linear entries with free indices, so some variables get several that must
    // add up and others get none.
    for (std::size_t k = 0; k < n / 2; ++k) {
        a.linears.push_back(bias(rng));
        a.linear_indices.push_back(index(rng));
    }
    if (sorted) {
        // Each pair once, rows by the larger index as dimod lists them.
        for (std::uint64_t j = 0; j < n && a.quads.size() < pairs; ++j)
            for (std::uint64_t i = 0; i < j && a.quads.size() < pairs; ++i) {
                // The row is the larger index. With n = 60 and 1000 pairs, rows up to 44 give 990
                // pairs and row 45 gives the last 10.
                a.quads.push_back(bias(rng));
                a.rows.push_back(j);
                a.cols.push_back(i);
            }
        return a;
    }
    // 40 variables have 820 unordered pairs, squares included, so the 2000 drawn by the main test
    // are sure to repeat some.
    for (std::size_t k = 0; k < pairs; ++k) {
        // Zeros, equal indices and repeats all occur.
        const std::uint64_t i = index(rng), j = rng() % 5 == 0 ? i : index(rng);
        a.quads.push_back(rng() % 7 == 0 ? 0.0 : bias(rng));
        a.rows.push_back(i);
        a.cols.push_back(j);
    }
    return a;
}

/// The objective of the arrays, one term at a time, in `model`'s environment.
ExpressionBox one_by_one(const Model& model, const Arrays& a, double offset) {
    ExpressionBox box = expr::empty(model.environment);
    Expression& e = *box;
    // Every variable gets its slot before any term is added, so those without a term count in the
    // reference as well.
    expr::resize(e, a.names.size());
    expr::set_offset(e, expr::offset(e) + offset);
    for (std::size_t k = 0; k < a.linears.size(); ++k)
        expr::add_linear(e, VarId{static_cast<std::uint32_t>(a.linear_indices[k])}, a.linears[k]);
    for (std::size_t k = 0; k < a.quads.size(); ++k)
        expr::add_quadratic(e, VarId{static_cast<std::uint32_t>(a.rows[k])},
                                    VarId{static_cast<std::uint32_t>(a.cols[k])}, a.quads[k]);
    return box;
}

void check_same_as_one_by_one(const Arrays& a, Vtype vtype) {
    const orvane::BqmInput in{a.names, vtype, 0.75, view(a.linears), view(a.linear_indices), view(a.quads),
                              view(a.rows), view(a.cols)};
    auto model = orvane::bqm_arrays_to_model(in, "m");
    REQUIRE(model.has_value());
    // The reference needs the model's environment, so it can be built once the conversion has
    // succeeded; the offset 0.75 must match the one in `in`.
    const ExpressionBox expected_box = one_by_one(*model, a, 0.75);
    const Expression& expected = *expected_box;
    const Expression& got = *model->objective;
    CHECK(expr::is_equal(got, expected).value());
    CHECK(expr::offset(got) == expr::offset(expected));
    CHECK(expr::size(got) == expr::size(expected));
    CHECK(expr::has_quadratic(got) == expr::has_quadratic(expected));
    // Equal contents could still be stored differently, for instance with room for other numbers
    // of entries, so the storage figures are compared separately.
    const auto gs = expr::storage(got), es = expr::storage(expected);
    CHECK(gs.linear_entries == es.linear_entries);
    CHECK(gs.quadratic_entries == es.quadratic_entries);
    CHECK(gs.quadratic_rows == es.quadratic_rows);
    // Every stored pair, in order and with the same bits.
    std::vector<std::tuple<std::uint32_t, std::uint32_t, double>> gq, eq;
    expr::for_each_quadratic(
        got, [&](VarId i, VarId j, double c) { gq.emplace_back(orvane::index_of(i), orvane::index_of(j), c); });
    expr::for_each_quadratic(expected, 
        [&](VarId i, VarId j, double c) { eq.emplace_back(orvane::index_of(i), orvane::index_of(j), c); });
    CHECK(gq == eq);
}

TEST_CASE("bqm: arrays in any order build the objective that adding term by term builds") {
    for (const Vtype vtype : {Vtype::Binary, Vtype::Spin})
        for (std::uint32_t seed = 0; seed < 6; ++seed) {
            CAPTURE(seed);
            check_same_as_one_by_one(random_arrays(seed, 40, 2000, false), vtype);
            check_same_as_one_by_one(random_arrays(seed, 60, 1000, true), vtype);
        }
}

TEST_CASE("bqm: pairs without a linear term and an empty pair list") {
    Arrays a{{"a", "b", "c"}, {}, {}, {}, {}, {}};
    check_same_as_one_by_one(a, Vtype::Binary);
    // A single pair with coefficient 0.0, given as row 2, column 0. It checks that a zero pair
    // leaves the same quadratic part behind as adding it singly does.
    a.quads = {0.0};
    a.rows = {2};
    a.cols = {0};
    check_same_as_one_by_one(a, Vtype::Binary);
}

TEST_CASE("bqm: arrays of a model give back the model") {
    const Arrays a = random_arrays(3, 30, 300, false);
    const orvane::BqmInput in{a.names, Vtype::Spin, -1.25, view(a.linears), view(a.linear_indices), view(a.quads),
                              view(a.rows), view(a.cols)};
    auto model = orvane::bqm_arrays_to_model(in, std::nullopt);
    REQUIRE(model.has_value());
    auto arrays = orvane::model_to_bqm_arrays(*model);
    REQUIRE(arrays.has_value());
    CHECK(arrays->vtype == Vtype::Spin);
    CHECK(arrays->names == a.names);
    // Rows ascending, each row's columns ascending and above the row.
    for (std::size_t k = 0; k < arrays->rows.size(); ++k) {
        // Strictly smaller also means that no square comes back as a pair, although the input has
        // pairs of equal indices.
        CHECK(arrays->rows[k] < arrays->cols[k]);
        // Strict order rules out repeated pairs too: (0,3), (0,5), (1,2) passes, while a second
        // (0,3) would fail.
        if (k > 0) CHECK((arrays->rows[k - 1] < arrays->rows[k] ||
                          (arrays->rows[k - 1] == arrays->rows[k] && arrays->cols[k - 1] < arrays->cols[k])));
    }
    std::vector<std::uint64_t> rows(arrays->rows.begin(), arrays->rows.end()),
        cols(arrays->cols.begin(), arrays->cols.end()), indices;
    // The returned linear array has no indices of its own: position i is variable i. The input
    // form wants them spelled out, so 0, 1, 2 and so on are listed here.
    for (std::uint64_t i = 0; i < arrays->linear.size(); ++i) indices.push_back(i);
    const orvane::BqmInput again{arrays->names, arrays->vtype, arrays->offset, view(arrays->linear), view(indices),
                                 view(arrays->quadratic), view(rows), view(cols)};
    auto rebuilt = orvane::bqm_arrays_to_model(again, std::nullopt);
    REQUIRE(rebuilt.has_value());
    // The round trip is judged on the models, because the first arrays had repeats and free order
    // and cannot equal the returned ones.
    CHECK(Model::equal_contents(*model, *rebuilt).value());
}

}  // namespace
