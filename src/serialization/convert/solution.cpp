#include "serialization/convert/solution.hpp"

#include <string>
#include <utility>

#include "serialization/convert/solution_rows.hpp"

namespace orvane::ser {

std::expected<Bytes, SerError> encode_solution(const Solution& s, std::optional<bool> compress,
                                               std::optional<std::int32_t> level) {
    auto message = solution_to_ser_v1(s);
    if (!message) return std::unexpected(std::move(message.error()));
    Bytes payload = message->encode();
    // The reader refuses a row count beyond what a message of its size can
    // carry. Only a record with fewer counts than rows (read from a blob that
    // held other bytes in their place) can need fewer bytes than that: its
    // blob would not read back.
    if (!check_num_samples(s.n_samples, payload.size())) [[unlikely]]
        return std::unexpected(ser_error::solution_panic(
            "the solution has " + std::to_string(s.n_samples) + " rows but " + std::to_string(s.counts.size()) +
            " counts, more rows than a message of " + std::to_string(payload.size()) + " bytes can carry"));
    return wrap_blob(std::move(payload), envelope_version_v1, compress, level);
}

std::optional<wire::DecodeError> solution_message_failure(wire::Input part, EnvelopeVersion version) {
    if (version == EnvelopeVersion::v0) return message_failure<SerSolutionV0>(part, version);
    return message_failure<SerSolutionV1>(part, version);
}

std::expected<Solution, SerError> decode_solution(ByteView payload, EnvelopeVersion version) {
    if (version == EnvelopeVersion::v0) return decode_solution_v0(payload);
    return decode_solution_v1(payload);
}

}  // namespace orvane::ser
