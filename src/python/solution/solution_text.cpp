// Solution.print, str() and repr(): the tables and the representation text,
// written by the core under the solution's lock and converted after.
#include <expected>
#include <string>
#include <utility>

#include "core/solution/solution_repr.hpp"
#include "core/solution/solution_table.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/solution/solution_errors.hpp"
#include "python/solution/solution_members.hpp"

namespace py {
namespace {

using orvane::PrintOptions;
using orvane::SolutionError;
using orvane::SolutionHandle;

/// A text option through `parse`; its ValueError names the text.
template <class T>
bool arg_choice(PyObject* o, const char* name, T& out, std::expected<T, SolutionError> (*parse)(std::string_view)) {
    // The view owns no characters, so it is parsed at once, while the caller still holds the
    // argument.
    std::string_view text;
    if (!bind::arg_str(o, name, text)) return false;
    const auto parsed = parse(text);
    if (!parsed) {
        raise(parsed.error());
        return false;
    }
    // The output is written only after both steps succeed; on failure it keeps the default that
    // the caller put there.
    out = *parsed;
    return true;
}

/// The table of `o` for the solution of `self`, checked before the lock is
/// taken and raised after it is released.
PyObject* table_text(PyObject* self, const PrintOptions& o) {
    if (auto ok = orvane::check_print_options(o); !ok) return raise(ok.error());
    // As the lambda returns, record goes away and the lock with it. The text is a string of its
    // own by then, so the conversion to a Python str below needs no lock.
    const std::expected<std::string, SolutionError> text = [&] {
        const auto record = bind::unbox<SolutionHandle>(self).read();
        return orvane::print_table(*record, o);
    }();
    if (!text) return raise(text.error());
    return bind::to_str(*text);
}

}  // namespace

namespace solution_members {

const char print_doc[] =
    "print($self, layout=..., max_line_length=..., max_column_length=..., max_lines=..., "
    "max_var_name_length=..., show_metadata=...)\n--\n\n"
    "Show a solution object as a human-readable string.\n\n"
    "This method shows the solution as a table: with the \"column\" layout one line\n"
    "per sample and one column per variable, with the \"row\" layout one line per\n"
    "variable and one column per sample. Samples appear in order, best first:\n"
    "feasible samples first, then by objective value, raw energy and count.\n"
    "Nothing is written to standard output; print the returned string to show it.\n\n"
    "Parameters\n"
    "----------\n"
    "layout : str, optional\n"
    "    \"column\" (the default) or \"row\".\n"
    "max_line_length : int, optional\n"
    "    The largest number of characters of a line. Columns that do not fit are\n"
    "    elided with \"...\". Defaults to 80; at least 5.\n"
    "max_column_length : int, optional\n"
    "    The width that number cells are formatted for. Defaults to 5; at least 1.\n"
    "max_lines : int, optional\n"
    "    The largest number of samples (\"column\" layout) or variables (\"row\"\n"
    "    layout) shown. Defaults to 10; at least 1.\n"
    "max_var_name_length : int, optional\n"
    "    The largest number of characters of a variable name in the \"row\" layout.\n"
    "    Defaults to 10; at least 1.\n"
    "show_metadata : str, optional\n"
    "    Where the metadata of the samples (feasibility, raw energy, objective\n"
    "    value, count) is shown: \"before\", \"after\" (the default) or \"hide\".\n\n"
    "Returns\n"
    "-------\n"
    "str\n"
    "    The solution as a table.\n\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    If a parameter has an invalid value.";

PyObject* print(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // No parameter is required. The order of these names fixes the slots: layout is a[0],
    // show_metadata is a[5], and the indexes used below must change along with the list.
    static const bind::Params<6> params{
        "print",
        {"layout", "max_line_length", "max_column_length", "max_lines", "max_var_name_length", "show_metadata"},
        0};
    // The slots start as null, and a slot that is still null after parsing means that the argument
    // was omitted.
    bind::Args<6> a{};
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    // The default-constructed options supply the value of each argument that is left out.
    PrintOptions o;
    // An omitted count leaves its field untouched. Only the conversion to a non-negative integer
    // happens here; lower bounds, such as 5 for max_line_length, are left to the option check in
    // table_text.
    const auto count = [&](std::size_t i, const char* name, std::uint64_t& out) {
        return a[i] == nullptr || bind::extract_non_negative(a[i], name, out);
    };
    // The && chain converts in parameter order and stops at the first failure, so one error is
    // pending at most: with a bad layout and a bad max_lines, the layout is reported. An explicit
    // None is not an omission, as only null is skipped; it goes to the converter like other
    // objects.
    const bool converted = (a[0] == nullptr || arg_choice(a[0], "layout", o.layout, orvane::parse_layout)) &&
                           count(1, "max_line_length", o.max_line_length) &&
                           count(2, "max_column_length", o.max_column_length) && count(3, "max_lines", o.max_lines) &&
                           count(4, "max_var_name_length", o.max_var_name_length) &&
                           (a[5] == nullptr || arg_choice(a[5], "show_metadata", o.placement, orvane::parse_placement));
    if (!converted) return nullptr;
    // The options are complete before table_text runs, so no argument is converted while the
    // solution is locked.
    return bind::guarded([&] { return table_text(self, o); });
}

PyObject* str(PyObject* self) {
    // Default options make str(solution) the same text as solution.print() without arguments,
    // since both go through table_text.
    return bind::guarded([&] { return table_text(self, PrintOptions{}); });
}

PyObject* repr(PyObject* self) {
    return bind::guarded([&]() -> PyObject* {
        // Unlike table_text, this passes the handle itself and takes no lock here; reading the
        // record is left to solution_repr. Holding a lock around this call would risk locking the
        // same record twice.
        const auto text = orvane::solution_repr(bind::unbox<SolutionHandle>(self));
        if (!text) return raise(text.error());
        return bind::to_str(*text);
    });
}

}  // namespace solution_members
}  // namespace py
