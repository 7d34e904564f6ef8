#include "serialization/convert/solution.hpp"

#include <utility>

namespace orvane::ser {

std::expected<Bytes, SerError> encode_solution(const Solution& s, std::optional<bool> compress,
                                               std::optional<std::int32_t> level) {
    auto message = solution_to_ser_v1(s);
    if (!message) return std::unexpected(std::move(message.error()));
    return wrap_blob(message->encode(), envelope_version_v1, compress, level);
}

std::expected<Solution, SerError> decode_solution(ByteView payload, EnvelopeVersion version) {
    if (version == EnvelopeVersion::v0) return decode_solution_v0(payload);
    return decode_solution_v1(payload);
}

}  // namespace orvane::ser
