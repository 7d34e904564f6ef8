// Blob members of Solution.
//
// encode holds the solution's lock for the whole encoding; a value the
// format cannot keep (a Binary value other than 0 and 1, a Spin value other
// than -1 and 1) is refused with ValueError and nothing is written. decode
// takes no lock: it reads the payload in the layout its envelope names
// (version 0, or version 1 and blobs without an envelope) into a new solution.
#pragma once

#include "python/bind/klass.hpp"
#include "python/serialization/blob_members.hpp"
#include "python/solution/solution.hpp"
#include "serialization/convert/solution.hpp"

namespace py::solution_members {

struct Blob {
    static constexpr auto encode_text = bind::join_doc(
    "encode($self, compress=True, level=3)\n--\n\n"
    "Serialize the solution into a compact binary format.\n"
    "\n",
    blob_doc::encode_params,
    "Returns\n"
    "-------\n"
    "bytes\n"
    "    Encoded solution representation.\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    If a Binary variable holds a value other than 0 and 1, or a Spin\n"
    "    variable a value other than -1 and 1.\n"
    "CompressionError\n"
    "    If the compressor fails.");
    static constexpr const char* encode_doc = encode_text.data();
    static constexpr const char* serialize_doc = blob_doc::serialize_alias;
    static constexpr auto decode_text = bind::join_doc(
    "decode($cls, data)\n--\n\n"
    "Reconstruct a solution object from binary data.\n"
    "\n",
    blob_doc::decode_params,
    "Returns\n"
    "-------\n"
    "Solution\n"
    "    A new solution.\n"
    "\n"
    "Raises\n"
    "------\n",
    blob_doc::decode_error);
    static constexpr const char* decode_doc = decode_text.data();
    static constexpr const char* deserialize_doc = blob_doc::deserialize_alias;

    /// Writes the blob straight into the bytes object that `out` makes.
    static std::expected<void, orvane::ser::SerError> encode(PyObject* self, const EncodeArgs& o,
                                                             orvane::ser::BlobOutput& out) {
        return orvane::ser::encode_solution(*bind::unbox<orvane::SolutionHandle>(self).read(), o.compress, o.level,
                                            out);
    }
    static auto read_blob(orvane::ser::ByteView blob) { return orvane::ser::decode_solution_blob(blob); }
    static PyObject* wrap(orvane::Solution s) { return new_solution(std::move(s)); }
};

}  // namespace py::solution_members
