// Benchmark of the LP writer's core: n variables (a third each Binary,
// Integer, Real), an objective with a linear term on every variable and n
// quadratic terms among the Binary and Integer ones, n constraints of five
// terms. Prints the CPU time of write_lp_text and of its parts, and MB/s of
// the text. Not a test.
#include <ctime>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/constraint/constraint.hpp"
#include "core/expression/expression.hpp"
#include "core/model/model.hpp"
#include "translator/lp/lp_expr_parts.hpp"
#include "translator/lp/lp_expression_text.hpp"
#include "translator/lp/lp_render.hpp"
#include "translator/lp/lp_wrap.hpp"
#include "translator/lp/lp_writer.hpp"
#include "quick.hpp"

using namespace orvane;

namespace {

// Needs n of at least 3, because the quadratic draws take a remainder by 2 * third. The fixed seed
// gives the same model for the same n.
Model problem(std::size_t n) {
    std::mt19937_64 rng(5);
    const auto coefficient = [&] {
        // Multiples of 1/8 up to 124.875, exact as doubles and never zero before the sign is
        // drawn.
        const double c = static_cast<double>(rng() % 999 + 1) / 8;
        return rng() % 2 != 0 ? -c : c;
    };
    Model m = Model::create(std::nullopt, std::nullopt);
    const std::size_t third = n / 3;
    for (std::size_t i = 0; i < n; ++i) {
        const bool binary = i < third;
        const bool integer = !binary && i < 2 * third;
        // The number is the index over all variables, not within the group: with n = 10,000 the
        // names run b0 to b3332, n3333 to n6665 and r6666 to r9999. Creation follows the index,
        // which the varid_from_index calls below rely on.
        std::string name(1, binary ? 'b' : integer ? 'n' : 'r');
        name += std::to_string(i);
        std::optional<LazyBounds> bounds;
        if (integer) bounds = LazyBounds{Bound::some(-10), Bound::some(100)};
        if (!binary && !integer) bounds = LazyBounds{Bound::some(-5.5), Bound::some(1e6)};
        if (!add_variable(m.environment, name, binary ? Vtype::Binary : integer ? Vtype::Integer : Vtype::Real, bounds))
            std::abort();
    }
    for (std::size_t i = 0; i < n; ++i) m.objective->add_linear(varid_from_index(i), coefficient());
    for (std::size_t k = 0; k < n; ++k) {
        const auto i = varid_from_index(rng() % (2 * third));
        const auto j = varid_from_index(rng() % (2 * third));
        // Equal draws are skipped, so the objective can have slightly fewer than n quadratic
        // terms. For n = 10,000 the chance is 1 in 6,666 per draw, or one or two in all.
        if (i != j) m.objective->add_quadratic(i, j, coefficient());
    }
    m.objective->normalize();
    for (std::size_t k = 0; k < n; ++k) {
        Expression lhs = Expression::empty(m.environment);
        // The five draws may repeat a variable, so a side can have fewer than five distinct ones.
        for (int t = 0; t < 5; ++t) lhs.add_linear(varid_from_index(rng() % n), coefficient());
        lhs.normalize();
        const Comparator c = k % 3 == 0 ? Comparator::Le : k % 3 == 1 ? Comparator::Ge : Comparator::Eq;
        if (!m.constraints.add(Constraint::from_sides(std::move(lhs), static_cast<double>(k % 17), c))) std::abort();
    }
    return m;
}

/// CPU seconds of this thread: steadier than wall time on a busy machine.
double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// f runs several times and the shortest time counts. It must therefore start afresh on each call,
// which is why the appending calls below clear their text first.
template <class F>
double best_of(F&& f) {
    double best = 1e9;
    for (int i = 0; i < bench::runs(5); ++i) {
        const double t0 = cpu_seconds();
        f();
        best = std::min(best, cpu_seconds() - t0);
    }
    return best;
}

void line(const char* label, double seconds, std::size_t bytes) {
    std::printf("%-40s %9.1f ms %9.1f MB/s\n", label, seconds * 1e3, static_cast<double>(bytes) / 1e6 / seconds);
}

// Times the whole writer first, then its parts on the same const model. The parts are measured
// apart, so their times need not add up to the total.
void run(std::size_t n) {
    const Model m = problem(n);
    std::string text;
    const double total = best_of([&] { text = *write_lp_text(m); });
    std::printf("-- %zu variables and constraints (%.1f MB)\n", n, static_cast<double>(text.size()) / 1e6);
    line("write_lp_text", total, text.size());

    std::string objective;
    const double direct = best_of([&] {
        objective.clear();
        if (!append_lp_expression_text(objective, *m.objective, false, true)) std::abort();
    });
    line("objective, direct text", direct, objective.size());
    // Each round builds a new tree, so simplify has the full work to do every time. The text
    // replaces the one from the direct path, and the line breaking below takes it as input.
    const double trees = best_of([&] {
        auto parts = expression_to_lp_tree(*m.objective, false);
        (void)parts->simplify();
        objective = lp_tree_to_text(*parts, true);
    });
    line("objective, through trees", trees, objective.size());
    std::string wrapped;
    const double wrap = best_of([&] {
        wrapped.clear();
        append_wrapped_lp_line(wrapped, objective, kLpLineWidth);
    });
    line("objective, line breaking", wrap, objective.size());
    LpNameTable names;
    {
        // Names are pushed in slot order, so a position in the table matches a variable's index.
        // The block ends the read access to the environment before the timing starts.
        const auto env = m.environment.read();
        for (std::size_t i = 0; i < env->slot_count(); ++i) names.push(env->slot(i).name);
    }
    std::string sides;
    const double constraints = best_of([&] {
        sides.clear();
        // All left sides go into one string with nothing between them, as only the time and the
        // total length matter here.
        for (std::size_t i = 0; i < m.constraints.size(); ++i)
            if (!append_lp_expression_text(sides, *m.constraints.at(i).lhs, true, false, names)) std::abort();
    });
    line("constraint sides, direct text", constraints, sides.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        // Read as a floating-point number, so sizes such as 1e6 work as arguments.
        for (int i = 1; i < argc; ++i) run(static_cast<std::size_t>(std::stod(argv[i])));
        return 0;
    }
    std::vector<std::size_t> sizes{10'000u, 100'000u, 1'000'000u};
    if (bench::quick()) sizes = {1'000u};
    for (const std::size_t n : sizes) run(n);
    return 0;
}
