// What the blob members of every class share: the argument layers of
// encode/serialize(compress=True, level=3) and decode/deserialize(data),
// and the steps around the type's own pipeline and payload reader.
//
//   PyObject* thing_encode(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
//       return py::encode_blob(py::encode_params, args, nargs, kwnames, [&](const py::EncodeArgs& o) {
//           return encode_thing(..., o.compress, o.level);
//       });
//   }
//   PyObject* thing_decode(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
//       std::string_view data;
//       if (!py::parse_decode_args(py::decode_params, args, nargs, kwnames, data)) return nullptr;
//       return py::decode_blob(data, decode_thing, [](Thing t) { return new_thing(std::move(t)); });
//   }
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>

#include "core/environment/environment.hpp"
#include "python/bind/args.hpp"
#include "python/bind/errors.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/python.hpp"
#include "serialization/bytes.hpp"
#include "serialization/compression.hpp"
#include "serialization/envelope.hpp"

namespace py {

/// The two settings of encode(), as the envelope takes them.
struct EncodeArgs {
    std::optional<bool> compress;       ///< omitted: true; None: absent (no compression)
    std::optional<std::int32_t> level;  ///< omitted: 3; None: absent (read as 3)
};

/// The parameter records of the four members (their names appear in
/// argument errors).
inline const bind::Params<2> encode_params{"encode", {"compress", "level"}};
inline const bind::Params<2> serialize_params{"serialize", {"compress", "level"}};
inline const bind::Params<1> decode_params{"decode", {"data"}, 1};
inline const bind::Params<1> deserialize_params{"deserialize", {"data"}, 1};

/// Parses (compress=True, level=3): compress a bool, a numpy bool or None
/// (an int is refused); level an integer within 32 bits (OverflowError
/// beyond) or None. False with the Python error set.
bool parse_encode_args(const bind::Params<2>& params, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                       EncodeArgs& out);

/// Parses (data): a bytes object (subclasses too; bytearray and memoryview
/// refused). The view lives as long as the call's arguments. False with the
/// Python error set.
bool parse_decode_args(const bind::Params<1>& params, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                       std::string_view& data);

/// Parses (data, env): data as parse_decode_args, env an Environment (None
/// refused). False with the Python error set.
bool parse_decode_env_args(const bind::Params<2>& params, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames, std::string_view& data, const orvane::EnvHandle*& env);

/// The blob as a new bytes object, or CompressionError for a failed compressor.
PyObject* blob_to_bytes(std::expected<orvane::ser::Bytes, orvane::ser::CompressionError> blob);

/// The body of every encode member: parses (compress=True, level=3), then
/// runs `encode(const EncodeArgs&)`, the type's pipeline, in the guard and
/// returns its blob as bytes. Locks `encode` takes end with it, before a
/// compression failure is raised.
template <class Encode>
PyObject* encode_blob(const bind::Params<2>& params, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                      Encode&& encode) {
    EncodeArgs o;
    if (!parse_encode_args(params, args, nargs, kwnames, o)) return nullptr;
    return bind::guarded([&] { return blob_to_bytes(encode(static_cast<const EncodeArgs&>(o))); });
}

/// The payload message of `data` with its envelope version, or nothing with
/// OSError set when decompression fails. An envelope version of 2 or more
/// panics ("unkown version"), so call it inside the guard.
std::optional<orvane::ser::Unwrapped> unwrap_blob_arg(std::string_view data);

/// The guarded body of every decode member: unwraps the blob (OSError on a
/// damaged payload), reads the message with `read` (its failure text raises
/// DecodeError) and makes the Python object with `wrap`.
template <class Read, class Wrap>
PyObject* decode_blob(std::string_view data, Read&& read, Wrap&& wrap) {
    return bind::guarded([&]() -> PyObject* {
        auto payload = unwrap_blob_arg(data);
        if (!payload) return nullptr;
        auto value = read(payload->payload);
        if (!value) return bind::raise_decode(value.error());
        return wrap(std::move(*value));
    });
}

/// The body of the decode members that take (data, env): parses both, then
/// decode_blob with `read(payload, env)`.
template <class Read, class Wrap>
PyObject* decode_env_blob(const bind::Params<2>& params, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames, Read&& read, Wrap&& wrap) {
    std::string_view data;
    const orvane::EnvHandle* env = nullptr;
    if (!parse_decode_env_args(params, args, nargs, kwnames, data, env)) return nullptr;
    return decode_blob(
        data, [&](orvane::ser::ByteView payload) { return read(payload, *env); }, std::forward<Wrap>(wrap));
}

}  // namespace py
