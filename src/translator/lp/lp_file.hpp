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

/// The whole content of the regular file at `path` (symbolic links
/// followed). Fails with "couldn't read '{path}': not a regular file" for
/// any other kind of entry (a directory, a device, a FIFO, a socket),
/// without waiting on it; else with "couldn't open {path}: {reason}" or
/// "couldn't read {path}: {reason}", the reason being the system's text for
/// the error or "the file is not valid UTF-8 text". The path is shown as
/// UTF-8, ill-formed bytes as U+FFFD. The file is closed on every path.
/// Touches no Python object: callers may release the interpreter lock
/// around it. O(size of the file).
[[nodiscard]] std::expected<std::string, TranslationErr> read_lp_file(std::string_view path);

}  // namespace orvane
