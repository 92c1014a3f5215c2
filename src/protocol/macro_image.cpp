/*
 * Lays out the keyboard's macro memory image and sends it. MacroUnits turns each macro's steps
 * into 4-byte units and puts a fixed pause between inputs that no delay separates.
 * MeasureMacroMemory sizes the result, and CheckMacroMemory tests it against the admission and
 * block budgets. BuildMacroImage writes a slot table of block offsets at the front, then each
 * macro's length-prefixed block from kMacroBlocksOffset on, and ends the last chunk with the data
 * marker. SendMacroImage refuses a build that failed its checks, and otherwise sends begin, the
 * chunk count, the chunks between two pauses, and end of data.
 */
#include "protocol/macro_image.h"

#include "protocol/vk_to_usage.h"

namespace brevant {
namespace {

constexpr int kMacroSendPauseMs = 30;
// A delay unit of kInsertedPauseMs in low-byte, high-byte order, the same layout EncodeMacroStep
// gives a delay step.
constexpr MacroUnit kInsertedPauseUnit = {kInsertedPauseMs & 0xFF, kInsertedPauseMs >> 8, 0x00,
                                          kUnitDelay};

// Bit of a mouse button number 1 (left), 2 (middle), 3 (right); 0 for any other.
uint8_t MouseButtonBit(int value) {
    // Button 2 maps to 0x04 and button 3 to 0x02, so the bit order does not follow the numbering.
    switch (value) {
        case 1:
            return 0x01;
        case 2:
            return 0x04;
        case 3:
            return 0x02;
        default:
            return 0x00;
    }
}

// A key step, or a mouse step of a known button: it ends a run of pauses.
bool IsPlayedInput(const MacroStep& step) {
    switch (static_cast<MacroStepType>(step.type)) {
        case MacroStepType::kKeyDown:
        case MacroStepType::kKeyUp:
            return true;
        case MacroStepType::kMouseDown:
        case MacroStepType::kMouseUp:
            return MouseButtonBit(step.value) != 0;
        default:
            return false;
    }
}

size_t BlockBytes(size_t units) {
    return kMacroBlockHeaderBytes + units * kMacroUnitBytes;
}

void PutLe16(uint8_t* at, size_t value) {
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

}  // namespace

// A delay goes as a 16-bit little-endian value in bytes 0 and 1, so 300 ms gives 0x2C, 0x01. A
// key's stored virtual-key value becomes a usage in byte 2. Unknown types and buttons give an
// all-zero unit, which still takes a place in the block.
MacroUnit EncodeMacroStep(const MacroStep& step) {
    switch (static_cast<MacroStepType>(step.type)) {
        case MacroStepType::kDelay:
            return {static_cast<uint8_t>(step.value & 0xFF),
                    static_cast<uint8_t>((step.value >> 8) & 0xFF), 0x00, kUnitDelay};
        case MacroStepType::kKeyDown:
            return {0x00, 0x00, VkToUsage(static_cast<uint32_t>(step.value)), kUnitKeyDown};
        case MacroStepType::kKeyUp:
            return {0x00, 0x00, VkToUsage(static_cast<uint32_t>(step.value)), kUnitKeyUp};
        case MacroStepType::kMouseDown:
        case MacroStepType::kMouseUp: {
            const uint8_t bit = MouseButtonBit(step.value);
            if (bit == 0) return {};
            const bool down = step.type == static_cast<int>(MacroStepType::kMouseDown);
            return {0x00, 0x00, bit, down ? kUnitMouseDown : kUnitMouseUp};
        }
        default:
            return {};
    }
}

// A key step needs a value of 1 to 255 with a known usage, and a delay needs 0 to kMaxStepPauseMs.
// Any other type is refused.
bool IsEncodableMacroStep(const MacroStep& step) {
    switch (static_cast<MacroStepType>(step.type)) {
        case MacroStepType::kDelay:
            return step.value >= 0 && step.value <= kMaxStepPauseMs;
        case MacroStepType::kKeyDown:
        case MacroStepType::kKeyUp:
            return step.value > 0 && step.value <= 0xFF &&
                   VkToUsage(static_cast<uint32_t>(step.value)) != 0;
        case MacroStepType::kMouseDown:
        case MacroStepType::kMouseUp:
            return MouseButtonBit(step.value) != 0;
    }
    return false;
}

std::vector<MacroUnit> MacroUnits(const std::vector<MacroStep>& steps) {
    std::vector<MacroUnit> units;
    // Reserves room for at most one inserted pause per step.
    units.reserve(steps.size() * 2);
    // Starts false, but the first input still gets no pause because units is empty then.
    bool lastWasDelay = false;
    for (const auto& step : steps) {
        if (step.type == static_cast<int>(MacroStepType::kDelay)) {
            units.push_back(EncodeMacroStep(step));
            lastWasDelay = true;
            continue;
        }
        // Consecutive inputs always reach the keyboard at least 10 ms apart.
        if (!lastWasDelay && !units.empty()) units.push_back(kInsertedPauseUnit);
        units.push_back(EncodeMacroStep(step));
        // Only a played input arms the next inserted pause; after a step that is not one, the flag
        // keeps its value. Example: key down then key up gives down, pause, up, while key down, a
        // 50 ms delay, key up gives no inserted pause.
        if (IsPlayedInput(step)) lastWasDelay = false;
    }
    return units;
}

// admission_bytes counts 4 bytes per stored step plus 8 per macro, so 3 macros with 20 steps give
// 104. block_bytes sums the real blocks, inserted pauses included. Empty macros take no block.
MacroMemoryUsage MeasureMacroMemory(const std::vector<MacroContent>& macros, int stored_steps) {
    MacroMemoryUsage usage;
    usage.macros = static_cast<int>(macros.size());
    usage.stored_steps = stored_steps;
    usage.admission_bytes = (stored_steps + 2 * usage.macros) * 4;
    size_t blocks = 0;
    for (const auto& macro : macros) {
        if (macro.steps.empty()) continue;
        blocks += BlockBytes(MacroUnits(macro.steps).size());
    }
    usage.block_bytes = static_cast<int>(blocks);
    return usage;
}

// Checks the admission budget, then the slot count, then the block budget, and returns the first
// that fails with its reason. reason may be null.
MacroImageStatus CheckMacroMemory(const MacroMemoryUsage& usage, std::string* reason) {
    const auto refuse = [reason](MacroImageStatus status, std::string why) {
        if (reason != nullptr) *reason = std::move(why);
        return status;
    };
    if (usage.admission_bytes > usage.admission_budget_bytes) {
        return refuse(MacroImageStatus::kOverAdmissionBudget,
                      "the macros take " + std::to_string(usage.admission_bytes) +
                          " bytes; the keyboard takes at most " +
                          std::to_string(usage.admission_budget_bytes));
    }
    if (usage.macros > static_cast<int>(kMacroSlotCount)) {
        return refuse(MacroImageStatus::kTooManyMacros, std::to_string(usage.macros) +
                                                            " macros; the keyboard holds at most " +
                                                            std::to_string(kMacroSlotCount));
    }
    if (usage.block_bytes > usage.block_budget_bytes) {
        return refuse(MacroImageStatus::kImageFull,
                      "the macros need " + std::to_string(usage.block_bytes) +
                          " bytes of macro memory (pauses between keys included); the keyboard "
                          "has " +
                          std::to_string(usage.block_budget_bytes));
    }
    return MacroImageStatus::kOk;
}

MacroImageResult BuildMacroImage(const std::vector<MacroContent>& macros, int stored_steps) {
    MacroImageResult result;
    result.usage = MeasureMacroMemory(macros, stored_steps);
    result.status = CheckMacroMemory(result.usage, &result.reason);
    // A failed check returns the usage and reason with the image left all zero.
    if (!result.ok()) return result;

    auto& image = result.image;
    size_t p = kMacroBlocksOffset;
    for (size_t slot = 0; slot < macros.size(); ++slot) {
        // Slot entries sit at the image start, one per macro in list order. A macro's slot is
        // therefore its list position, the number EncodeKeyEntry writes for a macro key.
        uint8_t* entry = image.data() + slot * kMacroSlotEntryBytes;
        if (macros[slot].steps.empty()) {
            // An empty macro gets an all-0xFF slot entry and no block, so p does not move.
            entry[0] = entry[1] = entry[2] = entry[3] = 0xFF;
            continue;
        }
        // The slot holds the block's offset, and the block opens with its unit count, both as
        // little-endian 16-bit values.
        PutLe16(entry, p);
        const auto units = MacroUnits(macros[slot].steps);
        PutLe16(image.data() + p, units.size());
        size_t at = p + kMacroBlockHeaderBytes;
        for (const auto& unit : units) {
            for (size_t b = 0; b < kMacroUnitBytes; ++b) image[at + b] = unit[b];
            at += kMacroUnitBytes;
        }
        p = at;
    }
    result.blocks_end = p;
    // Rounds the blocks up to whole packets and adds one more. Blocks ending at 2.5 packets give 3
    // + 1 = 4 chunks, and the marker fills the last two bytes of the fourth.
    result.chunk_count = (p + kPacketBytes - 1) / kPacketBytes + 1;
    image[result.chunk_count * kPacketBytes - 2] = kDataMarkerLow;
    image[result.chunk_count * kPacketBytes - 1] = kDataMarkerHigh;
    return result;
}

Result<SequenceResult> SendMacroImage(const DeviceTarget& target, const MacroImageResult& built) {
    // A build that failed its checks becomes an invalid-argument error carrying its reason, and no
    // report goes out.
    if (!built.ok()) {
        return Result<SequenceResult>::Fail(ErrorCode::kInvalidArgument,
                                            "the macros do not fit: " + built.reason);
    }
    SendSequence send(target, "macro download");
    send.Command(Command::kBeginMacro);
    send.Command(Command::kMacroData, 0, static_cast<uint8_t>(built.chunk_count));
    // The pause before and after the chunk run is kMacroSendPauseMs, 30 ms each.
    send.Pause(kMacroSendPauseMs);
    send.Chunks("macro image, " + std::to_string(built.chunk_count) + " chunks", built.image.data(),
                ChunkRunCount(built.chunk_count));
    send.Pause(kMacroSendPauseMs);
    send.Command(Command::kEndOfData);
    return send.Take();
}

}  // namespace brevant
