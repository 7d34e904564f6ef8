// Blob members and the hash of Model.
//
// encode and __hash__ hold the model's lock for the whole encoding and take
// the environment's lock inside it, for the environment part only (model
// before environment). decode takes no lock of an existing model: it makes
// a new model in a new environment, as a plain Model with empty metadata
// whatever class it is called on.
#pragma once

#include "python/model/model.hpp"
#include "python/model/model_class.hpp"
#include "python/serialization/blob_members.hpp"
#include "serialization/convert/model.hpp"

namespace py::model_members {

struct Blob {
    static constexpr auto encode_text = bind::join_doc(
    "encode($self, compress=True, level=3)\n--\n\n"
    "Serialize the model into a compact binary format.\n"
    "\n",
    blob_doc::encode_params,
    "Returns\n"
    "-------\n"
    "bytes\n"
    "    Encoded model representation.\n"
    "\n"
    "Raises\n"
    "------\n"
    "CompressionError\n"
    "    If the compressor fails.");
    static constexpr const char* encode_doc = encode_text.data();
    static constexpr const char* serialize_doc = blob_doc::serialize_alias;
    static constexpr auto decode_text = bind::join_doc(
    "decode($cls, data)\n--\n\n"
    "Reconstruct a model from encoded bytes.\n"
    "\n",
    blob_doc::decode_params,
    "Returns\n"
    "-------\n"
    "Model\n"
    "    A new model in a new environment, with empty metadata.\n"
    "\n"
    "Raises\n"
    "------\n",
    blob_doc::decode_error);
    static constexpr const char* decode_doc = decode_text.data();
    static constexpr const char* deserialize_doc = blob_doc::deserialize_alias;

    static std::expected<void, orvane::ser::SerError> encode(PyObject* self, const EncodeArgs& o,
                                                             orvane::ser::BlobOutput& out) {
        return orvane::ser::encode_model(*model_handle(self).read(), o.compress, o.level, out);
    }
    static auto read_blob(orvane::ser::ByteView blob) { return orvane::ser::decode_model_blob(blob); }
    static PyObject* wrap(orvane::Model m) { return new_model(std::move(m)); }
};

}  // namespace py::model_members
