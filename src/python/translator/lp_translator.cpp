// orvane._core.translator.LpTranslator: LP text and files into models, and models into LP text and files.
#include <climits>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "core/text/unicode.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/interpreter_lock.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/model/model.hpp"
#include "python/module/classes.hpp"
#include "python/translator/translation_errors.hpp"
#include "translator/lp/lp_file.hpp"
#include "translator/lp/lp_reader.hpp"
#include "translator/lp/lp_writer.hpp"

namespace py {
namespace {

using bind::Ref;

/// The model of LP text, or the translation error raised.
PyObject* model_of_text(std::string_view text) {
    auto model = orvane::read_lp(text);
    if (!model) return raise(model.error());
    return new_model(std::move(*model));
}

/// The model of the LP file at `path` (file-system bytes), or the translation error raised.
/// Other threads run while the file is read.
PyObject* model_of_file(std::string_view path) {
    const auto text = [&] {
        const bind::InterpreterUnlock released;
        return orvane::read_lp_file(path);
    }();
    if (!text) return raise(text.error());
    return model_of_text(*text);
}

/// The file-system bytes of a str (surrogate escapes turned back into the
/// bytes they stand for), or nullptr with the error set.
Ref fs_bytes(PyObject* str) { return Ref::steal(PyUnicode_EncodeFSDefault(str)); }

std::string_view view_of(const Ref& bytes) {
    return {PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get()))};
}

/// Whether code point `c` is a surrogate that `fs` text cannot hold: any
/// surrogate in UTF-8 text; in a file name, one that stands for no byte
/// (the escapes U+DC80 to U+DCFF stand for the bytes 0x80 to 0xFF).
bool unencodable(Py_UCS4 c, bool fs) {
    return c >= 0xD800 && c <= 0xDFFF && !(fs && c >= 0xDC80 && c <= 0xDCFF);
}

/// Why `str` cannot be encoded ("it holds a lone surrogate (U+D800 at index
/// 3)") and the text shown for it, each such surrogate as U+FFFD.
std::pair<std::string, std::string> unencodable_text(PyObject* str, bool fs) {
    const int kind = PyUnicode_KIND(str);
    const void* data = PyUnicode_DATA(str);
    std::string reason;
    std::string shown;
    for (Py_ssize_t i = 0, n = PyUnicode_GET_LENGTH(str); i < n; ++i) {
        const Py_UCS4 c = PyUnicode_READ(kind, data, i);
        const bool bad = c >= 0xD800 && c <= 0xDFFF;
        if (reason.empty() && unencodable(c, fs)) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            reason = "it holds a lone surrogate (" + std::string(code) + " at index " + std::to_string(i) + ")";
        }
        orvane::text::append_utf8(shown, bad ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return {std::move(reason), std::move(shown)};
}

constexpr char to_ek_doc[] =
    "to_ek(file)\n--\n\n"
    "Convert an LP file into a symbolic `Model`.\n\n"
    "Parameters\n"
    "----------\n"
    "file : pathlib.Path | str\n"
    "    The path to an LP file, or the LP text itself as a string. A string that\n"
    "    names an existing file is read as that file. Only a regular file is read.\n\n"
    "Returns\n"
    "-------\n"
    "Model\n"
    "    The model the LP text describes, in a new environment.\n\n"
    "Raises\n"
    "------\n"
    "TypeError\n"
    "    If `file` is neither a string nor a path.\n"
    "TranslationError\n"
    "    If the file cannot be read or the LP text cannot be translated.";
PyObject* to_ek(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<1> params{"to_ek", {"file"}, 1};
    bind::Args<1> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    PyObject* file = a[0];

    if (PyUnicode_Check(file)) {
        // A text that names an existing entry is a path, any other text LP
        // text. A text of PATH_MAX characters or more names nothing, and is
        // not copied to be tried.
        Ref path;
        if (PyUnicode_GET_LENGTH(file) < PATH_MAX) {
            path = fs_bytes(file);
            if (!path) PyErr_Clear();
        }
        if (path && orvane::names_existing_entry(view_of(path)))
            return bind::guarded([&] { return model_of_file(view_of(path)); });
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(file, &size);
        if (utf8 == nullptr) {
            if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return nullptr;
            PyErr_Clear();
            return raise(orvane::translation_error::file_read("the LP text", unencodable_text(file, false).first));
        }
        const std::string_view text(utf8, static_cast<std::size_t>(size));
        return bind::guarded([&] { return model_of_text(text); });
    }

    Ref fspath = Ref::steal(PyOS_FSPath(file));
    if (!fspath || !PyUnicode_Check(fspath.get())) {
        bind::drop_error();  // an interrupt in __fspath__ is raised as it is
        return raise(orvane::model_translation_error::not_a_file());
    }
    Ref path = fs_bytes(fspath.get());
    if (!path) {
        if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return nullptr;
        PyErr_Clear();
        auto [reason, shown] = unencodable_text(fspath.get(), true);
        return raise(orvane::translation_error::file_open(shown, reason));
    }
    return bind::guarded([&] { return model_of_file(view_of(path)); });
}

constexpr char from_ek_doc[] =
    "from_ek(model, filepath=None)\n--\n\n"
    "Convert a symbolic model to an LP file representation.\n\n"
    "Parameters\n"
    "----------\n"
    "model : Model\n"
    "    The model to write.\n"
    "file : pathlib.Path | str | None\n"
    "    Where to write the LP text. An existing file is replaced only once the\n"
    "    whole text is written; a symbolic link keeps pointing to it. Default None.\n\n"
    "Returns\n"
    "-------\n"
    "str | None\n"
    "    The LP text when no file is given, else None.\n\n"
    "Raises\n"
    "------\n"
    "TranslationError\n"
    "    If the model cannot be written as LP text (a Spin variable, a term of\n"
    "    degree three or more, an infinite or NaN number, a name with a line\n"
    "    break) or the file cannot be written.";
PyObject* from_ek(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<2> params{"from_ek", {"model", "filepath"}, 1};
    bind::Args<2> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    const orvane::ModelHandle* model = model_of(a[0]);
    if (model == nullptr) return bind::fail_arg_type("model", a[0], "Model"), nullptr;
    Ref path;
    if (a[1] != nullptr && a[1] != Py_None) {
        Ref fspath = Ref::steal(PyOS_FSPath(a[1]));
        if (!fspath) return bind::rewrap_arg_error("filepath"), nullptr;
        if (!PyUnicode_Check(fspath.get())) return bind::fail_arg_type("filepath", fspath.get(), "str"), nullptr;
        path = fs_bytes(fspath.get());
        if (!path) return nullptr;
    }
    return bind::guarded([&]() -> PyObject* {
        // The model is locked for the text only; the file is written after.
        auto text = [&] {
            const auto locked = model->read();
            return orvane::write_lp_text(*locked);
        }();
        if (!text) return raise(text.error());
        if (!path) return bind::to_str(*text);
        if (auto written = orvane::write_lp_file(view_of(path), *text); !written) return raise(written.error());
        return bind::none();
    });
}

constexpr char lp_translator_doc[] =
    "Utility class for converting between LP files and symbolic models.\n\n"
    "This class provides static methods to:\n"
    "- Convert an LP file into a symbolic `Model`.\n"
    "- Convert a symbolic `Model` into an LP file.\n\n"
    "These conversions are useful when working with external solvers or libraries\n"
    "that rely on LP problem definitions.\n\n"
    "Examples\n"
    "--------\n"
    ">>> from pathlib import Path\n"
    ">>> from orvane._core.translator import LpTranslator\n"
    ">>> model = LpTranslator.to_ek(Path(\"problem.lp\"))\n"
    ">>> lp_text = LpTranslator.from_ek(model)";

PyMethodDef lp_translator_methods[] = {
    bind::staticmethod_fastcall<to_ek>("to_ek", to_ek_doc),
    bind::staticmethod_fastcall<from_ek>("from_ek", from_ek_doc),
    {},
};

}  // namespace

PyTypeObject* lp_translator_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.translator.LpTranslator",
            .doc = lp_translator_doc,
            .constructible = false,
            .slots = {{Py_tp_methods, lp_translator_methods}},
        };
    });
}

}  // namespace py
