/*
 * Translates a key code to a HID usage by searching a list of contiguous runs first, then a list
 * of single pairs, and returning 0 when neither holds the code. Runs take precedence, so a code
 * that falls inside a run is never looked up in the singles.
 */
#include "protocol/vk_to_usage.h"

#include <array>
#include <utility>

namespace brevant {
namespace {

// The codes first_code to last_code, inclusive, map one by one onto the usages that start at
// first_usage.
struct Run {
    uint32_t first_code;
    uint32_t last_code;
    uint8_t first_usage;
};

// Contiguous code ranges that map onto contiguous usages.
constexpr std::array<Run, 6> kRuns = {{
    {65, 90, 4},      // A to Z
    {49, 57, 30},     // 1 to 9
    {112, 123, 58},   // F1 to F12
    {97, 105, 89},    // keypad 1 to 9
    {124, 135, 104},  // F13 to F24
    {136, 139, 136},  // the program's own codes, unchanged
}};

constexpr std::pair<uint32_t, uint8_t> kSingles[] = {
    {48, 39},   {13, 40},   {27, 41},   {8, 42},    {9, 43},    {32, 44},   {189, 45}, {187, 46},
    {219, 47},  {221, 48},  {220, 49},  {666, 50},  {186, 51},  {222, 52},  {192, 53}, {188, 54},
    {190, 55},  {191, 56},  {20, 57},   {44, 70},   {145, 71},  {19, 72},   {45, 73},  {36, 74},
    {33, 75},   {46, 76},   {35, 77},   {34, 78},   {39, 79},   {37, 80},   {40, 81},  {38, 82},
    {144, 83},  {111, 84},  {106, 85},  {109, 86},  {107, 87},  {108, 88},  {96, 98},  {110, 99},
    {226, 100}, {93, 101},  {254, 175}, {162, 224}, {160, 225}, {164, 226}, {91, 227}, {163, 228},
    {161, 229}, {165, 230}, {92, 231},  {302, 235}, {301, 236},
};

}  // namespace

uint8_t VkToUsage(uint32_t code) {
    for (const auto& run : kRuns) {
        // For example, code 70 lies in the 65 to 90 run and gives 4 + (70 - 65) = 9. In the last
        // run every offset is zero, so the usage equals the code.
        if (code >= run.first_code && code <= run.last_code) {
            return static_cast<uint8_t>(run.first_usage + (code - run.first_code));
        }
    }
    for (const auto& [vk, usage] : kSingles) {
        // This is a linear scan, and the first pair whose code matches wins.
        if (vk == code) return usage;
    }
    return 0;
}

}  // namespace brevant
