// Reading numbers out of attribute texts the way the data files expect: leading digits count,
// anything else gives 0.
#pragma once

#include <cstdint>
#include <string_view>

namespace brevant {

// Base 16: leading blanks, an optional sign and an optional "0x"/"0X" prefix, then hexadecimal
// digits up to the first other character. No digits gives 0; values beyond 32 bits saturate.
int32_t ParseHexPrefix(std::u16string_view text);
// Base 10 with the same rules.
int32_t ParseDecimalText(std::u16string_view text);

}  // namespace brevant
