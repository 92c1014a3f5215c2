// Fuzz target for the lighting SDK packets a client sends: the stream cut into packets, every
// request decoded, encoded and decoded again. The checks live in openrgb_fuzz_checks.h so that
// the tests replay the kept inputs the same way.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "openrgb_fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string failure;
    if (!brevant::fuzz::CheckOpenRgbInput(data, size, &failure)) {
        std::fprintf(stderr, "check failed: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
