// How a collection's reader keeps its left-hand sides: rebuilt ones in
// order, repeats and cycles of repeats, and sides that are not there.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "testing.hpp"
#include "core/environment/environment.hpp"
#include "core/expression/expression_building.hpp"
#include "core/expression/expression_terms.hpp"
#include "serialization/convert/left_hand_sides.hpp"

namespace {

using orvane::EnvHandle;
using orvane::Environment;
using orvane::ExpressionBox;
using orvane::VarId;
using orvane::ser::LeftHandSides;
using Side = orvane::ser::Outcome<ExpressionBox>;

/// The side told apart from the others by its offset `k`.
Side side_of(const EnvHandle& env, std::uint32_t k) {
    ExpressionBox e = orvane::expr::from_term(env, VarId(0), 1.0);
    orvane::expr::set_offset(*e, k);
    return Side(std::move(e));
}

/// Keeps `sides` (each a distinct side's number, new ones numbered in the
/// order they first come) and checks that they are taken back in order.
void keeps_and_gives_back(const std::vector<std::uint32_t>& sides) {
    const EnvHandle env = Environment::create();
    LeftHandSides kept;
    std::uint32_t distinct = 0;
    for (const std::uint32_t s : sides) {
        if (s == distinct) kept.add(side_of(env, distinct++), std::nullopt);
        else kept.add_repeat(s);
    }
    REQUIRE(kept.size() == sides.size());
    CHECK(kept.complete_up_to(sides.size()));
    for (std::size_t place = 0; place < sides.size(); ++place) {
        auto taken = kept.take_next();
        REQUIRE(taken.has_value());
        CHECK(orvane::expr::offset(**taken) == sides[place]);
    }
}

TEST_CASE("left-hand sides come back in their places") {
    SUBCASE("rebuilt in order") { keeps_and_gives_back({0, 1, 2, 3, 4}); }
    SUBCASE("a repeat right after a rebuilt side") { keeps_and_gives_back({0, 1, 1, 1, 2, 3, 3, 4}); }
    SUBCASE("cycles between rebuilt runs") { keeps_and_gives_back({0, 1, 2, 0, 1, 2, 0, 3, 4, 3, 4, 5, 1}); }
    SUBCASE("seeded mixes") {
        for (unsigned seed = 0; seed < 50; ++seed) {
            std::mt19937 rng(seed);
            std::vector<std::uint32_t> sides;
            std::uint32_t distinct = 0;
            while (sides.size() < 400) {
                const unsigned pick = rng() % 4;
                const std::size_t run = 1 + rng() % 12;
                for (std::size_t k = 0; k < run; ++k) {
                    if (pick == 0 || distinct == 0) sides.push_back(distinct++);  // rebuilt
                    else if (pick == 1) sides.push_back(sides.back());            // the side just before
                    else if (pick == 2) sides.push_back(rng() % distinct);        // any earlier side
                    else sides.push_back(sides[sides.size() - std::min<std::size_t>(sides.size(), 1 + seed % 7)]);
                }
            }
            keeps_and_gives_back(sides);
        }
    }
}

TEST_CASE("a side that is not there decides how far the sides are complete") {
    const EnvHandle env = Environment::create();
    LeftHandSides kept;
    kept.add(side_of(env, 0), std::nullopt);
    kept.add(side_of(env, 1), std::nullopt);
    kept.add(Side::incomplete(), std::nullopt);
    kept.add(side_of(env, 3), std::nullopt);
    CHECK(kept.complete_up_to(2));
    CHECK_FALSE(kept.complete_up_to(3));

    // A failure before the incomplete side decides the outcome first.
    LeftHandSides failing;
    failing.add(side_of(env, 0), std::nullopt);
    failing.add(Side(orvane::ser::ser_error::unknown_sense()), std::nullopt);
    failing.add(Side::incomplete(), std::nullopt);
    CHECK(failing.complete_up_to(3));
    CHECK(failing.take_next().has_value());
    CHECK_FALSE(failing.take_next().has_value());
}

}  // namespace
