// LP files: telling a path from LP text, and reading a file as text.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "translator/translation_error.hpp"

namespace orvane {

/// Whether `path` (file-system bytes) names an existing entry of any kind,
/// symbolic links followed. False for a text holding a NUL byte or too long
/// to be a path, and whenever the system cannot tell. One stat() call.
[[nodiscard]] bool names_existing_entry(std::string_view path);

/// The whole content of the file at `path`. Fails with "couldn't open
/// {path}: {reason}" or "couldn't read {path}: {reason}", the reason being
/// the system's text for the error or "the file is not valid UTF-8 text";
/// the path is shown as UTF-8, ill-formed bytes as U+FFFD. The file is
/// closed on every path. O(size of the file).
[[nodiscard]] std::expected<std::string, TranslationErr> read_lp_file(std::string_view path);

}  // namespace orvane
