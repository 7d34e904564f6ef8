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
#include "serialization/stream_filter.hpp"
#include "serialization/wire/decode_error.hpp"
#include "serialization/wire/input.hpp"
#include "serialization/wire/stream_sink.hpp"

namespace orvane::ser {

// ---------------------------------------------------------------- messages

enum class VersionedField : std::uint32_t { version = 1, data = 2 };
constexpr std::string_view message_name(VersionedField) { return "SerVersioned"; }
constexpr std::string_view field_name(VersionedField f) {
    switch (f) {
        case VersionedField::version: return "version";
        case VersionedField::data: return "data";
    }
    return "?";
}

enum class CompressedField : std::uint32_t { compressed = 1, data = 2 };
constexpr std::string_view message_name(CompressedField) { return "SerCompressed"; }
constexpr std::string_view field_name(CompressedField f) {
    switch (f) {
        case CompressedField::compressed: return "compressed";
        case CompressedField::data: return "data";
    }
    return "?";
}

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
/// compressed; a move keeps it where it is. `size` is the size of the
/// message as stored: more than the payload's when fields that no reader
/// uses were left out while it was decompressed.
struct Unwrapped {
    ByteView payload;
    EnvelopeVersion version;
    Bytes decompressed;
    std::uint64_t size;

    Unwrapped(ByteView view, EnvelopeVersion v, Bytes owner = {}, std::optional<std::uint64_t> stored = {}) noexcept
        : payload(view), version(v), decompressed(std::move(owner)), size(stored.value_or(view.size())) {}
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

/// The payload message that a blob of the caller's type holds, as a
/// compressed payload is followed while it is decompressed.
struct MessageCheck {
    /// Reads the first part of a payload (or all of it) as the message under
    /// `version`: the reader's failure, or nothing when the part reads to
    /// its end. See wire::Input.
    std::optional<wire::DecodeError> (*failure)(wire::Input part, EnvelopeVersion version);
    /// The fields of the message under `version` (messages/stream_layouts.hpp).
    const StreamLayout& (*layout)(EnvelopeVersion version);
};

/// The reader's failure for the payload message `Message`, whatever the version.
template <class Message>
std::optional<wire::DecodeError> message_failure(wire::Input part, EnvelopeVersion) {
    auto message = Message::decode(part);
    if (message) return std::nullopt;
    return std::move(message.error());
}

/// The MessageCheck of the payload message `Message` whose fields `layout` gives, whatever the version.
template <class Message, const StreamLayout& (*layout)() noexcept>
inline constexpr MessageCheck message_check{
    &message_failure<Message>, [](EnvelopeVersion) -> const StreamLayout& { return layout(); }};

/// Takes the compression layer off `payload`: the decompressed data when it
/// parses with `compressed` true, the stored data (a view into `payload`)
/// when false, `payload` itself when it does not parse. `version` passes
/// through. Fails with the decompressor's error.
///
/// Compressed data is decompressed a piece at a time and the fields of the
/// message are followed as they arrive (StreamFilter, with the layout of
/// `check`), so that what is held is what a reader of the message can use:
///   - fields that the message does not know are dropped as they stream
///     past, inside nested messages too (Unwrapped::size keeps the size of
///     the message as stored);
///   - at the first piece that the message cannot go on from (a key that is
///     none, a record longer than what the frames say is left),
///     decompression stops and the failure is what `check` reads there, as
///     the reader of the whole payload would (a wire kind of SerError);
///   - an environment whose slot ids or empty names contradict each other
///     is refused with the converter's error as soon as the contradiction
///     arrives (slot_described_twice, name_given_twice);
///   - lists read only as far as other lists go are held only as far as
///     those justify, plus a margin; when the message turns out to use
///     elements that were left out, the data is decompressed a second time,
///     holding each such list exactly as far as it is used (MessageLists).
/// So data that can never be the message is refused without the memory of
/// its decompressed size, whatever follows it in the stream; a
/// decompression failure counts only when it comes first. Without a check
/// the data is not looked at. O(n) in input plus output.
[[nodiscard]] std::expected<Unwrapped, SerError> unwrap_compressed(ByteView payload, EnvelopeVersion version,
                                                                   const MessageCheck* check = nullptr);

/// unwrap_versioned, then unwrap_compressed: the payload message of a blob,
/// viewing `blob` unless it was compressed.
[[nodiscard]] std::expected<Unwrapped, SerError> unwrap_blob(ByteView blob, const MessageCheck* check = nullptr);
/// The payloads of these would view a temporary.
std::expected<Unwrapped, SerError> unwrap_blob(Bytes&& blob, const MessageCheck* check = nullptr) = delete;
std::expected<Unwrapped, SerError> unwrap_compressed(Bytes&& payload, EnvelopeVersion version,
                                                     const MessageCheck* check = nullptr) = delete;

}  // namespace orvane::ser
