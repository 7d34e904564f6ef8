/*
 * Hashes a model by encoding its environment first, handing those bytes to a message writer with
 * canonical term order, and feeding the message's length and then its pieces to the hasher.
 */
#include "serialization/model_hash.hpp"

#include <utility>

#include "core/util/siphash.hpp"
#include "serialization/convert/environment_writer.hpp"
#include "serialization/convert/model_writer.hpp"
#include "serialization/envelope.hpp"
#include "serialization/message_blob.hpp"

namespace orvane::ser {

namespace {

/// Fields 2 to 18 of `m`: the slot count and the free slots left out.
Bytes env_hash_fields(SerEnvironment m) {
    // Zero and empty values are not encoded, so resetting the two fields is enough to leave them
    // out.
    m.variables_len = 0;
    m.ghosts.clear();
    return m.encode();
}

}  // namespace

Bytes hash_env_bytes(const Environment& env) { return env_hash_fields(environment_to_ser(env)); }

Bytes hash_env_bytes(const EnvHandle& env) {
    SerEnvironment m = environment_to_ser(*env.read());  // the lock ends with this statement
    return env_hash_fields(std::move(m));
}

std::expected<std::uint64_t, SerError> model_hash(const Model& model) {
    const Bytes environment = hash_env_bytes(model.environment);
    const ModelMessageWriter message(model, TermOrder::canonical, environment);
    // Checked before anything is hashed, as the size is known without producing the message.
    if (auto refused = refuse_payload_size(message.size())) return std::unexpected(std::move(*refused));
    SipHasher13 hasher(0, 0);
    hasher.write_u64_le(message.size());
    const auto written =
        stream_message(message, [&](ByteView piece) { hasher.write(piece); }, nullptr, wire::OnInterrupt::stop);
    if (!written) return std::unexpected(written.error());
    return hasher.finish();
}

std::expected<std::uint64_t, SerError> hash_model_handle(const ModelHandle& model) {
    // The temporary from read() lives to the end of the full expression, so the lock covers the
    // whole hash.
    return model_hash(*model.read());
}

}  // namespace orvane::ser
