// The four blob members of every class that has them: encode and serialize
// (compress=True, level=3), the class methods decode and deserialize (data)
// or (data, env). A class supplies its docstrings and its steps:
//
//   struct Blob {
//       static constexpr const char* encode_doc = "encode($self, compress=True, level=3)\n--\n\n...";
//       static constexpr const char* serialize_doc = ...;
//       static constexpr const char* decode_doc = ...;      // "decode($cls, data)" or "(data, env)"
//       static constexpr const char* deserialize_doc = ...;
//       /// The blob of `self` (its locks end with the call).
//       static std::expected<Bytes, SerError> encode(PyObject* self, const EncodeArgs& o);
//       // or, written once into the bytes object that `out` makes:
//       static std::expected<void, SerError> encode(PyObject* self, const EncodeArgs& o, BlobOutput& out);
//       /// The value read from a whole blob, then the Python object made of it.
//       static std::expected<T, SerError> read_blob(ByteView blob);       // or (blob, env)
//       static PyObject* wrap(T value);
//   };
//   ... the class's method table:  BlobMembers<Blob>::encode_row(), ...
//
// Argument errors name the member ("encode() takes at most 2 arguments");
// a compression failure raises CompressionError after the locks are let go;
// a damaged compressed payload raises OSError, an unreadable message
// DecodeError.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "core/environment/environment.hpp"
#include "python/bind/args.hpp"
#include "python/bind/doc.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/python.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "serialization/bytes.hpp"
#include "serialization/envelope.hpp"
#include "serialization/ser_error.hpp"

namespace py {

/// Docstring pieces the classes with blob members share (bind::join_doc).
namespace blob_doc {

inline constexpr char serialize_alias[] =
    "serialize($self, compress=True, level=3)\n--\n\n"
    "Alias for `encode()`.\n\n"
    "See `encode()` for full documentation.";
inline constexpr char deserialize_alias[] =
    "deserialize($cls, data)\n--\n\n"
    "Alias for `decode()`.\n\n"
    "See `decode()` for full documentation.";
inline constexpr char deserialize_alias_with_env[] =
    "deserialize($cls, data, env)\n--\n\n"
    "Alias for `decode()`.\n\n"
    "See `decode()` for full documentation.";
/// The parameters of encode.
inline constexpr char encode_params[] =
    "Parameters\n"
    "----------\n"
    "compress : bool, optional\n"
    "    Whether to compress the binary output. Default is True.\n"
    "level : int, optional\n"
    "    Compression level (0–9). Default is 3.\n\n";
/// The parameter `data` of a decode without an environment.
inline constexpr char decode_params[] =
    "Parameters\n"
    "----------\n"
    "data : bytes\n"
    "    Binary blob returned by `encode()`.\n\n";
/// The end of the Raises section of a decode.
inline constexpr char decode_error[] =
    "DecodeError\n"
    "    If decoding fails due to corruption or incompatibility.";

}  // namespace blob_doc

/// The two settings of encode(), as the envelope takes them.
struct EncodeArgs {
    std::optional<bool> compress;       ///< omitted: true; None: absent (no compression)
    std::optional<std::int32_t> level;  ///< omitted: 3; None: absent (read as 3)
};

/// Parses (compress=True, level=3): compress a bool, a numpy bool or None
/// (an int is refused); level an integer within 32 bits (OverflowError
/// beyond) or None. False with the Python error set.
bool parse_encode_args(const bind::Params<2>& params, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                       EncodeArgs& out);
/// Parses (data): a bytes object (subclasses too; bytearray and memoryview
/// refused). The view lives as long as the call's arguments.
bool parse_decode_args(const bind::Params<1>& params, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                       std::string_view& data);
/// Parses (data, env): data as parse_decode_args, env an Environment (None refused).
bool parse_decode_env_args(const bind::Params<2>& params, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames, std::string_view& data, const orvane::EnvHandle*& env);

/// The blob as a new bytes object, or the error raised.
PyObject* blob_to_bytes(std::expected<orvane::ser::Bytes, orvane::ser::SerError> blob);

/// A BlobOutput that makes a new bytes object of the size asked for.
class BytesObjectOutput final : public orvane::ser::BlobOutput {
public:
    /// AllocationFailure when Python has no memory for it.
    std::span<std::uint8_t> room(std::size_t size) override;
    /// The bytes object written, or the error raised.
    PyObject* finish(std::expected<void, orvane::ser::SerError> written);

private:
    bind::Ref bytes_;
};
/// The value read from a payload as a Python object, or DecodeError.
template <class T, class Wrap>
PyObject* wrap_decoded(std::expected<T, orvane::ser::SerError> value, Wrap&& wrap);

template <class Blob>
class BlobMembers {
    /// Whether decode takes the environment too.
    static constexpr bool takes_env = requires(orvane::ser::ByteView b, const orvane::EnvHandle& e) {
        Blob::read_blob(b, e);
    };
    using DecodeParams = bind::Params<takes_env ? 2 : 1>;

    static DecodeParams decode_params(const char* fname) {
        if constexpr (takes_env) return {fname, {"data", "env"}, 2};
        else return {fname, {"data"}, 1};
    }

    /// Whether encode writes into a BlobOutput.
    static constexpr bool writes_out = requires(PyObject* self, const EncodeArgs& o, orvane::ser::BlobOutput& out) {
        Blob::encode(self, o, out);
    };

    static PyObject* encode_as(const bind::Params<2>& params, PyObject* self, PyObject* const* args,
                               Py_ssize_t nargs, PyObject* kwnames) {
        EncodeArgs o;
        if (!parse_encode_args(params, args, nargs, kwnames, o)) return nullptr;
        return bind::guarded([&] {
            if constexpr (writes_out) {
                BytesObjectOutput out;
                return out.finish(Blob::encode(self, o, out));
            } else {
                return blob_to_bytes(Blob::encode(self, o));
            }
        });
    }

    static PyObject* decode_as(const DecodeParams& params, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
        std::string_view data;
        const orvane::EnvHandle* env = nullptr;
        if constexpr (takes_env) {
            if (!parse_decode_env_args(params, args, nargs, kwnames, data, env)) return nullptr;
        } else {
            if (!parse_decode_args(params, args, nargs, kwnames, data)) return nullptr;
        }
        return bind::guarded([&]() -> PyObject* {
            // The payload is read by the one blob reader (read/blob_read.hpp):
            // an envelope version of 2 or more panics ("unkown version").
            const orvane::ser::ByteView blob(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
            if constexpr (takes_env) return wrap_decoded(Blob::read_blob(blob, *env), Blob::wrap);
            else return wrap_decoded(Blob::read_blob(blob), Blob::wrap);
        });
    }

    static PyObject* encode(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        static const bind::Params<2> params{"encode", {"compress", "level"}};
        return encode_as(params, self, args, nargs, kwnames);
    }
    static PyObject* serialize(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        static const bind::Params<2> params{"serialize", {"compress", "level"}};
        return encode_as(params, self, args, nargs, kwnames);
    }
    static PyObject* decode(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        static const DecodeParams params = decode_params("decode");
        return decode_as(params, args, nargs, kwnames);
    }
    static PyObject* deserialize(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        static const DecodeParams params = decode_params("deserialize");
        return decode_as(params, args, nargs, kwnames);
    }

public:
    static constexpr PyMethodDef encode_row() { return bind::fastcall<encode>("encode", Blob::encode_doc); }
    static constexpr PyMethodDef serialize_row() { return bind::fastcall<serialize>("serialize", Blob::serialize_doc); }
    static constexpr PyMethodDef decode_row() { return bind::classmethod_fastcall<decode>("decode", Blob::decode_doc); }
    static constexpr PyMethodDef deserialize_row() {
        return bind::classmethod_fastcall<deserialize>("deserialize", Blob::deserialize_doc);
    }
};

// ---------------------------------------------------------------------------

std::nullptr_t raise_decode_failure(const orvane::ser::SerError& e);

template <class T, class Wrap>
PyObject* wrap_decoded(std::expected<T, orvane::ser::SerError> value, Wrap&& wrap) {
    if (!value) return raise_decode_failure(value.error());
    return wrap(std::move(*value));
}

}  // namespace py
