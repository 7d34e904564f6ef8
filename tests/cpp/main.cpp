#define DOCTEST_CONFIG_IMPLEMENT
#include "testing.hpp"

// A panic that escapes a case fails it with the panic's text.
REGISTER_EXCEPTION_TRANSLATOR(const orvane::Panic& p) { return doctest::String(("panic: " + p.text()).c_str()); }

int main(int argc, char** argv) {
    const orvane::SilencePanicReports quiet;
    doctest::Context context(argc, argv);
    return context.run();
}
