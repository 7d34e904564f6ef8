#include "core/constraint/constraint_name.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/text/unicode.hpp"

namespace orvane {
namespace {

std::string full_lowercase(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

/// Whether the full lower case of `name` starts with "inf" or "nan". Lower
/// case maps code point by code point here, so three leading ASCII
/// characters decide alone (the common case, without ICU).
bool starts_with_inf_or_nan(std::string_view name) {
    const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    if (name.size() >= 3 && ascii(name[0]) && ascii(name[1]) && ascii(name[2])) {
        char head[3];
        for (int k = 0; k < 3; ++k) head[k] = static_cast<char>(name[k] | ((name[k] >= 'A' && name[k] <= 'Z') ? 0x20 : 0));
        const std::string_view lowered(head, 3);
        return lowered == "inf" || lowered == "nan";
    }
    const std::string lowered = full_lowercase(name);
    return lowered.starts_with("inf") || lowered.starts_with("nan");
}

}  // namespace

std::optional<std::string> check_constraint_name(std::string_view name) {
    if (name.empty()) return "constraint names cannot be empty strings";
    std::size_t pos = 0;
    const auto first = text::next_code_point(name, pos);
    const bool alphabetic = first && (*first < 0x80 ? ((*first | 0x20) >= 'a' && (*first | 0x20) <= 'z')
                                                    : text::is_alphabetic(*first));
    if (!alphabetic)
        return "constraint names must start with an alphabetical character, is " + std::string(name.substr(0, pos));
    if (starts_with_inf_or_nan(name))
        return "constraint names cannot start with one of 'inf, nan', is " + std::string(name);
    return std::nullopt;
}

}  // namespace orvane
