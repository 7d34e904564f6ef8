#include "python/translator/embedded_snippet.hpp"

#include "core/panic.hpp"
#include "python/bind/ref.hpp"

namespace py {
namespace {

using bind::Ref;

/// The code object of `snippet`, compiled on first use and kept for the
/// life of the process (the module refuses sub-interpreters, so one
/// interpreter owns them all); borrowed. nullptr with the SyntaxError set.
PyObject* compiled(const EmbeddedSource& snippet) {
    static PyObject* codes[snippets::kEmbeddedSourceCount] = {};
    ORVANE_CHECK(snippet.index < snippets::kEmbeddedSourceCount, "embedded snippet index out of range");
    PyObject*& code = codes[snippet.index];
    if (code == nullptr) code = Py_CompileStringExFlags(snippet.text, "", Py_file_input, nullptr, -1);
    return code;
}

}  // namespace

PyObject* run_embedded_snippet(const EmbeddedSource& snippet, std::span<PyObject* const> args) {
    PyObject* code = compiled(snippet);
    if (code == nullptr) return nullptr;
    Ref function;
    {
        const Ref module = Ref::steal(PyImport_ExecCodeModuleEx("", code, ""));
        if (!module) return nullptr;
        function = Ref::steal(PyObject_GetAttrString(module.get(), snippet.function));
        if (!function) return nullptr;
    }
    return PyObject_Vectorcall(function.get(), args.data(), args.size(), nullptr);
}

}  // namespace py
