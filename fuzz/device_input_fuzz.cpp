// What devices and their files hand the program: report descriptors from sysfs, the LED image a
// keyboard answers, HID traces replayed into the simulated keyboard (which then decodes settings,
// key tables, macro memory, light records, colour maps and frames), and INI language files.
// The first byte picks the reader; the rest is its input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "device/report_descriptor.h"
#include "platform/ini_file.h"
#include "protocol/light_index.h"
#include "protocol/light_mode.h"
#include "sim/simulated_keyboard.h"
#include "sim/trace_replay.h"

using namespace brevant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t which = data[0] % 4;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    switch (which) {
        case 0: {
            const ReportLengths lengths = ParseReportDescriptor(body, length);
            // A length is the bytes of at most 2^32 items of 2^32 bits, plus the id byte.
            if (lengths.feature == 1 || lengths.input == 1 || lengths.output == 1) __builtin_trap();
            break;
        }
        case 1: {
            LedImage image{};
            std::copy_n(body, std::min(length, image.size()), image.begin());
            std::vector<int32_t> codes;
            for (size_t i = image.size(); i + 1 < length && codes.size() < 256; i += 2) {
                codes.push_back(static_cast<int32_t>(body[i] | (body[i + 1] << 8)) - 0x100);
            }
            const auto colours = DecodeKeyColours(image, codes, LightIndexMap());
            if (colours.size() > codes.size()) __builtin_trap();
            break;
        }
        case 2: {
            sim::SimulatedKeyboard keyboard;
            sim::ReplayTraceSends(keyboard,
                                  std::string_view(reinterpret_cast<const char*>(body), length));
            (void)keyboard.transactions();
            break;
        }
        default: {
            const std::u16string text =
                DecodeTextFile(std::string_view(reinterpret_cast<const char*>(body), length));
            (void)IniLookup(text, u"KB.DIALOG", u"200");
            const std::u16string changed =
                IniSet(text, u"SOFTWARE\\Brevant Driver", u"LCID", u"2052");
            if (IniLookup(changed, u"SOFTWARE\\Brevant Driver", u"LCID") != u"2052") {
                // Only possible when an earlier line of the same name shadows ours.
                if (!IniHasSection(text, u"SOFTWARE\\Brevant Driver")) __builtin_trap();
            }
            break;
        }
    }
    return 0;
}
