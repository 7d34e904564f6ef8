/*
 * Runs the long copies behind copy_to_output through a function pointer settled on the first call:
 * an AVX2 loop where the build and the processor allow it, memcpy otherwise.
 */
#include "serialization/wire/output_copy.hpp"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ORVANE_HAVE_AVX2_OUTPUT_COPY 1
#include <immintrin.h>
#endif

namespace orvane::ser::wire {
namespace {

using Copy = void (*)(std::uint8_t* out, const std::uint8_t* from, std::size_t n) noexcept;

void copy_plain(std::uint8_t* out, const std::uint8_t* from, std::size_t n) noexcept {
    if (n != 0) std::memcpy(out, from, n);
}

#if defined(ORVANE_HAVE_AVX2_OUTPUT_COPY)
// Only what lies between these may use AVX2; it runs only where the
// processor has it.
#pragma GCC push_options
#pragma GCC target("avx2")

void copy_avx2(std::uint8_t* out, const std::uint8_t* from, std::size_t n) noexcept {
    // Whatever is left below 128 bytes goes to copy_plain: with n = 4100, 32 steps move 4096 bytes
    // and the last 4 go by memcpy.
    for (; n >= 128; n -= 128, out += 128, from += 128) {
        __builtin_prefetch(out + 1024, 1);
        __builtin_prefetch(out + 1024 + 64, 1);
        __m256i block[4];
        for (int i = 0; i < 4; ++i) block[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32 * i));
        for (int i = 0; i < 4; ++i) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * i), block[i]);
    }
    copy_plain(out, from, n);
}

#pragma GCC pop_options
#endif

/// The copy for this processor, picked on first use.
Copy long_copy() noexcept {
    static const Copy copy = [] {
#if defined(ORVANE_HAVE_AVX2_OUTPUT_COPY)
        // A first copy may come during static initialisation, before the runtime has filled in its
        // processor data, so it is filled in here before the question.
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) return &copy_avx2;
#endif
        return &copy_plain;
    }();
    return copy;
}

}  // namespace

namespace detail {

void copy_long_to_output(std::uint8_t* out, const std::uint8_t* from, std::size_t n) noexcept {
    long_copy()(out, from, n);
}

}  // namespace detail
}  // namespace orvane::ser::wire
