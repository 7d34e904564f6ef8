// The to_ek members of the result translators whose snippets receive the
// run timing and the environment as new objects.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>

#include "python/bind/args.hpp"
#include "python/bind/doc.hpp"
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

/// What a result translator's `to_ek` is: the names of its inputs (one or
/// two, required), the snippet that reads them, and what an omitted
/// environment means.
template <std::size_t Inputs>
struct ResultToEk {
    std::array<const char*, Inputs> inputs;
    const EmbeddedSource& snippet;
    OmittedEnv omitted = OmittedEnv::none;
};

/// The static method `to_ek(<inputs>, timing=None, env=None)` of `Record`:
/// parses its arguments, then run_result_snippet.
template <const auto& Record>
PyObject* result_to_ek(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    constexpr std::size_t n = Record.inputs.size();
    static_assert(n == 1 || n == 2, "a result translator takes one or two inputs");
    static const bind::Params<n + 2> params = [] {
        bind::Params<n + 2> p{"to_ek", {}, n};
        for (std::size_t i = 0; i < n; ++i) p.names[i] = Record.inputs[i];
        p.names[n] = "timing";
        p.names[n + 1] = "env";
        return p;
    }();
    bind::Args<n + 2> a{};
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    if constexpr (n == 1)
        return run_result_snippet(Record.snippet, {a[0]}, a[1], a[2], Record.omitted);
    else
        return run_result_snippet(Record.snippet, {a[0], a[1]}, a[2], a[3], Record.omitted);
}

// Pieces of the result translators' `to_ek` docstrings (bind::join_doc).
namespace to_ek_pieces {

/// After the inputs of the text signature.
inline constexpr char signature_end[] = ", timing=None, env=None)\n--\n\n";
/// The parameters `timing` and `env`.
inline constexpr char timing_and_env[] =
    "timing : Timing, optional\n"
    "    The timing object produced while generating the result.\n"
    "env : Environment, optional\n"
    "    The environment of the model for which the result was produced; the\n"
    "    active environment when omitted.\n\n";
/// The head of the Returns section; the description follows.
inline constexpr char returns_solution[] =
    "Returns\n"
    "-------\n"
    "Solution\n";
/// The Raises section of a translator whose `to_ek` reads its result and
/// calls its `translate`: this text, the class name, then raises_end.
inline constexpr char raises_as_translate[] =
    "Raises\n"
    "------\n"
    "TypeError\n"
    "    If `env` is not an Environment, or `timing` is not a Timing.\n"
    "SolutionTranslationError\n"
    "    As `";
inline constexpr char raises_end[] = ".translate` raises it, with its subclasses.";

}  // namespace to_ek_pieces

}  // namespace py
