// Micro-benchmark of BinarySpinPass on a model of n Binary variables with one
// linear and nine quadratic terms per variable: the pass, the deep copy a
// pass manager makes, and the whole run of a pass manager (its two copies
// and the pass). Not a test: it prints CPU times.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/environment/environment.hpp"
#include "core/expression/expression.hpp"
#include "core/model/model.hpp"
#include "quick.hpp"
#include "transformations/analysis_cache.hpp"
#include "transformations/binary_spin_pass.hpp"
#include "transformations/pass_manager.hpp"

using namespace orvane;

namespace {

double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

/// The shortest of five runs of f, in ms.
template <class F>
double best(F&& f) {
    double out = 1e300;
    for (int k = 0; k < bench::runs(5); ++k) {
        const double t0 = cpu_ms();
        f();
        out = std::min(out, cpu_ms() - t0);
    }
    return out;
}

Model make_model(std::uint32_t n_vars, std::mt19937_64& rng) {
    EnvHandle env = Environment::create();
    for (std::uint32_t i = 0; i < n_vars; ++i) {
        std::string name = "x";
        name += std::to_string(i);
        (void)add_variable(env, name, Vtype::Binary, std::nullopt);
    }
    Model m = Model::with_environment(std::nullopt, std::nullopt, env);
    std::uniform_real_distribution<double> coef(-1.0, 1.0);
    for (std::uint32_t i = 0; i < n_vars; ++i) m.objective->add_linear(VarId(i), coef(rng));
    std::set<std::pair<std::uint32_t, std::uint32_t>> pairs;
    const std::size_t n_quad = std::size_t{n_vars} * 9;
    while (pairs.size() < n_quad) {
        const auto i = static_cast<std::uint32_t>(rng() % (n_vars - 1));
        const std::uint32_t j = std::min<std::uint32_t>(i + 1 + static_cast<std::uint32_t>(rng() % 60), n_vars - 1);
        pairs.emplace(i, j);
    }
    // Rows in ascending order, as the translators and decoders build them.
    for (const auto& [i, j] : pairs) m.objective->push_quadratic_sorted(VarId(i), VarId(j), 2.0 * coef(rng));
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    std::mt19937_64 rng(7);
    std::vector<std::uint32_t> sizes{10'000u, 100'000u, 1'000'000u};
    if (bench::quick()) sizes = {1'000u};
    if (argc > 1) {
        sizes.clear();
        for (int k = 1; k < argc; ++k) sizes.push_back(static_cast<std::uint32_t>(std::stoul(argv[k])));
    }
    for (const std::uint32_t n_vars : sizes) {
        const Model model = make_model(n_vars, rng);
        const double terms = 10.0 * n_vars;
        const BinarySpinPass pass(Vtype::Spin, std::nullopt);
        const double t_env = best([&] { (void)deep_clone(model.environment); });
        const double t_clone = best([&] { (void)model.deep_clone(); });
        double t_pass = 1e300;
        const int runs = std::getenv("PASS_RUNS") != nullptr ? std::atoi(std::getenv("PASS_RUNS")) : bench::runs(5);
        for (int k = 0; k < runs; ++k) {
            Model working = model.deep_clone();
            const double t0 = cpu_ms();
            auto out = pass.run(std::move(working), AnalysisCache{});
            t_pass = std::min(t_pass, cpu_ms() - t0);
        }
        // What PassManager.run does: the two copies and the pass; the IR is freed untimed.
        PassList passes;
        passes.push_back(PassNode::transformation(std::make_unique<BinarySpinPass>(Vtype::Spin, std::nullopt)));
        const ModelHandle handle = ModelHandle::make(model.deep_clone());
        double t_run = 1e300;
        const int manager_runs =
            std::getenv("RUN_RUNS") != nullptr ? std::atoi(std::getenv("RUN_RUNS")) : bench::runs(5);
        for (int k = 0; k < manager_runs; ++k) {
            const double t0 = cpu_ms();
            auto ir = run_pass_manager(passes, handle);
            t_run = std::min(t_run, cpu_ms() - t0);
            if (!ir) return 1;
        }
        std::printf("%8u variables, %9.0f terms: environment copy %7.1f ms, model copy %7.1f ms, "
                    "pass %7.1f ms (%5.1f ns a term), manager run %7.1f ms (%5.1f ns a term)\n",
                    n_vars, terms, t_env, t_clone, t_pass, t_pass / terms * 1e6, t_run, t_run / terms * 1e6);
    }
}
