#include "serialization/convert/model.hpp"

#include <utility>

#include "core/constraint/constraint.hpp"
#include "core/expression/expression_terms.hpp"
#include "serialization/convert/constraints.hpp"
#include "serialization/convert/environment.hpp"
#include "serialization/convert/environment_writer.hpp"
#include "serialization/convert/expression.hpp"
#include "serialization/convert/model_writer.hpp"
#include "serialization/envelope.hpp"
#include "serialization/message_blob.hpp"
#include "serialization/read/blob_read.hpp"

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

Outcome<Model> read_model(wire::Reader<ModelField>& r, DecodePass& pass) {
    using F = ModelField;
    // The objective and the constraints are bound to the environment's
    // handle before it holds the environment, which comes later.
    const EnvHandle handle = EnvHandle::make(Environment(0));
    // Only the last objective counts, so each is held as read and only the
    // last one rebuilt.
    std::optional<ExpressionRead> objective_read;
    std::optional<SerError> objective_failure;
    std::optional<Outcome<Constraints>> constraints;
    std::optional<Outcome<Environment>> environment;
    std::string name;
    std::string sense;
    while (r.next()) {
        switch (r.tag()) {
            case F::objective:
                r.own_message<ExpressionField>([&](wire::Reader<ExpressionField>& inner) {
                    objective_read.emplace();
                    objective_failure = read_expression_into(inner, pass, *objective_read);
                });
                break;
            case F::constraints:
                r.own_message<ConstraintsField>(
                    [&](wire::Reader<ConstraintsField>& inner) { constraints = read_constraints(inner, pass, handle); });
                break;
            case F::environment:
                r.own_message<EnvironmentField>(
                    [&](wire::Reader<EnvironmentField>& inner) { environment = read_environment(inner, pass); });
                break;
            case F::name: r.string(name); break;
            // None of the senses is longer than eight bytes: a longer text is none of them.
            case F::sense: r.short_string(sense, 8); break;
        }
    }
    if (r.failed()) return ser_error::from_wire(r.error());
    std::optional<Outcome<ExpressionBox>> objective;
    if (objective_failure) objective = Outcome<ExpressionBox>(std::move(*objective_failure));
    else if (objective_read) objective = expression_of_read(*objective_read, handle);
    objective_read.reset();

    const std::optional<Sense> parsed_sense = parse_sense(sense);
    if (!parsed_sense) return ser_error::unknown_sense();
    // A part that is absent reads as its empty message.
    if (!environment) environment = converted([] { return environment_from_ser(SerEnvironment{}); });
    if (environment->is_incomplete()) return Outcome<Model>::incomplete();
    if (environment->has_value()) {
        if (!objective) objective = Outcome<ExpressionBox>(decode_expression(ByteView(), handle));
        if (objective->is_incomplete()) return Outcome<Model>::incomplete();
        if (objective->has_value()) {
            if (!constraints) constraints = Outcome<Constraints>(Constraints());
            if (constraints->is_incomplete()) return Outcome<Model>::incomplete();
        }
    }
    return converted([&]() -> std::expected<Model, SerError> {
        // The model starts in an environment of its own, which the decoded
        // one replaces together with everything bound to it.
        Model model = Model::create(name, *parsed_sense);
        auto env = std::move(*environment).settle();
        if (!env) return std::unexpected(std::move(env.error()));
        const std::uint64_t slots = env->slot_count();
        *handle.write() = std::move(*env);
        auto lhs = std::move(*objective).settle();
        if (!lhs) return std::unexpected(std::move(lhs.error()));
        auto cs = std::move(*constraints).settle();
        if (!cs) return std::unexpected(std::move(cs.error()));
        model.objective = std::move(*lhs);
        model.constraints = std::move(*cs);
        model.environment = handle;
        if (auto problem = check_model_slots(model, slots)) return std::unexpected(std::move(*problem));
        return model;
    });
}

std::expected<Model, SerError> decode_model_blob(ByteView blob, const DecodeTuning& tuning) {
    return read_blob<Model>(blob, [](wire::Source& source, DecodePass& pass, EnvelopeVersion) {
        wire::Reader<ModelField> r(source);
        return read_model(r, pass);
    }, tuning);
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
