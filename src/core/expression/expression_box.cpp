#include "core/expression/expression_box.hpp"

#include <utility>

#include "core/expression/expression.hpp"

namespace orvane {

ExpressionBox::ExpressionBox(Expression e) : p_(std::make_unique<Expression>(std::move(e))) {}
ExpressionBox::ExpressionBox(const ExpressionBox& other) : p_(std::make_unique<Expression>(*other.p_)) {}
ExpressionBox::ExpressionBox(ExpressionBox&& other) noexcept = default;
ExpressionBox& ExpressionBox::operator=(const ExpressionBox& other) {
    if (this != &other) *this = Expression(*other.p_);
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
