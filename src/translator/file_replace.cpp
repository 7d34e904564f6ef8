#include "translator/file_replace.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>
#include <utility>

#include "translator/os_error.hpp"

namespace orvane {
namespace {

/// Links followed before giving up with ELOOP, as the kernel does.
constexpr int kMaxLinks = 40;
/// Attempts at a free name for the new file.
constexpr int kNameAttempts = 64;
/// One write(2) call moves at most this many bytes (Linux's own limit is a little below 2 GiB).
constexpr std::size_t kWriteChunk = std::size_t{1} << 30;

constexpr char kShortWrite[] = "failed to write whole buffer";

using Failure = std::unexpected<std::string>;

Failure os_failure(int error) { return Failure(os_error_text(error)); }

class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    [[nodiscard]] int get() const noexcept { return fd_; }
    /// Closes now; the result of close(2).
    int close() noexcept { return ::close(std::exchange(fd_, -1)); }

private:
    int fd_;
};

/// Where the data go.
struct Target {
    enum class Kind { missing, regular, other };
    std::string path;
    Kind kind;
    mode_t permissions = 0;  ///< of a regular file
};

/// Everything up to and including the last "/" of `path` ("" when none).
std::string_view directory_part(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

/// The text a symbolic link holds, or the error number.
std::expected<std::string, int> read_link(const std::string& path) {
    std::string link(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0) return std::unexpected(errno);
        if (static_cast<std::size_t>(n) < link.size()) {
            link.resize(static_cast<std::size_t>(n));
            return link;
        }
        if (link.size() >= PATH_MAX) return std::unexpected(ENAMETOOLONG);
        link.resize(link.size() * 2);
    }
}

/// Follows symbolic links from `path` to the entry they end at.
std::expected<Target, int> resolve(std::string path) {
    // No entry can sit at "" or at a name ending in "/": open(2) says why.
    if (path.empty() || path.ends_with('/')) return Target{std::move(path), Target::Kind::other};
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno == ENOENT) return Target{std::move(path), Target::Kind::missing};
            return std::unexpected(errno);
        }
        if (S_ISREG(info.st_mode)) return Target{std::move(path), Target::Kind::regular, info.st_mode & 0777};
        if (!S_ISLNK(info.st_mode)) return Target{std::move(path), Target::Kind::other};
        auto link = read_link(path);
        if (!link) return std::unexpected(link.error());
        path = link->starts_with('/') ? std::move(*link) : std::string(directory_part(path)) + *link;
        if (path.ends_with('/')) return Target{std::move(path), Target::Kind::other};
    }
    return std::unexpected(ELOOP);
}

/// Writes all of `data`; a write interrupted by a signal is repeated.
std::expected<void, std::string> write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), std::min(data.size(), kWriteChunk));
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_failure(errno);
        }
        if (n == 0) return Failure(kShortWrite);
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

/// Opens the target in place, as open(2) with O_CREAT | O_TRUNC would.
std::expected<void, std::string> write_in_place(const std::string& path, std::string_view data) {
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) return os_failure(errno);
    if (auto written = write_all(fd.get(), data); !written) return written;
    if (fd.close() != 0) return os_failure(errno);
    return {};
}

/// "." + the target's name (cut to fit NAME_MAX, never inside a UTF-8
/// sequence) + "." + 8 random hex digits + ".tmp", in the target's directory.
std::string sibling_name(std::string_view target, std::uint32_t random) {
    constexpr std::size_t kExtra = 1 + 1 + 8 + 4;
    const std::string_view directory = directory_part(target);
    std::string_view name = target.substr(directory.size());
    if (name.size() > NAME_MAX - kExtra) {
        std::size_t cut = NAME_MAX - kExtra;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name = name.substr(0, cut);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(directory);
    out += '.';
    out += name;
    out += '.';
    for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(random >> shift) & 0xF];
    out += ".tmp";
    return out;
}

/// Writes the data to a new file beside `target` and renames it over the target.
std::expected<void, std::string> replace(const Target& target, std::string_view data) {
    const bool regular = target.kind == Target::Kind::regular;
    // A replaced file's bits go through the umask here and are set exactly
    // below, so the new file is never readable by more than the old one.
    const mode_t mode = regular ? target.permissions : 0666;
    std::random_device entropy;
    std::string temporary;
    int opened = -1;
    for (int attempt = 0; attempt < kNameAttempts && opened < 0; ++attempt) {
        temporary = sibling_name(target.path, entropy());
        opened = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (opened < 0 && errno != EEXIST) return os_failure(errno);
    }
    if (opened < 0) return os_failure(EEXIST);
    Descriptor fd(opened);

    const auto fail = [&](std::string text) -> std::expected<void, std::string> {
        if (fd.get() >= 0) fd.close();
        ::unlink(temporary.c_str());
        return Failure(std::move(text));
    };
    // A file system without permission bits may refuse; the umask'd bits stay then.
    if (regular) static_cast<void>(::fchmod(fd.get(), target.permissions));
    if (auto written = write_all(fd.get(), data); !written) return fail(std::move(written.error()));
    if (::fsync(fd.get()) != 0) return fail(os_error_text(errno));
    if (fd.close() != 0) return fail(os_error_text(errno));
    if (::rename(temporary.c_str(), target.path.c_str()) != 0) return fail(os_error_text(errno));
    return {};
}

}  // namespace

std::expected<void, std::string> replace_file_content(std::string_view path, std::string_view data) {
    if (path.find('\0') != std::string_view::npos) return os_failure(EINVAL);
    auto target = resolve(std::string(path));
    if (!target) return os_failure(target.error());
    if (target->kind == Target::Kind::other) return write_in_place(target->path, data);
    return replace(*target, data);
}

}  // namespace orvane
