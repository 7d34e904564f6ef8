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

/// Writes `message` in pieces into `drain`; `lengths` as the message's
/// sizing pass recorded them, if it did. O(size of the message). With
/// OnInterrupt::stop, may throw wire::WritingInterrupted (catch it with
/// unless_interrupted).
template <class Message>
void stream_message(const Message& message, wire::ByteDrain drain, wire::PackedLengths* lengths = nullptr,
                    wire::OnInterrupt on_interrupt = wire::OnInterrupt::write_on) {
    wire::StreamWriter writer(wire::StreamSink(drain, message.size(), on_interrupt), lengths);
    message.write(writer);
    writer.sink().flush();
    if (writer.size() != message.size()) [[unlikely]] panic("message wrote another size than its size pass counted");
}

/// Writes `message` into `room`, which must be of its exact size. With
/// OnInterrupt::stop, as stream_message.
template <class Message>
void write_message_into(const Message& message, std::span<std::uint8_t> room, wire::PackedLengths* lengths = nullptr,
                        wire::OnInterrupt on_interrupt = wire::OnInterrupt::write_on) {
    wire::BufferWriter writer(wire::BufferSink(room.data(), room.size(), on_interrupt), lengths);
    message.write(writer);
    if (writer.size() != room.size()) [[unlikely]] panic("message wrote fewer bytes than its size pass counted");
}

/// The bytes of `message`. O(size of the message).
template <class Message>
Bytes message_bytes(const Message& message) {
    Bytes out(message.size());
    write_message_into(message, out);
    return out;
}

/// What `write()` returns, or the `interrupted` error when a sink made with
/// OnInterrupt::stop stopped it.
template <class T, class Write>
std::expected<T, SerError> unless_interrupted(Write&& write) {
    try {
        return write();
    } catch (const wire::WritingInterrupted&) {
        return std::unexpected(ser_error::interrupted());
    }
}

/// The blob of `message` written into `out` (see write_blob); stops when
/// the user asks, `out` then to be dropped.
template <class Message>
std::expected<void, SerError> write_message_blob(const Message& message, std::uint32_t version,
                                                 std::optional<bool> compress, std::optional<std::int32_t> level,
                                                 BlobOutput& out, wire::PackedLengths* lengths = nullptr) {
    constexpr auto stop = wire::OnInterrupt::stop;
    const auto into_room = [&](std::span<std::uint8_t> room) { write_message_into(message, room, lengths, stop); };
    const auto into_drain = [&](wire::ByteDrain drain) { stream_message(message, drain, lengths, stop); };
    return unless_interrupted<void>([&] {
        return write_blob(message.size(), PayloadWriter{into_room, into_drain}, version, compress, level, out);
    });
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
