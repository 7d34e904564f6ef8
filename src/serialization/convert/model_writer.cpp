/*
 * Runs one field sequence through whichever writer it is given, so the size measured at
 * construction and the bytes emitted later share the same order and omissions.
 */
#include "serialization/convert/model_writer.hpp"

#include "serialization/messages/model_fields.hpp"
#include "serialization/wire/writer.hpp"

namespace orvane::ser {

ModelMessageWriter::ModelMessageWriter(const Model& model, TermOrder order, ByteView environment)
    : model_(model),
      objective_(*model.objective, order),
      constraints_(model.constraints, order),
      environment_(environment) {
    // Taken in the body because sizing needs the objective and constraints writers already built.
    size_ = wire::message_size(*this);
}

template <class W>
void ModelMessageWriter::write(W& w) const {
    using F = ModelField;
    // Nested messages are bytes fields: left out when empty.
    if (objective_.size() != 0)
        w.bytes_record(F::objective, objective_.size(), [&](auto& nested) { objective_.write(nested); });
    if (constraints_.size() != 0)
        w.bytes_record(F::constraints, constraints_.size(), [&](auto& nested) { constraints_.write(nested); });
    w.bytes(F::environment, environment_);
    w.string(F::name, model_.name);
    w.string(F::sense, sense_text(model_.sense));
}

// The template body is visible only here, so a further writer type needs its own line or fails to
// link.
template void ModelMessageWriter::write(wire::SizingWriter&) const;
template void ModelMessageWriter::write(wire::BufferWriter&) const;
template void ModelMessageWriter::write(wire::StreamWriter&) const;

}  // namespace orvane::ser
