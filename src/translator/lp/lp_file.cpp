#include "translator/lp/lp_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "core/text/unicode.hpp"
#include "translator/os_error.hpp"

namespace orvane {
namespace {

/// `path` as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string display_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    std::size_t pos = 0;
    while (pos < path.size()) {
        const std::size_t start = pos;
        if (const auto c = text::next_code_point(path, pos))
            out.append(path.substr(start, pos - start));
        else
            text::append_utf8(out, U'\uFFFD');
    }
    return out;
}

/// Closes the descriptor when the read ends, however it ends.
class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    [[nodiscard]] int get() const noexcept { return fd_; }

private:
    int fd_;
};

}  // namespace

bool names_existing_entry(std::string_view path) {
    if (path.empty() || path.size() >= PATH_MAX || path.find('\0') != std::string_view::npos) return false;
    const std::string terminated(path);
    struct stat info;
    return ::stat(terminated.c_str(), &info) == 0;
}

std::expected<std::string, TranslationErr> read_lp_file(std::string_view path) {
    const std::string terminated(path);
    if (path.find('\0') != std::string_view::npos)
        return std::unexpected(translation_error::file_open(display_path(path), os_error_text(EINVAL)));
    // Only a regular file is read: a device may never end and a FIFO may
    // never be written to. The entry is looked at before it is opened (opening
    // a socket fails, a FIFO would wait), and what was opened is looked at
    // again, without waiting for a writer, in case the entry changed between.
    struct stat info;
    if (::stat(terminated.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return std::unexpected(translation_error::not_regular_file(display_path(path)));
    const Descriptor fd(::open(terminated.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return std::unexpected(translation_error::file_open(display_path(path), os_error_text(errno)));
    if (::fstat(fd.get(), &info) != 0)
        return std::unexpected(translation_error::file_read(display_path(path), os_error_text(errno)));
    if (!S_ISREG(info.st_mode)) return std::unexpected(translation_error::not_regular_file(display_path(path)));

    // Read straight into the text; the file's size is the first guess (one
    // byte more, so that its end is seen without growing).
    std::string content;
    content.resize(info.st_size >= 0 ? static_cast<std::size_t>(info.st_size) + 1 : std::size_t{1} << 16);
    std::size_t used = 0;
    for (;;) {
        if (used == content.size()) content.resize(content.size() * 2);
        const ssize_t n = ::read(fd.get(), content.data() + used, content.size() - used);
        if (n > 0) {
            used += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
        return std::unexpected(translation_error::file_read(display_path(path), os_error_text(errno)));
    }
    content.resize(used);
    if (!text::is_valid_utf8(content))
        return std::unexpected(translation_error::file_read(display_path(path), "the file is not valid UTF-8 text"));
    return content;
}

}  // namespace orvane
