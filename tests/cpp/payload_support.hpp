// Payloads without their layers, for the tests of the messages: the bytes a
// message writer writes, and what a message reader makes of a payload held
// whole. The blobs put the compression layer and the envelope around both.
#pragma once

#include <expected>

#include "serialization/bytes.hpp"
#include "serialization/message_blob.hpp"
#include "serialization/read/blob_read.hpp"
#include "serialization/ser_error.hpp"
#include "serialization/wire/reader.hpp"

namespace payload_support {

/// The bytes of `message` (anything with size() and write(FieldWriter&)),
/// written whole. O(size of the message).
template <class Message>
orvane::ser::Bytes message_bytes(const Message& message) {
    orvane::ser::Bytes out(message.size());
    // A sink that does not ask never stops.
    static_cast<void>(orvane::ser::write_message_into(message, out));
    return out;
}

/// What `read(reader, pass)` (an Outcome<T>) makes of `payload`, a message
/// of fields `F` held whole. O(payload).
template <class T, orvane::ser::wire::FieldEnum F, class Read>
std::expected<T, orvane::ser::SerError> decode_payload(orvane::ser::ByteView payload, Read&& read) {
    namespace ser = orvane::ser;
    return ser::read_payload<T>(payload, [&](ser::wire::Source& source, ser::DecodePass& pass) {
        ser::wire::Reader<F> r(source);
        return read(r, pass);
    });
}

}  // namespace payload_support
