// A payload message written by a message writer (anything with size() and
// write(FieldWriter&), such as ModelMessageWriter), as a whole blob or as a
// stream of bytes. Blobs and hashes of user-sized messages stop when the
// user asks (wire/write_stop.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "core/panic.hpp"
#include "serialization/envelope.hpp"
#include "serialization/ser_error.hpp"
#include "serialization/wire/stream_sink.hpp"
#include "serialization/wire/writer.hpp"

namespace orvane::ser {

/// The end of a write of `size` bytes through `writer`: the `interrupted`
/// error when its sink was told to stop, else nothing (a writer that wrote
/// another size than its message's breaks an invariant and panics).
template <class Writer>
std::expected<void, SerError> written_whole(const Writer& writer, std::uint64_t size) {
    if (writer.stopped()) return std::unexpected(ser_error::interrupted());
    if (writer.size() != size) [[unlikely]] panic("message wrote another size than its size pass counted");
    return {};
}

/// Writes `message` in pieces into `drain`; `lengths` as the message's
/// sizing pass recorded them, if it did. With OnInterrupt::stop, fails with
/// `interrupted` when the user asks, the drain then having taken part of
/// the message. O(size of the message).
template <class Message>
std::expected<void, SerError> stream_message(const Message& message, wire::ByteDrain drain,
                                             wire::PackedLengths* lengths = nullptr,
                                             wire::OnInterrupt on_interrupt = wire::OnInterrupt::write_on) {
    wire::StreamWriter writer(wire::StreamSink(drain, message.size(), on_interrupt), lengths);
    message.write(writer);
    writer.sink().flush();
    return written_whole(writer, message.size());
}

/// Writes `message` into `room`, which must be of its exact size. With
/// OnInterrupt::stop, as stream_message (`room` then holds part of it).
template <class Message>
std::expected<void, SerError> write_message_into(const Message& message, std::span<std::uint8_t> room,
                                                 wire::PackedLengths* lengths = nullptr,
                                                 wire::OnInterrupt on_interrupt = wire::OnInterrupt::write_on) {
    wire::BufferWriter writer(wire::BufferSink(room.data(), room.size(), on_interrupt), lengths);
    message.write(writer);
    return written_whole(writer, room.size());
}

/// The blob of `message` written into `out` (see write_blob): compressed
/// whole up to `whole_up_to` bytes of payload, in pieces past it. Stops
/// with `interrupted` when the user asks, `out` then to be dropped.
template <class Message>
std::expected<void, SerError> write_message_blob(const Message& message, std::uint32_t version,
                                                 std::optional<bool> compress, std::optional<std::int32_t> level,
                                                 BlobOutput& out, wire::PackedLengths* lengths = nullptr,
                                                 std::uint64_t whole_up_to = max_whole_payload_to_compress) {
    constexpr auto stop = wire::OnInterrupt::stop;
    const auto into_room = [&](std::span<std::uint8_t> room) {
        return write_message_into(message, room, lengths, stop);
    };
    const auto into_drain = [&](wire::ByteDrain drain) { return stream_message(message, drain, lengths, stop); };
    return write_blob(message.size(), PayloadWriter{into_room, into_drain, whole_up_to}, version, compress, level,
                      out);
}

/// The blob that `write(out)` writes into a BlobOutput, as bytes of its own.
template <class Write>
std::expected<Bytes, SerError> blob_bytes(Write&& write) {
    BytesOutput out;
    if (auto written = write(static_cast<BlobOutput&>(out)); !written)
        return std::unexpected(std::move(written.error()));
    return std::move(out.bytes);
}

}  // namespace orvane::ser
