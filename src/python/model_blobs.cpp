// Blob methods and the hash of Model.
//
// encode and __hash__ hold the model's lock for the whole encoding and take
// the environment's lock inside it, for the environment part only (model
// before environment). decode takes no lock of an existing model: it makes
// a new model in a new environment, as a plain Model with empty metadata
// whatever class it is called on.
#include <iterator>
#include <string_view>
#include <utility>

#include "python/blob_args.hpp"
#include "python/bind/errors.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/table.hpp"
#include "python/model.hpp"
#include "python/model_class.hpp"
#include "serialization/convert/model.hpp"
#include "serialization/model_hash.hpp"

namespace py {
namespace {

// model_hash returns the 64-bit model hash as a Py_hash_t. On a platform where that type is
// narrower the upper bits would be lost, so the build stops here instead.
static_assert(sizeof(Py_hash_t) == sizeof(std::int64_t), "the model hash is a 64-bit value");

// Common body of encode and serialize, which differ only in the params they pass. The lambda gets
// options that encode_blob has already parsed, so the model is not locked while arguments are
// read.
PyObject* encode_as(const bind::Params<2>& params, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames) {
    return encode_blob(params, args, nargs, kwnames, [&](const EncodeArgs& o) {
        // The result of read() is a temporary that lives until the end of this full expression,
        // which keeps the lock through the whole of encode_model. Binding only the dereferenced
        // model to a reference first would release the lock before encoding starts.
        return orvane::ser::encode_model(*model_handle(self).read(), o.compress, o.level);
    });
}

// Common body of decode and deserialize. The string_view does not own the bytes it points to, so
// decoding has to finish within this call, while the caller's arguments keep them alive.
PyObject* decode_as(const bind::Params<1>& params, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    std::string_view data;
    if (!parse_decode_args(params, args, nargs, kwnames, data)) return nullptr;
    return decode_blob(data, orvane::ser::decode_model, [](orvane::Model m) { return new_model(std::move(m)); });
}

// The signature line followed by "--" and a blank line is CPython's convention for built-in
// methods: that part becomes __text_signature__, which inspect.signature reads, and is left out of
// __doc__. The method name in it has to match the name in blob_methods.
constexpr char encode_doc[] =
    "encode($self, compress=True, level=3)\n--\n\n"
    "Serialize the model into a compact binary format.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "compress : bool, optional\n"
    "    Whether to compress the binary output. Default is True.\n"
    "level : int, optional\n"
    "    Compression level (0–9). Default is 3.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "bytes\n"
    "    Encoded model representation.\n"
    "\n"
    "Raises\n"
    "------\n"
    "CompressionError\n"
    "    If the compressor fails.";
PyObject* model_encode(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return encode_as(encode_params, self, args, nargs, kwnames);
}

constexpr char serialize_doc[] =
    "serialize($self, compress=True, level=3)\n--\n\n"
    "Alias for `encode()`.\n"
    "\n"
    "See `encode()` for full documentation.";
PyObject* model_serialize(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return encode_as(serialize_params, self, args, nargs, kwnames);
}

constexpr char decode_doc[] =
    "decode($cls, data)\n--\n\n"
    "Reconstruct a model from encoded bytes.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "data : bytes\n"
    "    Binary blob returned by `encode()`.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "Model\n"
    "    A new model in a new environment, with empty metadata.\n"
    "\n"
    "Raises\n"
    "------\n"
    "DecodeError\n"
    "    If decoding fails due to corruption or incompatibility.";
// The unnamed first parameter is the class, not an instance, because the row is registered through
// classmethod_fastcall.
PyObject* model_decode(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return decode_as(decode_params, args, nargs, kwnames);
}

constexpr char deserialize_doc[] =
    "deserialize($cls, data)\n--\n\n"
    "Alias for `decode()`.\n"
    "\n"
    "See `decode()` for full documentation.";
PyObject* model_deserialize(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return decode_as(deserialize_params, args, nargs, kwnames);
}

// The hash follows the contents, so changing a model that is already a dict key or set member can
// make it impossible to find. CPython reserves -1 from this slot for "error set", which is why
// python_hash_value maps it away: a hash with all 64 bits set would read as -1 and is returned as
// -2.
Py_hash_t model_hash(PyObject* self) {
    return bind::guarded([&]() -> Py_hash_t {
        return orvane::python_hash_value(orvane::ser::hash_model_handle(model_handle(self)));
    });
}

// No empty row closes this array, because the rows are spliced into a longer method list. CPython
// stops reading a method table at the first row with a null name, so one here would hide the
// methods added after it.
const PyMethodDef blob_methods[] = {
    bind::fastcall<model_encode>("encode", encode_doc),
    bind::fastcall<model_serialize>("serialize", serialize_doc),
    bind::classmethod_fastcall<model_decode>("decode", decode_doc),
    bind::classmethod_fastcall<model_deserialize>("deserialize", deserialize_doc),
};

}  // namespace

void add_model_blob_members(ModelMembers& m) {
    m.methods.insert(m.methods.end(), std::begin(blob_methods), std::end(blob_methods));
    // A class that defines rich comparison but no tp_hash is unhashable in CPython, so this slot
    // keeps hash(model) working next to the equality that another member group adds.
    m.slots.push_back(bind::slot<model_hash>(Py_tp_hash));
}

}  // namespace py
