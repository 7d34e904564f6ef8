/*
 * Keeps an expression on the heap with value semantics: copying duplicates the expression, moving
 * hands over the pointer and leaves the source null, and assigning a value reuses the existing
 * allocation.
 */
#include "core/expression/expression_box.hpp"

#include <utility>

#include "core/expression/expression.hpp"

namespace orvane {

ExpressionBox::ExpressionBox(Expression e) : p_(std::make_unique<Expression>(std::move(e))) {}
ExpressionBox::ExpressionBox(const ExpressionBox& other)
    : p_(other.p_ ? std::make_unique<Expression>(*other.p_) : nullptr) {}
ExpressionBox::ExpressionBox(ExpressionBox&& other) noexcept = default;
ExpressionBox& ExpressionBox::operator=(const ExpressionBox& other) {
    if (this == &other) return *this;
    // The copy is complete before the held expression changes; an empty source empties this box
    // too.
    if (other.p_)
        *this = Expression(*other.p_);
    else
        p_.reset();
    return *this;
}
ExpressionBox& ExpressionBox::operator=(ExpressionBox&& other) noexcept = default;
ExpressionBox& ExpressionBox::operator=(Expression e) {
    if (p_)
        *p_ = std::move(e);
    else
        p_ = std::make_unique<Expression>(std::move(e));
    return *this;
}
ExpressionBox::~ExpressionBox() = default;

}  // namespace orvane
