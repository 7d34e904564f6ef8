#include "serialization/messages/model_message.hpp"

#include <utility>

#include "serialization/wire/reader.hpp"
#include "serialization/wire/writer.hpp"

namespace orvane::ser {

template <class Data>
Bytes BasicSerModel<Data>::encode() const {
    using F = ModelField;
    return wire::encode_message([&](auto& w) {
        w.bytes(F::objective, objective);
        w.bytes(F::constraints, constraints);
        w.bytes(F::environment, environment);
        w.string(F::name, name);
        w.string(F::sense, sense);
    });
}

template <class Data>
std::expected<BasicSerModel<Data>, wire::DecodeError> BasicSerModel<Data>::decode(wire::Input input) {
    using F = ModelField;
    BasicSerModel m;
    wire::Reader<F> r(input);
    while (r.next()) {
        switch (r.tag()) {
            case F::objective: r.bytes(m.objective); break;
            case F::constraints: r.bytes(m.constraints); break;
            case F::environment: r.bytes(m.environment); break;
            case F::name: r.string(m.name); break;
            case F::sense: r.string(m.sense); break;
            default: r.skip(); break;
        }
    }
    return r.finish(std::move(m));
}

template struct BasicSerModel<Bytes>;
template struct BasicSerModel<ByteView>;

Bytes SerTiming::encode() const {
    using F = TimingField;
    return wire::encode_message([&](auto& w) {
        w.real(F::start, start);
        w.real(F::end, end);
        w.optional_real(F::qpu, qpu);
    });
}

std::expected<SerTiming, wire::DecodeError> SerTiming::decode(ByteView input) {
    using F = TimingField;
    SerTiming m;
    wire::Reader<F> r(input);
    while (r.next()) {
        switch (r.tag()) {
            case F::start: r.real(m.start); break;
            case F::end: r.real(m.end); break;
            case F::qpu: r.real(m.qpu); break;
            default: r.skip(); break;
        }
    }
    return r.finish(std::move(m));
}

}  // namespace orvane::ser
