// Key codes of the program (Windows virtual-key codes with left-hand modifier codes, plus the
// program's own codes for keys without one) to HID keyboard usages.
#pragma once

#include <cstdint>

namespace brevant {

// 0 for a code without a usage.
uint8_t VkToUsage(uint32_t code);

}  // namespace brevant
