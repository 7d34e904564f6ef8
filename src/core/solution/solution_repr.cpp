/*
 * Builds the text of a solution by walking a fixed table of labels and writer functions, each
 * appending its item to one shared string. A single interrupt check runs through all of them, so
 * work adds up across items. A writer that is told to stop simply returns early with success and
 * leaves its text unfinished; solution_repr then asks the check itself and discards the string.
 * Optional lists that are absent become "None", while present but empty ones become "[]".
 */
#include "core/solution/solution_repr.hpp"

#include <utility>

#include "core/solution/sample_text.hpp"
#include "core/solution/timing_text.hpp"
#include "core/text/float_text.hpp"
#include "core/util/interrupt.hpp"

namespace orvane {
namespace {

/// Appends "[" + write(element) for each element joined by ", " + "]",
/// asking `check` before each element; cut short once it says stop.
template <class Range, class Write>
void append_list(std::string& out, const Range& range, InterruptCheck& check, Write&& write) {
    out += '[';
    bool first = true;
    for (const auto& element : range) {
        // Leaves without the closing bracket. That is harmless because solution_repr drops the
        // text once the check has stopped.
        if (check.before_item()) return;
        if (!first) out += ", ";
        first = false;
        write(element);
    }
    out += ']';
}

const char* bool_repr(bool flag) { return flag ? "True" : "False"; }

void append_flag_row(std::string& out, const FlagRow& flags, InterruptCheck& check) {
    append_list(out, flags, check, [&](bool f) { out += bool_repr(f); });
}

void append_float_list(std::string& out, const std::optional<std::vector<double>>& values, InterruptCheck& check) {
    if (!values) {
        out += "None";
        return;
    }
    append_list(out, *values, check, [&](double v) { text::append_plain_float(out, v); });
}

// The outer list and each row inside it ask the same check, so both rows and single flags count as
// work.
void append_flag_rows(std::string& out, const std::optional<std::vector<FlagRow>>& rows, InterruptCheck& check) {
    if (!rows) {
        out += "None";
        return;
    }
    append_list(out, *rows, check, [&](const FlagRow& row) { append_flag_row(out, row, check); });
}

using Written = std::expected<void, SolutionError>;

// Has its own loop instead of append_list because a row can fail to be written and costs far more
// than one element. The work asked for grows with the columns: ten of them count as kRow plus ten
// number texts.
Written append_rows(std::string& out, const Solution& s, InterruptCheck& check) {
    out += '[';
    const std::size_t row_work = work::kRow + work::kNumberText * s.samples.size();
    for (std::uint64_t row = 0; row < s.n_samples; ++row) {
        // This return looks like success; the caller tells an interruption by check.stopped().
        if (check.before(row_work)) return {};
        if (row > 0) out += ", ";
        auto text = sample_text(SampleRef(s, row));
        if (!text) return std::unexpected(std::move(text.error()));
        out += *text;
    }
    out += ']';
    return {};
}

/// The item of a list of floats, or of flag rows, that the record may lack.
template <std::optional<std::vector<double>> Solution::*kList>
Written append_float_list_item(std::string& out, const Solution& s, InterruptCheck& check) {
    append_float_list(out, s.*kList, check);
    return {};
}
// The member pointer is a template argument, not a parameter, so each list gets a plain function
// that fits the write pointer of the item table.
template <std::optional<std::vector<FlagRow>> Solution::*kRows>
Written append_flag_rows_item(std::string& out, const Solution& s, InterruptCheck& check) {
    append_flag_rows(out, s.*kRows, check);
    return {};
}

// The check is left unused: a timing is one short text, not a list.
Written append_runtime(std::string& out, const Solution& s, InterruptCheck&) {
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

// As the lock is let go between items, a change made meanwhile by another holder of the handle can
// show in the later items but not in the earlier ones; the text is not one snapshot.
std::expected<std::string, SolutionError> solution_repr(const SolutionHandle& handle) {
    struct Item {
        const char* label;
        Written (*write)(std::string&, const Solution&, InterruptCheck&);
    };
    // The order here is the order in the text. The lambdas capture nothing, which lets them
    // convert to function pointers in a constexpr table.
    static constexpr Item items[] = {
        {"samples=", append_rows},
        {"obj_values=", append_float_list_item<&Solution::obj_values>},
        {"raw_energies=", append_float_list_item<&Solution::raw_energies>},
        {"counts=",
         [](std::string& o, const Solution& s, InterruptCheck& check) -> Written {
             append_list(o, s.counts, check, [&](std::uint64_t c) { o += std::to_string(c); });
             return {};
         }},
        {"constraints=", append_flag_rows_item<&Solution::constraints>},
        {"variable_bounds=", append_flag_rows_item<&Solution::variable_bounds>},
        {"feasible=",
         [](std::string& o, const Solution& s, InterruptCheck& check) -> Written {
             if (!s.feasible) {
                 o += "None";
                 return {};
             }
             append_list(o, *s.feasible, check, [&](bool f) { o += bool_repr(f); });
             return {};
         }},
        {"best_sample_idx=",
         [](std::string& o, const Solution& s, InterruptCheck&) -> Written {
             o += s.best_sample_idx ? std::to_string(*s.best_sample_idx) : "None";
             return {};
         }},
        {"runtime=", append_runtime},
        {"n_samples=", [](std::string& o, const Solution& s, InterruptCheck&) -> Written {
             o += std::to_string(s.n_samples);
             return {};
         }},
        {"variable_names=",
         [](std::string& o, const Solution& s, InterruptCheck& check) -> Written {
             append_list(o, s.variable_names, check, [&](const std::string& n) { o += n; });
             return {};
         }},
        {"sense=", [](std::string& o, const Solution& s, InterruptCheck&) -> Written {
             o += s.sense == Sense::Min ? "Minimize" : "Maximize";
             return {};
         }},
    };
    std::string out = "Solution(";
    // An element of a list is a number, a flag or a name: the number's text counts for all.
    InterruptCheck check(work::kNumberText);
    bool first = true;
    for (const Item& item : items) {
        if (!first) out += ", ";
        first = false;
        out += item.label;
        // The lock is held for this item only; an error leaves with it released.
        const Written written = item.write(out, *handle.read(), check);
        // An error of the writer is looked at first, so it wins over an interruption in the same
        // item.
        if (!written) return std::unexpected(written.error());
        // Without this test a list cut short would pass as a finished item and the next label
        // would follow it.
        if (check.stopped()) return std::unexpected(interrupted_error<SolutionErrc>());
    }
    // Asks once more for the work done since the last look, so a short text also notices a pending
    // interrupt.
    if (check.at_end()) return std::unexpected(interrupted_error<SolutionErrc>());
    out += ')';
    return out;
}

}  // namespace orvane
