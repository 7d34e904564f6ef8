// The shared locked handle: taking the value out of the last reference.
#include <optional>
#include <string>

#include "testing.hpp"
#include "core/shared_locked.hpp"

using namespace orvane;

namespace {

using Handle = SharedLocked<std::string>;

void poison(const Handle& h) {
    try {
        auto guard = h.write();
        panic("broken while held");
    } catch (const Panic&) {
    }
}

}  // namespace

TEST_CASE("take_unique yields the value of the last holder only") {
    Handle sole = Handle::make("value");
    CHECK_EQ(Handle::take_unique(std::move(sole)), std::optional<std::string>("value"));

    Handle first = Handle::make("shared");
    Handle second = first;
    CHECK_EQ(Handle::take_unique(std::move(first)), std::nullopt);
    // the other holder still works, and is the last one now
    CHECK_EQ(*second.read(), "shared");
    second.write()->append("!");
    CHECK_EQ(Handle::take_unique(std::move(second)), std::optional<std::string>("shared!"));
}

TEST_CASE("take_unique refuses a poisoned handle without throwing") {
    Handle h = Handle::make("value");
    {
        const SilencePanicReports quiet;
        poison(h);
    }
    REQUIRE(h.poisoned());
    std::optional<std::string> taken;
    CHECK_NOTHROW(taken = Handle::take_unique(std::move(h)));
    CHECK_EQ(taken, std::nullopt);

    Handle shared = Handle::make("x");
    Handle other = shared;
    {
        const SilencePanicReports quiet;
        poison(shared);
    }
    CHECK_EQ(Handle::take_unique(std::move(shared)), std::nullopt);
    CHECK(other.poisoned());
}
