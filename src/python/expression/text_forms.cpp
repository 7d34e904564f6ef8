/*
 * Turns a failed text result into a Python exception, through a table that pairs each error kind
 * with an exception class, and a successful one into a str.
 */
#include "python/expression/text_forms.hpp"

#include "python/bind/convert.hpp"
#include "python/module/exceptions.hpp"

namespace py {
namespace {

using orvane::TextErrc;

constexpr ErrorRow<TextErrc> text_rows[] = {
    {TextErrc::missing_variable, Exc::InternalPanicError},
    {TextErrc::interrupted, Exc::Interrupted},
};
static_assert(rows_follow_kinds(text_rows), "one row per kind, in enum order");

}  // namespace

std::nullptr_t raise(const orvane::TextError& e) { return raise_by(text_rows, e); }

PyObject* text_or_raise(const orvane::TextResult<std::string>& text) {
    if (!text) return raise(text.error());
    return bind::to_str(*text);
}

}  // namespace py
