// A minimal test harness for the few core pieces that Python cannot reach.
// Each test file registers cases with TEST_CASE; main() runs them all.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace check {

// Gathers test cases during static initialisation and counts the checks that fail. TEST_CASE
// defines a static Register, whose constructor appends the name and body to registry(). While a
// body runs, a failed check macro calls fail(), which prints the place, adds one to failures() and
// returns, so the case carries on after a failed check.
struct Case {
    const char* name;
    std::function<void()> body;
};

// The list is a function-local static, built on first use, so a Register in one translation unit
// can add to it whatever order the units are initialised in.
inline std::vector<Case>& registry() {
    static std::vector<Case> cases;
    return cases;
}

inline int& failures() {
    static int count = 0;
    return count;
}

struct Register {
    Register(const char* name, std::function<void()> body) { registry().push_back({name, std::move(body)}); }
};

inline void fail(const char* file, int line, const std::string& what) {
    ++failures();
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what.c_str());
}

}  // namespace check

// Two steps are needed: ## alone would paste the word __LINE__, while the outer macro expands it
// to the number first.
#define CHECK_CONCAT2(a, b) a##b
#define CHECK_CONCAT(a, b) CHECK_CONCAT2(a, b)
#define TEST_CASE(name)                                                                 \
    static void CHECK_CONCAT(test_fn_, __LINE__)();                                     \
    static const ::check::Register CHECK_CONCAT(test_reg_, __LINE__)(name, CHECK_CONCAT(test_fn_, __LINE__)); \
    static void CHECK_CONCAT(test_fn_, __LINE__)()

#define CHECK(cond) \
    do { if (!(cond)) ::check::fail(__FILE__, __LINE__, #cond); } while (0)

// Each operand is evaluated once, into a local, so an expression with side effects can be
// compared.
#define CHECK_EQ(a, b)                                                                      \
    do {                                                                                   \
        const auto check_a_ = (a);                                                        \
        const auto check_b_ = (b);                                                        \
        if (!(check_a_ == check_b_)) ::check::fail(__FILE__, __LINE__, #a " == " #b);     \
    } while (0)

// An exception unrelated to orvane::Panic is not caught here and leaves the case.
#define CHECK_PANICS(expr)                                                                 \
    do {                                                                                   \
        bool check_thrown_ = false;                                                        \
        try { (void)(expr); } catch (const ::orvane::Panic&) { check_thrown_ = true; }     \
        if (!check_thrown_) ::check::fail(__FILE__, __LINE__, "expected a panic: " #expr); \
    } while (0)
