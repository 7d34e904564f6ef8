// The quick run of the C++ benches, as bench/timing.py has it for the Python
// ones: with ORVANE_BENCH_QUICK set and not "0" (`make test` sets it) a bench
// takes its quick size and runs each timing once, which shows that it still
// runs to its end; its figures mean nothing then.
#pragma once

#include <cstdlib>
#include <string_view>

namespace bench {

inline bool quick() {
    const char* const value = std::getenv("ORVANE_BENCH_QUICK");
    return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

/// `quick_value` in a quick run, `full` otherwise.
template <class T>
T sized(T full, T quick_value) {
    return quick() ? quick_value : full;
}

/// How many times to run what a bench would run `n` times: once in a quick run.
inline int runs(int n) { return quick() ? 1 : n; }

}  // namespace bench
