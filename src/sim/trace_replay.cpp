#include "sim/trace_replay.h"

#include <charconv>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace brevant::sim {

int ReplayTraceSends(SimulatedKeyboard& keyboard, std::string_view trace) {
    std::istringstream lines{std::string(trace)};
    std::string line;
    int replayed = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string ms, direction, hex;
        if (!(words >> ms >> direction) || direction != "send") continue;
        std::vector<uint8_t> bytes;
        bool good = true;
        while (words >> hex) {
            uint8_t value = 0;
            const auto [end, error] =
                std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
            if (hex.size() != 2 || error != std::errc() || end != hex.data() + hex.size()) {
                good = false;
                break;
            }
            bytes.push_back(value);
        }
        if (!good || bytes.empty()) continue;
        keyboard.HandleSend(keyboard.generation(), bytes.data(), bytes.size());
        ++replayed;
    }
    return replayed;
}

}  // namespace brevant::sim
