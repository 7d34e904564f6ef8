#include "serialization/envelope.hpp"

#include <utility>

#include "core/panic.hpp"
#include "serialization/wire/reader.hpp"
#include "serialization/wire/writer.hpp"

namespace orvane::ser {

// ---------------------------------------------------------------- messages

Bytes encode_versioned(const SerVersioned& message) {
    return wire::encode_message([&](auto& w) {
        w.uint32(VersionedField::version, message.version);
        w.bytes(VersionedField::data, message.data);
    });
}

std::expected<SerVersioned, wire::DecodeError> decode_versioned(ByteView input) {
    SerVersioned message;
    wire::Reader<VersionedField> r(input);
    while (r.next()) {
        switch (r.tag()) {
            case VersionedField::version: r.uint32(message.version); break;
            case VersionedField::data: r.bytes(message.data); break;
            default: r.skip(); break;
        }
    }
    return r.finish(message);
}

Bytes encode_compressed(const SerCompressed& message) {
    return wire::encode_message([&](auto& w) {
        w.boolean(CompressedField::compressed, message.compressed);
        w.bytes(CompressedField::data, message.data);
    });
}

std::expected<SerCompressed, wire::DecodeError> decode_compressed(ByteView input) {
    SerCompressed message;
    wire::Reader<CompressedField> r(input);
    while (r.next()) {
        switch (r.tag()) {
            case CompressedField::compressed: r.boolean(message.compressed); break;
            case CompressedField::data: r.bytes(message.data); break;
            default: r.skip(); break;
        }
    }
    return r.finish(message);
}

// ---------------------------------------------------------------- blobs

std::expected<Bytes, SerError> wrap_compressed(ByteView message, std::optional<bool> compress,
                                                       std::optional<std::int32_t> level) {
    if (!compress.value_or(false)) return encode_compressed({.compressed = false, .data = message});
    auto frame = zstd_compress(message, level.value_or(default_compression_level));
    if (!frame) return std::unexpected(std::move(frame.error()));
    return encode_compressed({.compressed = true, .data = *frame});
}

Bytes wrap_versioned(ByteView layer, std::uint32_t version) {
    return encode_versioned({.version = version, .data = layer});
}

std::expected<Bytes, SerError> wrap_blob(ByteView message, std::uint32_t version,
                                                 std::optional<bool> compress, std::optional<std::int32_t> level) {
    auto layer = wrap_compressed(message, compress, level);
    if (!layer) return std::unexpected(std::move(layer.error()));
    return wrap_versioned(*layer, version);
}

Unwrapped unwrap_versioned(ByteView blob) {
    const auto envelope = decode_versioned(blob);
    // Not an envelope: the whole input is a payload of the newest layout.
    if (!envelope) return {Bytes(blob.begin(), blob.end()), EnvelopeVersion::latest};
    EnvelopeVersion version = EnvelopeVersion::v0;
    switch (envelope->version) {
        case envelope_version_v0: version = EnvelopeVersion::v0; break;
        case envelope_version_v1: version = EnvelopeVersion::v1; break;
        default: panic("unkown version");
    }
    return {Bytes(envelope->data.begin(), envelope->data.end()), version};
}

std::expected<Unwrapped, SerError> unwrap_compressed(Bytes payload, EnvelopeVersion version) {
    const auto layer = decode_compressed(payload);
    // Not a compression layer: the payload goes on as it is.
    if (!layer) return Unwrapped{std::move(payload), version};
    if (!layer->compressed) return Unwrapped{Bytes(layer->data.begin(), layer->data.end()), version};
    auto plain = zstd_decompress(layer->data);
    if (!plain) return std::unexpected(std::move(plain.error()));
    return Unwrapped{std::move(*plain), version};
}

std::expected<Unwrapped, SerError> unwrap_blob(ByteView blob) {
    Unwrapped outer = unwrap_versioned(blob);
    return unwrap_compressed(std::move(outer.payload), outer.version);
}

}  // namespace orvane::ser
