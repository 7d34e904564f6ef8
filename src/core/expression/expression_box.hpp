// An expression kept on the heap, for holders (the model's objective) whose
// declaration must not depend on the layout of Expression: a header that
// holds an ExpressionBox needs only the forward declaration, so editing
// expression.hpp recompiles the code that works on expressions, not every
// file that passes a model along. Always holds an expression, except once
// moved from: then it may only be assigned to, copied (the copy is empty as
// well) or destroyed. Copies are deep.
#pragma once

#include <memory>

namespace orvane {

class Expression;

class ExpressionBox {
public:
    ExpressionBox(Expression e);  // NOLINT(google-explicit-constructor): a box stands where the value stood
    ExpressionBox(const ExpressionBox& other);
    ExpressionBox(ExpressionBox&& other) noexcept;
    ExpressionBox& operator=(const ExpressionBox& other);
    ExpressionBox& operator=(ExpressionBox&& other) noexcept;
    ExpressionBox& operator=(Expression e);
    ~ExpressionBox();

    [[nodiscard]] Expression& operator*() noexcept { return *p_; }
    [[nodiscard]] const Expression& operator*() const noexcept { return *p_; }
    [[nodiscard]] Expression* operator->() noexcept { return p_.get(); }
    [[nodiscard]] const Expression* operator->() const noexcept { return p_.get(); }

private:
    std::unique_ptr<Expression> p_;
};

}  // namespace orvane
