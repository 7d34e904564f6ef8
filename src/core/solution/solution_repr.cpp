#include "core/solution/solution_repr.hpp"

#include <utility>

#include "core/solution/sample_text.hpp"
#include "core/solution/timing_text.hpp"
#include "core/text/float_text.hpp"

namespace orvane {
namespace {

/// Appends "[" + write(element) for each element joined by ", " + "]".
template <class Range, class Write>
void append_list(std::string& out, const Range& range, Write&& write) {
    out += '[';
    bool first = true;
    for (const auto& element : range) {
        if (!first) out += ", ";
        first = false;
        write(element);
    }
    out += ']';
}

const char* bool_repr(bool flag) { return flag ? "True" : "False"; }

std::expected<void, SolutionError> append_rows(std::string& out, const Solution& s) {
    out += '[';
    for (std::uint64_t row = 0; row < s.n_samples; ++row) {
        if (row > 0) out += ", ";
        auto text = sample_text(SampleRef(s, row));
        if (!text) return std::unexpected(std::move(text.error()));
        out += *text;
    }
    out += ']';
    return {};
}

std::expected<void, SolutionError> append_runtime(std::string& out, const Solution& s) {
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

void append_float_list_repr(std::string& out, const std::optional<std::vector<double>>& values) {
    if (!values) {
        out += "None";
        return;
    }
    append_list(out, *values, [&](double v) { text::append_plain_float(out, v); });
}

void append_flag_row_repr(std::string& out, const FlagRow& flags) {
    append_list(out, flags, [&](bool f) { out += bool_repr(f); });
}

void append_flag_rows_repr(std::string& out, const std::optional<std::vector<FlagRow>>& rows) {
    if (!rows) {
        out += "None";
        return;
    }
    append_list(out, *rows, [&](const FlagRow& row) { append_flag_row_repr(out, row); });
}

std::expected<std::string, SolutionError> solution_repr(const SolutionHandle& handle) {
    using Written = std::expected<void, SolutionError>;
    struct Item {
        const char* label;
        Written (*write)(std::string&, const Solution&);
    };
    static constexpr Item items[] = {
        {"samples=", append_rows},
        {"obj_values=", [](std::string& o, const Solution& s) -> Written {
             append_float_list_repr(o, s.obj_values);
             return {};
         }},
        {"raw_energies=", [](std::string& o, const Solution& s) -> Written {
             append_float_list_repr(o, s.raw_energies);
             return {};
         }},
        {"counts=",
         [](std::string& o, const Solution& s) -> Written {
             append_list(o, s.counts, [&](std::uint64_t c) { o += std::to_string(c); });
             return {};
         }},
        {"constraints=", [](std::string& o, const Solution& s) -> Written {
             append_flag_rows_repr(o, s.constraints);
             return {};
         }},
        {"variable_bounds=", [](std::string& o, const Solution& s) -> Written {
             append_flag_rows_repr(o, s.variable_bounds);
             return {};
         }},
        {"feasible=",
         [](std::string& o, const Solution& s) -> Written {
             if (s.feasible)
                 append_list(o, *s.feasible, [&](bool f) { o += bool_repr(f); });
             else
                 o += "None";
             return {};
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
             append_list(o, s.variable_names, [&](const std::string& n) { o += n; });
             return {};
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
