// brevantctl end to end: the built program on the simulated keyboard in a scratch home. What the
// keyboard holds is read back by replaying the program's HID trace into a simulated keyboard.
#include <gtest/gtest.h>

#include <sstream>

#include "common/test_support.h"
#include "sim/simulated_keyboard.h"
#include "sim/trace_replay.h"
#include "store/config_store.h"

namespace brevant {
namespace {

using test::ProgramResult;

class Ctl : public ::testing::Test {
  protected:
    test::TempDir home;
    std::string trace = home / "trace.txt";

    ProgramResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), std::string(BREVANT_PROGRAM_DIR) + "/brevantctl");
        return test::RunProgram(args,
                                {"HOME=" + home.path(), "XDG_DOCUMENTS_DIR=" + home / "Documents",
                                 "XDG_CONFIG_HOME=" + home / "config", "BREVANT_HID_TRACE="});
    }
    // A simulated run with the trace.
    ProgramResult Sim(std::vector<std::string> args) {
        args.insert(args.begin(), {"--simulate", "--trace", trace});
        return Run(args);
    }
    // What a keyboard holds after every report of the trace so far.
    std::shared_ptr<sim::SimulatedKeyboard> Keyboard() {
        auto keyboard = std::make_shared<sim::SimulatedKeyboard>();
        sim::ReplayTraceSends(*keyboard, test::ReadFileOrEmpty(trace));
        return keyboard;
    }
    // The sent reports of the trace: the command code, or "data".
    std::vector<std::string> SentCommands() {
        std::vector<std::string> list;
        std::istringstream lines(test::ReadFileOrEmpty(trace));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string ms, direction, id, first, code;
            words >> ms >> direction >> id >> first >> code;
            if (direction != "send") continue;
            list.push_back(first == "04" ? code : "data");
        }
        return list;
    }
    std::string DatabasePath() {
        return home / "Documents/Brevant Driver Files/db/BrevantQ93_data.db";
    }
};

#define EXPECT_RUN_OK(result) \
    EXPECT_EQ((result).exit_code, 0) << "out: " << (result).out << "\nerr: " << (result).err

TEST_F(Ctl, DevicesListsTheCatalogue) {
    const auto r = Run({"--simulate", "devices"});
    EXPECT_RUN_OK(r);
    EXPECT_NE(r.out.find("[0] 3EB5:0930  Brevant Q93 Gaming Keyboard  connected, device index 0"),
              std::string::npos)
        << r.out;
}

TEST_F(Ctl, SettingsSetStoresAndTheKeyboardTakesThem) {
    EXPECT_RUN_OK(Sim({"settings", "set", "gamemode", "1"}));
    EXPECT_RUN_OK(Sim({"settings", "set", "disable_win", "1"}));
    EXPECT_RUN_OK(Sim({"settings", "set", "button_respondtime", "0x4"}));
    auto held = Keyboard()->settings();
    ASSERT_TRUE(held.received);
    EXPECT_EQ(held.profile, 1);
    EXPECT_TRUE(held.game_mode());
    EXPECT_TRUE(held.block_win());
    EXPECT_FALSE(held.block_alt_tab());
    EXPECT_EQ(held.respond_time(), 4);
    EXPECT_EQ(held.sleep_light(), 0);

    // Game mode off: the stored block stays, the keyboard gets none.
    EXPECT_RUN_OK(Sim({"settings", "set", "gamemode", "0"}));
    held = Keyboard()->settings();
    EXPECT_FALSE(held.game_mode());
    EXPECT_FALSE(held.block_win());
    const auto shown = Run({"settings", "show"});
    EXPECT_RUN_OK(shown);
    EXPECT_NE(shown.out.find("disable_win          1"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("button_respondtime   4"), std::string::npos) << shown.out;
}

TEST_F(Ctl, RefusedSettingsCommandIsSentTwiceBeforeTheData) {
    EXPECT_RUN_OK(Sim({"--sim-nak", "0x17", "settings", "set", "sleep_light", "2"}));
    EXPECT_EQ(SentCommands(), (std::vector<std::string>{"18", "17", "17", "data", "02"}));
    EXPECT_EQ(Keyboard()->settings().sleep_light(), 2);
    // The first answer to 0x17 carried the refusal.
    EXPECT_NE(test::ReadFileOrEmpty(trace).find("get 00 04 17 01 ff"), std::string::npos);
}

TEST_F(Ctl, KeysSetThenUpload) {
    EXPECT_RUN_OK(
        Sim({"keys", "set", "--key", "4", "--kind", "2", "--value", "5", "--value2", "224"}));
    EXPECT_RUN_OK(
        Sim({"keys", "set", "--key", "0x29", "--kind", "6", "--value", "5", "--layer", "1"}));
    EXPECT_RUN_OK(Sim({"keys", "set", "--key", "0x3A", "--kind", "9", "--desc", "example.com"}));
    EXPECT_RUN_OK(Sim({"keys", "set", "--key", "0x2C", "--kind", "2", "--value", "175"}));
    // The Fn key of the layout cannot be given an Fn-layer function.
    const auto refused =
        Sim({"keys", "set", "--key", "0xAF", "--kind", "2", "--value", "4", "--layer", "1"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("Fn layer"), std::string::npos) << refused.err;
    EXPECT_TRUE(SentCommands().empty());  // setting keys sends nothing

    const auto upload = Sim({"keys", "upload"});
    EXPECT_RUN_OK(upload);
    const auto keyboard = Keyboard();
    const auto base = keyboard->key_table(0);
    ASSERT_TRUE(base.received);
    EXPECT_TRUE(base.finished);
    EXPECT_EQ(base.entries(), (std::map<int, sim::SimKeyEntry>{
                                  {56, {0x02, 0x01, 0x05, 0x00}},  // A: Ctrl + B
                                  {2, {0x05, 0x02, 0x01, 0x00}},   // F1: the first action id
                                  {94, {0x02, 0x00, 0xAF, 0x00}},  // Space: Fn
                              }));
    const auto fn = keyboard->key_table(1);
    EXPECT_EQ(fn.entries(), (std::map<int, sim::SimKeyEntry>{
                                {1, {0x03, 0xE9, 0x00, 0x00}},   // Esc: volume up
                                {94, {0x02, 0x00, 0xAF, 0x00}},  // Fn on both layers
                            }));
    std::vector<std::string> layer = {"18", "11"};
    for (int i = 0; i < 9; ++i) layer.push_back("data");
    layer.insert(layer.end(), {"02", "f0"});
    std::vector<std::string> both = layer;
    layer[1] = "27";
    both.insert(both.end(), layer.begin(), layer.end());
    EXPECT_EQ(SentCommands(), both);

    // Clearing a key and sending again leaves its entry empty.
    EXPECT_RUN_OK(Sim({"keys", "clear", "--key", "4"}));
    EXPECT_RUN_OK(Sim({"keys", "upload"}));
    EXPECT_EQ(Keyboard()->key_table(0).entry(56), sim::SimKeyEntry{});

    const auto list = Run({"keys", "list", "--layer", "1"});
    EXPECT_RUN_OK(list);
    EXPECT_NE(list.out.find("MediaFunction"), std::string::npos) << list.out;
}

TEST_F(Ctl, MacrosDownload) {
    EXPECT_RUN_OK(Run({"macros", "list"}));  // creates the database
    {
        ConfigStore store;
        ASSERT_TRUE(store.OpenPath(DatabasePath()));
        const int a = store.AddMacro(u"first");
        store.AddMacro(u"empty");
        store.AddMacroSteps({{0, a, 2, 0, 65, u"A"}, {0, a, 3, 1, 65, u"A"}});
    }
    const auto r = Sim({"macros", "download"});
    EXPECT_RUN_OK(r);
    EXPECT_NE(r.out.find("macro memory: 20 / 3120 bytes"), std::string::npos) << r.out;
    EXPECT_EQ(SentCommands().front(), "19");
    EXPECT_EQ(SentCommands().back(), "02");
    const auto memory = Keyboard()->macro_memory();
    ASSERT_TRUE(memory.received);
    EXPECT_TRUE(memory.trailer_ok);
    EXPECT_EQ(memory.chunk_count, 8);
    ASSERT_EQ(memory.macro_slots.size(), 2u);
    using K = sim::SimMacroUnit::Kind;
    EXPECT_EQ(memory.macro_slots[0].Decoded(),
              (std::vector<sim::SimMacroUnit>{{K::kKeyDown, 4}, {K::kDelay, 10}, {K::kKeyUp, 4}}));
    EXPECT_TRUE(memory.macro_slots[1].no_steps);
}

TEST_F(Ctl, MacrosThatDoNotFitAreNotSent) {
    EXPECT_RUN_OK(Run({"macros", "list"}));
    {
        ConfigStore store;
        ASSERT_TRUE(store.OpenPath(DatabasePath()));
        const int id = store.AddMacro(u"long");
        std::vector<MacroStep> steps;
        for (int i = 0; i < 400; ++i) steps.push_back({0, id, 2 + i % 2, i, 65, u"A"});
        store.AddMacroSteps(steps);
    }
    const auto r = Sim({"macros", "download"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("nothing was sent"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("/ 3120 bytes"), std::string::npos) << r.out;
    EXPECT_TRUE(SentCommands().empty());
}

TEST_F(Ctl, Errors) {
    const struct {
        std::vector<std::string> args;
        int exit_code;
        const char* message;
    } rows[] = {
        {{}, 2, "no command"},
        {{"keys"}, 2, "unknown command"},
        {{"settings", "set", "volume", "1"}, 2, "unknown setting"},
        {{"settings", "set", "sleep_light", "4"}, 2, "from 0 to 3"},
        {{"settings", "set", "gamemode", "yes"}, 2, "from 0 to 1"},
        {{"keys", "set", "--key", "4"}, 2, "--kind"},
        {{"keys", "set", "--key", "4", "--kind", "5", "--value", "9"}, 1, "mouse function"},
        {{"keys", "set", "--key", "4", "--kind", "3", "--value", "1"}, 1, "no macro 1"},
        {{"keys", "list", "--layer", "2"}, 2, "--layer"},
        {{"keys", "list", "--profile", "77"}, 1, "no key profile 77"},
        {{"--device", "5", "settings", "show"}, 1, "no catalogue entry 5"},
        {{"--sim-nak", "0x17", "settings", "show"}, 2, "only with --simulate"},
        {{"--trace", "/nonexistent/dir/t.txt", "--simulate", "devices"}, 1, "trace file"},
    };
    for (const auto& row : rows) {
        const auto r = Run(row.args);
        SCOPED_TRACE(row.message);
        EXPECT_EQ(r.exit_code, row.exit_code) << r.err;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace brevant
