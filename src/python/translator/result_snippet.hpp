// The to_ek members of the result translators whose snippets receive the
// run timing and the environment as new objects.
#pragma once

#include <initializer_list>

#include "python/bind/python.hpp"
#include "python/translator/embedded_snippet.hpp"

namespace py {

/// What a snippet receives when the caller gives no environment: None, or the
/// active environment (NoActiveEnvironmentFoundError when there is none).
enum class OmittedEnv { none, active };

/// Converts the arguments `timing` (omitted, None or a Timing) and `env`
/// (omitted, None or an Environment), each refused with the TypeError naming
/// it before anything runs; then, in the guard, calls `snippet`'s function
/// with `inputs` unchanged, a new Timing object holding the timing (or None)
/// and a new Environment object on the environment (or, when omitted, as
/// `omitted` says). Returns the function's result unchanged, or nullptr with
/// its exception. At most two inputs.
PyObject* run_result_snippet(const EmbeddedSource& snippet, std::initializer_list<PyObject*> inputs,
                             PyObject* timing, PyObject* env, OmittedEnv omitted = OmittedEnv::none);

}  // namespace py
