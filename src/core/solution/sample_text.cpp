/*
 * Turns samples and evaluation results into text. The write functions append to a writer owned by
 * the caller and pass on the first read error, while the functions returning a string create the
 * writer, run the matching write function and take its buffer. Plain sample text goes through
 * ModelWriter, which wraps long lines; debug text goes through DebugWriter records, where an
 * absent optional is written as none.
 */
#include "core/solution/sample_text.hpp"

#include <charconv>

#include "core/util/interrupt.hpp"

namespace orvane {
namespace {

/// "," or ":" and then a space, or a line break at column 80 or more.
void separator(ModelWriter& w, std::string_view token) {
    w.write(token);
    w.space();
}

void write_flags(text::DebugWriter& w, const FlagRow& flags) {
    w.list_of(flags, [&w](bool f) { w.boolean(f); });
}

void write_optional_flags(text::DebugWriter& w, const std::optional<FlagRow>& flags) {
    if (!flags) return w.none();
    w.some([&] { write_flags(w, *flags); });
}

}  // namespace

std::expected<void, SolutionError> write_sample(ModelWriter& w, const SampleRef& sample) {
    w.write("[");
    std::string token;
    for (std::size_t k = 0; k < sample.value_count(); ++k) {
        const auto v = sample.value_at(k);
        if (!v) return std::unexpected(v.error());
        // The separator comes before each value but the first, so no comma trails the last one and
        // an empty sample is written as [].
        if (k > 0) separator(w, ",");
        token.clear();
        append_value_text(token, *v);
        w.write(token);
    }
    w.write("]");
    return {};
}

std::expected<void, SolutionError> write_samples(ModelWriter& w, const Solution& s) {
    w.write("{");
    w.indent_more();
    w.newline();
    std::string token;
    // The cost of one row is estimated from the number of columns, so the interrupt check can
    // weigh wide rows more heavily than narrow ones.
    const std::size_t row_work = work::kRow + work::kNumberText * s.samples.size();
    InterruptCheck check;
    // A row needs both a place below n_samples and a count: with n_samples 5 and 3 counts, rows 0
    // to 2 are written.
    for (std::uint64_t i = 0; i < s.n_samples && i < s.counts.size(); ++i) {
        if (check.before(row_work)) return std::unexpected(interrupted_error<SolutionErrc>());
        if (i > 0) w.newline();
        // The indent grows after the row's line has begun, so it applies only to the lines that a
        // long sample wraps onto. It is undone at the end of the row.
        w.indent_more();
        if (auto written = write_sample(w, SampleRef(s, i)); !written) return written;
        separator(w, ":");
        char digits[24];
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, s.counts[i]);
        (void)ec;  // 24 characters hold every 64-bit count
        token.assign(digits, end);
        // The comma joins the count in one token, so a line break cannot fall between them.
        token += ',';
        w.write(token);
        w.indent_less();
    }
    w.indent_less();
    w.newline();
    w.write("}");
    return {};
}

std::expected<std::string, SolutionError> sample_text(const SampleRef& sample) {
    // A view without columns reads no value, so write_sample would give [] for a row that does not
    // exist; this check turns that case into an error.
    if (auto ok = sample.check_row(); !ok) return std::unexpected(std::move(ok.error()));
    ModelWriter w;
    if (auto written = write_sample(w, sample); !written) return std::unexpected(std::move(written.error()));
    return std::move(w).take();
}

std::expected<std::string, SolutionError> samples_text(const Solution& s) {
    ModelWriter w;
    if (auto written = write_samples(w, s); !written) return std::unexpected(std::move(written.error()));
    return std::move(w).take();
}

void write_debug(text::DebugWriter& w, const SampleOwned& sample) {
    w.record("SampleOwned", [&](text::DebugWriter::Record& r) {
        r.field("variable_names", [&] { w.list_of(sample.variable_names, [&w](const std::string& n) { w.quoted(n); }); });
        r.field("actual", [&] { w.list_of(sample.actual, [&w](const SampleValue& v) { write_debug(w, v); }); });
        r.field("var_indices", [&] { w.list_of(sample.var_indices, [&w](VarId id) { write_debug(w, id); }); });
    });
}

void write_debug(text::DebugWriter& w, const OwnedResult& result) {
    w.record("OwnedResult", [&](text::DebugWriter::Record& r) {
        r.field("sample", [&] { write_debug(w, result.sample); });
        r.field("obj_value", [&] {
            if (!result.obj_value) return w.none();
            w.some([&] { w.real(*result.obj_value); });
        });
        r.field("constraint_satisfaction", [&] { write_optional_flags(w, result.constraint_satisfaction); });
        r.field("variable_bounds_satisfaction", [&] { write_optional_flags(w, result.variable_bounds_satisfaction); });
        r.field("feasible", [&] {
            if (!result.feasible) return w.none();
            w.some([&] { w.boolean(*result.feasible); });
        });
    });
}

std::string owned_result_debug(const OwnedResult& result) {
    return text::debug_text(true, [&](text::DebugWriter& w) { write_debug(w, result); });
}

std::expected<std::string, SolutionError> result_view_debug(const Solution& s, std::uint64_t row) {
    // The record below prints the row number without reading the row, so a bad row has to be
    // caught here.
    if (auto ok = s.check_row(row); !ok) return std::unexpected(std::move(ok.error()));
    return text::debug_text(true, [&](text::DebugWriter& w) {
        w.record("ResultView", [&](text::DebugWriter::Record& r) {
            // The whole solution is written, not just the chosen row; idx alone tells which row
            // the view means.
            r.field("sol", [&] { write_debug(w, s); });
            r.field("idx", [&] { w.integer(row); });
        });
    });
}

}  // namespace orvane
