#include "serialization/wire/field_scanner.hpp"

#include <algorithm>
#include <limits>

#include "serialization/wire/reader.hpp"
#include "serialization/wire/varint.hpp"
#include "serialization/wire/wire_type.hpp"

namespace orvane::ser::wire {

std::optional<std::uint64_t> FieldScanner::left() const noexcept {
    // More bytes than the stated length means the length was wrong; the
    // decompressor reports that, the scanner only stops relying on it.
    if (!length_ || walked_ > *length_) return std::nullopt;
    return *length_ - walked_;
}

bool FieldScanner::varint_byte(std::uint8_t byte) {
    if (varint_bytes_ == max_varint_size) {
        refused_ = true;
        return false;
    }
    varint_ |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * varint_bytes_);
    ++varint_bytes_;
    if (byte >= 0x80) return false;
    // The tenth byte carries bit 63 alone.
    if (varint_bytes_ == max_varint_size && byte > 1) {
        refused_ = true;
        return false;
    }
    return true;
}

void FieldScanner::on_key(std::uint64_t key) {
    const std::uint64_t wire = key & 0x07;
    const std::uint64_t number = key >> 3;
    if (key > std::numeric_limits<std::uint32_t>::max() || wire > 5 || number == 0) {
        refused_ = true;
        return;
    }
    const auto type = static_cast<WireType>(wire);
    // Inside as many groups as a reader's recursion limit allows, a reader
    // takes nothing but the end of the innermost one.
    if (groups_.size() == static_cast<std::size_t>(recursion_limit) && type != WireType::end_group) {
        refused_ = true;
        return;
    }
    switch (type) {
        case WireType::varint: stage_ = Stage::value; break;
        case WireType::sixty_four_bit: skip(8); break;
        case WireType::thirty_two_bit: skip(4); break;
        case WireType::length_delimited: stage_ = Stage::length; break;
        case WireType::start_group: groups_.push_back(static_cast<std::uint32_t>(number)); break;
        case WireType::end_group:
            if (groups_.empty() || groups_.back() != number) {
                refused_ = true;
                return;
            }
            groups_.pop_back();
            break;
    }
}

void FieldScanner::on_length(std::uint64_t length) {
    const auto rest = left();
    if (rest && length > *rest) {
        refused_ = true;
        return;
    }
    skip(length);
}

void FieldScanner::skip(std::uint64_t n) noexcept {
    skip_ = n;
    stage_ = n == 0 ? Stage::key : Stage::skip;
}

bool FieldScanner::feed(ByteView piece) {
    const std::uint8_t* pos = piece.data();
    const std::uint8_t* const end = pos + piece.size();
    while (pos < end && !refused_) {
        if (stage_ == Stage::skip) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, static_cast<std::uint64_t>(end - pos)));
            pos += n;
            walked_ += n;
            skip_ -= n;
            if (skip_ == 0) stage_ = Stage::key;
            continue;
        }
        // A varint whose bytes are all here, and none of a varint in
        // progress, decodes at once; others go byte by byte.
        if (varint_bytes_ == 0 && end - pos >= static_cast<std::ptrdiff_t>(max_varint_size)) {
            const std::uint8_t* start = pos;
            std::uint64_t value = 0;
            if (!decode_varint(pos, end, value)) {
                refused_ = true;
                break;
            }
            walked_ += static_cast<std::uint64_t>(pos - start);
            varint_ = value;
        } else {
            ++walked_;
            if (!varint_byte(*pos++)) continue;
        }
        const std::uint64_t value = varint_;
        varint_ = 0;
        varint_bytes_ = 0;
        switch (stage_) {
            case Stage::key: on_key(value); break;
            case Stage::value: stage_ = Stage::key; break;
            case Stage::length: on_length(value); break;
            case Stage::skip: break;
        }
    }
    return !refused_;
}

}  // namespace orvane::ser::wire
