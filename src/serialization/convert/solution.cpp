#include "serialization/convert/solution.hpp"

#include <string>
#include <utility>

#include "core/panic.hpp"
#include "serialization/convert/solution_rows.hpp"
#include "serialization/message_blob.hpp"
#include "serialization/read/blob_read.hpp"
#include "serialization/wire/writer.hpp"

namespace orvane::ser {
namespace {

/// The layout-1 message of a solution as write_message_blob takes it.
struct SolutionMessage {
    const SolutionV1Parts& parts;
    std::size_t message_size;

    [[nodiscard]] std::size_t size() const noexcept { return message_size; }
    template <class W>
    void write(W& w) const {
        write_solution_v1_fields(w, parts);
    }
};

/// The largest solution payload held whole while it is compressed at
/// `level`. Held whole, it goes to the compressor in one call, a third
/// faster than in pieces (zstd_compress_stream), and it grows only as the
/// solution does (ten bytes at most for a value of eight). But Ctrl-C is not
/// seen inside that call: at the fast levels (3 and below, some 150 MB/s) it
/// takes 256 MiB, about two seconds; slower levels hold what other payloads do.
std::uint64_t whole_solution_payload(std::optional<std::int32_t> level) {
    constexpr std::int32_t last_fast_level = 3;
    return level.value_or(default_compression_level) <= last_fast_level ? std::uint64_t{256} << 20
                                                                         : max_whole_payload_to_compress;
}

}  // namespace

std::expected<void, SerError> encode_solution(const Solution& s, std::optional<bool> compress,
                                              std::optional<std::int32_t> level, BlobOutput& out) {
    const auto parts = solution_v1_parts(s);
    if (!parts) return std::unexpected(parts.error());
    wire::PackedLengths lengths;
    wire::SizingWriter sizing(&lengths);
    write_solution_v1_fields(sizing, *parts);
    const std::size_t size = sizing.size();
    // The reader refuses a row count beyond what a message of its size can
    // carry. Only a record with fewer counts than rows (read from a blob that
    // held other bytes in their place) can need fewer bytes than that: its
    // blob would not read back.
    if (!check_num_samples(s.n_samples, size)) [[unlikely]]
        return std::unexpected(ser_error::solution_panic(
            "the solution has " + std::to_string(s.n_samples) + " rows but " + std::to_string(s.counts.size()) +
            " counts, more rows than a message of " + std::to_string(size) + " bytes can carry"));
    const SolutionMessage message{*parts, size};
    return write_message_blob(message, envelope_version_v1, compress, level, out, &lengths,
                              whole_solution_payload(level));
}

std::expected<Bytes, SerError> encode_solution(const Solution& s, std::optional<bool> compress,
                                               std::optional<std::int32_t> level) {
    return blob_bytes([&](BlobOutput& out) { return encode_solution(s, compress, level, out); });
}

namespace {

Outcome<Solution> read_solution(wire::Source& source, DecodePass& pass, EnvelopeVersion version) {
    if (version == EnvelopeVersion::v0) {
        wire::Reader<SolutionV0Field> r(source);
        return read_solution_v0(r, pass);
    }
    wire::Reader<SolutionV1Field> r(source);
    return read_solution_v1(r, pass);
}

}  // namespace

std::expected<Solution, SerError> decode_solution_blob(ByteView blob, const DecodeTuning& tuning) {
    return read_blob<Solution>(blob, read_solution, tuning);
}

}  // namespace orvane::ser
