// Python code the module carries and runs: the translators' snippets.
//
// A snippet is one of our own files under src/translator/snippets/, embedded
// at build time (tools/gen_snippets.py): a leading newline, its imports and
// one top-level function. Nothing of a snippet's text ever comes from input;
// inputs reach it only as call arguments.
//
// run_embedded_snippet executes a snippet as the module named "" (file name
// "" as well), so every run of every snippet shares sys.modules[""] and the
// names bound there; then it calls the snippet's function. Each snippet is
// compiled once, on its first run, and the code object is kept for the life
// of the process; the execution into sys.modules[""] happens at every run,
// so a failed import still removes that entry as the interpreter does.
#pragma once

#include <cstddef>
#include <span>

#include "python/bind/python.hpp"

namespace py {

/// One embedded snippet: its index among all snippets, its file name, the
/// name of its function and its source text.
struct EmbeddedSource {
    std::size_t index;
    const char* file;
    const char* function;
    const char* text;
};

namespace snippets {
#include "embedded_snippets.inc"
}  // namespace snippets

/// Executes `snippet` into sys.modules[""], fetches its function and calls it
/// with `args` by position. Returns the call's result unchanged, or nullptr
/// with the Python exception of whichever step failed (compilation,
/// execution, attribute lookup, the call), unchanged. Holds no reference
/// beyond the call. Costs the module body's execution (imports of modules
/// already loaded) and the call.
PyObject* run_embedded_snippet(const EmbeddedSource& snippet, std::span<PyObject* const> args);

}  // namespace py
