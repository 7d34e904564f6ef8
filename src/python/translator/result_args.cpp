/*
 * Turns Python arguments into opened arrays and an environment handle, and timing and environment
 * values back into Python objects. A failure leaves a Python exception set and comes back as
 * false, nullopt or an empty reference, so a caller only has to return.
 */
#include "python/translator/result_args.hpp"

#include "core/environment/active.hpp"
#include "python/bind/convert.hpp"
#include "python/environment/env_errors.hpp"
#include "python/environment/objects.hpp"
#include "python/solution/timing.hpp"
#include "python/translator/translation_errors.hpp"

namespace py {

bool arg_array(PyObject* o, const char* name, bind::numpy::Dtype dtype, int ndim, bind::numpy::ArrayRead& out) {
    // The optional holds the reason for a refusal, so an empty one means `out` is open.
    const auto refused = out.open_exact(o, dtype, ndim);
    return !refused || bind::fail_arg(name, *refused);
}

bool check_contiguous(std::initializer_list<const bind::numpy::ArrayRead*> arrays) {
    // The transpose of a C-ordered table passes as Fortran-contiguous, while a view such as x[::2]
    // over four elements is neither.
    for (const bind::numpy::ArrayRead* a : arrays)
        if (!a->c_contiguous() && !a->f_contiguous())
            return raise(orvane::result_translation_error::array_not_contiguous()), false;
    return true;
}

std::optional<orvane::EnvHandle> given_or_active(const orvane::EnvHandle* given) {
    auto env = orvane::given_or_active_environment(given);
    if (!env) return raise(env.error()), std::nullopt;
    return std::move(*env);
}

bind::Ref timing_or_none(const std::optional<orvane::Timing>& timing) {
    // steal takes over a reference without adding one, so both branches must supply a new one.
    return bind::Ref::steal(timing ? new_timing(*timing) : bind::none());
}

bind::Ref environment_or_none(const orvane::EnvHandle* env) {
    return bind::Ref::steal(env != nullptr ? new_environment(*env) : bind::none());
}

}  // namespace py
