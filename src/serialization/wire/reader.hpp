// The field reader: walks the fields of one message and reads their values.
//
// It accepts what any proto3 reader accepts: fields in any order, unknown
// fields of every wire type skipped (groups included), repeated numbers
// packed or one by one, a single field given twice (the caller's last store
// wins). It never reads outside the input, never throws on bad input and
// allocates only in proportion to the input.
//
// Failures are sticky: the first one is kept, every later read does nothing
// and `next()` returns false. A decoder therefore reads like a plain loop:
//
//     std::expected<SerVersioned, DecodeError> decode_versioned(ByteView in) {
//         SerVersioned m;
//         Reader<VersionedField> r(in);
//         while (r.next()) {
//             switch (r.tag()) {
//                 case VersionedField::version: r.uint32(m.version); break;
//                 case VersionedField::data: r.bytes(m.data); break;
//                 default: r.skip(); break;
//             }
//         }
//         return r.finish(std::move(m));
//     }
//
// A failure inside a known field names it ("SerVersioned.data"); one while
// reading a key or skipping an unknown field names none.
//
// Values are read as the reference reader of the format reads them: a
// length-delimited record that is longer than what is left fails, but the
// values inside a packed record or nested message are read against the end
// of the whole input and only then compared with the record's end (so a
// packed list of doubles whose length is not a multiple of 8 fails with
// "delimited length exceeded" when more input follows and "buffer underflow"
// when it does not).
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "serialization/bytes.hpp"
#include "serialization/wire/decode_error.hpp"
#include "serialization/wire/field.hpp"
#include "serialization/wire/input.hpp"
#include "serialization/wire/packed_view.hpp"
#include "serialization/wire/varint.hpp"
#include "serialization/wire/wire_type.hpp"

namespace orvane::ser::wire {

/// How deep groups and nested messages may go below a top-level message.
inline constexpr int recursion_limit = 100;


/// The untyped part of Reader: the cursor, the current key and every read.
/// Use it through Reader<F>.
class ReaderCore {
public:
    ReaderCore(const ReaderCore&) = delete;
    ReaderCore& operator=(const ReaderCore&) = delete;

    /// Reads the next key. False at the end of the message or once a read failed.
    [[nodiscard]] bool next();
    /// The wire type of the current field.
    [[nodiscard]] WireType wire_type() const noexcept { return wire_type_; }
    /// The number of the current field.
    [[nodiscard]] std::uint32_t number() const noexcept { return number_; }

    /// Whether a read failed.
    [[nodiscard]] bool failed() const noexcept { return state_->error.has_value(); }
    /// The failure; only valid when `failed()`.
    [[nodiscard]] const DecodeError& error() const noexcept { return *state_->error; }

    // Single values of the current field. Each checks the wire type; on
    // failure the target keeps its value.

    void uint32(std::uint32_t& out);  ///< varint; keeps the low 32 bits
    void uint64(std::uint64_t& out);  ///< varint
    void int64(std::int64_t& out);    ///< varint as two's complement
    void int32(std::int32_t& out);    ///< varint; keeps the low 32 bits as two's complement
    void boolean(bool& out);          ///< varint; true when not 0
    void real(double& out);           ///< 8 bytes little-endian
    void bytes(Bytes& out);           ///< replaces `out` with a copy of the record
    void bytes(ByteView& out);        ///< points `out` into the input (valid while the input is)
    void string(std::string& out);    ///< like bytes, then checks UTF-8
    void string(std::string_view& out);  ///< a view into the input, checked for UTF-8

    void uint32(std::optional<std::uint32_t>& out);
    void uint64(std::optional<std::uint64_t>& out);
    void int64(std::optional<std::int64_t>& out);
    void boolean(std::optional<bool>& out);
    void real(std::optional<double>& out);
    void bytes(std::optional<Bytes>& out);
    void string(std::optional<std::string>& out);

    // Repeated fields: the current occurrence is appended, packed or single.

    void repeated_uint32(std::vector<std::uint32_t>& out);
    void repeated_uint64(std::vector<std::uint64_t>& out);
    void repeated_int64(std::vector<std::int64_t>& out);
    void repeated_int32(std::vector<std::int32_t>& out);
    void repeated_double(std::vector<double>& out);
    /// The current occurrence recorded in place, checked as the list forms check it.
    /// With `column` > 0, the values of a first occurrence are decoded as
    /// they are checked, into lists of `column` values each as long as the
    /// rest of the record could hold another (so what is allocated is
    /// bounded by the input); the values after the last such list are
    /// recorded in place.
    void repeated_int64(PackedView<std::int64_t>& out, std::size_t column = 0);
    void repeated_double(PackedView<double>& out);
    /// Flags into any container with push_back(bool) (std::vector<bool>,
    /// std::vector<std::uint8_t>, ...).
    template <class C> void repeated_bool(C& out);
    /// One element per occurrence, empty ones included.
    void repeated_bytes(std::vector<Bytes>& out);
    /// Views into the input (valid while the input is), one per occurrence.
    void repeated_bytes(std::vector<ByteView>& out);
    /// One element per occurrence; the occurrences that follow this one
    /// directly are read in the same call. `expected` (a count the message
    /// gives elsewhere) sizes the list up front, to no more texts than the
    /// rest of the input can hold; texts past the first `keep` of the list
    /// are read and checked, not kept.
    void repeated_string(std::vector<std::string>& out, std::size_t expected = 0, std::size_t keep = SIZE_MAX);
    /// Views into the input (valid while the input is), checked for UTF-8.
    void repeated_string(std::vector<std::string_view>& out, std::size_t expected = 0,
                         std::size_t keep = SIZE_MAX);

    /// Skips the current field, whatever its wire type.
    void skip();

protected:
    /// Names the message and, on the failure path only, its fields.
    using FieldNameFn = std::string_view (*)(std::uint32_t number);

    struct State {
        const std::uint8_t* pos;
        const std::uint8_t* end;
        std::optional<DecodeError> error;
        std::size_t more;  ///< bytes of the input past `end` that were not given (Input::more)
    };

    /// A reader of an input.
    ReaderCore(Input input, std::string_view message, FieldNameFn field_names) noexcept;
    /// A reader of a message nested in `parent`'s current field, up to `limit`.
    ReaderCore(ReaderCore& parent, const std::uint8_t* limit, std::string_view message,
               FieldNameFn field_names) noexcept;

    /// Starts a nested message in the current field: checks the wire type and
    /// depth, reads the length. False (and failed) when it cannot start.
    bool begin_nested(const std::uint8_t*& limit);
    /// Ends it: checks that it ended at `limit`; names the current field in
    /// a failure that came out of it.
    void end_nested(const std::uint8_t* limit);

private:
    /// Appends the current occurrence of a repeated varint field, packed or
    /// single: `reserve(n)` learns the count of a packed record first, then
    /// `push(value)` takes each value.
    template <class Reserve, class Push> void repeated_varint_values(Reserve reserve, Push push);

    [[nodiscard]] bool active() const noexcept { return !state_->error.has_value(); }
    [[nodiscard]] std::size_t remaining() const noexcept {
        return static_cast<std::size_t>(state_->end - state_->pos);
    }
    bool read_key(std::uint32_t& number, WireType& type);
    bool skip_field(std::uint32_t number, WireType type, int depth);
    /// The varint value of the current field (wire type already checked).
    bool field_varint(std::uint64_t& out);
    bool field_fixed64(std::uint64_t& out);
    /// Checks the current wire type against `expected`.
    bool expect(WireType expected);
    /// Reads a record's length and bounds: [begin, begin + length).
    bool field_record(ByteView& out);
    /// For a packed occurrence: reads the record length, returns its end.
    bool begin_packed(const std::uint8_t*& limit);
    /// Passes over the doubles of a packed record that ends at `limit`: the
    /// whole ones, then, for a length that is no multiple of 8, one more
    /// read across the record's end (which fails one way or another), then
    /// end_packed. Returns where the whole ones start; their number is
    /// (limit - start) / 8.
    const std::uint8_t* pass_packed_doubles(const std::uint8_t* limit);
    void end_packed(const std::uint8_t* limit);
    /// Appends the text of the current occurrence of a repeated string
    /// field and of the occurrences of the same field that follow it directly.
    template <class Text> void string_run(std::vector<Text>& out, std::size_t expected, std::size_t keep);
    /// Counts the varints that end inside [pos, limit): the exact size of a
    /// well-formed packed record, bounded by its length.
    [[nodiscard]] std::size_t varints_before(const std::uint8_t* limit) const noexcept;

    /// The failure of a read of `n` bytes from the cursor that the bytes
    /// present do not hold: cut short when the whole input holds them, else `kind`.
    [[nodiscard]] DecodeError missing(DecodeErr kind, std::uint64_t n) const noexcept;
    /// The failure of a varint that does not decode at the cursor: cut short
    /// when it runs into the end of the bytes present and more follow.
    [[nodiscard]] DecodeError bad_varint() const noexcept;

    /// Records a failure outside any known field.
    void fail(DecodeError error);
    /// Records a failure in the current field, naming it.
    void fail_field(DecodeError error);

    State own_;
    State* state_;
    const std::uint8_t* limit_;  ///< where this message's fields end
    std::string_view message_;
    FieldNameFn field_names_;
    int depth_;  ///< how many more levels of groups and messages may open
    std::uint32_t number_ = 0;
    WireType wire_type_ = WireType::varint;
};

/// Reads a message whose fields are numbered by the enum `F`.
template <FieldEnum F>
class Reader : public ReaderCore {
public:
    /// A reader of the message that fills the whole of `input` (or, for a
    /// part of it, as Input says).
    explicit Reader(Input input) noexcept : ReaderCore(input, message_name(F{}), &name_of) {}

    /// The current field (a value outside the enum for an unknown field).
    [[nodiscard]] F tag() const noexcept { return static_cast<F>(number()); }

    /// Reads a message nested in place in the current field: `fill(reader)`
    /// receives a Reader<G> over it and must run its `next()` loop to the end.
    template <FieldEnum G, class Fill> void message(Fill&& fill) {
        const std::uint8_t* limit = nullptr;
        if (!begin_nested(limit)) return;
        {
            Reader<G> inner(*this, limit);
            fill(inner);
        }
        end_nested(limit);
    }

    /// The decoded value, or the failure.
    template <class T> [[nodiscard]] std::expected<std::remove_cvref_t<T>, DecodeError> finish(T&& value) {
        if (failed()) return std::unexpected(error());
        return std::forward<T>(value);
    }

private:
    template <FieldEnum> friend class Reader;

    template <FieldEnum P>
    Reader(Reader<P>& parent, const std::uint8_t* limit) noexcept
        : ReaderCore(parent, limit, message_name(F{}), &name_of) {}

    static std::string_view name_of(std::uint32_t number) { return field_name(static_cast<F>(number)); }
};

// ---------------------------------------------------------------- templates

/// Room for `n` more elements in `out`, grown at least geometrically: a
/// field split into many packed records then costs linear time, where an
/// exact reserve per record would copy the whole list once per record.
template <class C>
void reserve_more(C& out, std::size_t n) {
    if (out.capacity() - out.size() >= n) return;
    out.reserve(std::max(out.size() + n, 2 * out.capacity()));
}

template <class C>
void ReaderCore::repeated_bool(C& out) {
    repeated_varint_values(
        [&](std::size_t n) {
            if constexpr (requires { out.reserve(n); }) reserve_more(out, n);
        },
        [&](std::uint64_t v) { out.push_back(v != 0); });
}

template <class Reserve, class Push>
void ReaderCore::repeated_varint_values(Reserve reserve, Push push) {
    if (!active()) return;
    std::uint64_t v = 0;
    if (wire_type_ != WireType::length_delimited) {
        if (expect(WireType::varint) && field_varint(v)) push(v);
        return;
    }
    const std::uint8_t* limit = nullptr;
    if (!begin_packed(limit)) return;
    if (const auto count = count_varints(ByteView(state_->pos, static_cast<std::size_t>(limit - state_->pos)))) {
        // Well formed: decoded without checks, sixteen bytes at a time while the input holds them.
        reserve(*count);
        const std::uint8_t* pos = state_->pos;
        const std::uint8_t* const end = state_->end;
        while (pos < limit) {
            if (*pos < 0x80) v = *pos++;
            else if (end - pos >= 16) v = decode_checked_varint(pos);
            else decode_varint(pos, end, v);
            push(v);
        }
        state_->pos = pos;
        return;
    }
    reserve(varints_before(limit));
    while (state_->pos < limit) {
        if (!field_varint(v)) return;
        push(v);
    }
    end_packed(limit);
}

}  // namespace orvane::ser::wire
