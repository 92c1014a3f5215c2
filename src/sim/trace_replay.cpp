/*
 * Parses a text trace into lines of a direction word and hexadecimal bytes, then replays every
 * "send" line to the simulated keyboard in the traced order. Before a command is replayed, the
 * next parsed line is checked for a refusal of that same command, and if it is one the keyboard is
 * armed to refuse the command once.
 */
#include "sim/trace_replay.h"

#include <charconv>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace brevant::sim {
namespace {

struct TraceLine {
    std::string direction;
    std::vector<uint8_t> bytes;
};

bool ParseLine(const std::string& text, TraceLine& line) {
    std::istringstream words(text);
    std::string ms, hex;
    // The first word, the time, is read and dropped; a line needs both it and a direction.
    if (!(words >> ms >> line.direction)) return false;
    line.bytes.clear();
    while (words >> hex) {
        uint8_t value = 0;
        const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
        // Every byte must be exactly two hex digits, so a word such as "4" or "1FF" rejects the
        // whole line.
        if (hex.size() != 2 || error != std::errc() || end != hex.data() + hex.size()) return false;
        line.bytes.push_back(value);
    }
    return !line.bytes.empty();
}

bool IsCommand(const TraceLine& line) {
    return line.bytes.size() > 4 && line.bytes[0] == 0 && line.bytes[1] == 0x04;
}

}  // namespace

int ReplayTraceSends(SimulatedKeyboard& keyboard, std::string_view trace) {
    std::vector<TraceLine> lines;
    std::istringstream input{std::string(trace)};
    std::string text;
    while (std::getline(input, text)) {
        TraceLine line;
        // Unparsed lines are dropped before pairing, so the answer checked below is the next
        // parsed line, not the next text line.
        if (ParseLine(text, line)) lines.push_back(std::move(line));
    }
    int replayed = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        if (line.direction != "send") continue;
        // A command the traced keyboard refused (its answer read 0xFF) is refused again, so
        // that the repeat that followed it is taken as the command, not as data.
        if (IsCommand(line) && i + 1 < lines.size()) {
            const auto& answer = lines[i + 1];
            if (answer.direction == "get" && IsCommand(answer) &&
                answer.bytes[2] == line.bytes[2] && answer.bytes[4] == 0xFF) {
                keyboard.NakCommandOnce(line.bytes[2]);
            }
        }
        keyboard.HandleSend(keyboard.generation(), line.bytes.data(), line.bytes.size());
        ++replayed;
    }
    return replayed;
}

}  // namespace brevant::sim
