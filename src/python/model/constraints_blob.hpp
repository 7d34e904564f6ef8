// Blob members of Constraints: encode/serialize and the class methods
// decode/deserialize(data, env).
//
// An owned collection is encoded without any lock; a view of a model's
// constraints under the model's lock, held for the whole encoding. A decoded
// collection is owned, and its left-hand sides share `env`'s environment;
// nothing in the blob is compared with that environment.
#pragma once

#include "python/bind/klass.hpp"
#include "python/model/constraints.hpp"
#include "python/serialization/blob_members.hpp"
#include "serialization/convert/constraints.hpp"

namespace py {

struct ConstraintsBlob {
    static constexpr const char* encode_doc =
    "encode($self, compress=True, level=3)\n--\n\n"
    "Serialize the constraint collection to a binary blob.\n\n"
    "Parameters\n----------\n"
    "compress : bool, optional\n"
    "    Whether to compress the result. Default is True.\n"
    "level : int, optional\n"
    "    Compression level (0–9). Default is 3.\n\n"
    "Returns\n-------\nbytes\n    Encoded representation of the constraints.\n\n"
    "Raises\n------\nCompressionError\n    If the compressor fails.";
    static constexpr const char* serialize_doc =
    "serialize($self, compress=True, level=3)\n--\n\n"
    "Alias for `encode()`.\n\n"
    "See `encode()` for details.";
    static constexpr const char* decode_doc =
    "decode($cls, data, env)\n--\n\n"
    "Reconstruct a constraint collection from encoded bytes.\n\n"
    "Parameters\n----------\n"
    "data : bytes\n    Encoded blob from `encode()`.\n"
    "env : Environment\n"
    "    The environment the left-hand sides belong to; the variable indices\n"
    "    stored in the blob are not checked against it.\n\n"
    "Returns\n-------\nConstraints\n    A new collection of its own.\n\n"
    "Raises\n------\nDecodeError\n    If decoding fails due to corruption or incompatibility.";
    static constexpr const char* deserialize_doc =
    "deserialize($cls, data, env)\n--\n\n"
    "Alias for `decode()`.\n\n"
    "See `decode()` for usage.";

    static std::expected<void, orvane::ser::SerError> encode(PyObject* self, const EncodeArgs& o,
                                                             orvane::ser::BlobOutput& out) {
        return bind::unbox<PyConstraints>(self).read([&](const orvane::Constraints& cs) {
            return orvane::ser::encode_constraints(cs, o.compress, o.level, out);
        });
    }
    static auto read_blob(orvane::ser::ByteView blob, const orvane::EnvHandle& env) {
        return orvane::ser::decode_constraints_blob(blob, env);
    }
    static PyObject* wrap(orvane::Constraints c) { return new_constraints(std::move(c)); }
};

}  // namespace py
