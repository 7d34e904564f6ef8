/*
 * Puts a payload into a compression layer inside a version envelope, and takes it out again.
 * wrap_blob builds the layers one after the other from bytes in memory; write_blob computes the
 * sizes from the inside out, asks the output for room once and then writes the heads from the
 * outside in. unwrap_blob peels the envelope first and the compression layer second, passing views
 * along, so the blob must outlive an Unwrapped whose payload was stored uncompressed.
 */
#include "serialization/envelope.hpp"

#include <utility>
#include <vector>

#include "core/panic.hpp"
#include "core/util/large_buffer.hpp"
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
    // The single reads are not checked here: finish gives back either the message or the reader's
    // failure. A field that never comes keeps its default, which is how the values left out by the
    // encoder return as 0, false or empty.
    while (r.next()) {
        switch (r.tag()) {
            case VersionedField::version: r.uint32(message.version); break;
            case VersionedField::data: r.bytes(message.data); break;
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
        }
    }
    return r.finish(message);
}

// ---------------------------------------------------------------- blobs

std::expected<Bytes, SerError> wrap_compressed(ByteView message, std::optional<bool> compress,
                                                       std::optional<std::int32_t> level) {
    if (!compress.value_or(false)) return encode_compressed({.compressed = false, .data = message});
    auto frame = zstd_frame(message, level.value_or(default_compression_level));
    if (!frame) return std::unexpected(std::move(frame.error()));
    return encode_compressed({.compressed = true, .data = frame->bytes()});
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

namespace {

/// The size of a record field (one-byte key) whose content takes `length` bytes.
std::size_t record_size(std::size_t length) { return 1 + wire::varint_size(length) + length; }

/// Writes the key and length of a record field whose content follows.
void record_head(wire::BufferSink& sink, std::uint32_t number, std::size_t length) {
    sink.varint(wire::make_key(number, wire::WireType::length_delimited));
    sink.varint(length);
}

}  // namespace

std::optional<SerError> refuse_payload_size(std::uint64_t size) {
    // A payload of exactly max_payload_size still passes.
    if (size <= max_payload_size) return std::nullopt;
    return ser_error::payload_too_large(size, max_payload_size);
}

std::expected<void, SerError> write_blob(std::uint64_t payload_size, PayloadWriter write, std::uint32_t version,
                                         std::optional<bool> compress, std::optional<std::int32_t> level,
                                         BlobOutput& out) {
    // Refused before any buffer is allocated, any room asked for or any payload byte produced.
    if (auto refused = refuse_payload_size(payload_size)) return std::unexpected(std::move(*refused));
    const auto data = std::to_underlying(CompressedField::data);
    // Version 0 takes no bytes, as in encode_versioned; otherwise the field is a one-byte key and
    // the varint.
    const std::size_t version_size = version != 0 ? 1 + wire::varint_size(version) : 0;
    // Shared by both branches, so that stored and compressed blobs get the same envelope. A layer
    // size of 0 writes no data field: an empty stored payload of version 0 gives an empty blob,
    // which reads back as version 0 with an empty payload.
    const auto head = [&](wire::BufferSink& sink, std::size_t layer_size) {
        if (version != 0) {
            sink.varint(wire::make_key(std::to_underlying(VersionedField::version), wire::WireType::varint));
            sink.varint(version);
        }
        if (layer_size != 0) record_head(sink, std::to_underlying(VersionedField::data), layer_size);
    };

    if (!compress.value_or(false)) {
        // The layers' heads, then the payload in its place.
        const std::size_t layer_size = payload_size != 0 ? record_size(payload_size) : 0;
        // A stored payload of 200 bytes with version 1 gives a layer of 1 + 2 + 200 = 203 bytes
        // and a blob of 2 + (1 + 2 + 203) = 208.
        const std::size_t blob_size = version_size + (layer_size != 0 ? record_size(layer_size) : 0);
        const std::span<std::uint8_t> room = out.room(blob_size);
        wire::BufferSink sink(room.data(), room.size());
        head(sink, layer_size);
        if (payload_size != 0) record_head(sink, data, payload_size);
        // Checked before the payload is written, because the rest of the room goes to into_room,
        // which needs a span of exactly payload_size bytes.
        if (sink.size() + payload_size != blob_size) panic("blob layers sized otherwise than written");
        return write.into_room(room.subspan(sink.size()));
    }

    const std::int32_t at = level.value_or(default_compression_level);
    std::expected<ZstdFrame, SerError> frame;
    if (payload_size <= write.whole_up_to) {
        // The uncompressed payload lives only in this block, so it is released before room for the
        // blob is requested.
        const LargeBuffer<std::uint8_t> payload = allocate_large_array<std::uint8_t>(payload_size, "the payload");
        if (auto written = write.into_room(std::span(payload.get(), payload_size)); !written)
            return std::unexpected(std::move(written.error()));
        frame = zstd_frame(ByteView(payload.get(), payload_size), at);
    } else {
        frame = zstd_compress_stream(payload_size, at, write.into_drain);
    }
    if (!frame) return std::unexpected(std::move(frame.error()));
    // The flag, then the frame (never empty).
    const std::size_t layer_size = 2 + record_size(frame->size);
    // The frame's size is known only now, so a failed write or compression has left the output
    // untouched. A frame of 1000 bytes with version 1 gives a layer of 2 + 1003 = 1005 bytes and a
    // blob of 2 + 1 + 2 + 1005 = 1010.
    const std::size_t blob_size = version_size + record_size(layer_size);
    const std::span<std::uint8_t> room = out.room(blob_size);
    wire::BufferSink sink(room.data(), room.size());
    head(sink, layer_size);
    sink.varint(wire::make_key(std::to_underlying(CompressedField::compressed), wire::WireType::varint));
    sink.varint(1);
    record_head(sink, data, frame->size);
    sink.raw(frame->bytes());
    if (sink.size() != blob_size) panic("blob layers sized otherwise than written");
    return {};
}

Unwrapped unwrap_versioned(ByteView blob) {
    const auto envelope = decode_versioned(blob);
    // Not an envelope: the whole input is a payload of the newest layout.
    if (!envelope) return {blob, EnvelopeVersion::latest};
    EnvelopeVersion version = EnvelopeVersion::v0;
    // An envelope without a version field arrives here as 0 and so reads as v0, matching the
    // writer, which omits that value.
    switch (envelope->version) {
        case envelope_version_v0: version = EnvelopeVersion::v0; break;
        case envelope_version_v1: version = EnvelopeVersion::v1; break;
        default: panic("unkown version");
    }
    return {envelope->data, version};
}

std::expected<Unwrapped, SerError> unwrap_compressed(ByteView payload, EnvelopeVersion version) {
    const auto layer = decode_compressed(payload);
    // Not a compression layer: the payload goes on as it is.
    if (!layer) return Unwrapped(payload, version);
    if (!layer->compressed) return Unwrapped(layer->data, version);
    auto plain = zstd_decompress(layer->data);
    if (!plain) return std::unexpected(std::move(plain.error()));
    // The view must be taken before the move, which hands the buffer over to the Unwrapped; the
    // bytes keep their address, so the view stays valid there.
    const ByteView view(*plain);
    return Unwrapped(view, version, std::move(*plain));
}

std::expected<Unwrapped, SerError> unwrap_blob(ByteView blob) {
    const Unwrapped outer = unwrap_versioned(blob);
    // The outer payload views the blob and owns nothing, so the result may outlive the local
    // envelope.
    return unwrap_compressed(outer.payload, outer.version);
}

}  // namespace orvane::ser
