// Fuzz target for the XML reader and the catalogue and layout readers built on it. The checks
// live in xml_fuzz_checks.h so that the regression tests replay found inputs the same way.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "xml_fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string failure;
    if (!brevant::fuzz::CheckXmlInput(data, size, &failure)) {
        std::fprintf(stderr, "check failed: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
