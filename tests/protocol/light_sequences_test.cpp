// The lighting writes and reads as the simulated keyboard receives them: report order, which
// reports wait for an answer, what the keyboard holds and shows afterwards.
#include <gtest/gtest.h>

#include "common/sim_rig.h"
#include "common/test_support.h"
#include "device/hid_device_manager.h"
#include "device/transfer.h"
#include "files/keyboard_layout.h"
#include "platform/clock.h"
#include "protocol/colour_frame.h"
#include "protocol/key_colour_image.h"
#include "protocol/light_index.h"
#include "protocol/light_mode.h"
#include "sim/simulated_keyboard.h"
#include "store/config_store.h"

namespace brevant {
namespace {

using sim::ReportKind;
using Strings = std::vector<std::string>;

struct Rig : test::SimRig {
    DeviceTarget target{&manager, 0, 0};
    // Every report in order: "18" for a command sent, "data", "get" for a read.
    Strings Reports() const {
        Strings list;
        for (const auto& e : keyboard->log()) {
            if (e.kind == ReportKind::Get) {
                list.emplace_back("get");
            } else if (e.kind == ReportKind::Send) {
                char text[8];
                std::snprintf(text, sizeof(text), "%02x", e.bytes[2]);
                list.emplace_back(e.bytes[1] == 0x04 ? text : "data");
            }
        }
        return list;
    }
    Strings Sends() const {
        Strings list;
        for (const auto& r : Reports()) {
            if (r != "get") list.push_back(r);
        }
        return list;
    }
};

Strings Repeat(const std::string& what, int n) {
    return Strings(static_cast<size_t>(n), what);
}
Strings Join(std::initializer_list<Strings> parts) {
    Strings all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

class StoreFixture : public ::testing::Test {
  protected:
    test::TempDir dir;
    ConfigStore store;
    void SetUp() override {
        ASSERT_TRUE(store.OpenPath(dir / "light.db"));
        ASSERT_TRUE(store.WriteProfileDefaults(kConfigProfile).ok());
    }
};

using LightSequences = StoreFixture;

TEST_F(LightSequences, ApplyPresetModeWaitsForEverythingButTheData) {
    LightModeRecord row = ReadLightMode(store, kConfigProfile, 1).value();
    row.set_colourful(false);
    row.set_colour(0x1E140A);
    row.set_brightness(0);
    ASSERT_TRUE(store.WriteLightMode(kConfigProfile, 1, row).ok());
    Rig rig;
    EXPECT_TRUE(ApplyPresetMode(rig.target, store, kConfigProfile, 1).ok());
    EXPECT_EQ(rig.Reports(), (Strings{"18", "get", "13", "get", "data", "02", "get", "f0", "get"}));
    const auto lighting = rig.keyboard->lighting();
    ASSERT_TRUE(lighting.record.received);
    EXPECT_EQ(lighting.source, sim::SimLightSource::kPreset);
    EXPECT_EQ(lighting.record.effect(), 1);
    EXPECT_EQ(lighting.record.red(), 10);
    EXPECT_EQ(lighting.record.blue(), 30);
    EXPECT_FALSE(lighting.record.colourful());
    EXPECT_EQ(lighting.record.brightness(), 1);
    EXPECT_TRUE(lighting.record.marker_ok());
}

TEST_F(LightSequences, RefusedRecordCommandEndsTheWrite) {
    Rig rig;
    rig.keyboard->NakCommandOnce(0x13);
    rig.keyboard->NakCommandOnce(0x13);
    const auto result = ApplyPresetMode(rig.target, store, kConfigProfile, 11);
    EXPECT_TRUE(result.Is(ErrorCode::kRefused));
    EXPECT_NE(result.reason().find("light-mode record (0x13): the keyboard refused it twice"),
              std::string::npos)
        << result.reason();
    EXPECT_EQ(rig.Sends(), (Strings{"18", "13", "13"}));  // no data after the refusal
    // The keyboard did not take the record: it still plays its own default.
    EXPECT_FALSE(rig.keyboard->lighting().record.received);
}

TEST_F(LightSequences, ReadBackShowsThePresetAndEndsWithEndOfData) {
    LightModeRecord row = ReadLightMode(store, kConfigProfile, 1).value();
    row.set_colourful(false);
    row.set_colour(0x6400C8);
    row.set_brightness(15);
    ASSERT_TRUE(store.WriteLightMode(kConfigProfile, 1, row).ok());
    Rig rig;
    ApplyPresetMode(rig.target, store, kConfigProfile, 1);
    rig.keyboard->ClearLog();

    const KeyboardLayout layout = LoadKeyboardLayout(test::SourceDataPath("KeyboardLayout.xml"));
    ASSERT_EQ(layout.keys.size(), 104u);
    std::vector<int32_t> codes;
    for (const auto& k : layout.keys) codes.push_back(k.code);
    const auto colours = ReadBackKeyColours(rig.target, codes, LightIndexMap::FromLayout(layout));
    ASSERT_TRUE(colours.ok()) << colours.reason();
    EXPECT_EQ(rig.Reports(), Join({{"f5"}, Repeat("get", 9), {"02", "get"}}));
    // Every key of the full-size layout lights, the keypad included.
    ASSERT_EQ(colours->size(), 104u);
    for (const auto& kc : *colours) EXPECT_EQ(kc.colour, 0x6400C8u) << kc.code;
}

TEST_F(LightSequences, FailedReadBackChangesNothingAndSendsNothingMore) {
    Rig rig;
    rig.keyboard->ShortNextRead(10, 4);  // the fifth block comes short
    const std::vector<int32_t> codes = {0x29};
    EXPECT_FALSE(ReadBackKeyColours(rig.target, codes, LightIndexMap{}).ok());
    EXPECT_EQ(rig.Reports(), Join({{"f5"}, Repeat("get", 5)}));
}

TEST_F(LightSequences, RefusedReadBackInventsNoColours) {
    // A keyboard that refuses the read answers every block with the command and status 0xFF:
    // nine whole blocks, none of them colours.
    Rig rig;
    rig.keyboard->NakCommandOnce(0xF5);
    const std::vector<int32_t> codes = {0x29, 0x04};
    const auto colours = ReadBackKeyColours(rig.target, codes, LightIndexMap{});
    ASSERT_FALSE(colours.ok());
    EXPECT_TRUE(colours.status().Is(ErrorCode::kRefused)) << colours.reason();
    EXPECT_EQ(rig.Reports(), Join({{"f5"}, Repeat("get", 9)}));  // no end of data follows

    // The end of data that closes a good read is part of it.
    Rig unclosed;
    unclosed.keyboard->NakCommandOnce(0x02);
    unclosed.keyboard->NakCommandOnce(0x02);
    EXPECT_FALSE(ReadBackKeyColours(unclosed.target, codes, LightIndexMap{}).ok());
}

TEST_F(LightSequences, DataPacketsWaitThePauseBeforeGoingOut) {
    // The record goes out in the single-report form: the pause first, then the report, and the
    // next command's own pause after it.
    ManualClock clock;
    Rig rig;
    rig.keyboard->SetClock(&clock);
    DeviceTarget target{&rig.manager, 0, 15, &clock};
    ASSERT_TRUE(ApplyPresetMode(target, store, kConfigProfile, 11).ok());
    const auto log = rig.keyboard->log();
    ASSERT_EQ(log.size(), 9u);  // 18 get 13 get data 02 get f0 get
    const auto gap = [&](size_t i) { return log[i].at_ms - log[i - 1].at_ms; };
    EXPECT_EQ(gap(4), 15) << "the data packet waits the pause after the answer to 0x13";
    EXPECT_EQ(gap(5), 15) << "end of data follows one pause after the data";
    EXPECT_EQ(gap(1), 15);  // a command's answer is read one pause after it
}

TEST(FrameSequence, CommandChunksEnd) {
    Rig rig;
    const std::vector<FrameKey> keys = {{41, 0x0000FF, 1, 255}, {4, 0x00FF00, 7, 128}};
    ColourFrame frame{};
    const auto result = SendCustomLightFrame(rig.target, keys, LightIndexMap{}, frame);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(rig.Reports(), Join({{"20", "get"}, Repeat("data", 8), {"02", "get"}}));
    const auto lighting = rig.keyboard->lighting();
    EXPECT_EQ(lighting.frames_received, 1);
    EXPECT_EQ(lighting.source, sim::SimLightSource::kStream);
    // The keyboard shows the frame: Esc (LED 1) red, A (LED 56) green at half.
    const auto leds = rig.keyboard->LedImage();
    EXPECT_EQ(std::vector<uint8_t>(leds.begin() + 4, leds.begin() + 8),
              (std::vector<uint8_t>{1, 0xFF, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(leds.begin() + 224, leds.begin() + 228),
              (std::vector<uint8_t>{56, 0, 0x7F, 0}));
}

TEST(FrameSequence, RefusedCommandSkipsTheFrame) {
    Rig rig;
    rig.keyboard->NakCommandOnce(0x20);
    rig.keyboard->NakCommandOnce(0x20);
    ColourFrame frame;
    frame.fill(0xEE);
    const auto result = SendCustomLightFrame(rig.target, {}, LightIndexMap{}, frame);
    ASSERT_EQ(result.steps().size(), 1u);
    EXPECT_EQ(result.failed_step()->transfer.status, TransferStatus::kRefused);
    EXPECT_EQ(rig.Sends(), (Strings{"20", "20"}));
    EXPECT_EQ(frame[0], 0xEE);  // not even built
}

TEST(FrameSequence, ChunkRunOverBudgetSkipsEndOfData) {
    ManualClock clock;
    Rig rig;
    rig.keyboard->SetClock(&clock);
    DeviceTarget target{&rig.manager, 0, 0, &clock};
    rig.keyboard->SetSendDelayMs(30);  // each chunk takes 32 ms: over the budget after four
    ColourFrame frame{};
    const std::vector<FrameKey> keys = {{41, 0x0000FF, 1, 255}};
    const auto result = SendCustomLightFrame(target, keys, LightIndexMap{}, frame);
    ASSERT_EQ(result.steps().size(), 2u);  // no end of data
    EXPECT_TRUE(result.steps()[0].ok());
    EXPECT_EQ(result.steps()[1].transfer.status, TransferStatus::kOverBudget);
    EXPECT_EQ(result.steps()[1].transfer.chunks_sent, 4u);
    EXPECT_EQ(rig.Sends(), Join({{"20"}, Repeat("data", 4)}));

    // The next frame goes through whole: the keyboard drops the unfinished one.
    rig.keyboard->SetSendDelayMs(0);
    EXPECT_TRUE(SendCustomLightFrame(target, keys, LightIndexMap{}, frame).ok());
    const auto lighting = rig.keyboard->lighting();
    EXPECT_EQ(lighting.frames_received, 1);
    EXPECT_EQ(lighting.frames_unclosed, 1);
}

using ModeSequence = StoreFixture;

TEST_F(ModeSequence, UploadWritesTheMapThenSwitchesToIt) {
    const int mode = store.WriteNewCustomLightMode(kConfigProfile, u"painted").value_or(0);
    ASSERT_GT(mode, 0);
    const std::vector<CustomRgbRecord> painting = {
        {0, mode, 0x29, 0x0000FF, 1, 0, 0},  // Esc red
        {0, mode, 0x53, 0xFF0000, 1, 0, 0},  // Num Lock (keypad, no key index) blue
        {0, mode, 0x04, 0x00FF00, 0, 1, 0},  // a cleared key keeps its colour entry
    };
    ASSERT_TRUE(store.ReplaceCustomModeRgbs(mode, painting).ok());
    ASSERT_TRUE(store.WriteConfigValue(kConfigProfile, kCurrentCustomLightModeKey, mode).ok());
    LightModeRecord effect20 = ReadLightMode(store, kConfigProfile, kColourMapEffect).value();
    effect20.set_direction(kDirectionDown);
    ASSERT_TRUE(store.WriteLightMode(kConfigProfile, kColourMapEffect, effect20).ok());

    const KeyboardLayout layout = LoadKeyboardLayout(test::SourceDataPath("KeyboardLayout.xml"));
    Rig rig;
    const auto result =
        UploadCustomLightMode(rig.target, store, kConfigProfile, LightIndexMap::FromLayout(layout));
    ASSERT_TRUE(result.ok()) << result.reason();
    EXPECT_TRUE(result->result.ok()) << result->result.status().reason();
    EXPECT_EQ(result->entries, 3u);
    EXPECT_EQ(
        rig.Sends(),
        Join({{"18", "23"}, Repeat("data", 9), {"02", "f0", "18", "13", "data", "02", "f0"}}));
    const auto lighting = rig.keyboard->lighting();
    ASSERT_TRUE(lighting.map_received);
    EXPECT_EQ(lighting.source, sim::SimLightSource::kColourMap);
    EXPECT_EQ(lighting.record.effect(), 0x80);
    EXPECT_EQ(lighting.record.direction(), 3);
    EXPECT_EQ(lighting.record.brightness(), 0x0F);

    // The LEDs show exactly the map: Esc red, Num Lock blue, A green, everything else dark.
    const auto leds = rig.keyboard->LedImage();
    std::map<int, uint32_t> lit;
    for (int i = 0; i < 144; ++i) {
        const uint32_t c = leds[4 * i + 1] | leds[4 * i + 2] << 8 | leds[4 * i + 3] << 16;
        if (c != 0) lit[i] = c;
    }
    EXPECT_EQ(lit, (std::map<int, uint32_t>{{1, 0x0000FF}, {32, 0xFF0000}, {56, 0x00FF00}}));
}

TEST_F(ModeSequence, WithoutAnyPaintingNothingIsSent) {
    // No current mode; then a current id left over after every painting was deleted.
    for (const bool leftover : {false, true}) {
        if (leftover) {
            const int mode = store.WriteNewCustomLightMode(kConfigProfile, u"gone").value_or(0);
            ASSERT_GT(mode, 0);
            ASSERT_TRUE(
                store.WriteConfigValue(kConfigProfile, kCurrentCustomLightModeKey, mode).ok());
            ASSERT_TRUE(store.WriteCustomLightModeDeleted(mode).ok());
        }
        Rig rig;
        const auto result =
            UploadCustomLightMode(rig.target, store, kConfigProfile, LightIndexMap{});
        ASSERT_TRUE(result.ok()) << result.reason();
        EXPECT_FALSE(result->painting) << leftover;
        EXPECT_TRUE(rig.Sends().empty()) << leftover;
    }
}

TEST_F(ModeSequence, ATableTheKeyboardRefusedIsNotSwitchedTo) {
    const int mode = store.WriteNewCustomLightMode(kConfigProfile, u"painted").value_or(0);
    ASSERT_GT(mode, 0);
    ASSERT_TRUE(store.WriteConfigValue(kConfigProfile, kCurrentCustomLightModeKey, mode).ok());
    Rig rig;
    rig.keyboard->NakCommandOnce(0x23);
    rig.keyboard->NakCommandOnce(0x23);
    const auto result = UploadCustomLightMode(rig.target, store, kConfigProfile, LightIndexMap{});
    ASSERT_TRUE(result.ok()) << result.reason();
    EXPECT_FALSE(result->result.ok());
    EXPECT_EQ(rig.Sends(), (std::vector<std::string>{"18", "23", "23"}));
    EXPECT_FALSE(rig.keyboard->lighting().map_received);
}

TEST_F(ModeSequence, DeletedModeUploadsAnAllDarkMap) {
    ASSERT_TRUE(store.WriteNewCustomLightMode(kConfigProfile, u"kept").ok());
    const int mode = store.WriteNewCustomLightMode(kConfigProfile, u"gone").value_or(0);
    ASSERT_TRUE(store.ReplaceCustomModeRgbs(mode, {{0, mode, 0x29, 0x0000FF, 1, 0, 0}}).ok());
    ASSERT_TRUE(store.WriteConfigValue(kConfigProfile, kCurrentCustomLightModeKey, mode).ok());
    ASSERT_TRUE(store.WriteCustomLightModeDeleted(mode).ok());
    Rig rig;
    const auto result = UploadCustomLightMode(rig.target, store, kConfigProfile, LightIndexMap{});
    ASSERT_TRUE(result.ok()) << result.reason();
    EXPECT_TRUE(result->painting);
    EXPECT_TRUE(result->result.ok());
    EXPECT_EQ(result->entries, 0u);
    const auto leds = rig.keyboard->LedImage();
    for (int i = 0; i < 144; ++i) {
        ASSERT_EQ(leds[4 * i + 1] | leds[4 * i + 2] | leds[4 * i + 3], 0) << i;
    }
}

}  // namespace
}  // namespace brevant
