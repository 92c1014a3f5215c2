// Names of keys: the short label of a HID usage (the assignment dialog's title) and the text of
// a key code (virtual-key code) as key boxes and step lists show it.
#pragma once

#include <cstdint>
#include <string>

namespace brevant {

// The short label of a HID keyboard usage; empty for usages without one (the keypad, 50, 231).
std::u16string KeyLabel(int usage);

// The text of a key code: fixed names for modifiers and a few special keys, both characters of
// punctuation keys, "F13" to "F24", and otherwise the name the key has on a US keyboard. Empty
// for codes without a key.
std::u16string KeyText(uint32_t code);

// "Ctrl + C" and "Ctrl + Shift + C".
std::u16string KeyTextCombination(const std::u16string& first, const std::u16string& second);
std::u16string KeyTextCombination(const std::u16string& first, const std::u16string& second,
                                  const std::u16string& third);

}  // namespace brevant
