#include "serialization/model_hash.hpp"

#include <algorithm>
#include <numeric>
#include <span>
#include <utility>
#include <vector>

#include "core/constraint/constraint.hpp"
#include "core/panic.hpp"
#include "core/util/siphash.hpp"
#include "serialization/convert/environment.hpp"
#include "serialization/convert/expression.hpp"
#include "serialization/convert/model_writer.hpp"
#include "serialization/envelope.hpp"
#include "serialization/message_blob.hpp"
#include "serialization/messages/constraints_message.hpp"

namespace orvane::ser {

void canonicalize_higher_order(std::vector<double>& values, std::vector<std::uint32_t>& indices,
                               std::vector<std::uint32_t>& lens) {
    const std::size_t terms = lens.size();
    if (values.size() != terms) panic("higher-order coefficient and length lists differ in size");
    std::vector<std::size_t> starts(terms);
    std::size_t total = 0;
    for (std::size_t t = 0; t < terms; ++t) {
        starts[t] = total;
        total += lens[t];
    }
    if (total != indices.size()) panic("higher-order index list differs from the term lengths");

    auto indices_of = [&](std::size_t t) {
        return std::span<const std::uint32_t>(indices).subspan(starts[t], lens[t]);
    };
    std::vector<std::size_t> order(terms);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Terms of one expression have distinct index sets, so the order is total.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto ia = indices_of(a);
        const auto ib = indices_of(b);
        return std::lexicographical_compare(ia.begin(), ia.end(), ib.begin(), ib.end());
    });

    std::vector<double> sorted_values;
    std::vector<std::uint32_t> sorted_indices;
    std::vector<std::uint32_t> sorted_lens;
    sorted_values.reserve(terms);
    sorted_indices.reserve(total);
    sorted_lens.reserve(terms);
    for (const std::size_t t : order) {
        sorted_values.push_back(values[t]);
        sorted_lens.push_back(lens[t]);
        const auto term = indices_of(t);
        sorted_indices.insert(sorted_indices.end(), term.begin(), term.end());
    }
    values = std::move(sorted_values);
    indices = std::move(sorted_indices);
    lens = std::move(sorted_lens);
}

namespace {

/// Fields 2 to 18 of `m`: the slot count and the free slots left out.
Bytes env_hash_fields(SerEnvironment m) {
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

Bytes model_hash_bytes(const Model& model) {
    const Bytes environment = hash_env_bytes(model.environment);
    return message_bytes(ModelMessageWriter(model, TermOrder::canonical, environment));
}

std::expected<std::uint64_t, SerError> model_hash(const Model& model) {
    const Bytes environment = hash_env_bytes(model.environment);
    const ModelMessageWriter message(model, TermOrder::canonical, environment);
    if (auto refused = refuse_payload_size(message.size())) return std::unexpected(std::move(*refused));
    SipHasher13 hasher(0, 0);
    hasher.write_u64_le(message.size());
    const auto written =
        stream_message(message, [&](ByteView piece) { hasher.write(piece); }, nullptr, wire::OnInterrupt::stop);
    if (!written) return std::unexpected(written.error());
    return hasher.finish();
}

std::expected<std::uint64_t, SerError> hash_model_handle(const ModelHandle& model) {
    return model_hash(*model.read());
}

}  // namespace orvane::ser
