// Linux input key codes (the KEY_* names of <linux/input-event-codes.h>) and the Windows
// virtual-key codes the program's key handling speaks. X11 and Qt report native scan codes as
// the evdev code + 8.
#pragma once

#include <cstdint>
#include <span>

namespace brevant {

struct EvdevKey {
    uint16_t evdev;
    const char* name;  // the KEY_* name
    uint8_t vk;        // Windows virtual-key code
};

// Every key the program knows, in evdev order.
std::span<const EvdevKey> EvdevKeyTable();
// 0 when the key is not in the table.
uint8_t EvdevToVirtualKey(uint16_t evdev);
// 0 when no key has that virtual-key code (the left/right modifiers are distinct codes).
uint16_t VirtualKeyToEvdev(uint8_t vk);

}  // namespace brevant
