#include "python/solution/sample_dicts.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/variable/vref.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/ref.hpp"
#include "python/environment/env_errors.hpp"
#include "python/environment/objects.hpp"

namespace py {
namespace {

/// Reads dicts into SampleDicts. Most samples of a call use the same str
/// objects as keys in the same order, so a key is first compared with the
/// key at the same position of the previous dict, then looked up by
/// identity, and only then by text. The reader holds a reference to every
/// str it remembers, so an address it knows always stands for the same text.
class DictReader {
public:
    explicit DictReader(orvane::SampleDicts& out) : out_(out) {}

    bool read(PyObject* dict, const char* name) {
        if (!PyDict_Check(dict)) return bind::fail_arg_type(name, dict, "dict");
        if (check_.before(orvane::work::kValue * static_cast<std::size_t>(PyDict_GET_SIZE(dict))))
            return bind::fail_interrupted();
        current_.clear();
        ids_.clear();
        Py_ssize_t pos = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(dict, &pos, &key, &value)) {
            std::uint32_t id = 0;
            if (!key_id(key, current_.size(), name, id)) return false;
            double v = 0.0;
            if (PyFloat_CheckExact(value)) {
                v = PyFloat_AS_DOUBLE(value);
            } else if (PyLong_CheckExact(value) && PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(value))) {
                v = static_cast<double>(PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(value)));
            } else if (PyLong_CheckExact(value)) {
                v = PyLong_AsDouble(value);
                if (v == -1.0 && PyErr_Occurred()) return false;
            } else {
                // Python's float conversion may run code that changes the dict.
                const bind::Ref held = bind::Ref::borrow(value);
                if (!bind::arg_f64(held.get(), name, v)) return false;
            }
            ids_.push_back(id);
            out_.add_value(v);
        }
        out_.close_sample(ids_);
        previous_.swap(current_);
        return true;
    }

private:
    bool key_id(PyObject* key, std::size_t position, const char* name, std::uint32_t& id) {
        if (PyUnicode_CheckExact(key)) {
            if (position < previous_.size() && previous_[position].first == key) {
                id = previous_[position].second;
            } else if (const auto found = by_object_.find(key); found != by_object_.end()) {
                id = found->second;
            } else {
                std::string_view text;
                if (!bind::arg_str(key, name, text)) return false;
                id = out_.intern(text);
                held_.push_back(bind::Ref::borrow(key));
                by_object_.emplace(key, id);
            }
            current_.emplace_back(key, id);
            return true;
        }
        if (PyUnicode_Check(key)) {
            std::string_view text;
            if (!bind::arg_str(key, name, text)) return false;
            id = out_.intern(text);
        } else if (const orvane::VarRef* var = variable_of(key)) {
            const std::optional<std::string> var_name = orvane::ref_name(*var);
            if (!var_name) return raise(orvane::env_error::variable_not_existing()), false;
            id = out_.intern(*var_name);
        } else {
            return bind::fail_arg(name, "keys have to be 'str' or 'Variable'");
        }
        current_.emplace_back(nullptr, id);
        return true;
    }

    orvane::SampleDicts& out_;
    orvane::InterruptCheck check_;
    std::unordered_map<PyObject*, std::uint32_t> by_object_;
    std::vector<bind::Ref> held_;
    /// The keys of the previous and of the current dict by position (nullptr for keys not remembered).
    std::vector<std::pair<PyObject*, std::uint32_t>> previous_, current_;
    std::vector<std::uint32_t> ids_;  ///< the name ids of the current dict
};

}  // namespace

bool arg_sample_dict(PyObject* o, const char* name, orvane::SampleDicts& out) {
    return DictReader(out).read(o, name);
}

bool arg_sample_dicts(PyObject* o, const char* name, orvane::SampleDicts& out) {
    DictReader reader(out);
    return bind::for_each_item(o, name, [&](PyObject* dict) { return reader.read(dict, name); });
}

bool arg_bitstring_counts(PyObject* o, const char* name, orvane::BitstringCounts& out) {
    return bind::for_each_dict_item(o, name, [&](PyObject* key, PyObject* value) {
        std::string_view bits;
        std::uint64_t count = 0;
        if (!bind::arg_str(key, name, bits) || !bind::arg_u64(value, name, count)) return false;
        out.add(bits, count);
        return true;
    });
}

}  // namespace py
