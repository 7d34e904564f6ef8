// The two outer layers of every blob.
//
//     blob    = SerVersioned  { version, data = SerCompressed }
//     layer   = SerCompressed { compressed, data = payload or one zstd frame of it }
//     payload = the message of the object's type
//
// Writing always produces both layers. Reading is forgiving: input that does
// not parse as a layer is taken whole as the next layer inside it, so a bare
// payload reads too. See proto/envelope.proto for the two messages.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "core/util/function_ref.hpp"
#include "serialization/bytes.hpp"
#include "serialization/compression.hpp"
#include "serialization/wire/decode_error.hpp"
#include "serialization/wire/field.hpp"
#include "serialization/wire/input.hpp"
#include "serialization/wire/stream_sink.hpp"

namespace orvane::ser {

// ---------------------------------------------------------------- messages

enum class VersionedField : std::uint32_t { version = 1, data = 2 };
inline constexpr wire::MessageSpec<VersionedField, 2> versioned_spec{"SerVersioned", {{
    {VersionedField::version, "version", wire::FieldKind::varint},
    {VersionedField::data, "data", wire::FieldKind::record},
}}};
constexpr const auto& message_spec(VersionedField) noexcept { return versioned_spec; }
static_assert(versioned_spec.well_formed());

enum class CompressedField : std::uint32_t { compressed = 1, data = 2 };
inline constexpr wire::MessageSpec<CompressedField, 2> compressed_spec{"SerCompressed", {{
    {CompressedField::compressed, "compressed", wire::FieldKind::varint},
    {CompressedField::data, "data", wire::FieldKind::record},
}}};
constexpr const auto& message_spec(CompressedField) noexcept { return compressed_spec; }
static_assert(compressed_spec.well_formed());

/// The version envelope. `data` borrows: from the caller when encoding, from
/// the input when decoded.
struct SerVersioned {
    std::uint32_t version = 0;  ///< layout version of the payload
    ByteView data;              ///< the encoded SerCompressed
};

/// The compression layer; `data` borrows like SerVersioned's.
struct SerCompressed {
    bool compressed = false;  ///< whether `data` is zstd-compressed
    ByteView data;            ///< the payload, or its zstd frame
};

/// Encodes the envelope (version 0 and empty data are left out). O(n).
[[nodiscard]] Bytes encode_versioned(const SerVersioned& message);
/// Parses the envelope; `data` points into `input`. O(n).
[[nodiscard]] std::expected<SerVersioned, wire::DecodeError> decode_versioned(ByteView input);
/// Encodes the compression layer (false and empty data are left out). O(n).
[[nodiscard]] Bytes encode_compressed(const SerCompressed& message);
/// Parses the compression layer; `data` points into `input`. O(n).
[[nodiscard]] std::expected<SerCompressed, wire::DecodeError> decode_compressed(ByteView input);

// ---------------------------------------------------------------- blobs

/// Which payload layout a blob's envelope announced.
enum class EnvelopeVersion : std::uint8_t {
    v0,      ///< envelope version 0
    v1,      ///< envelope version 1
    latest,  ///< no readable envelope: read the newest layout of the type
};

/// The version a blob carries for each type's current payload layout.
inline constexpr std::uint32_t envelope_version_v0 = 0;
inline constexpr std::uint32_t envelope_version_v1 = 1;

/// A payload taken out of its layers, with the version its envelope gave.
/// The payload lies in the blob, or in `decompressed` when its layer was
/// compressed; a move keeps it where it is.
struct Unwrapped {
    ByteView payload;
    EnvelopeVersion version;
    Bytes decompressed;

    Unwrapped(ByteView view, EnvelopeVersion v, Bytes owner = {}) noexcept
        : payload(view), version(v), decompressed(std::move(owner)) {}
    Unwrapped(Unwrapped&&) noexcept = default;
    Unwrapped& operator=(Unwrapped&&) noexcept = default;
    Unwrapped(const Unwrapped&) = delete;
    Unwrapped& operator=(const Unwrapped&) = delete;
};

/// The compression layer around `message`: compressed with zstd at `level`
/// (default_compression_level when absent) when `compress` is true, stored as
/// it is when `compress` is false or absent (then `level` is not used).
/// Fails only with the compressor's message. O(n).
[[nodiscard]] std::expected<Bytes, SerError> wrap_compressed(ByteView message, std::optional<bool> compress,
                                                                     std::optional<std::int32_t> level);

/// The envelope around an encoded compression layer. O(n).
[[nodiscard]] Bytes wrap_versioned(ByteView layer, std::uint32_t version);

/// Both layers around `message`: what every encode pipeline returns. O(n).
[[nodiscard]] std::expected<Bytes, SerError> wrap_blob(ByteView message, std::uint32_t version,
                                                               std::optional<bool> compress,
                                                               std::optional<std::int32_t> level);

/// Where a blob is written once its size is known: room that the caller
/// gives (a Python bytes object, for one), which the writer fills whole.
class BlobOutput {
public:
    /// Room for exactly `size` bytes; asked for once. May throw std::bad_alloc.
    virtual std::span<std::uint8_t> room(std::size_t size) = 0;

protected:
    ~BlobOutput() = default;
};

/// A BlobOutput into bytes of its own.
class BytesOutput final : public BlobOutput {
public:
    std::span<std::uint8_t> room(std::size_t size) override {
        bytes.resize(size);
        return bytes;
    }
    Bytes bytes;
};

/// The largest payload that encoding or hashing takes on (256 GiB): past it
/// they refuse at once with payload_too_large, since writing a dense layout
/// that large would run for many minutes (or hours) before it ends.
inline constexpr std::uint64_t max_payload_size = std::uint64_t{1} << 38;

/// The largest payload that is written whole before it is compressed, by
/// default (a larger one goes to the compressor in pieces as it is written).
inline constexpr std::uint64_t max_whole_payload_to_compress = std::uint64_t{8} << 20;

/// Writes a payload message of a known size: into room of exactly that
/// size, or in pieces into a drain (the same bytes either way). Either may
/// stop, with the `interrupted` error, the bytes written then to be dropped.
struct PayloadWriter {
    FunctionRef<std::expected<void, SerError>(std::span<std::uint8_t> room)> into_room;
    FunctionRef<std::expected<void, SerError>(wire::ByteDrain drain)> into_drain;
    /// The largest payload that is written whole into room of its own and
    /// compressed in one call: a third faster than in pieces
    /// (zstd_compress_stream), but held whole, and deaf to Ctrl-C inside
    /// that call.
    std::uint64_t whole_up_to = max_whole_payload_to_compress;
};

/// The refusal of a payload of `size` bytes, when it is past max_payload_size.
[[nodiscard]] std::optional<SerError> refuse_payload_size(std::uint64_t size);

/// wrap_blob for a payload of `payload_size` bytes that `write` produces,
/// written once into `out`'s room: straight to its place when stored; when
/// compressed, in pieces through the compressor past `write.whole_up_to`
/// (so a large payload is never held whole). Fails with what `write`
/// returns, with the compressor's message or, past max_payload_size, with
/// payload_too_large; no room is asked for then, except by a stored blob
/// that `write` stopped (that room is to be dropped). A room that cannot be
/// had is std::bad_alloc, before anything is written. O(n).
[[nodiscard]] std::expected<void, SerError> write_blob(std::uint64_t payload_size, PayloadWriter write,
                                                       std::uint32_t version, std::optional<bool> compress,
                                                       std::optional<std::int32_t> level, BlobOutput& out);

/// Takes the envelope off `blob`: its data (a view into `blob`; empty when
/// absent) and version (v0 or v1). Input that does not parse as the
/// envelope is returned whole with `latest`; the empty input is version 0
/// with an empty payload. Panics with "unkown version" for a version of 2
/// or more. O(n) to parse, nothing copied.
[[nodiscard]] Unwrapped unwrap_versioned(ByteView blob);
/// The payload would view a temporary.
Unwrapped unwrap_versioned(Bytes&& blob) = delete;

/// Takes the compression layer off `payload`: the decompressed data when it
/// parses with `compressed` true, the stored data (a view into `payload`)
/// when false, `payload` itself when it does not parse. `version` passes
/// through. Fails with the decompressor's error. O(n) in input plus output.
/// (Decoders read a compressed payload as it decompresses instead:
/// read/blob_read.hpp.)
[[nodiscard]] std::expected<Unwrapped, SerError> unwrap_compressed(ByteView payload, EnvelopeVersion version);

/// unwrap_versioned, then unwrap_compressed: the payload message of a blob,
/// viewing `blob` unless it was compressed.
[[nodiscard]] std::expected<Unwrapped, SerError> unwrap_blob(ByteView blob);
/// The payloads of these would view a temporary.
std::expected<Unwrapped, SerError> unwrap_blob(Bytes&& blob) = delete;
std::expected<Unwrapped, SerError> unwrap_compressed(Bytes&& payload, EnvelopeVersion version) = delete;

}  // namespace orvane::ser
