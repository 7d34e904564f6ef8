#include "core/solution/solution_repr.hpp"

#include <utility>

#include "core/solution/sample_text.hpp"
#include "core/solution/timing_text.hpp"
#include "core/text/float_text.hpp"
#include "core/util/interrupt.hpp"

namespace orvane {
namespace {

/// Work of a list element in the units of util/interrupt.hpp: a number
/// (its text), a flag, a name; and of a row of samples besides its values.
constexpr std::size_t kNumberWork = 128;
constexpr std::size_t kFlagWork = 8;
constexpr std::size_t kNameWork = 32;
constexpr std::size_t kRowWork = 256;

/// Appends "[" + write(element) for each element joined by ", " + "]".
/// Checks for interrupts every so many elements, kElementWork units each:
/// false when told to stop, the list then cut short.
template <std::size_t kElementWork, class Range, class Write>
bool append_list(std::string& out, const Range& range, Write&& write) {
    InterruptCount<kElementWork> elements;
    out += '[';
    bool first = true;
    for (const auto& element : range) {
        if (!elements.next()) return false;
        if (!first) out += ", ";
        first = false;
        write(element);
    }
    out += ']';
    return !elements.stopped_at_end();
}

const char* bool_repr(bool flag) { return flag ? "True" : "False"; }

using Written = std::expected<void, SolutionError>;

/// The item's outcome: nothing, or interrupted when a list was cut short.
Written whole_or_interrupted(bool whole) {
    if (!whole) return std::unexpected(interrupted_error<SolutionErrc>());
    return {};
}

Written append_rows(std::string& out, const Solution& s) {
    out += '[';
    const std::size_t row_work = kRowWork + kNumberWork * s.samples.size();
    for (std::uint64_t row = 0; row < s.n_samples; ++row) {
        if (interrupted(row_work)) return whole_or_interrupted(false);
        if (row > 0) out += ", ";
        auto text = sample_text(SampleRef(s, row));
        if (!text) return std::unexpected(std::move(text.error()));
        out += *text;
    }
    out += ']';
    return {};
}

Written append_runtime(std::string& out, const Solution& s) {
    if (!s.timing) {
        out += "None";
        return {};
    }
    auto text = timing_repr(*s.timing);
    if (!text) return std::unexpected(std::move(text.error()));
    out += *text;
    return {};
}

}  // namespace

bool append_float_list_repr(std::string& out, const std::optional<std::vector<double>>& values) {
    if (!values) {
        out += "None";
        return true;
    }
    return append_list<kNumberWork>(out, *values, [&](double v) { text::append_plain_float(out, v); });
}

bool append_flag_row_repr(std::string& out, const FlagRow& flags) {
    return append_list<kFlagWork>(out, flags, [&](bool f) { out += bool_repr(f); });
}

bool append_flag_rows_repr(std::string& out, const std::optional<std::vector<FlagRow>>& rows) {
    if (!rows) {
        out += "None";
        return true;
    }
    bool whole = true;
    // The flags of each row count for themselves.
    return append_list<0>(out, *rows, [&](const FlagRow& row) { whole = whole && append_flag_row_repr(out, row); }) &&
           whole;
}

std::expected<std::string, SolutionError> solution_repr(const SolutionHandle& handle) {
    struct Item {
        const char* label;
        Written (*write)(std::string&, const Solution&);
    };
    static constexpr Item items[] = {
        {"samples=", append_rows},
        {"obj_values=", [](std::string& o, const Solution& s) -> Written {
             return whole_or_interrupted(append_float_list_repr(o, s.obj_values));
         }},
        {"raw_energies=", [](std::string& o, const Solution& s) -> Written {
             return whole_or_interrupted(append_float_list_repr(o, s.raw_energies));
         }},
        {"counts=",
         [](std::string& o, const Solution& s) -> Written {
             return whole_or_interrupted(
                 append_list<kNumberWork>(o, s.counts, [&](std::uint64_t c) { o += std::to_string(c); }));
         }},
        {"constraints=", [](std::string& o, const Solution& s) -> Written {
             return whole_or_interrupted(append_flag_rows_repr(o, s.constraints));
         }},
        {"variable_bounds=", [](std::string& o, const Solution& s) -> Written {
             return whole_or_interrupted(append_flag_rows_repr(o, s.variable_bounds));
         }},
        {"feasible=",
         [](std::string& o, const Solution& s) -> Written {
             if (!s.feasible) {
                 o += "None";
                 return {};
             }
             return whole_or_interrupted(append_list<kFlagWork>(o, *s.feasible, [&](bool f) { o += bool_repr(f); }));
         }},
        {"best_sample_idx=",
         [](std::string& o, const Solution& s) -> Written {
             o += s.best_sample_idx ? std::to_string(*s.best_sample_idx) : "None";
             return {};
         }},
        {"runtime=", append_runtime},
        {"n_samples=", [](std::string& o, const Solution& s) -> Written {
             o += std::to_string(s.n_samples);
             return {};
         }},
        {"variable_names=",
         [](std::string& o, const Solution& s) -> Written {
             return whole_or_interrupted(
                 append_list<kNameWork>(o, s.variable_names, [&](const std::string& n) { o += n; }));
         }},
        {"sense=", [](std::string& o, const Solution& s) -> Written {
             o += s.sense == Sense::Min ? "Minimize" : "Maximize";
             return {};
         }},
    };
    std::string out = "Solution(";
    bool first = true;
    for (const Item& item : items) {
        if (!first) out += ", ";
        first = false;
        out += item.label;
        // The lock is held for this item only; an error leaves with it released.
        const Written written = item.write(out, *handle.read());
        if (!written) return std::unexpected(written.error());
    }
    out += ')';
    return out;
}

}  // namespace orvane
