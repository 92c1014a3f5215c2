// The keyboard's macro memory: one 3,584-byte image holding a slot table of 100 entries, the
// blocks of all macros (an 8-byte header and 4-byte units each) and the trailer at the end of
// the last chunk. All macros are written at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"
#include "protocol/report_frame.h"
#include "protocol/send_sequence.h"
#include "store/config_records.h"

namespace brevant {

inline constexpr size_t kMacroImageBytes = 3584;
inline constexpr size_t kMacroSlotCount = 100;
inline constexpr size_t kMacroSlotEntryBytes = 4;
inline constexpr size_t kMacroBlocksOffset = kMacroSlotCount * kMacroSlotEntryBytes;  // 400
inline constexpr size_t kMacroBlockHeaderBytes = 8;
inline constexpr size_t kMacroUnitBytes = 4;
inline constexpr size_t kMacroImageMaxChunks = kMacroImageBytes / kPacketBytes;  // 56
// The blocks must end here or earlier, so that the extra chunk with the trailer still fits.
inline constexpr size_t kMacroBlocksEndLimit = (kMacroImageMaxChunks - 1) * kPacketBytes;
inline constexpr size_t kMacroBlockBudgetBytes = kMacroBlocksEndLimit - kMacroBlocksOffset;
// The stored-size rule: (stored steps + 2 x macros) x 4 bytes may not exceed this.
inline constexpr int kMacroAdmissionBudgetBytes = 2700;
inline constexpr uint16_t kInsertedPauseMs = 10;

// Step kinds of t_macrorecord.
enum class MacroStepType : int {
    kDelay = 1,
    kKeyDown = 2,
    kKeyUp = 3,
    kMouseDown = 4,
    kMouseUp = 5
};

// Unit tags (byte 3 of a unit).
inline constexpr uint8_t kUnitDelay = 0x50;
inline constexpr uint8_t kUnitKeyDown = 0xB0;
inline constexpr uint8_t kUnitKeyUp = 0x30;
inline constexpr uint8_t kUnitMouseDown = 0x90;
inline constexpr uint8_t kUnitMouseUp = 0x10;

using MacroImageBytes = std::array<uint8_t, kMacroImageBytes>;
using MacroUnit = std::array<uint8_t, kMacroUnitBytes>;

// One macro as the image takes it: its steps in record_index order. Its slot is its position in
// the list handed to the builder (ascending macro_id, as the store lists macros).
struct MacroContent {
    int macro_id = 0;
    std::vector<MacroStep> steps;
};

// The unit of one step (any step the keyboard cannot play becomes 00 00 00 00).
MacroUnit EncodeMacroStep(const MacroStep& step);
// The longest pause one step holds: its unit keeps 16 bits of milliseconds.
inline constexpr int kMaxStepPauseMs = 0xFFFF;
// True when the step encodes to what it says: a pause of 0 to kMaxStepPauseMs, a key press or
// release of a virtual-key code that has a HID usage, a press or release of mouse button 1 to 3.
bool IsEncodableMacroStep(const MacroStep& step);
// The units of one macro's block, inserted 10 ms pauses included.
std::vector<MacroUnit> MacroUnits(const std::vector<MacroStep>& steps);

// How much of the keyboard's macro memory a set of macros takes.
struct MacroMemoryUsage {
    int macros = 0;
    int stored_steps = 0;
    // The stored-size rule: (stored steps + 2 x macros) x 4.
    int admission_bytes = 0;
    int admission_budget_bytes = kMacroAdmissionBudgetBytes;
    // Headers and units actually written to the image, inserted pauses included.
    int block_bytes = 0;
    int block_budget_bytes = static_cast<int>(kMacroBlockBudgetBytes);
};

enum class MacroImageStatus {
    kOk = 1,
    kOverAdmissionBudget,  // the stored-size rule refuses the download
    kTooManyMacros,        // more macros than slots
    kImageFull,            // the blocks (with inserted pauses) do not fit the image
};

struct MacroImageResult {
    MacroImageStatus status = MacroImageStatus::kOk;
    std::string reason;  // empty when ok
    MacroMemoryUsage usage;
    MacroImageBytes image{};  // all zero unless ok
    size_t blocks_end = 0;    // offset just past the last block
    size_t chunk_count = 0;   // chunks to send: ceil(blocks_end / 64) + 1
    bool ok() const { return status == MacroImageStatus::kOk; }
};

// Measures the macros; stored_steps is what the store counts over all macros (it may hold steps
// of no listed macro).
MacroMemoryUsage MeasureMacroMemory(const std::vector<MacroContent>& macros, int stored_steps);

// Whether macros of this usage fit the keyboard's macro memory, checked in this order: the
// stored-size rule, the slot count, the room of the image. `reason` (when given) says why not,
// and is left alone when they fit. The one check of every download and of every save.
MacroImageStatus CheckMacroMemory(const MacroMemoryUsage& usage, std::string* reason = nullptr);

// Builds the image, or says why the macros do not fit. Nothing is written beyond the image or
// the slot table: every limit is checked before the first byte is written.
MacroImageResult BuildMacroImage(const std::vector<MacroContent>& macros, int stored_steps);

// Begin macro upload (0x19), macro data (0x15 announcing the chunk count), 30 ms, the chunks,
// 30 ms, end of data (0x02). Needs an image that was built ok (kInvalidArgument otherwise, and
// nothing is sent).
Result<SequenceResult> SendMacroImage(const DeviceTarget& target, const MacroImageResult& built);

}  // namespace brevant
