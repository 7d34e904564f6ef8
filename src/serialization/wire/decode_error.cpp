#include "serialization/wire/decode_error.hpp"

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <utility>

namespace orvane::ser::wire {
namespace {

struct DecodeRow {
    DecodeErr kind;
    std::string_view text;  ///< "{}" stands for the numbers or names the kind carries
};

constexpr DecodeRow decode_rows[] = {
    {DecodeErr::invalid_varint, "invalid varint"},
    {DecodeErr::buffer_underflow, "buffer underflow"},
    {DecodeErr::delimited_length_exceeded, "delimited length exceeded"},
    {DecodeErr::invalid_wire_type, "invalid wire type: {} (expected {})"},
    {DecodeErr::invalid_key_value, "invalid key value: {}"},
    {DecodeErr::invalid_wire_type_value, "invalid wire type value: {}"},
    {DecodeErr::invalid_tag_value, "invalid tag value: 0"},
    {DecodeErr::recursion_limit_reached, "recursion limit reached"},
    {DecodeErr::unexpected_end_group_tag, "unexpected end group tag"},
    {DecodeErr::invalid_utf8, "invalid string value: data is not UTF-8 encoded"},
    {DecodeErr::source_failed, "source failed"},
    {DecodeErr::interrupted, "interrupted"},
};

constexpr bool rows_follow_enum() {
    if (std::size(decode_rows) != std::to_underlying(DecodeErr::count_)) return false;
    for (std::size_t i = 0; i < std::size(decode_rows); ++i) {
        if (std::to_underlying(decode_rows[i].kind) != i) return false;
    }
    return true;
}
static_assert(rows_follow_enum(), "one row per DecodeErr, in enum order");

/// `pattern` with each "{}" replaced by the next of `args`.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    auto arg = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && arg != args.end()) {
            out.append(*arg++);
            ++i;
        } else {
            out.push_back(pattern[i]);
        }
    }
    return out;
}

}  // namespace

DecodeError DecodeError::wrong_wire_type(WireType actual, WireType expected) noexcept {
    DecodeError error(DecodeErr::invalid_wire_type);
    error.actual_ = actual;
    error.expected_ = expected;
    return error;
}

std::string DecodeError::description() const {
    const auto index = std::to_underlying(kind_);
    const std::string_view pattern =
        index < std::size(decode_rows) ? decode_rows[index].text : std::string_view("unknown decode error");
    switch (kind_) {
        case DecodeErr::invalid_wire_type:
            return fill(pattern, {wire_type_name(actual_), wire_type_name(expected_)});
        case DecodeErr::invalid_key_value:
        case DecodeErr::invalid_wire_type_value: {
            const std::string number = std::to_string(value_);
            return fill(pattern, {number});
        }
        default:
            return std::string(pattern);
    }
}

std::string DecodeError::text() const {
    std::string out = "failed to decode Protobuf message: ";
    for (const FieldRef& entry : path_) {
        out.append(entry.message);
        out.push_back('.');
        out.append(entry.field);
        out.append(": ");
    }
    out.append(description());
    return out;
}

}  // namespace orvane::ser::wire
