// The field writer: the one place that decides the canonical form.
//
// A message's encoder lists its fields in ascending number through a
// FieldWriter and leaves every omission to it:
//
//   - scalars at their default are not written: 0, false, empty bytes and
//     text; a double is written when it compares unequal to 0.0, so -0.0 is
//     left out and NaN is written;
//   - the `optional_*` forms carry presence: written whenever present, 0 too;
//   - repeated numbers and booleans are packed into one record (nothing for
//     an empty list);
//   - repeated bytes and texts take one record per element, empty ones too.
//
// Encoding runs the encoder twice: once over a SizeSink to learn the exact
// size, then over a BufferSink into one allocation of that size.
//
//     template <class W> void encode_fields(W& w, const SerCompressed& m) {
//         w.boolean(CompressedField::compressed, m.compressed);
//         w.bytes(CompressedField::data, m.data);
//     }
//     Bytes out = encode_message([&](auto& w) { encode_fields(w, m); });
//
// The encoder must give the same fields in both passes; a difference is a
// broken invariant and panics.
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/panic.hpp"
#include "serialization/bytes.hpp"
#include "serialization/wire/field.hpp"
#include "serialization/wire/output_copy.hpp"
#include "serialization/wire/stream_sink.hpp"
#include "serialization/wire/varint.hpp"
#include "serialization/wire/wire_type.hpp"
#include "serialization/wire/write_stop.hpp"

namespace orvane::ser::wire {

/// A range whose elements, read through a const view, are exactly `T`
/// (after references and const).
template <class R, class T>
concept RangeOf = std::ranges::forward_range<const R> &&
                  std::same_as<std::remove_cvref_t<std::ranges::range_reference_t<const R>>, T>;

/// A range of flags: `bool` elements (std::vector<bool> included) or bytes
/// where non-zero means true.
template <class R>
concept FlagRange = RangeOf<R, bool> || RangeOf<R, std::uint8_t>;

/// The bytes that the varints of `values` take, as packed_uint32 writes
/// them: for a list written more than once (sized, then written), counted
/// once. O(n).
template <RangeOf<std::uint32_t> R>
[[nodiscard]] std::uint64_t varints_length(const R& values) noexcept {
    std::uint64_t n = 0;
    for (const std::uint32_t v : values) n += varint_size(v);
    return n;
}

// ---------------------------------------------------------------- sinks

/// Counts the bytes an encoder produces; writes nothing.
class SizeSink {
public:
    static constexpr bool writes = false;

    void byte(std::uint8_t) noexcept { size_ += 1; }
    void varint(std::uint64_t value) noexcept { size_ += varint_size(value); }
    void fixed64(std::uint64_t) noexcept { size_ += 8; }
    void raw(ByteView bytes) noexcept { size_ += bytes.size(); }
    /// Counts `n` bytes that the writing pass produces element by element.
    void skip(std::size_t n) noexcept { size_ += n; }
    void fill(std::uint8_t, std::uint64_t n) noexcept { size_ += n; }
    /// Bytes counted so far.
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    /// Counting never stops.
    [[nodiscard]] static constexpr bool stopped() noexcept { return false; }

private:
    std::size_t size_ = 0;
};

/// Writes into a buffer of fixed size; running past its end panics. Made
/// with OnInterrupt::stop, it asks whether to stop each time it passes a
/// mark set kBytesBetweenStopChecks bytes ahead, in the slow path that the
/// end of the buffer takes anyway; once stopped, the mark stays where it
/// stopped, so every write takes that path and writes nothing
/// (write_stop.hpp).
class BufferSink {
public:
    static constexpr bool writes = true;

    BufferSink(std::uint8_t* begin, std::size_t size, OnInterrupt on_interrupt = OnInterrupt::write_on) noexcept
        : begin_(begin), pos_(begin), end_(begin + size), mark_(end_), checked_(begin), stop_(on_interrupt) {
        if (stop_.asks()) set_mark(0);
    }

    void byte(std::uint8_t value) {
        if (need(1)) *pos_++ = value;
    }
    void varint(std::uint64_t value) {
        if (mark_ - pos_ >= 16) [[likely]] {
            pos_ = write_varint_wide(pos_, value);
            return;
        }
        if (need(varint_size(value))) pos_ = write_varint(pos_, value);
    }
    void fixed64(std::uint64_t value) {
        if (!need(8)) return;
        for (int i = 0; i < 8; ++i) *pos_++ = static_cast<std::uint8_t>(value >> (8 * i));
    }
    /// Each value as the varint of its two's complement.
    void varints(std::span<const std::int64_t> values) {
        // A run may pass the mark unseen: a stopping sink asks after it, and
        // takes a long run in parts that write a mark's distance at most.
        const std::size_t part = stop_.asks() ? kBytesBetweenStopChecks / max_varint_size : values.size();
        while (!values.empty() && !stop_.stopped()) {
            const std::size_t count = std::min(part, values.size());
            std::uint8_t* const after = write_varints(values.first(count), pos_, end_);
            if (after == nullptr) [[unlikely]] panic("message writer ran past the size computed for the message");
            pos_ = after;
            if (pos_ > mark_) [[unlikely]] reach(0);
            values = values.subspan(count);
        }
    }
    void raw(ByteView bytes) {
        in_pieces(bytes.size(), [&](std::size_t done, std::size_t n) {
            copy_to_output(pos_, bytes.data() + done, n);
        });
    }
    /// `n` bytes of `value`.
    void fill(std::uint8_t value, std::uint64_t n) {
        in_pieces(n, [&](std::size_t, std::size_t count) { std::memset(pos_, value, count); });
    }
    /// Bytes written so far.
    [[nodiscard]] std::size_t size() const noexcept { return static_cast<std::size_t>(pos_ - begin_); }
    /// Whether it was told to stop (it writes nothing more then).
    [[nodiscard]] bool stopped() const noexcept { return stop_.stopped(); }

private:
    /// Whether `n` bytes may be written now: past the mark, asks (when made
    /// to stop) and sets the next mark; false once stopped.
    bool need(std::size_t n) {
        if (mark_ - pos_ < static_cast<std::ptrdiff_t>(n)) [[unlikely]] return reach(n);
        return true;
    }
    bool reach(std::size_t n) {
        if (stop_.stopped()) return false;
        if (static_cast<std::size_t>(end_ - pos_) < n) [[unlikely]] {
            panic("message writer ran past the size computed for the message");
        }
        if (!stop_.asks()) return true;
        if (stop_.ask(static_cast<std::size_t>(pos_ - checked_))) {
            mark_ = pos_;
            return false;
        }
        checked_ = pos_;
        set_mark(n);
        return true;
    }
    /// Writes `n` bytes through `put(done, count)`, which writes `count` of
    /// them at pos_ (`done` written before): at once when they fit before
    /// the mark, else up to each mark in turn, asking at each.
    template <class Put>
    void in_pieces(std::uint64_t n, Put&& put) {
        if (n <= static_cast<std::uint64_t>(mark_ - pos_)) [[likely]] {
            put(std::size_t{0}, static_cast<std::size_t>(n));
            pos_ += n;
            return;
        }
        if (stop_.stopped()) return;
        if (static_cast<std::uint64_t>(end_ - pos_) < n) [[unlikely]] {
            panic("message writer ran past the size computed for the message");
        }
        std::size_t done = 0;
        for (;;) {
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(n - done, mark_ - pos_));
            put(done, count);
            pos_ += count;
            done += count;
            if (done == n || !reach(1)) return;
        }
    }
    /// The next mark: kBytesBetweenStopChecks ahead, and never short of `n` bytes of room.
    void set_mark(std::size_t n) noexcept {
        const auto left = static_cast<std::size_t>(end_ - pos_);
        mark_ = pos_ + std::min(left, std::max(n, kBytesBetweenStopChecks));
    }

    std::uint8_t* begin_;
    std::uint8_t* pos_;
    std::uint8_t* end_;
    std::uint8_t* mark_;     ///< end_, or where a stopping sink asks next (where it stopped, once stopped)
    std::uint8_t* checked_;  ///< where it asked last
    WriteStop stop_;
};

// ---------------------------------------------------------------- writer

/// The content lengths of a message's packed varint records as its sizing
/// pass counts them, in order, for the writing pass to take instead of
/// counting again. Both passes must write the same fields.
class PackedLengths {
public:
    void add(std::size_t length) { lengths_.push_back(length); }
    std::size_t take() {
        if (next_ == lengths_.size()) [[unlikely]] panic("message wrote more packed records than its size pass");
        return lengths_[next_++];
    }

private:
    std::vector<std::size_t> lengths_;
    std::size_t next_ = 0;
};

/// Writes the fields of one message in canonical form into `Sink`.
template <class Sink>
class FieldWriter {
public:
    FieldWriter() requires std::default_initializable<Sink> = default;
    explicit FieldWriter(Sink sink) noexcept : sink_(std::move(sink)) {}
    /// A writer that records (sizing) or takes (writing) packed lengths in `lengths`.
    explicit FieldWriter(PackedLengths* lengths) noexcept requires std::default_initializable<Sink>
        : lengths_(lengths) {}
    FieldWriter(Sink sink, PackedLengths* lengths) noexcept : sink_(std::move(sink)), lengths_(lengths) {}

    /// Bytes produced so far.
    [[nodiscard]] std::size_t size() const noexcept { return sink_.size(); }
    /// The sink written into.
    [[nodiscard]] Sink& sink() noexcept { return sink_; }
    /// Whether the sink was told to stop (write_stop.hpp): it takes nothing
    /// more, and a walk over many items may return early.
    [[nodiscard]] bool stopped() const noexcept { return sink_.stopped(); }

    // Scalars, left out at their default.

    /// uint32 as a varint; omitted when 0.
    template <FieldEnum F> void uint32(F f, std::uint32_t v) { if (v != 0) varint_field(f, v); }
    /// uint64 as a varint; omitted when 0.
    template <FieldEnum F> void uint64(F f, std::uint64_t v) { if (v != 0) varint_field(f, v); }
    /// int64 as a plain varint of its two's complement (10 bytes when negative); omitted when 0.
    template <FieldEnum F> void int64(F f, std::int64_t v) { if (v != 0) varint_field(f, as_varint(v)); }
    /// int32, sign-extended to 64 bits as the format requires; omitted when 0.
    template <FieldEnum F> void int32(F f, std::int32_t v) { if (v != 0) varint_field(f, as_varint(v)); }
    /// bool as the varint 1; omitted when false.
    template <FieldEnum F> void boolean(F f, bool v) { if (v) varint_field(f, 1); }
    /// double as 8 little-endian bytes; omitted when it compares equal to 0.0
    /// (so also for -0.0), written for NaN.
    template <FieldEnum F> void real(F f, double v) { if (v != 0.0) fixed64_field(f, std::bit_cast<std::uint64_t>(v)); }
    /// bytes as one record; omitted when empty.
    template <FieldEnum F> void bytes(F f, ByteView v) { if (!v.empty()) record_field(f, v); }
    /// text as one record; omitted when empty.
    template <FieldEnum F> void string(F f, std::string_view v) { if (!v.empty()) record_field(f, text_bytes(v)); }

    // Fields with presence: written whenever present, also at the default.

    template <FieldEnum F> void optional_uint64(F f, const std::optional<std::uint64_t>& v) {
        if (v) varint_field(f, *v);
    }
    /// Written as it is when present: 0.0 and -0.0 too.
    template <FieldEnum F> void optional_real(F f, const std::optional<double>& v) {
        if (v) fixed64_field(f, std::bit_cast<std::uint64_t>(*v));
    }
    template <FieldEnum F> void optional_bytes(F f, const std::optional<Bytes>& v) {
        if (v) record_field(f, ByteView(*v));
    }
    template <FieldEnum F> void optional_string(F f, const std::optional<std::string>& v) {
        if (v) record_field(f, text_bytes(*v));
    }

    // Repeated numbers and flags: one packed record, nothing when empty.

    template <FieldEnum F, RangeOf<std::uint32_t> R> void packed_uint32(F f, const R& values) {
        packed_varints(f, values, [](std::uint32_t v) { return std::uint64_t{v}; });
    }
    /// The same for values whose varints take `length` bytes (varints_length).
    template <FieldEnum F, RangeOf<std::uint32_t> R>
    void packed_uint32(F f, const R& values, std::uint64_t length) {
        packed_record(f, length, [&](auto& sink) {
            for (const std::uint32_t v : values) sink.varint(v);
        });
    }
    /// Values that lie one after the other in memory go as one run of
    /// varints (a uint64 has the varint of the int64 of its bits).
    template <FieldEnum F, RangeOf<std::uint64_t> R> void packed_uint64(F f, const R& values) {
        if constexpr (std::ranges::contiguous_range<const R>)
            packed_run(f, reinterpret_cast<const std::int64_t*>(std::ranges::data(values)), std::ranges::size(values));
        else
            packed_varints(f, values, [](std::uint64_t v) { return v; });
    }
    template <FieldEnum F, RangeOf<std::int64_t> R> void packed_int64(F f, const R& values) {
        if constexpr (std::ranges::contiguous_range<const R>)
            packed_run(f, std::ranges::data(values), std::ranges::size(values));
        else
            packed_varints(f, values, [](std::int64_t v) { return as_varint(v); });
    }
    template <FieldEnum F, RangeOf<std::int32_t> R> void packed_int32(F f, const R& values) {
        packed_varints(f, values, [](std::int32_t v) { return as_varint(v); });
    }
    /// Each flag as the varint 0 or 1.
    template <FieldEnum F, FlagRange R> void packed_bool(F f, const R& values) {
        packed_varints(f, values, [](auto v) { return std::uint64_t{v ? 1u : 0u}; });
    }
    /// Every value as 8 little-endian bytes, -0.0 and NaN included.
    template <FieldEnum F, RangeOf<double> R> void packed_double(F f, const R& values) {
        const auto count = static_cast<std::size_t>(std::ranges::distance(values));
        if (count == 0) return;
        key(f, WireType::length_delimited);
        sink_.varint(8 * static_cast<std::uint64_t>(count));
        if constexpr (Sink::writes) write_doubles(values);
        else sink_.skip(8 * count);
    }

    // The same two with the values in parts, one written after the other
    // (the columns of a solution, say).

    template <FieldEnum F> void packed_int64(F f, std::span<const std::span<const std::int64_t>> parts) {
        const std::size_t length = packed_length([&] {
            std::size_t n = 0;
            for (const auto part : parts) n += varints_size(part);
            return n;
        });
        if (length == 0) return;
        key(f, WireType::length_delimited);
        sink_.varint(length);
        if constexpr (Sink::writes) {
            for (const auto part : parts) sink_.varints(part);
        } else {
            sink_.skip(length);
        }
    }
    template <FieldEnum F> void packed_double(F f, std::span<const std::span<const double>> parts) {
        std::size_t count = 0;
        for (const auto part : parts) count += part.size();
        if (count == 0) return;
        key(f, WireType::length_delimited);
        sink_.varint(8 * static_cast<std::uint64_t>(count));
        if constexpr (Sink::writes) {
            for (const auto part : parts) write_doubles(part);
        } else {
            sink_.skip(8 * count);
        }
    }

    // Repeated bytes and texts: one record per element, empty elements too.

    template <FieldEnum F, std::ranges::input_range R>
        requires std::convertible_to<std::ranges::range_reference_t<R>, ByteView>
    void repeated_bytes(F f, const R& values) {
        for (auto&& v : values) record_field(f, ByteView(v));
    }
    template <FieldEnum F, std::ranges::input_range R>
        requires std::convertible_to<std::ranges::range_reference_t<R>, std::string_view>
    void repeated_string(F f, const R& values) {
        for (auto&& v : values) record_field(f, text_bytes(std::string_view(v)));
    }

    /// A packed record of `length` content bytes (nothing when 0) that
    /// `body(sink)` writes straight into the sink; the sizing pass counts
    /// them without calling it. The body must write exactly `length` bytes.
    template <FieldEnum F, class Body> void packed_record(F f, std::uint64_t length, Body&& body) {
        if (length == 0 || stopped()) return;
        key(f, WireType::length_delimited);
        sink_.varint(length);
        if constexpr (Sink::writes) {
            const std::uint64_t start = sink_.size();
            body(sink_);
            if (sink_.size() - start != length && !stopped()) [[unlikely]]
                panic("packed record wrote another length than it gave");
        } else {
            sink_.skip(length);
        }
    }

    /// A message nested as a bytes record whose length is known: `fill(writer)`
    /// writes its fields through this writer. Always written (an empty one as
    /// a record of length 0).
    template <FieldEnum F, class Fill> void bytes_record(F f, std::uint64_t length, Fill&& fill) {
        if (stopped()) return;
        key(f, WireType::length_delimited);
        sink_.varint(length);
        if constexpr (Sink::writes) {
            const std::uint64_t start = sink_.size();
            fill(*this);
            if (sink_.size() - start != length && !stopped()) [[unlikely]]
                panic("nested message wrote another length than it gave");
        } else {
            sink_.skip(length);
        }
    }

    /// A message nested in place: `fill(writer)` writes its fields. Always
    /// written (an empty one as a record of length 0); leave the call out for
    /// an absent message. Runs `fill` once more to learn the length. This
    /// system stores most nested messages as bytes fields instead.
    template <FieldEnum F, class Fill> void message(F f, Fill&& fill) {
        if (stopped()) return;
        FieldWriter<SizeSink> sizing;
        fill(sizing);
        const std::size_t length = sizing.size();
        key(f, WireType::length_delimited);
        sink_.varint(length);
        if constexpr (Sink::writes) {
            const std::size_t start = sink_.size();
            // Its size pass above recorded no lengths: it counts its own.
            PackedLengths* const outer = std::exchange(lengths_, nullptr);
            fill(*this);
            lengths_ = outer;
            if (sink_.size() - start != length && !stopped()) [[unlikely]] {
                panic("nested message wrote another length than its size pass");
            }
        } else {
            sink_.skip(length);
        }
    }

private:
    static constexpr std::uint64_t as_varint(std::int64_t v) noexcept { return static_cast<std::uint64_t>(v); }
    static ByteView text_bytes(std::string_view v) noexcept {
        return ByteView(reinterpret_cast<const std::uint8_t*>(v.data()), v.size());
    }

    template <FieldEnum F> void key(F f, WireType type) {
        // Every field is written as its message's description says.
        assert(is_field(f) && written_as(spec_of(f).kind) == type);
        const std::uint32_t number = std::to_underlying(f);
        if (number == 0 || number > max_field_number) [[unlikely]] panic("field number outside 1..2^29-1");
        sink_.varint(make_key(number, type));
    }
    template <FieldEnum F> void varint_field(F f, std::uint64_t v) {
        key(f, WireType::varint);
        sink_.varint(v);
    }
    template <FieldEnum F> void fixed64_field(F f, std::uint64_t bits) {
        key(f, WireType::sixty_four_bit);
        sink_.fixed64(bits);
    }
    template <FieldEnum F> void record_field(F f, ByteView v) {
        key(f, WireType::length_delimited);
        sink_.varint(v.size());
        sink_.raw(v);
    }
    /// Doubles as 8 little-endian bytes each: copied whole when they lie
    /// in memory in that form already.
    template <class R> void write_doubles(const R& values) {
        if constexpr (std::ranges::contiguous_range<const R> && std::endian::native == std::endian::little) {
            const double* first = std::ranges::data(values);
            sink_.raw(ByteView(reinterpret_cast<const std::uint8_t*>(first), 8 * std::ranges::size(values)));
        } else {
            for (const double v : values) sink_.fixed64(std::bit_cast<std::uint64_t>(v));
        }
    }
    /// The content length of a packed varint record: counted by `count`, or
    /// taken from the sizing pass when there was one.
    template <class Count> std::size_t packed_length(Count&& count) {
        if constexpr (Sink::writes) {
            if (lengths_ != nullptr) return lengths_->take();
            return count();
        } else {
            const std::size_t length = count();
            if (lengths_ != nullptr) lengths_->add(length);
            return length;
        }
    }
    template <FieldEnum F> void packed_run(F f, const std::int64_t* first, std::size_t count) {
        const std::span<const std::int64_t> run(first, count);
        packed_int64(f, std::span<const std::span<const std::int64_t>>(&run, 1));
    }
    template <FieldEnum F, class R, class ToVarint> void packed_varints(F f, const R& values, ToVarint to_varint) {
        const std::size_t length = packed_length([&] {
            std::size_t n = 0;
            for (auto&& v : values) n += varint_size(to_varint(v));
            return n;
        });
        if (length == 0) return;  // every element takes at least one byte: the list is empty
        key(f, WireType::length_delimited);
        sink_.varint(length);
        if constexpr (Sink::writes) {
            for (auto&& v : values) sink_.varint(to_varint(v));
        } else {
            sink_.skip(length);
        }
    }

    Sink sink_;
    PackedLengths* lengths_ = nullptr;
};

/// Counts the bytes of a message.
using SizingWriter = FieldWriter<SizeSink>;
/// Writes a message into a buffer sized by a SizingWriter.
using BufferWriter = FieldWriter<BufferSink>;
/// Writes a message in pieces into a drain.
using StreamWriter = FieldWriter<StreamSink>;

/// The size in bytes of what `message.write(writer)` writes. O(its sizing pass).
template <class Message>
[[nodiscard]] std::size_t message_size(const Message& message) {
    SizingWriter sizing;
    message.write(sizing);
    return sizing.size();
}

/// Encodes one message: `fill(writer)` writes its fields and is called twice,
/// once to size the output and once to write it into a single allocation.
/// O(n) in the bytes produced.
template <class Fill>
[[nodiscard]] Bytes encode_message(Fill&& fill) {
    PackedLengths lengths;
    SizingWriter sizing(&lengths);
    fill(sizing);
    Bytes out(sizing.size());
    BufferWriter writer(BufferSink(out.data(), out.size()), &lengths);
    fill(writer);
    if (writer.size() != out.size()) [[unlikely]] panic("message wrote fewer bytes than its size pass counted");
    return out;
}

}  // namespace orvane::ser::wire
