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

}  // namespace

std::optional<std::string> check_constraint_name(std::string_view name) {
    if (name.empty()) return "constraint names cannot be empty strings";
    std::size_t pos = 0;
    const auto first = text::next_code_point(name, pos);
    const bool alphabetic = first && (*first < 0x80 ? ((*first | 0x20) >= 'a' && (*first | 0x20) <= 'z')
                                                    : text::is_alphabetic(*first));
    if (!alphabetic)
        return "constraint names must start with an alphabetical character, is " + std::string(name.substr(0, pos));
    const std::string lowered = full_lowercase(name);
    if (lowered.starts_with("inf") || lowered.starts_with("nan"))
        return "constraint names cannot start with one of 'inf, nan', is " + std::string(name);
    return std::nullopt;
}

}  // namespace orvane
