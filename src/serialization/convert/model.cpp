#include "serialization/convert/model.hpp"

#include <utility>

#include "core/constraint/constraint.hpp"
#include "core/expression/expression_terms.hpp"
#include "serialization/convert/constraints.hpp"
#include "serialization/convert/environment.hpp"
#include "serialization/convert/expression.hpp"
#include "serialization/convert/model_writer.hpp"
#include "serialization/envelope.hpp"
#include "serialization/message_blob.hpp"

namespace orvane::ser {
namespace {

/// The first variable slot that `e` refers to at or past `slots`, as a
/// decode error. Quadratic and higher-order terms lie on active slots, so
/// the active ones decide. O(active slots).
std::optional<SerError> check_slots(const Expression& e, std::uint64_t slots) {
    if (expr::size(e) <= slots) return std::nullopt;
    std::optional<std::uint64_t> first;
    expr::for_each_linear(e, [&](VarId id, double) {
        if (!first && index_of(id) >= slots) first = index_of(id);
    });
    if (!first) return std::nullopt;
    return ser_error::slot_out_of_range(*first, slots);
}

/// check_slots for the objective, then for each constraint in order.
std::optional<SerError> check_model_slots(const Model& model, std::uint64_t slots) {
    if (auto problem = check_slots(*model.objective, slots)) return problem;
    for (std::size_t i = 0; i < model.constraints.size(); ++i)
        if (auto problem = check_slots(*model.constraints.at(i).lhs, slots)) return problem;
    return std::nullopt;
}

}  // namespace

SerModel model_to_ser(const Model& model) {
    SerModel m;
    m.name = model.name;
    m.sense = sense_text(model.sense);
    m.objective = expression_to_ser(*model.objective).encode();
    m.constraints = constraints_to_ser(model.constraints).encode();
    SerEnvironment env = environment_to_ser(*model.environment.read());  // the lock ends with this statement
    m.environment = env.encode();
    return m;
}

template <class Data>
std::expected<Model, SerError> model_from_parts(const BasicSerModel<Data>& m, EnvHandle handle, ModelParts parts) {
    const std::optional<Sense> sense = parse_sense(m.sense);
    if (!sense) return std::unexpected(ser_error::unknown_sense());
    // The model starts in an environment of its own, which the decoded one
    // replaces together with everything bound to it.
    Model model = Model::create(m.name, *sense);

    auto env = decode_environment(m.environment);
    if (!env) return std::unexpected(std::move(env.error()));
    const std::uint64_t slots = env->slot_count();
    *handle.write() = std::move(*env);

    if (auto problem = parts(model)) return std::unexpected(std::move(*problem));
    model.environment = std::move(handle);
    if (auto problem = check_model_slots(model, slots)) return std::unexpected(std::move(*problem));
    return model;
}

template std::expected<Model, SerError> model_from_parts(const SerModel&, EnvHandle, ModelParts);
template std::expected<Model, SerError> model_from_parts(const SerModelView&, EnvHandle, ModelParts);

template <class Data>
std::expected<Model, SerError> model_from_ser(const BasicSerModel<Data>& m) {
    const EnvHandle handle = EnvHandle::make(Environment(0));
    return model_from_parts(m, handle, [&](Model& model) -> std::optional<SerError> {
        auto objective = decode_expression(m.objective, handle);
        if (!objective) return std::move(objective.error());
        auto constraints = decode_constraints(m.constraints, handle);
        if (!constraints) return std::move(constraints.error());
        model.objective = std::move(*objective);
        model.constraints = std::move(*constraints);
        return std::nullopt;
    });
}

template std::expected<Model, SerError> model_from_ser(const SerModel&);
template std::expected<Model, SerError> model_from_ser(const SerModelView&);

std::expected<Model, SerError> decode_model(ByteView payload) {
    const auto message = SerModelView::decode(payload);
    if (!message) return std::unexpected(ser_error::from_wire(message.error()));
    return model_from_ser(*message);
}

std::expected<void, SerError> encode_model(const Model& model, std::optional<bool> compress,
                                         std::optional<std::int32_t> level, BlobOutput& out) {
    const Bytes environment = environment_to_ser(*model.environment.read()).encode();  // the lock ends here
    return write_message_blob(ModelMessageWriter(model, TermOrder::stored, environment), envelope_version_v0,
                              compress, level, out);
}

std::expected<Bytes, SerError> encode_model(const Model& model, std::optional<bool> compress,
                                                    std::optional<std::int32_t> level) {
    return blob_bytes([&](BlobOutput& out) { return encode_model(model, compress, level, out); });
}

}  // namespace orvane::ser
