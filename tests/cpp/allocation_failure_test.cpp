// Running out of memory in the middle of an operation that changes its
// target. Every allocation the operation makes is made to fail in turn (the
// program's operator new is replaced here, for the whole test program); the
// target must come out as it was, and then take the operation as a target
// that never met a failure takes it.
#include <dlfcn.h>

#include <array>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/constraint/constraint.hpp"
#include "core/constraint/constraints.hpp"
#include "core/model/model.hpp"
#include "core/solution/solution_columns.hpp"
#include "core/writer/model_text.hpp"
#include "expression_support.hpp"

namespace {

/// Allocations that succeed before the one that fails; -1: none fails.
thread_local long allocations_before_failure = -1;

}  // namespace

void* operator new(std::size_t size) {
    if (allocations_before_failure >= 0 && allocations_before_failure-- == 0) throw std::bad_alloc();
    // The allocator this one stands in front of (the sanitizer's, under it).
    static const auto next = reinterpret_cast<void* (*)(std::size_t)>(dlsym(RTLD_NEXT, "_Znwm"));
    return next(size);
}

namespace {

using namespace orvane;
using namespace expression_support;

/// Runs change(target) on a target from make() with the first allocation
/// failing, then the second, ... until the change meets no failure. After
/// each failure the target shows (by show()) what it showed before, and the
/// change then leaves it as it leaves a fresh target.
template <class Make, class Change, class Show>
void check_all_or_nothing(const std::string& what, Make make, Change change, Show show) {
    CAPTURE(what);
    auto expected = make();
    change(expected);
    for (long fail_at = 0; fail_at < 100000; ++fail_at) {
        auto target = make();
        const std::string before = show(target);
        allocations_before_failure = fail_at;
        bool failed = false;
        try {
            change(target);
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        allocations_before_failure = -1;
        if (!failed) {
            CHECK_EQ(show(target), show(expected));
            return;
        }
        CAPTURE(fail_at);
        CHECK_EQ(show(target), before);
        change(target);
        CHECK_EQ(show(target), show(expected));
    }
    FAIL("no end to the allocations");
}

/// Checks a step of a change; doctest's checks would catch its std::bad_alloc.
void ok(bool done) {
    if (!done) throw std::runtime_error("a step of the change failed");
}

/// Everything an environment shows but its id: the slots in order, the
/// names in the lookup's order (which repr shows), the count and the ghosts.
std::string show_env(const EnvHandle& handle) {
    const auto env = handle.read();
    std::string out;
    for (std::size_t i = 0; i < env->slot_count(); ++i)
        out += env->slot(i).name + (env->is_free(i) ? "~" : ":") + std::to_string(static_cast<int>(env->slot(i).vtype)) + " ";
    out += "| ";
    env->for_each_name([&](std::string_view name, VarId v) { out += std::string(name) + "=" + std::to_string(index_of(v)) + " "; });
    out += "| " + std::to_string(env->varcount()) + " |";
    for (const std::uint32_t g : env->ghost_vars()) out += " " + std::to_string(g);
    return out;
}

/// An environment of 40 variables: binary, spin, integer and real in turn.
const Env& variables() {
    static const Env env = [] {
        std::vector<Vtype> types;
        for (int i = 0; i < 40; ++i) types.push_back(std::array{Vtype::Binary, Vtype::Spin, Vtype::Integer, Vtype::Real}[i % 4]);
        return make_env(types);
    }();
    return env;
}

void must_add(Expression& e, const Expression& b) {
    if (!e.add_assign(b)) throw std::runtime_error("unexpected environment error");
}

Expression linear_sum(std::initializer_list<std::uint32_t> ids, double c) {
    Expression e = Expression::empty(variables().handle);
    for (const std::uint32_t i : ids) must_add(e, term(variables(), i, c + i));
    return e;
}

Expression some_terms() {
    Expression e = linear_sum({10, 3, 22}, 1.0);
    e.add_quadratic(variables().vars[3].id, variables().vars[10].id, 2.0);
    e.set_offset(1.25);
    return e;
}

/// Copies of it share its stored terms until written, when they copy them first.
const Expression& shared_terms() {
    static const Expression kept = some_terms();
    return kept;
}

/// Targets that exercise every part: a long unsorted linear part (its
/// index built), quadratic rows full and with room, higher-order terms,
/// inactive slots holding -0.0, zero terms in every part, terms shared
/// with another value, and nothing at all.
std::vector<std::pair<const char*, std::function<Expression()>>> targets() {
    const auto& env = variables();
    return {
        {"empty", [&] { return Expression::empty(env.handle); }},
        {"unsorted linear", [&] { return linear_sum({30, 3, 17, 8, 25, 1, 12, 39, 5, 21, 14, 33, 2}, 0.5); }},
        {"quadratic",
         [&] {
             Expression e = linear_sum({7, 2}, 1.0);
             for (std::uint32_t i = 0; i < 12; ++i)
                 for (std::uint32_t j = i + 1; j < 20; j += 3) e.add_quadratic(env.vars[i].id, env.vars[j].id, 0.25 * j);
             return e;
         }},
        {"higher order",
         [&] {
             Expression e = linear_sum({4, 9}, 2.0);
             const VarId key[] = {env.vars[3].id, env.vars[6].id, env.vars[11].id};
             e.add_product_term(key, 1.5);
             return e;
         }},
        {"negated",
         [&] {
             Expression e = Expression::neg(linear_sum({20, 35}, 0.0));
             e.add_quadratic(env.vars[2].id, env.vars[23].id, -0.0);
             return e;
         }},
        {"scaled, inactive slots -0.0",
         [&] {
             Expression e = linear_sum({6, 15, 27}, 1.0);
             e.add_quadratic(env.vars[6].id, env.vars[15].id, 4.0);
             e.scale_assign(-1.0);
             return e;
         }},
        {"active -0.0",
         [&] {
             Expression e = linear_sum({3, 16}, 1.0);
             must_add(e, term(env, 12, 0.0));
             e.add_quadratic(env.vars[3].id, env.vars[8].id, 5.0);
             return Expression::neg(e);  // x12 holds -0.0
         }},
        {"zero quadratic entry",
         [&] {
             // Rows out of order, enough for an index, one of them holding only a 0.0.
             Expression e = linear_sum({3, 16}, 1.0);
             for (std::uint32_t i = 12; i-- > 0;) e.add_quadratic(env.vars[i].id, env.vars[i + 20].id, 5.0);
             e.add_quadratic(env.vars[4].id, env.vars[24].id, -5.0);
             return e;
         }},
        {"zero higher-order term",
         [&] {
             Expression e = linear_sum({3, 16}, 1.0);
             const VarId key[] = {env.vars[1].id, env.vars[3].id, env.vars[8].id};
             const VarId zero_key[] = {env.vars[3].id, env.vars[12].id, env.vars[16].id};
             e.add_product_term(key, 1.5);
             e.add_product_term(zero_key, 0.0);
             return e;
         }},
        {"shared with a copy", [] { return shared_terms(); }},
    };
}

/// Operands of the additions: a few terms, a longer sum, a quadratic one
/// reaching new and existing rows, a diagonal, higher-order terms, one
/// holding -0.0, and the target itself.
std::vector<std::pair<const char*, std::function<void(Expression&)>>> changes() {
    const auto& env = variables();
    const auto operand = [&] {
        Expression b = linear_sum({1, 38, 12, 26}, 3.0);
        for (std::uint32_t i = 0; i < 16; i += 2) b.add_quadratic(env.vars[i].id, env.vars[i + 3].id, 1.0 + i);
        b.add_quadratic(env.vars[0].id, env.vars[0].id, 2.0);  // binary diagonal: folds into x0
        b.add_quadratic(env.vars[3].id, env.vars[3].id, 2.0);  // real diagonal: stays
        const VarId key[] = {env.vars[3].id, env.vars[6].id, env.vars[11].id};
        b.add_product_term(key, -1.5);
        const VarId other[] = {env.vars[1].id, env.vars[2].id, env.vars[5].id, env.vars[7].id};
        b.add_product_term(other, 0.75);
        return b;
    };
    return {
        {"+= expression", [=](Expression& e) { must_add(e, operand()); }},
        {"-= expression", [=](Expression& e) { ok(e.sub_assign(operand()).has_value()); }},
        {"+= rows out of order",
         [&](Expression& e) {
             Expression b = linear_sum({9, 2}, 1.0);
             for (std::uint32_t i = 12; i-- > 0;) b.add_quadratic(env.vars[i].id, env.vars[i + 25].id, 0.5 + i);
             must_add(e, b);
         }},
        {"+= itself", [](Expression& e) { must_add(e, e); }},
        {"+= -0.0 term", [&](Expression& e) { must_add(e, term(env, 20, -0.0)); }},
        {"+= variable", [&](Expression& e) { ok(e.add_variable_assign(env.vars[37], 1.0).has_value()); }},
        {"+= few terms", [&](Expression& e) { e.add_small(SmallTerms::two_terms(env.vars[6].id, 2.0, env.vars[36].id, 3.0), false); }},
        {"-= pair", [&](Expression& e) { e.add_small(SmallTerms::pair(env.vars[4].id, env.vars[31].id), true); }},
        {"*= number", [](Expression& e) { e.scale_assign(-2.0); }},
        // In place: |x| >= 1 (the second makes a run of the inactive slots); on a copy: |x| < 1.
        {"*= 3", [](Expression& e) { e.scale_assign(3.0); }},
        {"*= -1", [](Expression& e) { e.scale_assign(-1.0); }},
        {"*= 0.5", [](Expression& e) { e.scale_assign(0.5); }},
        {"*= expression", [=](Expression& e) { ok(e.mul_assign(linear_sum({2, 5}, 1.0)).has_value()); }},
    };
}

}  // namespace

TEST_CASE("an in-place operation on an expression that runs out of memory leaves it as it was") {
    for (const auto& [target, make] : targets())
        for (const auto& [change, apply] : changes()) {
            check_all_or_nothing(std::string(target) + ", " + change, make, apply, dump);
        }
    CHECK_EQ(dump(shared_terms()), dump(some_terms()));
}

TEST_CASE("adding or removing a variable that runs out of memory leaves the environment as it was") {
    const auto filled = [](bool with_ghost) {
        return [with_ghost] {
            EnvHandle env = Environment::create();
            for (int i = 0; i < 15; ++i) (void)add_variable(env, "x" + std::to_string(i), Vtype::Real, std::nullopt);
            if (with_ghost) remove_variable(env, VarId(4));
            return env;
        };
    };
    // 15 names fill a table of 32 cells to the brim: the next one grows it.
    check_all_or_nothing("add, growing the lookup", filled(false),
                         [](EnvHandle& env) { ok(add_variable(env, "new_name_that_is_long", Vtype::Real, std::nullopt).has_value()); },
                         show_env);
    check_all_or_nothing("add into a removed slot", filled(true),
                         [](EnvHandle& env) { ok(add_variable(env, "y", Vtype::Integer, std::nullopt).has_value()); }, show_env);
    check_all_or_nothing("remove", filled(true), [](EnvHandle& env) { remove_variable(env, VarId(9)); }, show_env);
}

TEST_CASE("a model change that runs out of memory leaves the model as it was") {
    const auto make = [] {
        Model m = Model::create("m", Sense::Min);
        std::vector<VarRef> xs;
        for (int i = 0; i < 6; ++i) xs.push_back(*add_variable(m.environment, "x" + std::to_string(i), Vtype::Integer, std::nullopt));
        Expression objective = Expression::from_term(m.environment, xs[0].id, 2.0);
        REQUIRE(objective.add_assign(Expression::from_term(m.environment, xs[1].id, 3.0)));
        m.objective = objective;
        for (std::size_t k = 0; k + 1 < xs.size(); ++k) {
            Expression lhs = Expression::from_term(m.environment, xs[k].id, 1.0);
            REQUIRE(lhs.add_assign(Expression::from_term(m.environment, xs[k + 1].id, -1.0)));
            REQUIRE(m.constraints.add(Constraint::from_sides(lhs, 1.0, Comparator::Le)));
        }
        return m;
    };
    const auto show_model = [](const Model& m) { return model_text(m).value() + show_env(m.environment); };
    check_all_or_nothing("substitute, removing the target", make, [](Model& m) {
        const VarRef target{m.environment, VarId(1)};
        ok(m.substitute(target, Expression::from_term_with_offset(m.environment, VarId(4), 2.0, 1.0)).has_value());
    }, show_model);
    check_all_or_nothing("add a constraint", make, [](Model& m) {
        ok(m.constraints.add(Constraint::from_sides(Expression::from_term(m.environment, VarId(5), 1.0), 2.0,
                                                    Comparator::Ge)).has_value());
    }, show_model);
}

TEST_CASE("adding solution columns that runs out of memory leaves the solution as it was") {
    const auto make = [] {
        Solution s;
        s.n_samples = 3;
        return s;
    };
    const auto show_solution = [](const Solution& s) {
        std::string out;
        for (std::size_t k = 0; k < s.variable_names.size(); ++k) out += s.variable_names[k] + ";";
        return out + std::to_string(s.samples.size());
    };
    const double values[] = {1.0, 0.0, 1.0};
    check_all_or_nothing("add_var", make, [&](Solution& s) {
        ok(add_var(s, ColumnVariable(std::string("a_longer_name_than_inline")), values, Vtype::Binary).has_value());
    }, show_solution);
    const std::vector<ColumnVariable> names = {std::string("first_variable_name"), std::string("second_variable_name")};
    const std::vector<UninitVector<double>> data = {{1.0, 0.0, 1.0}, {0.0, 0.0, 1.0}};
    const std::vector<Vtype> types = {Vtype::Binary, Vtype::Binary};
    check_all_or_nothing("add_vars", make, [&](Solution& s) { ok(add_vars(s, names, data, types).has_value()); },
                         show_solution);
}
