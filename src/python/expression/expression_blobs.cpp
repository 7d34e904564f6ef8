// Blob methods of Expression: encode/serialize and the class methods
// decode/deserialize(data, env).
//
// An owned expression is encoded without any lock; a view of a model's
// objective under the model's lock, held for the whole encoding. A decoded
// expression is owned and shares `env`'s environment; nothing in the blob is
// compared with that environment.
#include "python/blob_args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/errors.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/table.hpp"
#include "python/expression/expression_class.hpp"
#include "python/expression/py_expr.hpp"
#include "python/objects.hpp"
#include "serialization/convert/expression.hpp"

namespace py {
namespace {

// Implements the byte encoding of expressions as two pairs of Python methods, each pair sharing
// one helper. encode and serialize go through encode_as, decode and deserialize through decode_as,
// and the members of a pair differ only in the parameter table, which carries the method's own
// name, and in the docstring. add_expression_blobs then appends the four methods to the member
// list of the class.
const bind::Params<2> expression_decode_params{"decode", {"data", "env"}, 2};
// The 2 makes both arguments required: unlike the Expression constructor, decoding does not fall
// back to the active environment.
const bind::Params<2> expression_deserialize_params{"deserialize", {"data", "env"}, 2};

// encode_blob parses the options and then calls back with them, so argument errors surface before
// the expression is read. The reference e is meant for use inside the inner callback only, which
// is why the whole encoding happens there. For e.serialize(False, 5) the callback gets compression
// off and level 5.
PyObject* encode_as(const bind::Params<2>& params, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames) {
    return encode_blob(params, args, nargs, kwnames, [&](const EncodeArgs& o) {
        return read_expr(bind::unbox<PyExpr>(self), [&](const orvane::Expression& e) {
            return orvane::ser::encode_expression(e, o.compress, o.level);
        });
    });
}

// decode_env_blob takes the decoder and a wrapper as functions: the first makes an expression from
// the bytes and the environment, the second moves it into a new Python object, so its terms are
// not copied.
PyObject* decode_as(const bind::Params<2>& params, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return decode_env_blob(params, args, nargs, kwnames, orvane::ser::decode_expression,
                           [](orvane::Expression e) { return new_expression(std::move(e)); });
}

constexpr char encode_doc[] =
    "encode($self, compress=True, level=3)\n--\n\n"
    "Serialize the expression into a compact binary format.\n\n"
    "The bytes hold the constant, the linear, quadratic and higher-order terms\n"
    "and the variable indices they use, but not the environment: decode them\n"
    "with the environment they were encoded in, or a copy of it.\n\n"
    "Parameters\n----------\n"
    "compress : bool, optional\n"
    "    Whether to compress the binary output with zstd. Default is True;\n"
    "    None means no compression.\n"
    "level : int, optional\n"
    "    Compression level (0–9). Default is 3; None means 3.\n\n"
    "Returns\n-------\nbytes\n    Encoded expression representation.\n\n"
    "Raises\n------\nCompressionError\n    If the compressor fails.";
PyObject* expression_encode(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return encode_as(encode_params, self, args, nargs, kwnames);
}

constexpr char serialize_doc[] =
    "serialize($self, compress=True, level=3)\n--\n\n"
    "Alias for `encode()`.\n\n"
    "See `encode()` for full documentation.";
PyObject* expression_serialize(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return encode_as(serialize_params, self, args, nargs, kwnames);
}

constexpr char decode_doc[] =
    "decode($cls, data, env)\n--\n\n"
    "Reconstruct an expression from encoded bytes.\n\n"
    "The variable indices stored in the bytes are taken as indices of `env`,\n"
    "which is not checked against them.\n\n"
    "Parameters\n----------\n"
    "data : bytes\n    Binary blob returned by `encode()`.\n"
    "env : Environment\n    The environment the expression belongs to.\n\n"
    "Returns\n-------\nExpression\n    The decoded expression.\n\n"
    "Raises\n------\nDecodeError\n    If decoding fails due to corruption or incompatibility.\n"
    "OSError\n    If the compressed payload is damaged.";
// The ignored first parameter is the class the method was called on. The result comes from
// new_expression, so that class has no influence on its type.
PyObject* expression_decode(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return decode_as(expression_decode_params, args, nargs, kwnames);
}

constexpr char deserialize_doc[] =
    "deserialize($cls, data, env)\n--\n\n"
    "Alias for `decode()`.\n\n"
    "See `decode()` for full documentation.";
PyObject* expression_deserialize(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return decode_as(expression_deserialize_params, args, nargs, kwnames);
}

}  // namespace

// The rows go after those already in m.methods, and no empty closing row is added, so the table
// must be terminated after this call. Appending may also move the existing rows, so pointers into
// the list should be taken only once it is complete. The decoding pair is registered as class
// methods, since no expression exists yet when they are called.
void add_expression_blobs(ExpressionMembers& m) {
    m.methods.insert(m.methods.end(), {
        bind::fastcall<expression_encode>("encode", encode_doc),
        bind::fastcall<expression_serialize>("serialize", serialize_doc),
        bind::classmethod_fastcall<expression_decode>("decode", decode_doc),
        bind::classmethod_fastcall<expression_deserialize>("deserialize", deserialize_doc),
    });
}

}  // namespace py
