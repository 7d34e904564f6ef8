#include "core/solution/sample.hpp"

namespace orvane {

std::expected<SampleValue, SolutionError> next_value(const Solution& locked, std::uint64_t row,
                                                     std::size_t& position) {
    if (position >= locked.samples.size()) return SampleEnd{};
    if (auto id = Solution::position_id(position); !id) return std::unexpected(std::move(id.error()));
    auto v = locked.samples[position].read(row);
    if (v) ++position;
    return v;
}

SampleValue next_value(const SampleOwned& sample, std::size_t& position) {
    if (position >= sample.actual.size()) return SampleEnd{};
    return sample.actual[position++];
}

}  // namespace orvane
