// The operating system's text for an error number.
#pragma once

#include <string>

namespace orvane {

/// strerror's text for `error` ("No such file or directory"). O(1).
[[nodiscard]] std::string os_error_text(int error);

}  // namespace orvane
