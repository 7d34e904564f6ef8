// Checks for interrupts: what an InterruptCheck counts, when it asks the
// hook, and that once told to stop it says so from then on.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "interrupt_support.hpp"
#include "testing.hpp"
#include "core/util/interrupt.hpp"

namespace {

using interrupt_support::StopAtAsk;
using orvane::InterruptCheck;

using Runs = std::vector<std::pair<std::size_t, std::size_t>>;

/// Work left before the next ask, set far from an ask for the scope.
class Budget {
public:
    // The start is 2^40, far more than the work these tests count, so the countdown only falls and
    // `used()` is the exact sum. An ask would restart the countdown and spoil that difference.
    static constexpr std::int64_t kStart = std::int64_t{1} << 40;
    Budget() { orvane::detail::work_before_ask = kStart; }
    // The countdown is shared by all checks, so a full interval is put back for whatever runs
    // next.
    ~Budget() { orvane::detail::work_before_ask = orvane::kWorkBetweenAsks; }
    [[nodiscard]] static std::int64_t used() { return kStart - orvane::detail::work_before_ask; }
};

TEST_CASE("interrupt checks: items are counted once per run and at the end") {
    const Budget budget;
    InterruptCheck check(10);
    // Starting at 1 makes this one call short of a full run: nothing is counted yet. The next call
    // completes the run of 1024 items and counts 10 for each.
    for (std::size_t i = 1; i < InterruptCheck::kItemsPerCheck; ++i) CHECK_FALSE(check.before_item());
    CHECK_EQ(Budget::used(), 0);
    CHECK_FALSE(check.before_item());
    CHECK_EQ(Budget::used(), 10 * 1024);
    for (int i = 0; i < 5; ++i) CHECK_FALSE(check.before_item());
    // Work given to `before` counts at once, while the five items begun since the last full run
    // wait for `at_end`: 10240 + 7 first, then 50 more.
    CHECK_FALSE(check.before(7));
    CHECK_EQ(Budget::used(), 10 * 1024 + 7);
    CHECK_FALSE(check.at_end());
    CHECK_EQ(Budget::used(), 10 * 1024 + 7 + 5 * 10);
}

TEST_CASE("interrupt checks: the end of a short operation asks when due, of a long one whatever was counted") {
    // This must come before each Budget, whose constructor overwrites the ask that it makes due at
    // the next check.
    const StopAtAsk stop(0);
    {
        const Budget budget;
        InterruptCheck check;
        CHECK_FALSE(check.before(1000));
        CHECK_FALSE(check.at_end());
        CHECK_EQ(StopAtAsk::asks(), 0);
    }
    const Budget budget;
    InterruptCheck check;
    // A full interval of work is still small against 2^40, so no ask is due here. `at_end` asks
    // all the same, because this operation has counted that much; the 1000 above was too little.
    CHECK_FALSE(check.before(orvane::kWorkBetweenAsks));
    CHECK_EQ(StopAtAsk::asks(), 0);
    CHECK(check.at_end());
    CHECK_EQ(StopAtAsk::asks(), 1);
}

TEST_CASE("interrupt checks: a step of any size, a length read from a blob, asks once") {
    // None of these sizes fits a signed 64-bit count. Taken over as negative numbers they would
    // push the next ask away instead of making it due.
    for (const std::size_t work : {SIZE_MAX, SIZE_MAX / 2 + 1, std::size_t{1} << 63}) {
        orvane::detail::work_before_ask = 1000;
        InterruptCheck check;
        CHECK_FALSE(check.before(work));
        CHECK_FALSE(check.before(16));
        // The huge step uses up the 1000, asks and restarts the countdown at a full interval; only
        // the 16 then comes off. No debt from the huge step is carried over.
        CHECK_EQ(orvane::detail::work_before_ask, orvane::kWorkBetweenAsks - 16);
    }
    orvane::detail::work_before_ask = orvane::kWorkBetweenAsks;
}

TEST_CASE("interrupt checks: a check that said stop says so from then on without asking again") {
    const StopAtAsk stop(0);
    InterruptCheck check(1);
    CHECK(check.before(1));
    CHECK(check.stopped());
    CHECK(check.before_item());
    CHECK(check.at_end());
    CHECK(check.before_item());
    CHECK(check.before(1));
    bool ran = false;
    CHECK(check.in_runs(10, 1, [&](std::size_t, std::size_t) { ran = true; }));
    CHECK_FALSE(ran);
    CHECK_EQ(StopAtAsk::asks(), 1);
}

TEST_CASE("interrupt checks: runs cover the count in order and stop between two runs") {
    Runs runs;
    const auto note = [&](std::size_t first, std::size_t end) { runs.emplace_back(first, end); };
    {
        const StopAtAsk never(std::nullopt);
        InterruptCheck check;
        CHECK_FALSE(check.in_runs(10000, 1, note));
        CHECK_FALSE(check.in_runs(0, 1, note));
    }
    CHECK(runs == Runs{{0, 4096}, {4096, 8192}, {8192, 10000}});
    runs.clear();
    {
        // The ask before the first run passes and the one before the second stops, so the first
        // run is complete and the second never starts.
        const StopAtAsk stop(1);
        InterruptCheck check;
        CHECK(check.in_runs(10000, 1, note));
    }
    CHECK(runs == Runs{{0, 4096}});
}

}  // namespace
