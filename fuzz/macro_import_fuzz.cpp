// Fuzz target for reading a macro exchange file (an untrusted file a user imports).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "exchange_fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string failure;
    if (!brevant::fuzz::CheckExchangeInput(brevant::ExchangeKind::kMacro, data, size, &failure)) {
        std::fprintf(stderr, "check failed: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
