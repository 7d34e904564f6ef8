// Blob methods of Constraints.
//
// An owned collection is encoded without any lock; a view of a model's
// constraints under the model's lock, held for the whole encoding. A decoded
// collection is owned, and its left-hand sides share `env`'s environment;
// nothing in the blob is compared with that environment.
#include "python/constraints_blobs.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "python/blob_args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/errors.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/table.hpp"
#include "python/constraints.hpp"
#include "python/objects.hpp"
#include "serialization/convert/constraints.hpp"

namespace py {
namespace {

// Both arguments are required. The two records differ only in the method name, which is why
// decode_as takes the record as a parameter.
const bind::Params<2> constraints_decode_params{"decode", {"data", "env"}, 2};
const bind::Params<2> constraints_deserialize_params{"deserialize", {"data", "env"}, 2};

// The common body of encode and serialize. encode_blob gets the raw call arguments and passes the
// options on to the lambda, which only has to pick the collection to encode.
PyObject* encode_as(const bind::Params<2>& params, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames) {
    const PyConstraints& value = bind::unbox<PyConstraints>(self);
    return encode_blob(params, args, nargs, kwnames, [&](const EncodeArgs& o) {
        // is_view() tests for index 1, the ModelHandle, so each std::get below names the
        // alternative that is held. A third alternative in the variant would break this pairing.
        if (!value.is_view())
            return orvane::ser::encode_constraints(std::get<orvane::Constraints>(value.value), o.compress, o.level);
        // The guard is a named local so that it outlives the encoding in the next statement. A
        // view yields the constraints that its model holds at the time of the call, not those it
        // held when the view was made.
        auto model = std::get<orvane::ModelHandle>(value.value).read();
        return orvane::ser::encode_constraints(model->constraints, o.compress, o.level);
    });
}

// The common body of decode and deserialize. decode_env_blob is given the decoder and the step
// that wraps its result. As that step calls new_constraints and not new_constraints_view, a blob
// made from a view decodes to a collection with no tie to the model.
PyObject* decode_as(const bind::Params<2>& params, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return decode_env_blob(params, args, nargs, kwnames, orvane::ser::decode_constraints,
                           [](orvane::Constraints c) { return new_constraints(std::move(c)); });
}

constexpr char encode_doc[] =
    "encode($self, compress=True, level=3)\n--\n\n"
    "Serialize the constraint collection to a binary blob.\n\n"
    "Parameters\n----------\n"
    "compress : bool, optional\n"
    "    Whether to compress the result. Default is True.\n"
    "level : int, optional\n"
    "    Compression level (0–9). Default is 3.\n\n"
    "Returns\n-------\nbytes\n    Encoded representation of the constraints.\n\n"
    "Raises\n------\nCompressionError\n    If the compressor fails.";
PyObject* constraints_encode(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return encode_as(encode_params, self, args, nargs, kwnames);
}

constexpr char serialize_doc[] =
    "serialize($self, compress=True, level=3)\n--\n\n"
    "Alias for `encode()`.\n\n"
    "See `encode()` for details.";
PyObject* constraints_serialize(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return encode_as(serialize_params, self, args, nargs, kwnames);
}

constexpr char decode_doc[] =
    "decode($cls, data, env)\n--\n\n"
    "Reconstruct a constraint collection from encoded bytes.\n\n"
    "Parameters\n----------\n"
    "data : bytes\n    Encoded blob from `encode()`.\n"
    "env : Environment\n"
    "    The environment the left-hand sides belong to; the variable indices\n"
    "    stored in the blob are not checked against it.\n\n"
    "Returns\n-------\nConstraints\n    A new collection of its own.\n\n"
    "Raises\n------\nDecodeError\n    If decoding fails due to corruption or incompatibility.";
// The unnamed first parameter is the class the method was called on. It is unused: the result
// comes from new_constraints, so calling through a subclass still gives a plain Constraints.
PyObject* constraints_decode(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return decode_as(constraints_decode_params, args, nargs, kwnames);
}

constexpr char deserialize_doc[] =
    "deserialize($cls, data, env)\n--\n\n"
    "Alias for `decode()`.\n\n"
    "See `decode()` for usage.";
PyObject* constraints_deserialize(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return decode_as(constraints_deserialize_params, args, nargs, kwnames);
}

// There is no empty last row, so a reader must go by the size of the span. CPython method tables
// do end with one, so code that copies these rows into such a table has to add it.
const std::array<PyMethodDef, 4> blob_methods = {
    bind::fastcall<constraints_encode>("encode", encode_doc),
    bind::fastcall<constraints_serialize>("serialize", serialize_doc),
    bind::classmethod_fastcall<constraints_decode>("decode", decode_doc),
    bind::classmethod_fastcall<constraints_deserialize>("deserialize", deserialize_doc),
};

}  // namespace

// The span points into the static array above and owns nothing. It stays valid after the call
// because the array lives as long as the program.
std::span<const PyMethodDef> constraints_blob_methods() { return blob_methods; }

}  // namespace py
