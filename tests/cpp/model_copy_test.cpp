// Copies of a model own their objective: the passes work on copies, and a
// change to one must never reach the model it was copied from. Python sees
// only whole runs; the box's moved-from state it cannot reach at all.
#include <utility>

#include "core/expression/expression.hpp"
#include "core/model/model.hpp"
#include "testing.hpp"

using namespace orvane;

namespace {

Model model_with_term() {
    Model m = Model::create("m", Sense::Min);
    auto x = m.environment.write()->add("x", Vtype::Binary, std::nullopt);
    REQUIRE(x.has_value());
    m.objective = Expression::from_term_with_offset(m.environment, *x, 2.0, 1.0);
    return m;
}

}  // namespace

TEST_CASE("model copies own their objective") {
    Model original = model_with_term();
    const Expression before = *original.objective;

    SUBCASE("copy construction") {
        Model copy = original.clone();
        copy.objective->scale_assign(3.0);
        copy.objective->set_offset(7.0);
        CHECK(Expression::is_equal(*original.objective, before).value());
        CHECK_EQ(copy.objective->offset(), 7.0);
    }
    SUBCASE("copy assignment") {
        Model other = Model::create("other", Sense::Max);
        other = original;
        other.objective->set_offset(5.0);
        CHECK(Expression::is_equal(*original.objective, before).value());
        CHECK(Expression::is_equal(*other.objective, Expression::from_term_with_offset(
                                                         original.environment, varid_from_index(0), 2.0, 5.0)).value());
    }
    SUBCASE("assigning an expression replaces the objective only") {
        Model copy = original;
        copy.objective = Expression::empty(copy.environment);
        CHECK(copy.objective->is_constant());
        CHECK(Expression::is_equal(*original.objective, before).value());
    }
    SUBCASE("a moved-from box copies as an empty one and takes a new value") {
        ExpressionBox box(Expression::empty(original.environment));
        ExpressionBox taken = std::move(box);
        ExpressionBox copy = box;  // NOLINT(bugprone-use-after-move): the state after a move is the point
        CHECK(taken->is_constant());
        copy = taken;
        CHECK(copy->is_constant());
        box = Expression::from_term(original.environment, varid_from_index(0), 1.0);
        CHECK_EQ(box->num_variables(), 1u);
    }
}
