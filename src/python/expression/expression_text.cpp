// Text forms of Expression: str and repr.
//
// str() is the model writer's text of the expression, repr() its debug
// record in pretty form. For a view both are made under the model's lock;
// the writer locks the environment once per group of terms it names. A
// variable missing from the environment, or an interrupt, is raised once
// both are released.
#include "core/text/debug_writer.hpp"
#include "core/writer/model_text.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/table.hpp"
#include "python/expression/expression_members.hpp"
#include "python/expression/py_expr.hpp"
#include "python/expression/text_forms.hpp"

namespace py::expression_members {

using orvane::Expression;

PyObject* str(PyObject* self) {
    return bind::guarded(
        [&] { return text_or_raise(read_expression(expression_value(self), orvane::display_expression)); });
}

PyObject* repr(PyObject* self) {
    return bind::guarded([&]() -> PyObject* {
        orvane::TextResult<void> written;
        const std::string text = read_expression(expression_value(self), [&](const Expression& e) {
            return orvane::text::debug_text(true, [&](orvane::text::DebugWriter& w) {
                written = orvane::write_expression_debug(w, e);
            });
        });
        if (!written) return raise(written.error());
        return bind::to_str(text);
    });
}

}  // namespace py::expression_members
