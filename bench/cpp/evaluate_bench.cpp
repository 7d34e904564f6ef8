// Model evaluation against its floor, in one process: what Model.evaluate
// runs (evaluate_solution on a copy of the solution) over 10^5 samples of
// 1,000 Binary variables and an objective of 11,000 terms (one linear term
// per variable, 10^4 quadratic terms), beside a blocked loop over the same
// terms that computes the objective values alone (doubles, rows in blocks
// that fit the cache). Prints CPU times and ours / floor beside the aim. Not
// a test.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/environment/environment.hpp"
#include "core/expression/expression.hpp"
#include "core/model/model.hpp"
#include "core/solution/evaluation.hpp"
#include "core/solution/solution_build.hpp"
#include "quick.hpp"

using namespace orvane;

namespace {

constexpr std::uint32_t kVars = 1'000;
constexpr std::size_t kQuadratic = 10'000;
const std::size_t kRows = bench::sized<std::size_t>(100'000, 1'000);
constexpr double kAim = 1.3;

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Terms {
    std::vector<double> linear;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    std::vector<double> quadratic;
};

/// The floor: the objective at every row, terms in the order evaluation
/// adds them, a block of rows at a time with the block's values as doubles.
std::vector<double> floor_values(const Terms& t, const std::vector<UninitVector<std::uint8_t>>& columns) {
    constexpr std::size_t kBlock = 128;
    std::vector<double> out(kRows);
    std::vector<double> x(std::size_t{kVars} * kBlock);
    for (std::size_t first = 0; first < kRows; first += kBlock) {
        const std::size_t n = std::min(kBlock, kRows - first);
        for (std::uint32_t v = 0; v < kVars; ++v)
            for (std::size_t r = 0; r < n; ++r) x[v * kBlock + r] = columns[v][first + r];
        double* acc = out.data() + first;
        std::fill_n(acc, n, 0.0);
        for (std::uint32_t v = 0; v < kVars; ++v) {
            const double c = t.linear[v];
            const double* xv = x.data() + v * kBlock;
            for (std::size_t r = 0; r < n; ++r) acc[r] = acc[r] + c * xv[r];
        }
        for (std::size_t k = 0; k < t.pairs.size(); ++k) {
            const double c = t.quadratic[k];
            const double* xi = x.data() + t.pairs[k].first * kBlock;
            const double* xj = x.data() + t.pairs[k].second * kBlock;
            for (std::size_t r = 0; r < n; ++r) acc[r] = acc[r] + (c * xj[r]) * xi[r];
        }
    }
    return out;
}

}  // namespace

int main() {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> coef(-1.0, 1.0);
    Terms terms;
    std::set<std::pair<std::uint32_t, std::uint32_t>> pairs;
    while (pairs.size() < kQuadratic) {
        const auto i = static_cast<std::uint32_t>(rng() % kVars);
        const auto j = static_cast<std::uint32_t>(rng() % kVars);
        if (i != j) pairs.emplace(std::min(i, j), std::max(i, j));
    }
    terms.pairs.assign(pairs.begin(), pairs.end());
    for (std::uint32_t v = 0; v < kVars; ++v) terms.linear.push_back(coef(rng));
    for (std::size_t k = 0; k < kQuadratic; ++k) terms.quadratic.push_back(coef(rng));

    EnvHandle env = Environment::create();
    ColumnLayout layout;
    layout.variable_names.emplace();
    for (std::uint32_t v = 0; v < kVars; ++v) {
        std::string name = "x";
        name += std::to_string(v);
        (void)add_variable(env, name, Vtype::Binary, std::nullopt);
        layout.component_types.push_back(Vtype::Binary);
        layout.variable_names->push_back(name);
        UninitVector<std::uint8_t> column(kRows);
        for (auto& b : column) b = static_cast<std::uint8_t>(rng() & 1);
        layout.binary_cols.push_back(std::move(column));
    }
    const std::vector<UninitVector<std::uint8_t>> columns = layout.binary_cols;
    Model model = Model::with_environment(std::nullopt, std::nullopt, env);
    for (std::uint32_t v = 0; v < kVars; ++v) model.objective->add_linear(VarId(v), terms.linear[v]);
    for (std::size_t k = 0; k < kQuadratic; ++k)
        model.objective->add_quadratic(VarId(terms.pairs[k].first), VarId(terms.pairs[k].second), terms.quadratic[k]);
    model.objective->normalize();
    auto built = Solution::build(std::move(layout));
    if (!built) return 1;
    const Solution solution = std::move(*built);

    double ours = 1e300, floor = 1e300;
    bool same = true;
    for (int k = 0; k < bench::runs(5); ++k) {
        double t0 = cpu_seconds();
        auto evaluated = evaluate_solution(model, solution.clone());
        ours = std::min(ours, cpu_seconds() - t0);
        t0 = cpu_seconds();
        const std::vector<double> values = floor_values(terms, columns);
        floor = std::min(floor, cpu_seconds() - t0);
        same = same && evaluated && evaluated->obj_values == values;
    }
    const double ratio = ours / floor;
    std::printf("%s W6 Model.evaluate, %zu samples x %u Binary, %zu terms: ours %8.1f ms  floor %8.1f ms"
                "  ours/floor %5.2f  (aim <= %.2f)%s\n",
                ratio <= kAim ? "ok  " : "MISS", kRows, kVars, kVars + kQuadratic, ours * 1e3, floor * 1e3, ratio,
                kAim, same ? "" : "  (values differ)");
    return same ? 0 : 1;
}
