/*
 * Exercises an environment of named variables that live in numbered slots, where a removed
 * variable leaves a ghost slot for a later addition to reuse. The small tests pin naming, removal,
 * restoring and copying through the free functions and through read() and write() on a handle. The
 * larger ones compare a fast path with a plain model: the name index with std::map, and exchange
 * with adding and removing pair by pair. Such comparisons include the free list, because its order
 * decides which slot the next addition gets, and the environments a copy came from, because copies
 * share slots until one side changes.
 */
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "testing.hpp"
#include "core/environment/environment.hpp"

using namespace orvane;

namespace {

// For additions that are expected to succeed: the name has to be valid and not in use, since the
// result is dereferenced after the check.
VarRef must_add(const EnvHandle& env, std::string_view name, std::optional<Vtype> t = std::nullopt) {
    auto r = add_variable(env, name, t, std::nullopt);
    CHECK(r.has_value());
    return *r;
}

}  // namespace

TEST_CASE("fallback name appends the short id of the holder") {
    auto env = Environment::create();
    must_add(env, "x");
    // The plain name is tried first and is taken, so the variable is created under the name with
    // the suffix instead.
    auto second = add_variable_with_fallback(env, "x", std::nullopt, std::nullopt);
    CHECK(second.has_value());
    CHECK_EQ(env.read()->slot(index_of(second->id)).name, std::string("x_bM"));
    // the fallback name is taken now: a third attempt reports it
    auto third = add_variable_with_fallback(env, "x", std::nullopt, std::nullopt);
    // The fallback is a single attempt. No further suffix is tried, and the error names the
    // fallback, not the "x" that was asked for.
    CHECK(!third.has_value());
    CHECK_EQ(third.error().text, std::string("variable creation failed: variable 'x_bM' already exists"));
}

TEST_CASE("fallback keeps other creation errors") {
    auto env = Environment::create();
    // Only a name that is taken leads to the fallback. A suffix would not cure a leading digit, so
    // the first error comes back with its kind intact.
    auto r = add_variable_with_fallback(env, "1x", std::nullopt, std::nullopt);
    CHECK((!r.has_value() && r.error().kind == orvane::EnvErrc::invalid_variable_name));
}

TEST_CASE("deep clone keeps removed slots removed and reuses the same slot") {
    auto env = Environment::create();
    must_add(env, "a");
    auto b = must_add(env, "b");
    must_add(env, "c");
    // Slots are a = 0, b = 1, c = 2; removing b leaves slot 1 free while c keeps its index. The
    // copy must inherit that free slot, which is why "d" lands in 1 below and not in 3.
    remove_variable(env, b.id);
    auto copy = deep_clone(env);
    CHECK(env_id(copy) != env_id(env));
    CHECK(variable_names(copy) == variable_names(env));
    CHECK(equal_contents(copy, env).value());
    // Equal contents are not enough for environment_eq: the copy has its own id and counts as a
    // different environment.
    CHECK(!environment_eq(copy, env));
    CHECK_EQ(index_of(must_add(copy, "d").id), 1u);
    CHECK_EQ(copy.read()->record_env_id(0), env_id(copy));
}

TEST_CASE("restore refuses contradicting parts") {
    Environment e(Environment::next_id());
    // Both slots have the same name, so whether these parts are acceptable depends entirely on the
    // ghost list passed with them.
    std::vector<VariableRecord> slots = {{"a", Vtype::Binary, {}}, {"a", Vtype::Binary, {}}};
    CHECK(!e.restore(slots, {}));           // duplicate name
    CHECK(!e.restore(slots, {5}));          // ghost index past the slots
    CHECK(!e.restore(slots, {1, 1}));       // ghost listed twice
    // With slot 1 a ghost its name no longer counts, so the clash is gone and one of two slots is
    // live. The ghost's given name is replaced by the placeholder. That this call succeeds also
    // shows that the refused ones left the object usable.
    CHECK(e.restore(slots, {1}));
    CHECK_EQ(e.varcount(), 1u);
    CHECK_EQ(e.slot(1).name, std::string("GHOST_VAR"));
}

TEST_CASE("type query and removal past the slots are fatal") {
    auto env = Environment::create();
    CHECK_PANICS(vtype_of(env, 0));
    CHECK_PANICS(remove_variable(env, VarId(3)));
    // An unknown name panics in lookup_id, whereas find on the environment reports it as an empty
    // optional.
    CHECK_PANICS(lookup_id(env, "missing"));
}

TEST_CASE("name lookup: random insertions and erasures agree with an ordered map") {
    // Many insertions and erasures over a table that grows exercise the
    // probing and the backward shift of erasure; the slots hold the names.
    struct Record {
        std::string name;
    };
    std::vector<Record> slots;
    // The names run from v0 to v1499 and then from v0_ to v1499_, so no two slots share one. A
    // refused insertion therefore means that this very slot is already in the index.
    for (int i = 0; i < 3000; ++i) {
        std::string name = "v";
        name += std::to_string(i % 1500);
        if (i >= 1500) name += '_';
        slots.push_back({std::move(name)});
    }
    // The index is given the slots on each call and reads the names from there, so they must stay
    // unchanged while it refers to them.
    orvane::NameIndex<Record> index;
    std::map<std::string, std::uint32_t> model;
    std::mt19937 rng(5);
    for (int step = 0; step < 40000; ++step) {
        const auto id = static_cast<std::uint32_t>(rng() % slots.size());
        const std::string& name = slots[id].name;
        // Two steps in three insert and one erases, so the index settles at about 2000 of the 3000
        // names. It stays well filled while entries keep coming and going.
        if (rng() % 3 != 0) {
            const bool inserted = index.insert(VarId(id), slots);
            CHECK_EQ(inserted, !model.contains(name));
            if (inserted) model[name] = id;
        } else {
            // Also called for names that are not in the index; that must change nothing, as the
            // model does nothing then either.
            index.erase(name, VarId(id), slots);
            if (model.contains(name) && model[name] == id) model.erase(name);
        }
        // A full sweep over 3000 names at each step would be slow, so it runs every 1000 steps, 40
        // times in all. It asks for absent names too, because a faulty shift on erasure can both
        // lose entries and leave stale ones.
        if (step % 1000 == 0) {
            CHECK_EQ(index.size(), model.size());
            for (const Record& r : slots) {
                const auto found = index.find(r.name, slots);
                const auto it = model.find(r.name);
                CHECK_EQ(found.has_value(), it != model.end());
                if (found && it != model.end()) CHECK_EQ(orvane::index_of(*found), it->second);
            }
        }
    }
    std::size_t visited = 0;
    index.for_each(slots, [&](std::string_view name, VarId id) {
        ++visited;
        // at() throws for a name the model does not have, so a stale entry cannot pass unnoticed.
        CHECK_EQ(model.at(std::string(name)), orvane::index_of(id));
    });
    CHECK_EQ(visited, model.size());
}

TEST_CASE("exchange: each new variable added before its old one leaves, as add and remove one by one") {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> old_slots;
        std::vector<std::string> new_names;
        std::optional<std::string> error;  ///< of the first addition that fails
    };
    // Slot 4 is free at the start. In the first case s_a takes 4 and frees 0, s_c takes 0 and
    // frees 2, s_d takes 2 and frees 3, so the ids are 4, 0, 2. In "a removed slot" s_e takes slot
    // 4 and is then removed as the old variable 4, so s_a gets 4 again.
    const std::vector<Case> cases = {
        {"distinct live slots", {0, 2, 3}, {"s_a", "s_c", "s_d"}, std::nullopt},
        {"a name taken by then", {0, 1, 2}, {"s_a", "s_a", "s_c"},
         "variable creation failed: variable 's_a' already exists"},
        {"a name against the rule", {1, 3}, {"s_b", "1d"},
         "variable creation failed: Variable names must start with an alphabetic character."},
        {"a slot twice", {1, 1, 2}, {"s_b", "s_bb", "s_c"}, std::nullopt},
        {"a removed slot", {4, 0}, {"s_e", "s_a"}, std::nullopt},
    };
    for (const Case& c : cases) {
        CAPTURE(std::string(c.name));
        EnvHandle bulk = Environment::create();
        EnvHandle single = Environment::create();
        for (const char* name : {"a", "b", "c", "d", "e"}) {
            must_add(bulk, name);
            must_add(single, name);
        }
        // Removing e in both environments provides the free slot that the first addition needs to
        // reuse.
        remove_variable(bulk, VarId(4));
        remove_variable(single, VarId(4));
        std::vector<VarId> old_ids;
        for (const std::uint32_t i : c.old_slots) old_ids.push_back(VarId(i));
        // These views point into the strings of the case, which outlive the call.
        const std::vector<std::string_view> new_names(c.new_names.begin(), c.new_names.end());
        const auto got = bulk.write()->exchange(old_ids, new_names, Vtype::Spin);
        std::vector<VarId> expected;
        std::optional<std::string> failed;
        // The reference result: add first, then remove, and stop at the first addition that fails.
        // Pairs done before the failure stay done, so a failing exchange must leave the same
        // partial state and not roll back.
        for (std::size_t k = 0; k < old_ids.size() && !failed; ++k) {
            auto added = add_variable(single, c.new_names[k], Vtype::Spin, std::nullopt);
            if (!added) {
                failed = added.error().text;
                break;
            }
            expected.push_back(added->id);
            remove_variable(single, old_ids[k]);
        }
        CHECK_EQ(failed, c.error);
        if (got) CHECK_EQ(*got, expected);
        else CHECK_EQ(got.error().text, *c.error);
        CHECK(equal_contents(bulk, single).value());
        // The order of the free list matters as well as its members, since it determines the slots
        // of later additions.
        CHECK_EQ(bulk.read()->ghost_vars(), single.read()->ghost_vars());
        for (const std::string& name : c.new_names) CHECK_EQ(bulk.read()->find(name), single.read()->find(name));
    }
}

TEST_CASE("find_each finds what find finds") {
    EnvHandle env = Environment::create();
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        std::string name = "v";
        name += std::to_string(i);
        // Each third name, from v0 to v39, is left out: 14 are missing and 26 present, so hits and
        // misses alternate within one call.
        if (i % 3 != 0) must_add(env, name);
        names.push_back(name);
    }
    const std::vector<std::string_view> views(names.begin(), names.end());
    const auto found = env.read()->find_each(views);
    // Has to stop the test on a mismatch, because the loop indexes `found` by the positions in
    // `names`.
    REQUIRE_EQ(found.size(), names.size());
    for (std::size_t k = 0; k < names.size(); ++k) CHECK_EQ(found[k], env.read()->find(names[k]));
}

namespace {

/// Everything an environment shows but its id: each slot's record and
/// whether it carries this environment's id, the free list, the count, and
/// the slot of every name in `names`.
std::string environment_state(const Environment& e, const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < e.slot_count(); ++i) {
        const VariableRecord& r = e.slot(i);
        // The id itself differs between two environments built alike, so only its relation to the
        // slot is printed: own, 0 or other. This makes the texts of separate environments
        // comparable.
        out += r.name + ":" + std::to_string(static_cast<int>(r.vtype)) + ":" +
               std::to_string(r.bounds.lower.raw()) + ":" + std::to_string(r.bounds.upper.raw()) +
               (e.record_env_id(i) == e.id() ? ":own " : e.record_env_id(i) == 0 ? ":0 " : ":other ");
    }
    out += "| ghosts";
    for (const std::uint32_t g : e.ghost_vars()) out += " " + std::to_string(g);
    out += " | count " + std::to_string(e.varcount()) + " | names";
    for (const std::string& name : names) {
        const auto id = e.find(name);
        out += " " + name + "=" + (id ? std::to_string(index_of(*id)) : "-");
    }
    std::size_t listed = 0;
    // Walks the lookup from the other side: each listed name must lead back to the same slot
    // through find, and the count reveals entries that the names asked for would miss.
    e.for_each_name([&](std::string_view name, VarId id) {
        ++listed;
        if (e.find(name) != id) out += " lookup disagrees on " + std::string(name);
    });
    return out + " | listed " + std::to_string(listed);
}

/// A random environment, the same for the same seed: additions and
/// removals, and in most seeds a copy taken on the way (whose ghosts carry
/// its id) that goes on alone.
EnvHandle random_environment(std::uint64_t seed, std::vector<EnvHandle>& sources) {
    std::mt19937_64 rng(seed);
    EnvHandle env = Environment::create();
    const int n = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) {
        // With only 50 possible names clashes are frequent; a refused addition is part of the mix,
        // so its result is dropped.
        static_cast<void>(add_variable(env, "v" + std::to_string(rng() % 50), Vtype::Binary, std::nullopt));
        const std::size_t slots = env.read()->slot_count();
        // The slot is drawn from all slots, so it may already be a ghost. The size test avoids a
        // modulo by zero.
        if (rng() % 5 == 0 && slots > 0) remove_variable(env, VarId(static_cast<std::uint32_t>(rng() % slots)));
        if (rng() % 15 == 0) {
            // The source must be stored before env is replaced by its copy; the caller keeps it to
            // check that later changes to the copy do not reach it.
            sources.push_back(env);
            env = deep_clone(env);
        }
    }
    return env;
}

}  // namespace

TEST_CASE("exchange over many pairs gives the environment of one pair after the other") {
    // Over at least half of the live variables the exchange builds the slots
    // and the lookup anew; whatever path it takes, ids, names, records, the
    // free list, the stamps of copies and the error must be those of add
    // and remove pair by pair, and the environments it was copied from stay
    // as they were.
    for (std::uint64_t seed = 1; seed <= 400; ++seed) {
        CAPTURE(seed);
        // A separate generator for choosing the pairs, so that these draws do not repeat those
        // that built the environment from the same seed.
        std::mt19937_64 rng(seed * 7919);
        std::vector<EnvHandle> sources;
        const EnvHandle probe = random_environment(seed, sources);
        std::vector<std::uint32_t> live;
        probe.read()->for_each_live([&](std::size_t i, const VariableRecord&) { live.push_back(static_cast<std::uint32_t>(i)); });
        std::shuffle(live.begin(), live.end(), rng);
        // About half of the seeds exchange all live variables; the others drop a random number,
        // possibly all of them. The + 1 makes dropping all possible and keeps the modulo valid
        // when nothing is live.
        std::size_t pairs = live.size() - (rng() % 2 == 0 ? 0 : rng() % (live.size() + 1));
        std::vector<VarId> old_ids;
        for (std::size_t k = 0; k < pairs; ++k) old_ids.push_back(VarId(live[k]));
        if (rng() % 8 == 0) std::sort(old_ids.begin(), old_ids.end());
        // Repeats an old id now and then: its slot may by then be a ghost or hold a variable added
        // by an earlier pair.
        if (!old_ids.empty() && rng() % 10 == 0) old_ids.push_back(old_ids[rng() % old_ids.size()]);
        std::vector<std::string> new_names;
        for (std::size_t k = 0; k < old_ids.size(); ++k) {
            switch (rng() % 12) {
                case 0: new_names.push_back("v" + std::to_string(rng() % 50)); break;  // an old or kept name, or none
                case 1: new_names.push_back(k > 0 ? new_names[rng() % k] : "s_0"); break;  // given twice
                case 2: new_names.push_back(rng() % 4 == 0 ? "9v" : "s_" + std::to_string(k)); break;
                default: new_names.push_back("s_" + std::to_string(k)); break;
            }
        }
        std::vector<std::string> names = new_names;
        // All names the builder can use are asked for as well, so an old name that should be gone
        // but is still found changes the state text.
        for (int i = 0; i < 50; ++i) names.push_back("v" + std::to_string(i));
        // Taken only once new_names is complete, since growing the vector later could move the
        // strings the views point to.
        const std::vector<std::string_view> views(new_names.begin(), new_names.end());

        std::vector<std::string> sources_before;
        for (const EnvHandle& s : sources) sources_before.push_back(environment_state(*s.read(), names));

        std::vector<EnvHandle> unused;
        EnvHandle single = random_environment(seed, unused);
        std::vector<VarId> expected;
        std::optional<std::string> failed;
        for (std::size_t k = 0; k < old_ids.size(); ++k) {
            auto added = add_variable(single, new_names[k], Vtype::Spin, std::nullopt);
            if (!added) {
                failed = added.error().text;
                break;
            }
            expected.push_back(added->id);
            remove_variable(single, old_ids[k]);
        }
        const std::string want = environment_state(*single.read(), names);

        std::vector<std::uint64_t> hashes;
        const auto found = probe.read()->find_each(views, &hashes);
        // True when none of the new names is live before the exchange. They may still repeat among
        // themselves, so the exchange can fail even then.
        const bool none_live = std::none_of(found.begin(), found.end(), [](const auto& f) { return f.has_value(); });
        for (const bool given : {false, true}) {
            // The second run passes the hashes from find_each and the statement that no new name
            // is live, which would be false otherwise.
            if (given && !none_live) continue;
            CAPTURE(given);
            std::vector<EnvHandle> copied_from;
            // Built anew for each run, because the exchange changes it. The same seed gives the
            // same slots and ghosts, so the one expected text serves both runs.
            EnvHandle bulk = random_environment(seed, copied_from);
            const auto got = given ? bulk.write()->exchange(old_ids, views, Vtype::Spin, hashes, true)
                                   : bulk.write()->exchange(old_ids, views, Vtype::Spin);
            if (got) {
                CHECK(!failed);
                CHECK_EQ(*got, expected);
            } else {
                CHECK_EQ(std::optional<std::string>(got.error().text), failed);
            }
            CHECK_EQ(environment_state(*bulk.read(), names), want);
            REQUIRE_EQ(copied_from.size(), sources.size());
            // These are the environments this run's copy was made from; a write to slots still
            // shared with them would show here.
            for (std::size_t i = 0; i < sources.size(); ++i)
                CHECK_EQ(environment_state(*copied_from[i].read(), names), sources_before[i]);
        }
    }
}

TEST_CASE("a copy shares the slots until one side changes, and stamps the ghosts it takes") {
    EnvHandle env = Environment::create();
    for (const char* name : {"a", "b", "c", "d"}) must_add(env, name);
    remove_variable(env, VarId(1));
    remove_variable(env, VarId(3));
    EnvHandle copy = deep_clone(env);
    CHECK(copy.read()->shares_slots_with(*env.read()));
    // Slots are shared at this point, yet slot 1 reports the copy's id here and 0 in the source:
    // ghosts taken over by a copy are told apart without changing the common records.
    CHECK_EQ(copy.read()->record_env_id(1), env_id(copy));
    CHECK_EQ(copy.read()->record_env_id(3), env_id(copy));
    CHECK_EQ(env.read()->record_env_id(1), 0u);

    // Reusing the top free slot ends its stamp; the slot under it keeps its own.
    CHECK_EQ(index_of(must_add(copy, "e").id), 3u);
    CHECK(!copy.read()->shares_slots_with(*env.read()));
    CHECK_EQ(copy.read()->record_env_id(1), env_id(copy));
    // Slot 3 is now a ghost that the copy made itself, so it reports 0 and not the stamp it had
    // when it was taken over.
    remove_variable(copy, VarId(3));
    CHECK_EQ(copy.read()->record_env_id(3), 0u);
    CHECK_EQ(variable_names(env), (std::vector<std::string>{"a", "c"}));
    CHECK_EQ(variable_names(copy), (std::vector<std::string>{"a", "c"}));
    CHECK(!contains_name(env, "e"));

    // A change of the source leaves the copy as it was.
    EnvHandle second = deep_clone(env);
    // The other direction from above: here the source changes while the copy is left alone, and
    // the copy must still list "a" and find it in slot 0.
    remove_variable(env, VarId(0));
    CHECK_EQ(variable_names(second), (std::vector<std::string>{"a", "c"}));
    CHECK_EQ(second.read()->find("a"), std::optional<VarId>(VarId(0)));
}
