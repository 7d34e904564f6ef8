/*
 * Pairs each failure of the module frame with its text and its Python class: the two makers build
 * the error, and raise finds the class in module_rows.
 */
#include "python/module/module_errors.hpp"

#include "python/module/exceptions.hpp"

namespace py {
namespace {

constexpr ErrorRow<ModuleErrc> module_rows[] = {
    {ModuleErrc::other_interpreter, Exc::ImportError},
    {ModuleErrc::all_not_a_list, Exc::TypeError},
};
// A kind added without its row, or rows put in another order, stops the build here.
static_assert(rows_follow_kinds(module_rows), "one row per kind, in enum order");

}  // namespace

namespace module_error {

ModuleError other_interpreter() {
    return orvane::error(ModuleErrc::other_interpreter,
                         "orvane._core does not support sub-interpreters: it was already imported by another "
                         "interpreter of this process");
}

ModuleError all_not_a_list() { return orvane::error(ModuleErrc::all_not_a_list, "__all__ is not a list"); }

}  // namespace module_error

std::nullptr_t raise(const ModuleError& e) { return raise_by(module_rows, e); }

}  // namespace py
