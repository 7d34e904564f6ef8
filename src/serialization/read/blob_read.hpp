// Reading the payload of a blob: one reader for stored and compressed
// payloads alike.
//
// The payload goes to its message reader through a source: a stored one
// from where it lies, a compressed one a piece at a time as it is
// decompressed, so that what is held is what the reader keeps. Both read
// the same way, so they come to the same outcome; where the decompressor
// fails first, its failure is the outcome. A reader whose lists left out
// elements that its message turns out to use reads the payload a second
// time with the limits the first pass found (read/held_lists.hpp); a
// compressed payload is so decompressed at most twice.
#pragma once

#include <cstdint>
#include <expected>
#include <utility>

#include "core/panic.hpp"
#include "serialization/bytes.hpp"
#include "serialization/compression.hpp"
#include "serialization/envelope.hpp"
#include "serialization/read/decode_tuning.hpp"
#include "serialization/read/held_lists.hpp"
#include "serialization/read/outcome.hpp"
#include "serialization/ser_error.hpp"
#include "serialization/wire/source.hpp"

namespace orvane::ser {

namespace detail {

/// What `read_once(pass)` makes of an input of `input_size` bytes: a first
/// pass, and a second with the limits the first found when the first was
/// incomplete.
template <class T, class ReadOnce>
std::expected<T, SerError> read_in_passes(std::uint64_t input_size, const DecodeTuning& tuning,
                                          ReadOnce&& read_once) {
    DecodePass first(input_size, tuning);
    Outcome<T> out = read_once(first);
    if (out.is_incomplete()) {
        DecodePass second = DecodePass::after(first);
        out = read_once(second);
        if (out.is_incomplete()) panic("a second decoding pass held less than its message uses");
    }
    return std::move(out).settle();
}

}  // namespace detail

/// The object that `read(source, pass)` makes of a payload held whole,
/// without layers (read returns an Outcome<T>). O(payload).
template <class T, class Read>
std::expected<T, SerError> read_payload(ByteView payload, Read&& read) {
    return detail::read_in_passes<T>(payload.size(), DecodeTuning{}, [&](DecodePass& pass) -> Outcome<T> {
        wire::WholeSource source(payload);
        return read(static_cast<wire::Source&>(source), pass);
    });
}

/// The object that `read(source, pass, version)` makes of the payload of
/// `blob` (read returns an Outcome<T>): its value, or the error that
/// refuses it, or the decompressor's failure; a fatal error is raised.
/// Panics with "unkown version" for an envelope of version 2 or more.
/// O(payload) in time; in memory O(what the reader keeps + its largest
/// record) for a compressed payload. `tuning` as read/decode_tuning.hpp says.
template <class T, class Read>
std::expected<T, SerError> read_blob(ByteView blob, Read&& read, const DecodeTuning& tuning = {}) {
    const Unwrapped outer = unwrap_versioned(blob);
    const auto layer = decode_compressed(outer.payload);
    const ByteView data = layer ? layer->data : outer.payload;
    const bool compressed = layer && layer->compressed;
    return detail::read_in_passes<T>(data.size(), tuning, [&](DecodePass& pass) -> Outcome<T> {
        if (!compressed) {
            wire::WholeSource source(data);
            return read(static_cast<wire::Source&>(source), pass, outer.version);
        }
        ZstdSource source(data, tuning.window);
        Outcome<T> out = read(static_cast<wire::Source&>(source), pass, outer.version);
        if (const SerError* e = out.error(); e != nullptr && e->kind == SerErrc::source_failed && source.failure())
            return Outcome<T>(*source.failure());
        return out;
    });
}

}  // namespace orvane::ser
