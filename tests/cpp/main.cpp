#include <cstdio>

#include "check.hpp"
#include "core/panic.hpp"

int main() {
    const orvane::SilencePanicReports quiet;
    for (const auto& c : check::registry()) {
        try {
            c.body();
        } catch (const orvane::Panic& p) {
            check::fail(c.name, 0, "unexpected panic: " + p.text());
        }
    }
    std::printf("core_tests: %zu cases, %d failed checks\n", check::registry().size(), check::failures());
    return check::failures() == 0 ? 0 : 1;
}
