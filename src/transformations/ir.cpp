#include "transformations/ir.hpp"

namespace orvane {

LogElement::~LogElement() {
    if (!nested) return;
    // Each entry taken off the list gives up its own nested log to the list
    // before it is freed, so no destructor below this one has a nested log.
    std::vector<LogElement> pending = std::move(*nested);
    nested.reset();
    while (!pending.empty()) {
        LogElement last = std::move(pending.back());
        pending.pop_back();
        if (last.nested) {
            for (LogElement& inner : *last.nested) pending.push_back(std::move(inner));
            last.nested.reset();
        }
    }
}

}  // namespace orvane
