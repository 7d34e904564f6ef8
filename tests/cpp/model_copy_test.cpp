// Copies of a model own their objective: the passes work on copies, and a
// change to one must never reach the model it was copied from. Python sees
// only whole runs; the box's moved-from state it cannot reach at all. Like
// the code that passes models along, the test works through the expression
// functions and the box, not the class.
#include <utility>

#include "core/expression/expression_arithmetic.hpp"
#include "core/expression/expression_box.hpp"
#include "core/expression/expression_building.hpp"
#include "core/expression/expression_queries.hpp"
#include "core/expression/expression_terms.hpp"
#include "core/model/model.hpp"
#include "testing.hpp"

using namespace orvane;

namespace {

/// a·x_i + b.
ExpressionBox term_with_offset(EnvHandle env, VarId i, double a, double b) {
    ExpressionBox e = expr::from_term(std::move(env), i, a);
    expr::set_offset(*e, b);
    return e;
}

Model model_with_term() {
    Model m = Model::create("m", Sense::Min);
    auto x = m.environment.write()->add("x", Vtype::Binary, std::nullopt);
    REQUIRE(x.has_value());
    m.objective = term_with_offset(m.environment, *x, 2.0, 1.0);
    return m;
}

}  // namespace

TEST_CASE("model copies own their objective") {
    Model original = model_with_term();
    const ExpressionBox before = expr::copy(*original.objective);

    SUBCASE("copy construction") {
        Model copy = original.clone();
        expr::scale_assign(*copy.objective, 3.0);
        expr::set_offset(*copy.objective, 7.0);
        CHECK(expr::is_equal(*original.objective, *before).value());
        CHECK_EQ(expr::offset(*copy.objective), 7.0);
    }
    SUBCASE("copy assignment") {
        Model other = Model::create("other", Sense::Max);
        other = original;
        expr::set_offset(*other.objective, 5.0);
        CHECK(expr::is_equal(*original.objective, *before).value());
        CHECK(expr::is_equal(*other.objective, *term_with_offset(original.environment, varid_from_index(0), 2.0, 5.0))
                  .value());
    }
    SUBCASE("assigning an expression replaces the objective only") {
        Model copy = original;
        copy.objective = expr::empty(copy.environment);
        CHECK(expr::is_constant(*copy.objective));
        CHECK(expr::is_equal(*original.objective, *before).value());
    }
    SUBCASE("a moved-from box copies as an empty one and takes a new value") {
        ExpressionBox box = expr::empty(original.environment);
        ExpressionBox taken = std::move(box);
        ExpressionBox copy = box;  // NOLINT(bugprone-use-after-move): the state after a move is the point
        CHECK(expr::is_constant(*taken));
        copy = taken;
        CHECK(expr::is_constant(*copy));
        box = expr::from_term(original.environment, varid_from_index(0), 1.0);
        CHECK_EQ(expr::num_variables(*box), 1u);
    }
}
