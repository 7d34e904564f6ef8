// Benchmark of the solution blob writer and readers on 10^6 values and on
// 2 * 10^7 (2,000 rows x 10^4 Integer and Real columns). Not a test: it
// prints throughput in MB/s of the values held in memory (one byte per
// Binary value, eight per Integer and Real value), and for the larger case
// the compressed encode beside its floor, a plain encode plus zstd of its
// payload in one call. The Python bench beside dimod and pickle comes with
// the Solution blob members.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/solution/solution.hpp"
#include "serialization/compression.hpp"
#include "serialization/convert/solution.hpp"
#include "quick.hpp"

using namespace orvane;

namespace {

template <class F>
double best_ms(F&& f) {
    double best = 1e300;
    for (int i = 0; i < bench::runs(7); ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

Solution binary_solution(std::size_t rows, std::size_t cols) {
    std::mt19937_64 rng(1);
    Solution s;
    for (std::size_t c = 0; c < cols; ++c) {
        ColElement<std::uint8_t> e{VarId(static_cast<std::uint32_t>(c)), UninitVector<std::uint8_t>(rows)};
        for (auto& v : e.data) v = static_cast<std::uint8_t>(rng() & 1);
        s.samples.emplace_back(std::move(e));
        s.variable_names.push_back(std::string("x").append(std::to_string(c)));
    }
    s.n_samples = rows;
    s.counts.assign(rows, 1);
    return s;
}

Solution numeric_solution(std::size_t rows, std::size_t cols) {
    std::mt19937_64 rng(2);
    Solution s;
    for (std::size_t c = 0; c < cols; ++c) {
        const auto id = VarId(static_cast<std::uint32_t>(c));
        if (c % 2 == 0) {
            ColElement<std::int64_t> e{id, UninitVector<std::int64_t>(rows)};
            for (auto& v : e.data) v = static_cast<std::int64_t>(rng() % 2001) - 1000;
            s.samples.emplace_back(std::move(e));
        } else {
            ColElement<double> e{id, UninitVector<double>(rows)};
            for (auto& v : e.data) v = static_cast<double>(rng() % 1000000) / 997.0;
            s.samples.emplace_back(std::move(e));
        }
        s.variable_names.push_back(std::string("v").append(std::to_string(c)));
    }
    s.n_samples = rows;
    s.counts.assign(rows, 1);
    return s;
}

void run(const char* name, const Solution& s, double megabytes) {
    for (const bool compress : {false, true}) {
        ser::Bytes blob;
        const double enc = best_ms([&] { blob = *ser::encode_solution(s, compress, 3); });
        const double dec = best_ms([&] {
            auto back = ser::decode_solution_blob(blob);
            if (!back || back->n_samples != s.n_samples) std::abort();
        });
        std::printf("%-34s %-5s %9zu B  encode %8.1f MB/s  decode %8.1f MB/s\n", name, compress ? "zstd" : "plain",
                    blob.size(), megabytes / enc * 1e3, megabytes / dec * 1e3);
    }
}

/// The compressed encode of `s` against a plain encode plus zstd of its
/// payload in one call at the same level.
void floor_row(const char* name, const Solution& s) {
    const double zstd = best_ms([&] {
        if (!ser::encode_solution(s, true, 3)) std::abort();
    });
    const double floor = best_ms([&] {
        const ser::Bytes plain = *ser::encode_solution(s, false, 3);
        if (!ser::zstd_frame(ser::unwrap_blob(plain)->payload, 3)) std::abort();
    });
    std::printf("%-34s zstd encode %9.1f ms  plain encode + zstd %9.1f ms  ratio %5.2f\n", name, zstd, floor,
                zstd / floor);
}

}  // namespace

int main() {
    run("10^3 rows x 10^3 Binary", binary_solution(1000, 1000), 1.0);
    run("10^4 rows x 100 Integer/Real", numeric_solution(10000, 100), 8.0);
    const std::size_t rows = bench::sized<std::size_t>(2000, 20), columns = bench::sized<std::size_t>(10000, 100);
    const Solution large = numeric_solution(rows, columns);
    run("2,000 rows x 10^4 Integer/Real", large, 8.0 * static_cast<double>(rows * columns) / 1e6);
    floor_row("2,000 rows x 10^4 Integer/Real", large);
}
