// The shared locked handle: taking the value out of the last reference, and
// what unwinding through a held lock leaves.
#include <functional>
#include <new>
#include <optional>
#include <string>

#include "testing.hpp"
#include "core/shared_locked.hpp"

using namespace orvane;

namespace {

using Handle = SharedLocked<std::string>;

void poison(const Handle& h) {
    try {
        // The guard must be a named local: it is then destroyed while the panic unwinds, and that
        // is what poisons the lock. A temporary would have released the lock before the panic.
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
    // The refused call still gives up its reference; otherwise the final take_unique on the second
    // handle would find two holders and fail as well.
    CHECK_EQ(Handle::take_unique(std::move(first)), std::nullopt);
    // the other holder still works, and is the last one now
    CHECK_EQ(*second.read(), "shared");
    second.write()->append("!");
    CHECK_EQ(Handle::take_unique(std::move(second)), std::optional<std::string>("shared!"));
}

TEST_CASE("take_unique refuses a poisoned handle without throwing") {
    Handle h = Handle::make("value");
    {
        // The inner block ends the silencing before the checks run.
        const SilencePanicReports quiet;
        poison(h);
    }
    REQUIRE(h.poisoned());
    std::optional<std::string> taken;
    CHECK_NOTHROW(taken = Handle::take_unique(std::move(h)));
    CHECK_EQ(taken, std::nullopt);

    Handle shared = Handle::make("x");
    // Poison belongs to the shared state, not to one handle: it is set through one holder and seen
    // through the other.
    Handle other = shared;
    {
        const SilencePanicReports quiet;
        poison(shared);
    }
    CHECK_EQ(Handle::take_unique(std::move(shared)), std::nullopt);
    CHECK(other.poisoned());
}

TEST_CASE("only a fatal error poisons the lock it unwinds through, whichever way the lock was taken") {
    using Hold = std::function<void(const Handle&, const std::function<void()>&)>;
    // Each entry runs the given failure while its lock is held, so one loop body can test guards
    // and callbacks alike.
    const std::pair<const char*, Hold> ways[] = {
        {"read", [](const Handle& h, const auto& fail) { const auto g = h.read(); fail(); }},
        {"write", [](const Handle& h, const auto& fail) { const auto g = h.write(); fail(); }},
        {"with_read", [](const Handle& h, const auto& fail) { h.with_read([&](const std::string&) { fail(); }); }},
        {"with_write", [](const Handle& h, const auto& fail) { h.with_write([&](std::string&) { fail(); }); }},
    };
    const SilencePanicReports quiet;
    for (const auto& [way, hold] : ways) {
        CAPTURE(way);
        Handle h = Handle::make("value");
        // Ordinary exceptions, allocation failures included, pass through and leave the lock
        // usable and the value unchanged.
        CHECK_THROWS_AS(hold(h, [] { throw std::bad_alloc(); }), std::bad_alloc);
        CHECK_THROWS_AS(hold(h, [] { fail_allocation(1 << 20, "a test"); }), AllocationFailure);
        CHECK_FALSE(h.poisoned());
        CHECK_EQ(*h.read(), "value");
        // A fatal error already under way when the lock is taken is not this lock's.
        try {
            panic("earlier");
        } catch (const Panic&) {
            // Inside this handler std::current_exception() still yields the earlier panic, so
            // looking at that alone would poison the lock for a plain bad_alloc.
            CHECK_THROWS_AS(hold(h, [] { throw std::bad_alloc(); }), std::bad_alloc);
        }
        CHECK_FALSE(h.poisoned());
        // This comes last because it poisons the handle for good; the next way starts with a fresh
        // one.
        CHECK_PANICS(hold(h, [] { panic("broken while held"); }));
        CHECK(h.poisoned());
    }
}
