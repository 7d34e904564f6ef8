/*
 * Calls an embedded Python function with one argument list layout: the inputs, then the timing,
 * then the environment. The arguments are converted to native values first, and fresh Python
 * objects are built from them inside the guard, so the snippet does not get the caller's own
 * timing or environment object.
 */
#include "python/translator/result_snippet.hpp"

#include <array>
#include <cstddef>
#include <optional>

#include "core/panic.hpp"
#include "python/bind/guard.hpp"
#include "python/environment/objects.hpp"
#include "python/solution/timing.hpp"
#include "python/translator/result_args.hpp"

namespace py {

PyObject* run_result_snippet(const EmbeddedSource& snippet, std::initializer_list<PyObject*> inputs,
                             PyObject* timing, PyObject* env, OmittedEnv omitted) {
    std::optional<orvane::Timing> given_timing;
    const orvane::EnvHandle* given_env = nullptr;
    if (!arg_opt_timing(timing, "timing", given_timing) || !arg_opt_environment(env, "env", given_env))
        return nullptr;
    return bind::guarded([&]() -> PyObject* {
        ORVANE_CHECK(inputs.size() <= 2, "run_result_snippet: at most two inputs");
        const bind::Ref timing_object = timing_or_none(given_timing);
        if (!timing_object) return nullptr;
        // Declared outside the branch because given_env may point into it until the environment
        // object has been built.
        std::optional<orvane::EnvHandle> active;
        if (!given_env && omitted == OmittedEnv::active) {
            active = given_or_active(nullptr);
            if (!active) return nullptr;
            given_env = &*active;
        }
        const bind::Ref env_object = environment_or_none(given_env);
        if (!env_object) return nullptr;
        // These pointers own nothing: timing_object and env_object keep their objects alive until
        // the call returns. One input fills three of the four slots, two inputs fill all four,
        // hence the limit checked above.
        std::array<PyObject*, 4> call{};
        std::size_t n = 0;
        for (PyObject* input : inputs) call[n++] = input;
        call[n++] = timing_object.get();
        call[n++] = env_object.get();
        return run_embedded_snippet(snippet, {call.data(), n});
    });
}

}  // namespace py
