#include "translator/os_error.hpp"

#include <cstring>

namespace orvane {

std::string os_error_text(int error) {
    char buffer[256];
    // The GNU strerror_r returns its text, in `buffer` or elsewhere.
    return strerror_r(error, buffer, sizeof buffer);
}

}  // namespace orvane
