// Writing a whole file so that a failure never costs the old content.
//
// The data go to a new file beside the target, which is flushed to disk and
// then renamed over the target: readers see the old file or the new one,
// never a part. On any failure the new file is removed and the target is left
// as it was.
//
//   target                        what happens
//   missing                       created; mode 0666 less the process's umask
//   regular file                  replaced; the new file takes its permission
//                                 bits (rwx of owner, group and others)
//   symbolic link                 followed, link by link, to the entry it ends
//                                 at, which is handled by this table; the link
//                                 stays
//   anything else (FIFO, device,  written in place: opened for writing
//   directory, a path ending "/") (created, truncated), as open(2) allows
//
// The new file is made in the target's own directory (where the last link
// points, for a link), under a name of its own opened with O_EXCL, so it never
// follows a link someone left in its place. When it cannot be made (no right
// to write the directory), the write fails with that error: there is no
// fallback to truncating the target.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace orvane {

/// Puts `data` into the file at `path` (file-system bytes) as the table above
/// says. Fails with the operating system's text for the first error
/// ("No such file or directory", "File too large", ...), or "failed to write
/// whole buffer" when a write accepts no bytes; a path holding a NUL byte
/// fails with "Invalid argument". O(size of the data) plus one fsync.
[[nodiscard]] std::expected<void, std::string> replace_file_content(std::string_view path, std::string_view data);

}  // namespace orvane
