// Text forms of Expression: str and repr.
//
// str() is the model writer's text of the expression, repr() its debug
// record in pretty form. For a view both are made under the model's lock;
// the writer locks the environment once per group of terms it names.
#include "core/text/debug_writer.hpp"
#include "core/writer/model_text.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/table.hpp"
#include "python/expression/expression_class.hpp"
#include "python/expression/py_expr.hpp"

namespace py {
namespace {

using orvane::Expression;

PyObject* expression_str(PyObject* self) {
    return bind::guarded([&] {
        const std::string text =
            read_expr(bind::unbox<PyExpr>(self), [](const Expression& e) { return orvane::display_expression(e); });
        return bind::to_str(text);
    });
}

PyObject* expression_repr(PyObject* self) {
    return bind::guarded([&] {
        const std::string text = read_expr(bind::unbox<PyExpr>(self), [](const Expression& e) {
            return orvane::text::debug_text(true, [&](orvane::text::DebugWriter& w) {
                orvane::write_expression_debug(w, e);
            });
        });
        return bind::to_str(text);
    });
}

}  // namespace

void add_expression_text(ExpressionMembers& m) {
    m.slots.push_back(bind::slot<expression_str>(Py_tp_str));
    m.slots.push_back(bind::slot<expression_repr>(Py_tp_repr));
}

}  // namespace py
