// Blob members of Expression: encode/serialize and the class methods
// decode/deserialize(data, env).
//
// An owned expression is encoded without any lock; a view of a model's
// objective under the model's lock, held for the whole encoding. A decoded
// expression is owned and shares `env`'s environment; nothing in the blob is
// compared with that environment.
#pragma once

#include "python/expression/expression_members.hpp"
#include "python/bind/klass.hpp"
#include "python/expression/py_expr.hpp"
#include "python/serialization/blob_members.hpp"
#include "serialization/convert/expression.hpp"

namespace py::expression_members {

struct Blob {
    static constexpr const char* encode_doc =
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
    static constexpr const char* serialize_doc = blob_doc::serialize_alias;
    static constexpr const char* decode_doc =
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
    static constexpr const char* deserialize_doc = blob_doc::deserialize_alias_with_env;

    static std::expected<void, orvane::ser::SerError> encode(PyObject* self, const EncodeArgs& o,
                                                             orvane::ser::BlobOutput& out) {
        return read_expression(expression_value(self), [&](const orvane::Expression& e) {
            return orvane::ser::encode_expression(e, o.compress, o.level, out);
        });
    }
    static auto read_blob(orvane::ser::ByteView blob, const orvane::EnvHandle& env) {
        return orvane::ser::decode_expression_blob(blob, env);
    }
    static PyObject* wrap(orvane::ExpressionBox e) { return new_expression(std::move(e)); }
};

}  // namespace py::expression_members
