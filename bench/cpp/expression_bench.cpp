// Micro-benchmark of the expression core on 10^5..10^6-term workloads.
// Not a test: it prints wall times. `make bench` builds and runs it
// (CMake option ORVANE_BENCH).
#include <chrono>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/environment/environment.hpp"
#include "core/expression/collectors.hpp"
#include "core/expression/evaluate.hpp"
#include "core/expression/expression.hpp"
#include "quick.hpp"

using namespace orvane;

namespace {

// Runs f once and prints its wall time. There is no repeat because most of the timed calls change
// an expression outside them: a second run would start from sums that already hold their terms and
// measure other work.
template <class F>
double timed(const char* what, F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%-58s %9.1f ms\n", what, ms);
    return ms;
}

// Adds x0 to x(n-1) in index order. The callers address the variable added at step i as VarId(i),
// so the order of creation must stay the index order.
EnvHandle make_env(std::uint32_t n, Vtype type) {
    EnvHandle env = Environment::create();
    for (std::uint32_t i = 0; i < n; ++i) {
        std::string name = "x";
        name += std::to_string(i);
        (void)add_variable(env, name, type, std::nullopt);
    }
    return env;
}

}  // namespace

int main() {
    // Terms, and the variables the random pairs and products draw from.
    const std::uint32_t N = bench::sized(1'000'000u, 10'000u);
    // Random pairs draw from a tenth of the variables: 10^5 in a full run, 1,000 in a quick one.
    // The labels name the full sizes in both cases.
    const std::uint32_t n_vars = N / 10;
    // One fixed-seed generator feeds the whole run, so each run draws the same numbers. A draw
    // added or removed in one section changes the workload of the sections after it.
    std::mt19937_64 rng(1);
    EnvHandle env = Environment::create();
    // Replaces the empty environment with the filled one. This has to come before the expressions
    // below, which are tied to the handle they are created with.
    timed("create 10^6 binary variables", [&] { env = make_env(N, Vtype::Binary); });
    std::vector<std::uint32_t> order(N);
    std::iota(order.begin(), order.end(), 0u);
    std::vector<std::uint32_t> shuffled = order;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);

    Expression sum = Expression::empty(env);
    timed("10^6 x (e += c*x[i]), ascending i", [&] {
        for (const std::uint32_t i : order) (void)sum.add_assign(Expression::from_term(env, VarId(i), 1.5));
    });
    Expression rsum = Expression::empty(env);
    timed("10^6 x (e += c*x[i]), random i", [&] {
        for (const std::uint32_t i : shuffled) (void)rsum.add_assign(Expression::from_term(env, VarId(i), 1.5));
    });
    Expression vsum = Expression::empty(env);
    timed("10^6 x (e += x[i]) by variable, random i", [&] {
        for (const std::uint32_t i : shuffled) (void)vsum.add_variable_assign(VarRef{env, VarId(i)}, 1.0);
    });
    // vsum already holds every variable from the step before, so here each call finds an existing
    // term and adds no new one.
    timed("10^6 x (e += x[i]) again on the same e (all hits)", [&] {
        for (const std::uint32_t i : shuffled) (void)vsum.add_variable_assign(VarRef{env, VarId(i)}, 1.0);
    });
    // Measured before normalize() on purpose: the next two steps normalize the same sum and read
    // its components again, so the two component times compare the forms.
    timed("components of the random-order sum (10^6)", [&] { (void)rsum.components(); });
    timed("normalize the random-order sum", [&] { rsum.normalize(); });
    timed("components of the normalized sum (10^6)", [&] { (void)rsum.components(); });
    std::vector<double> values(N);
    for (double& v : values) v = static_cast<double>(rng() % 2);
    double total = 0;
    // rsum is in normalized form by now. The results go into total, which is printed at the end,
    // so the compiler cannot drop the evaluations as unused.
    timed("evaluate the 10^6-term sum, 10 samples", [&] {
        for (int s = 0; s < 10; ++s) total += evaluate(rsum, [&](std::uint32_t i) { return values[i]; });
    });
    Expression copy = Expression::empty(env);
    timed("clone a 10^6-term sum", [&] { copy = rsum.clone(); });
    timed("add two 10^6-term sums (new value)", [&] { copy = *Expression::add(rsum, sum); });
    // This step and the next two form a chain on copy: the negated sum is scaled in place, then
    // subtracted from itself. In the last one the operand is the target, so it covers the aliased
    // case.
    timed("neg of a 10^6-term sum", [&] { copy = Expression::neg(rsum); });
    timed("scale_assign of a 10^6-term sum", [&] { copy.scale_assign(-0.5); });
    timed("sum -= sum (in place, self)", [&] { (void)copy.sub_assign(copy); });

    // Quadratic: e += q * x[i] * x[j] over random pairs.
    Expression quad = Expression::empty(env);
    std::uniform_int_distribution<std::uint32_t> pick(0, n_vars - 1);
    // Builds a temporary product for each term, as operator code would. The next step adds pairs
    // straight into the same quad, so the two times show the cost of the temporaries.
    timed("10^6 x (e += q*x[i]*x[j]), random pairs over 10^5 vars", [&] {
        for (std::uint32_t k = 0; k < N; ++k) {
            const std::uint32_t i = pick(rng), j = pick(rng);
            auto t = Expression::mul_variable(Expression::from_term(env, VarId(i), 0.5), VarRef{env, VarId(j)});
            (void)quad.add_assign(*t);
        }
    });
    timed("10^6 x add_quadratic(i, j) in place, random pairs", [&] {
        for (std::uint32_t k = 0; k < N; ++k) quad.add_quadratic(VarId(pick(rng)), VarId(pick(rng)), 0.25);
    });
    // Covers the draws of both loops, at most 2 x N pairs. With 10^5 variables there are about 5 x
    // 10^9 possible pairs, so few draws repeat; with the 1,000 of a quick run repeats are more
    // common.
    std::printf("    quadratic entries stored: %zu\n", quad.storage().quadratic_entries);
    timed("components of that quadratic expression", [&] { (void)quad.components(); });
    timed("evaluate that quadratic expression, 10 samples", [&] {
        for (int s = 0; s < 10; ++s) total += evaluate(quad, [&](std::uint32_t i) { return values[i]; });
    });
    timed("scale(quad, 2) (copy, scale, prune)", [&] { copy = Expression::scale(quad, 2.0); });

    // Products of two linear sums: 1000 x 1000 pairs.
    Expression a = Expression::empty(env), b = Expression::empty(env);
    // The index sets overlap: a uses multiples of 3 and b uses 1, 6, 11 and so on, so both hold x6
    // and x21. The product then meets x6 * x21 twice and x6 * x6 once, and the 10^6 pairs cover
    // fewer distinct ones. The largest index is 4996, within the 10,000 variables of a quick run.
    for (std::uint32_t i = 0; i < 1000; ++i) {
        a.add_linear(VarId(i * 3), 1.0 + i);
        b.add_linear(VarId(i * 5 + 1), 2.0 - i);
    }
    timed("mul of two 1000-term linear sums (10^6 pairs)", [&] { copy = *Expression::mul(a, b); });
    std::printf("    entries: %zu\n", copy.storage().quadratic_entries);
    // The + 1 keeps x0 out of q, so the multiplication by x0 brings a new factor into every term.
    // The largest index is then n_vars, which still exists because env holds N variables. The time
    // includes building q.
    timed("mul_variable of a 10^5-entry quadratic (cubic terms)", [&] {
        Expression q(Expression::empty(env));
        for (std::uint32_t k = 0; k < n_vars; ++k) q.add_quadratic(VarId(pick(rng) + 1), VarId(pick(rng) + 1), 1.0);
        copy = *Expression::mul_variable(q, VarRef{env, VarId(0)});
    });
    std::printf("    higher-order terms: %zu\n", copy.higher_order_count());

    // Higher order: 10^6 random cubic product terms on integers.
    EnvHandle ints = make_env(n_vars, Vtype::Integer);
    Expression cubic = Expression::empty(ints);
    // The three draws may coincide. On Integer variables a repeated factor is a true power, while
    // for 0/1 values x * x equals x. ints holds exactly the n_vars variables that pick can return.
    timed("10^6 x add_product_term(3 random integer vars)", [&] {
        for (std::uint32_t k = 0; k < N; ++k) {
            const VarId l[] = {VarId(pick(rng)), VarId(pick(rng)), VarId(pick(rng))};
            cubic.add_product_term(l, 1.0);
        }
    });
    timed("components of those higher-order terms", [&] { (void)cubic.components(); });

    // Dense QUBO 1000 x 1000.
    std::vector<double> m(1000 * 1000);
    // Whole numbers from -3 to 3, so about one entry in seven is zero.
    for (double& x : m) x = static_cast<double>(rng() % 7) - 3.0;
    Expression qubo = Expression::empty(env);
    timed("add_dense_quadratic 1000 x 1000", [&] { qubo.add_dense_quadratic(m, 1000); });

    // Substitution on a 10^5-variable quadratic.
    Expression s = Expression::empty(env);
    for (std::uint32_t k = 0; k < 3 * n_vars; ++k) s.add_quadratic(VarId(pick(rng)), VarId(pick(rng)), 1.0);
    for (std::uint32_t i = 0; i < n_vars; ++i) s.add_linear(VarId(i), 1.0);
    s.normalize();
    // The replacement is x7 + x9 + 1. Each variable is on average a factor in six of the 3 x
    // n_vars drawn pairs, so few terms contain x123 and the time is mostly that of passing over
    // the rest.
    const Expression repl = *Expression::add_variable(Expression::from_term_with_offset(env, VarId(7), 1.0, 1.0),
                                                      VarRef{env, VarId(9)});
    timed("substitute one variable in 3x10^5 pairs + 10^5 linear", [&] {
        copy = *Expression::substitute(s, VarRef{env, VarId(123)}, repl);
    });

    // A far index.
    timed("2 * x[4e9], neg, + x[0], compare, 10^6 times", [&] {
        // The index fits in 32 bits but lies far above the N variables of env. Storage or work
        // that grew with the largest index would show up here, since the expressions have at most
        // two terms.
        for (std::uint32_t k = 0; k < N; ++k) {
            Expression far = Expression::from_term(env, VarId(4'000'000'000u), 2.0);
            Expression n = Expression::neg(far);
            (void)n.add_variable_assign(VarRef{env, VarId(0)}, 1.0);
            total += Expression::is_equal(n, far).value();
        }
    });
    // Printing total makes the evaluations and comparisons above observable, which keeps them from
    // being optimized away.
    std::printf("(checksum %g)\n", total);
}
