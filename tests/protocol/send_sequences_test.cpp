// The writes as the simulated keyboard receives them: the order of the reports, and what the
// keyboard holds afterwards.
#include <gtest/gtest.h>

#include "common/sim_rig.h"
#include "common/test_support.h"
#include "device/hid_device_manager.h"
#include "files/keyboard_layout.h"
#include "protocol/key_table.h"
#include "protocol/macro_image.h"
#include "protocol/system_settings.h"
#include "sim/simulated_keyboard.h"
#include "store/config_store.h"

namespace brevant {
namespace {

using sim::ReportKind;

struct Rig : test::SimRig {
    DeviceTarget target{&manager, 0, 0};
    // Command codes (byte 2 of the frame) and "data" for every report sent, in order.
    std::vector<std::string> Sends() const { return test::SentCommands(*keyboard); }
};

using Strings = std::vector<std::string>;

TEST(SendSequences, SettingsWrite) {
    Rig rig;
    SystemSettings s;
    s.game_mode = true;
    s.disable_win = true;
    s.sleep_light = u"2";
    const auto result = SendSystemSettings(rig.target, 1, s);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(rig.Sends(), (Strings{"18", "17", "data", "02"}));
    const auto held = rig.keyboard->settings();
    ASSERT_TRUE(held.received);
    EXPECT_EQ(held.profile, 1);
    EXPECT_TRUE(held.game_mode());
    EXPECT_FALSE(held.block_alt_tab());
    EXPECT_TRUE(held.block_win());
    EXPECT_EQ(held.sleep_light(), 2);
    EXPECT_EQ(held.respond_time(), 2);
    EXPECT_TRUE(held.marker_ok());
}

TEST(SendSequences, RefusedSettingsCommandGoesTwiceBeforeTheData) {
    Rig rig;
    rig.keyboard->NakCommandOnce(0x17);
    const auto result = SendSystemSettings(rig.target, 1, {});
    EXPECT_TRUE(result.ok());  // accepted on the repeat
    EXPECT_EQ(result.steps()[1].transfer.sends, 2);
    EXPECT_EQ(rig.Sends(), (Strings{"18", "17", "17", "data", "02"}));
    EXPECT_TRUE(rig.keyboard->settings().received);

    // Refused both times: the write stops there (no data, no end of data) and the result says
    // the keyboard refused.
    Rig refused;
    refused.keyboard->NakCommandOnce(0x17);
    refused.keyboard->NakCommandOnce(0x17);
    const auto twice = SendSystemSettings(refused.target, 1, {});
    ASSERT_NE(twice.failed_step(), nullptr);
    EXPECT_EQ(twice.failed_step()->name, "system settings (0x17)");
    EXPECT_EQ(twice.status().reason(),
              "settings write: system settings (0x17): the keyboard refused it twice");
    EXPECT_EQ(refused.Sends(), (Strings{"18", "17", "17"}));
    EXPECT_FALSE(refused.keyboard->settings().received);
    EXPECT_EQ(twice.steps().size(), 2u);  // begin and the refused command: nothing else was tried
}

TEST(SendSequences, NoDeviceSendsNothingAndSaysSo) {
    Rig rig;
    DeviceTarget nowhere{&rig.manager, 3, 0};
    EXPECT_FALSE(SendSystemSettings(nowhere, 1, {}).ok());
    const auto layer = UploadKeyLayer(nowhere, KeyLayer::kBase, KeyTable{});
    EXPECT_TRUE(layer.status().Is(ErrorCode::kNotConnected)) << layer.status().reason();
    EXPECT_TRUE(rig.Sends().empty());
}

TEST(SendSequences, KeyMapBothLayersBaseFirst) {
    test::TempDir dir;
    ConfigStore store;
    ASSERT_TRUE(store.OpenPath(dir / "k.db"));
    const int macro = store.WriteNewMacro({0, u"m", 1, 1, 0}).value_or(0);
    ASSERT_GT(macro, 0);
    const auto set = [&](int key, int layer, int kind, int mv, int mv2 = 0) {
        KeyAssignment a;
        a.profile = 4;
        a.keyvalue = key;
        a.fnlayer = layer;
        a.macrotype = kind;
        a.macrovalue = mv;
        a.macro2value = mv2;
        ASSERT_GT(store.WriteKey(a).value_or(0), 0);
    };
    set(4, 0, 2, 5);       // A gives B
    set(41, 0, 3, macro);  // Esc plays macro slot 0
    set(4, 1, 6, 5);       // Fn + A: volume up
    set(175, 1, 2, 4);     // excluded from the Fn layer by the layout
    KeyboardLayout layout;
    layout.fn_exclusion.insert(175);

    Rig rig;
    const auto result = UploadKeyMap(rig.target, store, 4, layout);
    EXPECT_TRUE(result.ok()) << result.reason();
    const Strings layer11 = {"18",   "11",   "data", "data", "data", "data", "data",
                             "data", "data", "data", "data", "02",   "f0"};
    Strings expected = layer11;
    Strings fn = layer11;
    fn[1] = "27";
    expected.insert(expected.end(), fn.begin(), fn.end());
    EXPECT_EQ(rig.Sends(), expected);

    const auto base = rig.keyboard->key_table(0);
    ASSERT_TRUE(base.received);
    EXPECT_TRUE(base.finished);
    EXPECT_TRUE(base.marker_ok());
    EXPECT_EQ(base.entries(),
              (std::map<int, sim::SimKeyEntry>{{56, {0x02, 0, 0x05, 0}}, {1, {0x06, 0, 0, 0}}}));
    const auto fnTable = rig.keyboard->key_table(1);
    EXPECT_EQ(fnTable.entries(), (std::map<int, sim::SimKeyEntry>{{56, {0x03, 0xE9, 0, 0}}}));

    // A refused finish fails the upload; the Fn layer is still sent whole.
    Rig refusing;
    refusing.keyboard->NakCommandOnce(0xF0);
    refusing.keyboard->NakCommandOnce(0xF0);
    const auto refused = UploadKeyMap(refusing.target, store, 4, layout);
    EXPECT_EQ(refused.reason(),
              "key map upload: base layer, finish (0xF0): the keyboard refused it twice");
    EXPECT_TRUE(refusing.keyboard->key_table(1).finished);
}

TEST(SendSequences, KeyMapUploadFailsWhenAnyOneReportFails) {
    // Every report of the upload in turn fails once (the keyboard carries on after it); the
    // upload must never say it went through.
    test::TempDir dir;
    ConfigStore store;
    ASSERT_TRUE(store.OpenPath(dir / "k.db"));
    KeyboardLayout layout;
    Rig whole;
    ASSERT_TRUE(UploadKeyMap(whole.target, store, 4, layout).ok());
    const int reports = static_cast<int>(whole.keyboard->log().size());
    ASSERT_EQ(reports, 2 * (4 * 2 + 9));  // four commands with their answers, nine chunks
    for (int n = 0; n < reports; ++n) {
        SCOPED_TRACE("report " + std::to_string(n) + " fails");
        Rig rig;
        rig.keyboard->FailReport(n);
        const auto result = UploadKeyMap(rig.target, store, 4, layout);
        EXPECT_FALSE(result.ok());
        const bool base = n < reports / 2;
        EXPECT_NE(result.reason().find(base ? "base layer" : "Fn layer"), std::string::npos)
            << result.reason();
        // The other layer still went through whole.
        EXPECT_TRUE(rig.keyboard->key_table(base ? 1 : 0).finished);
    }
}

TEST(SendSequences, NothingIsSentFromAFailedRead) {
    test::TempDir dir;
    ConfigStore store;
    ASSERT_TRUE(store.OpenPath(dir / "k.db"));
    ASSERT_EQ(store.connection().Execute("DROP TABLE t_key_data"), kSqliteOk);
    Rig rig;
    const auto result = UploadKeyMap(rig.target, store, 4, KeyboardLayout{});
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.reason().find("nothing was sent"), std::string::npos) << result.reason();
    EXPECT_TRUE(rig.keyboard->log().empty());
}

TEST(SendSequences, KeyTableCutShortIsNotTaken) {
    Rig rig;
    rig.keyboard->UnplugAfterReports(7);  // begin, announce (sent and read), three chunks
    const auto result = UploadKeyLayer(rig.target, KeyLayer::kBase, KeyTable{});
    ASSERT_NE(result.failed_step(), nullptr);
    EXPECT_EQ(result.failed_step()->name, "key table, 9 chunks");
    EXPECT_EQ(result.status().reason(),
              "base layer: key table, 9 chunks: chunk 4 of 9 could not be sent");
    EXPECT_FALSE(rig.keyboard->key_table(0).received);
}

TEST(SendSequences, MacroWrite) {
    MacroStep down{0, 1, 2, 0, 65, u"A"}, up{0, 1, 3, 1, 65, u"A"};
    const auto built = BuildMacroImage({{1, {down, up}}, {2, {}}}, 2);
    ASSERT_TRUE(built.ok());
    Rig rig;
    const auto result = SendMacroImage(rig.target, built);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result->ok());
    Strings expected = {"19", "15"};
    for (size_t i = 0; i < built.chunk_count; ++i) expected.push_back("data");
    expected.push_back("02");
    EXPECT_EQ(rig.Sends(), expected);  // no 0x18, no 0xF0
    const auto tx = rig.keyboard->transactions();
    ASSERT_EQ(tx.size(), 1u);
    EXPECT_EQ(tx[0].announced, 8);

    const auto memory = rig.keyboard->macro_memory();
    ASSERT_TRUE(memory.received);
    EXPECT_TRUE(memory.error.empty()) << memory.error;
    EXPECT_TRUE(memory.trailer_ok);
    EXPECT_EQ(memory.chunk_count, 8);
    ASSERT_EQ(memory.macro_slots.size(), 2u);
    using K = sim::SimMacroUnit::Kind;
    EXPECT_EQ(memory.macro_slots[0].offset, 400);
    EXPECT_EQ(memory.macro_slots[0].Decoded(),
              (std::vector<sim::SimMacroUnit>{{K::kKeyDown, 4}, {K::kDelay, 10}, {K::kKeyUp, 4}}));
    EXPECT_TRUE(memory.macro_slots[1].no_steps);

    // An image that was refused is never sent.
    MacroImageResult refused;
    refused.status = MacroImageStatus::kTooManyMacros;
    Rig quiet;
    EXPECT_TRUE(SendMacroImage(quiet.target, refused).status().Is(ErrorCode::kInvalidArgument));
    EXPECT_TRUE(quiet.Sends().empty());
}

}  // namespace
}  // namespace brevant
