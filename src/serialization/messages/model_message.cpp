/*
 * Turns a run timing into its stored bytes and back, with both directions keyed by TimingField.
 */
#include "serialization/messages/model_message.hpp"

#include <utility>

#include "serialization/wire/reader.hpp"
#include "serialization/wire/writer.hpp"

namespace orvane::ser {

Bytes SerTiming::encode() const {
    using F = TimingField;
    return wire::encode_message([&](auto& w) {
        w.real(F::start, start);
        w.real(F::end, end);
        w.optional_real(F::qpu, qpu);
    });
}

SerTiming read_timing_message(wire::Reader<TimingField>& r) {
    using F = TimingField;
    // A field that never arrives keeps its default, so the 0.0 that encode leaves out reads back
    // as 0.0.
    SerTiming m;
    while (r.next()) {
        switch (r.tag()) {
            case F::start: r.real(m.start); break;
            case F::end: r.real(m.end); break;
            case F::qpu: r.real(m.qpu); break;
        }
    }
    // After a failure this may be partly filled, so callers check r.failed() before using it.
    return m;
}

}  // namespace orvane::ser
