// Text forms of samples and results.
//
//   sample text:   [0, -5, 0.28]          (values in the value text; wrapped at 80 columns)
//   samples text:  {
//                    [0, -5, 0.28]: 3,
//                    [1, -4, -0.42]: 1,
//                  }
//   debug texts:   ResultView { sol: Solution { ... }, idx: 0 } and
//                  OwnedResult { sample: SampleOwned { ... }, obj_value: Some(-3.0), ... }
//
// Wrapping: each token ("[", "]", "{", "}", a value, a count followed by ",")
// goes through ModelWriter::write, which breaks the line first when the token
// would pass column 80; after a value the separator "," (":" after a sample in
// the samples text) is followed by ModelWriter::space, a line break at column
// 80 or more.
#pragma once

#include <expected>
#include <string>

#include "core/solution/sample.hpp"
#include "core/solution/solution.hpp"
#include "core/text/debug_writer.hpp"
#include "core/writer/model_writer.hpp"

namespace orvane {

/// Writes the sample text of `sample`; fails as SampleRef::value_at for a
/// value that cannot be read, leaving what was written before. O(values).
std::expected<void, SolutionError> write_sample(ModelWriter& w, const SampleRef& sample);
/// Writes the samples text of `s`: the rows below n_samples that have a
/// count, each with its count; fails as write_sample, and checks for
/// interrupts between rows (interrupted, util/interrupt.hpp). O(size).
std::expected<void, SolutionError> write_samples(ModelWriter& w, const Solution& s);

/// The sample text of `sample`, after its row check. O(values).
[[nodiscard]] std::expected<std::string, SolutionError> sample_text(const SampleRef& sample);
/// The samples text of `s`. O(size).
[[nodiscard]] std::expected<std::string, SolutionError> samples_text(const Solution& s);

/// Writes the debug record of an owned sample (variable_names, actual, var_indices).
void write_debug(text::DebugWriter& w, const SampleOwned& sample);
/// Writes the debug record of a result (sample, obj_value,
/// constraint_satisfaction, variable_bounds_satisfaction, feasible).
void write_debug(text::DebugWriter& w, const OwnedResult& result);
/// The multi-line debug text of an owned result.
[[nodiscard]] std::string owned_result_debug(const OwnedResult& result);
/// The multi-line debug text of the view of row `row` of `s` ("ResultView"
/// with the fields sol and idx), after the row check. O(size).
[[nodiscard]] std::expected<std::string, SolutionError> result_view_debug(const Solution& s, std::uint64_t row);

}  // namespace orvane
