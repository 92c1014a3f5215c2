/*
 * Checks how macro steps become 4-byte units and how those units are laid out in the macro image,
 * then sends a download from the config store to a simulated keyboard. MacroUnits turns one
 * macro's steps into units. BuildMacroImage puts every macro behind a slot table, applies the
 * admission budget, the slot count and the image size, and reports the chunk count and usage.
 * DownloadMacros reads the store, builds the image and sends it only when it fits. The download
 * tests first build a DownloadRig, which opens a store and scans for the simulated device.
 */
#include <gtest/gtest.h>

#include "common/test_support.h"
#include "device/hid_device_manager.h"
#include "macros/macro_download.h"
#include "protocol/macro_image.h"
#include "sim/simulated_keyboard.h"
#include "store/config_store.h"

namespace brevant {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds a step with only type and value set; macro_id and record_index keep their defaults until
// DownloadRig::AddMacro sets them.
MacroStep Step(MacroStepType type, int value) {
    MacroStep s;
    s.type = static_cast<int>(type);
    s.value = value;
    return s;
}
const MacroStep kDownA = Step(MacroStepType::kKeyDown, 65);
const MacroStep kUpA = Step(MacroStepType::kKeyUp, 65);
MacroStep Delay(int ms) {
    return Step(MacroStepType::kDelay, ms);
}

// Copies n bytes starting at offset at; callers keep at + n within the image.
Bytes Slice(const MacroImageBytes& image, size_t at, size_t n) {
    return Bytes(image.begin() + at, image.begin() + at + n);
}
// Joins the units in order, so a whole macro is compared as one byte list.
Bytes Flatten(const std::vector<MacroUnit>& units) {
    Bytes b;
    for (const auto& u : units) b.insert(b.end(), u.begin(), u.end());
    return b;
}

// Each unit is four bytes, and a pause value sits little-endian in the first two: 10 gives 0A 00,
// 300 gives 2C 01, and 70,000 & 0xFFFF = 4,464 gives 70 11.
TEST(MacroImage, UnitsOfSteps) {
    const struct {
        const char* rule;
        std::vector<MacroStep> steps;
        Bytes units;
    } rows[] = {
        {"key down and up get a 10 ms pause between them",
         {kDownA, kUpA},
         {0, 0, 4, 0xB0, 0x0A, 0, 0, 0x50, 0, 0, 4, 0x30}},
        {"a stored 10 ms pause gives the same units",
         {kDownA, Delay(10), kUpA},
         {0, 0, 4, 0xB0, 0x0A, 0, 0, 0x50, 0, 0, 4, 0x30}},
        {"70,000 ms is sent as its low 16 bits", {Delay(70000)}, {0x70, 0x11, 0, 0x50}},
        {"no pause before the first input, none after a delay",
         {Delay(5), kDownA, Delay(300)},
         {5, 0, 0, 0x50, 0, 0, 4, 0xB0, 0x2C, 0x01, 0, 0x50}},
        {"mouse buttons: left 01, middle 04, right 02",
         {Step(MacroStepType::kMouseDown, 1), Delay(1), Step(MacroStepType::kMouseDown, 2),
          Delay(1), Step(MacroStepType::kMouseUp, 3)},
         {0, 0, 1, 0x90, 1, 0, 0, 0x50, 0, 0, 4, 0x90, 1, 0, 0, 0x50, 0, 0, 2, 0x10}},
        {"a mouse step with button 7 is an empty unit and does not end a pause run",
         {Delay(20), Step(MacroStepType::kMouseDown, 7), kDownA},
         {20, 0, 0, 0x50, 0, 0, 0, 0, 0, 0, 4, 0xB0}},
        {"an unknown step still takes a unit, after an inserted pause",
         {kDownA, Step(static_cast<MacroStepType>(9), 1)},
         {0, 0, 4, 0xB0, 0x0A, 0, 0, 0x50, 0, 0, 0, 0}},
        {"a key without a usage is still played as usage 0",
         {Step(MacroStepType::kKeyDown, 7)},
         {0, 0, 0, 0xB0}},
    };
    for (const auto& row : rows) {
        // Labels a failure in this pass with the row's rule, since every row shares one EXPECT.
        SCOPED_TRACE(row.rule);
        EXPECT_EQ(Flatten(MacroUnits(row.steps)), row.units);
    }
}

TEST(MacroImage, OneMacroLayout) {
    // The slot table is 400 bytes of 4-byte little-endian offsets, so slot 0 holds 400 (90 01).
    // The block at 400 opens with an 8-byte header whose first byte is the unit count, here 3. The
    // 12 unit bytes follow, ending at 400 + 8 + 12 = 420.
    const auto r = BuildMacroImage({{1, {kDownA, Delay(10), kUpA}}}, 3);
    ASSERT_TRUE(r.ok()) << r.reason;
    EXPECT_EQ(Slice(r.image, 0, 4), (Bytes{0x90, 0x01, 0x00, 0x00}));
    EXPECT_EQ(Slice(r.image, 4, 396), Bytes(396, 0));  // slots that do not exist stay 0
    EXPECT_EQ(Slice(r.image, 400, 8), (Bytes{3, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Slice(r.image, 408, 12), (Bytes{0, 0, 4, 0xB0, 0x0A, 0, 0, 0x50, 0, 0, 4, 0x30}));
    EXPECT_EQ(r.blocks_end, 420u);
    // Eight 64-byte chunks make 512 bytes, and AA 55 sits in the last two bytes, 510 and 511.
    EXPECT_EQ(r.chunk_count, 8u);
    EXPECT_EQ(Slice(r.image, 420, 90), Bytes(90, 0));
    EXPECT_EQ(Slice(r.image, 510, 2), (Bytes{0xAA, 0x55}));
    EXPECT_EQ(Slice(r.image, 512, kMacroImageBytes - 512), Bytes(kMacroImageBytes - 512, 0));
    // block_bytes is the 8-byte header plus 12 unit bytes. Admission counts each stored step plus
    // two per macro at 4 bytes each: (3 + 2) × 4 = 20.
    EXPECT_EQ(r.usage.block_bytes, 20);
    EXPECT_EQ(r.usage.admission_bytes, (3 + 2) * 4);
}

TEST(MacroImage, NoMacrosAndMacrosWithoutSteps) {
    // With no macros the table stays zero and blocks end where the table does, yet the image still
    // spans eight chunks and carries the marker.
    const auto none = BuildMacroImage({}, 0);
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none.blocks_end, 400u);
    EXPECT_EQ(none.chunk_count, 8u);
    EXPECT_EQ(Slice(none.image, 0, 400), Bytes(400, 0));
    EXPECT_EQ(Slice(none.image, 510, 2), (Bytes{0xAA, 0x55}));

    // Slot 1 has no steps: FF FF FF FF, no space; slot 2's block follows slot 0's directly.
    const auto r = BuildMacroImage({{1, {kDownA}}, {2, {}}, {3, {kUpA}}}, 2);
    ASSERT_TRUE(r.ok());
    // 0x019C = 412 = 400 + an 8-byte header + one 4-byte unit.
    EXPECT_EQ(Slice(r.image, 0, 12),
              (Bytes{0x90, 0x01, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x9C, 0x01, 0, 0}));
    // Slot 2's header gives a unit count of 1, since nothing precedes its lone key-up; its block
    // ends at 412 + 12 = 424.
    EXPECT_EQ(Slice(r.image, 412, 12), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0x30}));
    EXPECT_EQ(r.blocks_end, 424u);
}

// Gives ids 1..count; with withPauses every odd-indexed step is a 10 ms delay, so no two key steps
// are adjacent and no pause is inserted.
std::vector<MacroContent> Macros(int count, int stepsEach, bool withPauses) {
    std::vector<MacroContent> list;
    for (int m = 0; m < count; ++m) {
        MacroContent c;
        c.macro_id = m + 1;
        for (int s = 0; s < stepsEach; ++s) {
            c.steps.push_back(withPauses && s % 2 == 1 ? Delay(10) : kDownA);
        }
        list.push_back(std::move(c));
    }
    return list;
}

// Admission is (stored steps + 2 × macros) × 4: (300 + 60) × 4 = 1,440, (650 + 20) × 4 = 2,680
// passes, and (660 + 20) × 4 = 2,720 fails. stored_steps is passed apart from the list, so a
// larger stored count fails on its own. Without pauses each adjacent key pair gains an inserted
// unit. So 389 keys make 777 units and end at 400 + 8 + 3,108 = 3,516, and 390 keys make 779
// units, 8 + 3,116 = 3,124 bytes.
TEST(MacroImage, Limits) {
    const struct {
        const char* rule;
        std::vector<MacroContent> macros;
        int stored_steps;
        MacroImageStatus status;
        size_t chunks;
    } rows[] = {
        {"300 steps in 30 macros: 1,440 bytes pass", Macros(30, 10, true), 300,
         MacroImageStatus::kOk, 0},
        {"650 steps in 10 macros: 2,680 bytes pass", Macros(10, 65, true), 650,
         MacroImageStatus::kOk, 0},
        {"660 steps in 10 macros: 2,720 bytes are refused", Macros(10, 66, true), 660,
         MacroImageStatus::kOverAdmissionBudget, 0},
        {"steps the store holds beyond the macros count too", Macros(10, 65, true), 660,
         MacroImageStatus::kOverAdmissionBudget, 0},
        {"101 macros without steps pass the size rule but have no slot", Macros(101, 0, false), 0,
         MacroImageStatus::kTooManyMacros, 0},
        {"100 macros fill the slot table", Macros(100, 1, false), 100, MacroImageStatus::kOk, 0},
        {"389 key steps without pauses end at 3,516: the last chunk is 56", Macros(1, 389, false),
         389, MacroImageStatus::kOk, 56},
        {"390 key steps need 3,124 bytes with their inserted pauses: refused",
         Macros(1, 390, false), 390, MacroImageStatus::kImageFull, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        const auto r = BuildMacroImage(row.macros, row.stored_steps);
        EXPECT_EQ(r.status, row.status) << r.reason;
        // A pass has an empty reason, fits its chunks in kMacroImageBytes and has AA second to
        // last; a refusal gives a reason and an all-zero image.
        if (r.ok()) {
            EXPECT_TRUE(r.reason.empty());
            EXPECT_LE(r.chunk_count * 64, kMacroImageBytes);
            EXPECT_EQ(r.image[r.chunk_count * 64 - 2], 0xAA);
            // A chunks value of 0 in a row leaves the count unchecked.
            if (row.chunks != 0) {
                EXPECT_EQ(r.chunk_count, row.chunks);
            }
        } else {
            EXPECT_FALSE(r.reason.empty());
            EXPECT_EQ(r.image, MacroImageBytes{});
        }
    }
}

// Members start in declaration order, so the keyboard exists before the transport and the
// transport before the manager that uses it.
struct DownloadRig {
    test::TempDir dir;
    ConfigStore store;
    std::shared_ptr<sim::SimulatedKeyboard> keyboard = std::make_shared<sim::SimulatedKeyboard>();
    sim::SimTransport transport{keyboard};
    HidDeviceManager manager{transport};
    DownloadRig() {
        // Opens the store in the temporary folder, then asks for the simulated vendor and product
        // ids and rescans so the manager has the keyboard before any download.
        store.OpenPath(dir / "m.db");
        manager.AddWantedDevice(sim::kSimVendorId, sim::kSimProductId, u"");
        manager.Rescan();
    }
    // Writes a macro record, then its steps with macro_id set to the new id and record_index to
    // their position. A failed write yields id 0, which fails the EXPECT.
    int AddMacro(std::vector<MacroStep> steps) {
        const int id = store.WriteNewMacro({0, u"macro", 1, 1, 0}).value_or(0);
        EXPECT_GT(id, 0);
        for (size_t i = 0; i < steps.size(); ++i) {
            steps[i].macro_id = id;
            steps[i].record_index = static_cast<int>(i);
        }
        EXPECT_TRUE(store.WriteMacroSteps(steps).ok());
        return id;
    }
};

TEST(MacroDownload, FromTheStoreIntoTheKeyboard) {
    DownloadRig rig;
    rig.AddMacro({kDownA, kUpA});
    rig.AddMacro({});
    rig.AddMacro(
        {Step(MacroStepType::kMouseDown, 2), Delay(70000), Step(MacroStepType::kMouseUp, 2)});
    const auto result = DownloadMacros(rig.store, DeviceTarget{&rig.manager, 0, 0});
    ASSERT_TRUE(result.ok()) << result.reason();
    EXPECT_TRUE(result->sent());
    EXPECT_TRUE(result->status().ok()) << result->status().reason();
    // The count includes the empty macro, and stored steps are 2 + 0 + 3 = 5.
    EXPECT_EQ(result->usage.macros, 3);
    EXPECT_EQ(result->usage.stored_steps, 5);

    const auto memory = rig.keyboard->macro_memory();
    ASSERT_TRUE(memory.received);
    ASSERT_EQ(memory.macro_slots.size(), 3u);
    using K = sim::SimMacroUnit::Kind;
    using Units = std::vector<sim::SimMacroUnit>;
    // The 10 ms pause is inserted between key down and key up, and key value 65 shows as 4.
    EXPECT_EQ(memory.macro_slots[0].Decoded(),
              (Units{{K::kKeyDown, 4}, {K::kDelay, 10}, {K::kKeyUp, 4}}));
    EXPECT_TRUE(memory.macro_slots[1].no_steps);
    // Slot 0's block ends at 400 + 8 + 12 = 420 and empty slot 1 takes no space, so slot 2 starts
    // there. Its delay is 70,000 & 0xFFFF = 4,464, and button 2 shows as 4, as in UnitsOfSteps.
    EXPECT_EQ(memory.macro_slots[2].offset, 420);
    EXPECT_EQ(memory.macro_slots[2].Decoded(),
              (Units{{K::kMouseDown, 4}, {K::kDelay, 4464}, {K::kMouseUp, 4}}));
}

TEST(MacroDownload, RefusedDownloadSendsNothingAndSaysWhy) {
    DownloadRig rig;
    std::vector<MacroStep> steps(674, kDownA);  // (674 + 2) x 4 = 2,704
    rig.AddMacro(steps);
    const auto result = DownloadMacros(rig.store, DeviceTarget{&rig.manager, 0, 0});
    // A refusal is still an ok result: sent() is false, fit names the rule, and reason quotes the
    // byte count.
    ASSERT_TRUE(result.ok()) << result.reason();
    EXPECT_FALSE(result->sent());
    EXPECT_EQ(result->fit, MacroImageStatus::kOverAdmissionBudget);
    EXPECT_NE(result->reason.find("2704"), std::string::npos) << result->reason;
    EXPECT_FALSE(result->status().ok());
    EXPECT_TRUE(rig.keyboard->log().empty());
    // Measuring the store gives the same 2,704 that refused the download.
    EXPECT_EQ(MeasureStoredMacros(rig.store)->admission_bytes, 2704);
}

}  // namespace
}  // namespace brevant
