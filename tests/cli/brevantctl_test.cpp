// brevantctl end to end: the built program on the simulated keyboard in a scratch home. What the
// keyboard holds is read back by replaying the program's HID trace into a simulated keyboard.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>

#include <thread>

#include "common/pulse_server.h"
#include "common/test_support.h"
#include "openrgb/sdk_test_client.h"
#include "device/hid_device_manager.h"
#include "files/keyboard_layout.h"
#include "lighting/custom_light_stream.h"
#include "protocol/colour_frame.h"
#include "protocol/key_table.h"
#include "keys/key_assignment.h"
#include "protocol/key_colour_image.h"
#include "protocol/report_frame.h"
#include "sim/shared_sim_client.h"
#include "sim/simulated_keyboard.h"
#include "sim/trace_replay.h"
#include "store/config_store.h"
#include "tools/brevantctl_commands.h"

namespace brevant {
namespace {

using test::ProgramResult;

// Each test gets a fresh scratch home. Run starts the built brevantctl with its XDG folders
// pointed inside that home. The trace helpers read back what this test's simulated runs wrote to
// the one trace file.
class Ctl : public ::testing::Test {
  protected:
    // A scratch folder of the test's own; paths inside it are formed with operator/, as in home /
    // "Documents".
    test::TempDir home;
    // Sim passes this path with --trace to every simulated run, so the file collects the reports
    // of all of them in order. Keyboard, SentPackets and SentCommands read it, and a file not yet
    // written reads as empty.
    std::string trace = home / "trace.txt";
    // The test's own runtime folder: the runs of one test share a simulated keyboard, the
    // tests do not.
    std::string runtime = home / "runtime";
    // Mode 0700 keeps the runtime folder to this user. The assertion fails the test if the folder
    // cannot be made, for instance if it already exists.
    void SetUp() override { ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0); }

    // Added to the program's environment.
    std::vector<std::string> extra_env;

    // The program path goes in front of the given words, so args holds only the command line
    // proper: {"keys","list"} runs "brevantctl keys list". The environment names the scratch home,
    // its Documents and config folders and this test's runtime folder.
    ProgramResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), std::string(BREVANT_PROGRAM_DIR) + "/brevantctl");
        std::vector<std::string> env = {"HOME=" + home.path(),
                                        "XDG_DOCUMENTS_DIR=" + home / "Documents",
                                        "XDG_CONFIG_HOME=" + home / "config",
                                        "XDG_RUNTIME_DIR=" + runtime, "BREVANT_HID_TRACE="};
        // extra_env goes after the fixed entries. A test sets it once, and every later run of that
        // test gets variables such as PULSE_SERVER.
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        return test::RunProgram(args, env);
    }
    // A simulated run with the trace.
    ProgramResult Sim(std::vector<std::string> args) {
        // The flags go first, ahead of the command words, as global options:
        // Sim({"keys","upload"}) runs "brevantctl --simulate --trace <trace> keys upload".
        args.insert(args.begin(), {"--simulate", "--trace", trace});
        return Run(args);
    }
    // What a keyboard holds after every report of the trace so far.
    std::shared_ptr<sim::SimulatedKeyboard> Keyboard() {
        // A new keyboard is fed every send of the trace from the first run on. It holds the
        // combined effect of all simulated runs of the test so far, not of the last one alone.
        auto keyboard = std::make_shared<sim::SimulatedKeyboard>();
        sim::ReplayTraceSends(*keyboard, test::ReadFileOrEmpty(trace));
        return keyboard;
    }
    // The packets of the sent reports of the trace, in order.
    std::vector<std::vector<uint8_t>> SentPackets() {
        // Each trace line is read as a time, a direction and then hexadecimal bytes. Only "send"
        // lines count, and their first byte, the report id, is dropped. A packet therefore starts
        // at the byte that is 0x04 for a command.
        std::vector<std::vector<uint8_t>> packets;
        std::istringstream lines(test::ReadFileOrEmpty(trace));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string ms, direction, byte;
            words >> ms >> direction;
            // Lines of other directions are skipped, such as the keyboard's "get" answers.
            if (direction != "send") continue;
            words >> byte;  // the report id
            std::vector<uint8_t> packet;
            while (words >> byte)
                packet.push_back(static_cast<uint8_t>(std::stoi(byte, nullptr, 16)));
            packets.push_back(std::move(packet));
        }
        return packets;
    }
    // The sent reports of the trace: the command code, or "data".
    std::vector<std::string> SentCommands() {
        // Reads the same trace lines as SentPackets but keeps only a label per sent report. For
        // "12 send 00 04 17 ..." the first byte is "04", so the entry is the code "17", in
        // lowercase hex as written in the trace. Any other send, such as a chunk of table bytes,
        // becomes "data".
        std::vector<std::string> list;
        std::istringstream lines(test::ReadFileOrEmpty(trace));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string ms, direction, id, first, code;
            // All five words are read before the direction is checked; a line with fewer words
            // leaves the later strings empty.
            words >> ms >> direction >> id >> first >> code;
            if (direction != "send") continue;
            list.push_back(first == "04" ? code : "data");
        }
        return list;
    }
    // The database the program makes under the Documents folder of the scratch home. Tests open it
    // with ConfigStore to seed or check rows.
    std::string DatabasePath() {
        return home / "Documents/Brevant Driver Files/db/BrevantQ93_data.db";
    }
};

// On failure the program's output and error text are printed, since that is where its reason
// appears.
#define EXPECT_RUN_OK(result) \
    EXPECT_EQ((result).exit_code, 0) << "out: " << (result).out << "\nerr: " << (result).err

// --sim-no-access makes the simulated keyboard present but unopenable. devices still succeeds and
// says how to get access, while a command that needs the keyboard fails.
TEST_F(Ctl, AKeyboardThisUserMayNotOpenIsNamedWithItsNodeAndWhatToDo) {
    const auto devices = Run({"--simulate", "--sim-no-access", "devices"});
    EXPECT_RUN_OK(devices);
    EXPECT_NE(devices.out.find("plugged in, but sim:SIM0001:0 cannot be opened"), std::string::npos) << devices.out;
    EXPECT_NE(devices.out.find("70-brevant-keyboard.rules"), std::string::npos) << devices.out;
    EXPECT_NE(devices.out.find("plug it in again"), std::string::npos) << devices.out;

    // A command for the keyboard fails with the same reason.
    const auto set = Run({"--simulate", "--sim-no-access", "settings", "set", "gamemode", "1"});
    // Exit 1: the request was well formed, but the keyboard could not be opened.
    EXPECT_EQ(set.exit_code, 1);
    EXPECT_NE(set.err.find("cannot be opened by this user"), std::string::npos) << set.err;
    // Exit 2, a usage error: the fault flag is refused without --simulate.
    EXPECT_EQ(Run({"--sim-no-access", "devices"}).exit_code, 2);  // only with --simulate
}

// The catalogue line shows, in this layout, the index, the vendor and product ids, the name and
// the connected device index.
TEST_F(Ctl, DevicesListsTheCatalogue) {
    const auto r = Run({"--simulate", "devices"});
    EXPECT_RUN_OK(r);
    EXPECT_NE(r.out.find("[0] 3EB5:0930  Brevant Q93 Gaming Keyboard  connected, device index 0"),
              std::string::npos)
        << r.out;
}

// Each setting is set by a run of its own. The keyboard replayed from the trace shows all three,
// with the settings not touched at their defaults.
TEST_F(Ctl, SettingsSetStoresAndTheKeyboardTakesThem) {
    EXPECT_RUN_OK(Sim({"settings", "set", "gamemode", "1"}));
    EXPECT_RUN_OK(Sim({"settings", "set", "disable_win", "1"}));
    // A hexadecimal value is accepted: "0x4" is held by the keyboard as 4.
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
    // Replayed again after the fourth run: with game mode off, the keyboard does not hold the
    // Windows-key block, though the block stays stored.
    held = Keyboard()->settings();
    EXPECT_FALSE(held.game_mode());
    EXPECT_FALSE(held.block_win());
    // Run without --simulate: show reads the stored values, so disable_win still reads 1 here.
    const auto shown = Run({"settings", "show"});
    EXPECT_RUN_OK(shown);
    // The value sits in a padded column, so the spaces are part of the match.
    EXPECT_NE(shown.out.find("disable_win          1"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("button_respondtime   4"), std::string::npos) << shown.out;
}

TEST_F(Ctl, RefusedSettingsCommandIsSentTwiceBeforeTheData) {
    // --sim-nak 0x17 makes the keyboard refuse the first 0x17 it gets. The program sends it again
    // and goes on: begin 18, 17 twice, the data, then end of data 02.
    EXPECT_RUN_OK(Sim({"--sim-nak", "0x17", "settings", "set", "sleep_light", "2"}));
    EXPECT_EQ(SentCommands(), (std::vector<std::string>{"18", "17", "17", "data", "02"}));
    EXPECT_EQ(Keyboard()->settings().sleep_light(), 2);
    // The first answer to 0x17 carried the refusal.
    EXPECT_NE(test::ReadFileOrEmpty(trace).find("get 00 04 17 01 ff"), std::string::npos);
}

TEST_F(Ctl, KeysSetThenUpload) {
    // Keys are given in decimal or hex. Per the tables checked below, key 4 lands at entry 56 (A),
    // 0x3A at entry 2 (F1), 0x2C at entry 94 (Space), and 0x29 on layer 1 at entry 1 (Esc).
    EXPECT_RUN_OK(
        Sim({"keys", "set", "--key", "4", "--kind", "2", "--value", "5", "--value2", "224"}));
    EXPECT_RUN_OK(
        Sim({"keys", "set", "--key", "0x29", "--kind", "6", "--value", "5", "--layer", "1"}));
    EXPECT_RUN_OK(Sim({"keys", "set", "--key", "0x3A", "--kind", "9", "--desc", "example.com"}));
    EXPECT_RUN_OK(Sim({"keys", "set", "--key", "0x2C", "--kind", "2", "--value", "175"}));
    // The Fn key of the layout cannot be given an Fn-layer function: a request that means
    // nothing is refused like a wrong command line.
    const auto refused =
        Sim({"keys", "set", "--key", "0xAF", "--kind", "2", "--value", "4", "--layer", "1"});
    // Exit 2, the code of a wrong command line, though the reason comes from the layout.
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.err.find("Fn layer"), std::string::npos) << refused.err;
    // keys set only writes the database, so the trace stays empty until keys upload.
    EXPECT_TRUE(SentCommands().empty());  // setting keys sends nothing

    const auto upload = Sim({"keys", "upload"});
    EXPECT_RUN_OK(upload);
    const auto keyboard = Keyboard();
    const auto base = keyboard->key_table(0);
    ASSERT_TRUE(base.received);
    EXPECT_TRUE(base.finished);
    // Only the keys that were set have entries. The value2 of 224 shows as 0x01 in the entry's
    // second byte, while the Space entry, set without --value2, has 0x00 there.
    EXPECT_EQ(base.entries(), (std::map<int, sim::SimKeyEntry>{
                                  {56, {0x02, 0x01, 0x05, 0x00}},  // A: Ctrl + B
                                  {2, {0x05, 0x02, 0x01, 0x00}},   // F1: the first action id
                                  {94, {0x02, 0x00, 0xAF, 0x00}},  // Space: Fn
                              }));
    // The Fn assignment made only on the base layer appears on the Fn layer too.
    const auto fn = keyboard->key_table(1);
    EXPECT_EQ(fn.entries(), (std::map<int, sim::SimKeyEntry>{
                                {1, {0x03, 0xE9, 0x00, 0x00}},   // Esc: volume up
                                {94, {0x02, 0x00, 0xAF, 0x00}},  // Fn on both layers
                            }));
    // Each layer's write is begin 18, the table command (11 for the base layer), nine data chunks,
    // end of data 02, then f0. The Fn layer repeats it with 27, so the whole upload is the base
    // sequence followed by the Fn one.
    std::vector<std::string> layer = {"18", "11"};
    for (int i = 0; i < 9; ++i) layer.push_back("data");
    layer.insert(layer.end(), {"02", "f0"});
    std::vector<std::string> both = layer;
    // layer has already been copied into both, so changing its second item to 27 turns it into the
    // Fn half.
    layer[1] = "27";
    both.insert(both.end(), layer.begin(), layer.end());
    EXPECT_EQ(SentCommands(), both);

    // Clearing a key and sending again leaves its entry empty.
    EXPECT_RUN_OK(Sim({"keys", "clear", "--key", "4"}));
    EXPECT_RUN_OK(Sim({"keys", "upload"}));
    // A cleared key's entry equals a default-built SimKeyEntry after the next upload.
    EXPECT_EQ(Keyboard()->key_table(0).entry(56), sim::SimKeyEntry{});

    // list reads the database, so it runs without --simulate.
    const auto list = Run({"keys", "list", "--layer", "1"});
    EXPECT_RUN_OK(list);
    EXPECT_NE(list.out.find("MediaFunction"), std::string::npos) << list.out;
}

TEST_F(Ctl, MacrosDownload) {
    // The first command that opens the database creates it; the test then seeds rows itself.
    EXPECT_RUN_OK(Run({"macros", "list"}));  // creates the database
    {
        // The store lives only inside these braces, so it is destroyed before the program runs.
        ConfigStore store;
        ASSERT_TRUE(store.OpenPath(DatabasePath()));
        // value_or(0) turns a failed write into 0, which the next assertion rejects.
        const int a = store.WriteNewMacro({0, u"first", 1, 1, 0}).value_or(0);
        ASSERT_GT(a, 0);
        // A second macro with no steps still gets a slot of its own on the keyboard, marked
        // no_steps.
        ASSERT_TRUE(store.WriteNewMacro({0, u"empty", 1, 1, 0}).ok());
        // These two steps of macro a are decoded on the keyboard as key down, a delay of 10 and
        // key up of the same key.
        ASSERT_TRUE(store.WriteMacroSteps({{0, a, 2, 0, 65, u"A"}, {0, a, 3, 1, 65, u"A"}}).ok());
    }
    const auto r = Sim({"macros", "download"});
    EXPECT_RUN_OK(r);
    // The program reports the bytes used against the keyboard's macro memory: 20 of 3120 here.
    EXPECT_NE(r.out.find("macro memory: 20 / 3120 bytes"), std::string::npos) << r.out;
    // The write opens with 19 and closes with end of data 02.
    EXPECT_EQ(SentCommands().front(), "19");
    EXPECT_EQ(SentCommands().back(), "02");
    const auto memory = Keyboard()->macro_memory();
    ASSERT_TRUE(memory.received);
    EXPECT_TRUE(memory.trailer_ok);
    // Eight chunks arrive even though only 20 bytes are used.
    EXPECT_EQ(memory.chunk_count, 8);
    ASSERT_EQ(memory.macro_slots.size(), 2u);
    using K = sim::SimMacroUnit::Kind;
    EXPECT_EQ(memory.macro_slots[0].Decoded(),
              (std::vector<sim::SimMacroUnit>{{K::kKeyDown, 4}, {K::kDelay, 10}, {K::kKeyUp, 4}}));
    EXPECT_TRUE(memory.macro_slots[1].no_steps);
}

// Each row makes the keyboard refuse one command twice. The run must stop right there with exit 1,
// send nothing more, and print no message claiming work it did not do.
TEST_F(Ctl, AWriteStopsAtItsFirstRefusedStepAndSaysOnlyWhatWasDone) {
    EXPECT_RUN_OK(Run({"macros", "list"}));  // creates the database
    {
        ConfigStore store;
        ASSERT_TRUE(store.OpenPath(DatabasePath()));
        const int a = store.WriteNewMacro({0, u"first", 1, 1, 0}).value_or(0);
        ASSERT_GT(a, 0);
        ASSERT_TRUE(store.WriteMacroSteps({{0, a, 2, 0, 65, u"A"}, {0, a, 3, 1, 65, u"A"}}).ok());
    }
    // rule names the row in failure output, sent is the full list of commands the run may send,
    // and never_printed is text that must not appear on standard output.
    const struct {
        const char* rule;
        std::vector<std::string> args;
        std::vector<std::string> sent;
        const char* never_printed;
    } rows[] = {
        {"the macro begin refused twice",
         {"--sim-nak", "0x19", "--sim-nak", "0x19", "macros", "download"},
         {"19", "19"},
         " sent to "},
        {"the settings command refused twice",
         {"--sim-nak", "0x17", "--sim-nak", "0x17", "settings", "set", "gamemode", "1"},
         {"18", "17", "17"},
         "acknowledged"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        // The trace is removed for each row, so SentCommands and Keyboard see only this row's run.
        std::filesystem::remove(trace);
        const auto r = Sim(row.args);
        EXPECT_EQ(r.exit_code, 1) << r.out;
        EXPECT_NE(r.err.find("refused it twice"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find(row.never_printed), std::string::npos) << r.out;
        // The sent list ends at the second refusal: for the settings row, begin 18 and then 17
        // twice, with no data.
        EXPECT_EQ(SentCommands(), row.sent);
        // Neither refused write may leave anything on the replayed keyboard, so both checks hold
        // for both rows.
        EXPECT_FALSE(Keyboard()->macro_memory().received);
        EXPECT_FALSE(Keyboard()->settings().received);
    }
}

// 400 steps do not fit in the 3120 bytes of macro memory. The run fails with exit 1, still reports
// the size, and sends no report at all, so the size is checked before any write opens.
TEST_F(Ctl, MacrosThatDoNotFitAreNotSent) {
    EXPECT_RUN_OK(Run({"macros", "list"}));
    {
        ConfigStore store;
        ASSERT_TRUE(store.OpenPath(DatabasePath()));
        const int id = store.WriteNewMacro({0, u"long", 1, 1, 0}).value_or(0);
        ASSERT_GT(id, 0);
        std::vector<MacroStep> steps;
        // 2 + i % 2 alternates the step kinds 2 and 3, and i gives each step's order.
        for (int i = 0; i < 400; ++i) steps.push_back({0, id, 2 + i % 2, i, 65, u"A"});
        ASSERT_TRUE(store.WriteMacroSteps(steps).ok());
    }
    const auto r = Sim({"macros", "download"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("nothing was sent"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("/ 3120 bytes"), std::string::npos) << r.out;
    EXPECT_TRUE(SentCommands().empty());
}

// "code name RRGGBB" lines of light readback, by code.
std::map<std::string, std::string> ReadbackColours(const std::string& out) {
    // Reads the output as words taken three at a time, so it assumes the output holds only such
    // lines. A later line for the same code overwrites the earlier one, and reading stops at the
    // first incomplete triple.
    std::map<std::string, std::string> colours;
    std::istringstream lines(out);
    std::string code, name, rgb;
    while (lines >> code >> name >> rgb) colours[code] = rgb;
    return colours;
}

TEST_F(Ctl, LightPresetThenReadbackShowsTheEffect) {
    // Preset 1 is set with one colour and brightness 15; the sequence is begin 18, command 13, one
    // data chunk, 02 and f0.
    const auto preset = Sim(
        {"light", "preset", "1", "--rgb", "200,100,50", "--colourful", "0", "--brightness", "15"});
    EXPECT_RUN_OK(preset);
    EXPECT_EQ(SentCommands(), (std::vector<std::string>{"18", "13", "data", "02", "f0"}));
    const auto held = Keyboard()->lighting().record;
    EXPECT_EQ(held.effect(), 1);
    // Brightness given as 15 is held by the keyboard as 16.
    EXPECT_EQ(held.brightness(), 16);

    // A separate run with the same trace reads the same keyboard back.
    const auto readback = Sim({"light", "readback"});
    EXPECT_RUN_OK(readback);
    const auto colours = ReadbackColours(readback.out);
    // 104 codes come back, keypad keys included.
    EXPECT_EQ(colours.size(), 104u);        // every key of the layout, the keypad included
    // C86432 is 200,100,50 in hex: C8 is 200, 64 is 100 and 32 is 50.
    EXPECT_EQ(colours.at("29"), "C86432");  // Esc
    EXPECT_EQ(colours.at("62"), "C86432");  // keypad 0
    for (const auto& [code, rgb] : colours) EXPECT_EQ(rgb, "C86432") << code;

    // Stored for the effect and selected: show and a later preset of another effect keep it.
    const auto shown = Run({"light", "show"});
    // Run without --simulate: show reads the stored selection and colour.
    EXPECT_RUN_OK(shown);
    EXPECT_NE(shown.out.find("effect 1 (Static)"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("C86432 (200,100,50)"), std::string::npos) << shown.out;

    // Preset 0 switches the lights off. The readback then gives 000000 for every key, and show
    // reports effect 0.
    EXPECT_RUN_OK(Sim({"light", "preset", "0"}));
    const auto dark = ReadbackColours(Sim({"light", "readback"}).out);
    ASSERT_EQ(dark.size(), 104u);
    for (const auto& [code, rgb] : dark) EXPECT_EQ(rgb, "000000") << code;
    EXPECT_NE(Run({"light", "show"}).out.find("effect 0 (Lights off)"), std::string::npos);
}

// Seeds the database with two custom light modes and one custom light. The "painted" mode has four
// keys; the light has two animated keys at speed 9. Their ids are kept in mode and light.
class CtlWithLights : public Ctl {
  protected:
    int mode = 0, light = 0;
    void SetUp() override {
        // A run creates the database first; the fixture then fills it directly with ConfigStore.
        ASSERT_EQ(Run({"lightmode", "list"}).exit_code, 0);  // creates the database
        ConfigStore store;
        ASSERT_TRUE(store.OpenPath(DatabasePath()));
        mode = store.WriteNewCustomLightMode(1, u"painted").value_or(0);
        ASSERT_GT(mode, 0);
        ASSERT_TRUE(store.WriteNewCustomLightMode(1, u"other").ok());
        // Saved painting: every key stored, painted or not; Esc red, keypad 5 blue, F green.
        ASSERT_TRUE(store
                        .ReplaceCustomModeRgbs(mode, {{0, mode, 0x29, 0x0000FF, 1, 0, 0},
                                                      {0, mode, 0x5D, 0xFF0000, 1, 0, 0},
                                                      {0, mode, 0x09, 0x00FF00, 1, 0, 0},
                                                      {0, mode, 0x04, 0x000000, 1, 0, 0}})
                        .ok());
        // An animated custom light; customlight list reports its two keys as one breathing and one
        // wave, at the speed 9 stored below.
        light = store.WriteNewCustomLight(1, u"animated").value_or(0);
        ASSERT_GT(light, 0);
        ASSERT_TRUE(store
                        .WriteCustomRgbs({{0, light, 0x29, 0x0000FF, 7, 0, 0},
                                          {0, light, 0x04, 0x00FF00, 11, 1, 0}})
                        .ok());
        ASSERT_TRUE(store.WriteCustomLightSpeed(light, 9).ok());
    }
};

TEST_F(CtlWithLights, LightmodeUploadLeavesTheKeyboardShowingTheMap) {
    const auto list = Run({"lightmode", "list"});
    EXPECT_RUN_OK(list);
    // The stored mode is listed with its name and with how many of its keys are stored and how
    // many painted.
    EXPECT_NE(list.out.find("\"painted\"  4 keys, 4 painted"), std::string::npos) << list.out;

    const auto upload = Sim({"lightmode", "upload", "--id", std::to_string(mode)});
    EXPECT_RUN_OK(upload);
    // The upload writes the colour table: begin 18, 23, nine data chunks, 02, f0. It then selects
    // it with the same 18, 13, data, 02, f0 sequence a preset uses.
    std::vector<std::string> expected = {"18", "23"};
    for (int i = 0; i < 9; ++i) expected.push_back("data");
    expected.insert(expected.end(), {"02", "f0", "18", "13", "data", "02", "f0"});
    EXPECT_EQ(SentCommands(), expected);
    // The uploaded mode is now marked current in the database.
    EXPECT_NE(Run({"lightmode", "list"}).out.find("(current)"), std::string::npos);

    // Exactly the painting: three keys lit, every other key dark.
    const auto colours = ReadbackColours(Sim({"light", "readback"}).out);
    ASSERT_EQ(colours.size(), 104u);
    std::map<std::string, std::string> lit;
    for (const auto& [code, rgb] : colours) {
        // Only lit keys are kept, so the black-stored 0x04 drops out along with every unpainted
        // key.
        if (rgb != "000000") lit[code] = rgb;
    }
    EXPECT_EQ(lit, (std::map<std::string, std::string>{
                       {"29", "FF0000"}, {"5D", "0000FF"}, {"09", "00FF00"}}));

    // Without --id the current mode goes again.
    EXPECT_RUN_OK(Sim({"lightmode", "upload"}));
    EXPECT_EQ(Keyboard()->lighting().source, sim::SimLightSource::kColourMap);
}

// Streams the custom light for 0.4 s. Each frame is the 0x20 command followed by up to eight
// chunks, and only a frame sent whole is followed by end of data.
TEST_F(CtlWithLights, CustomlightStreamsFramesAndReportsThePeriod) {
    const auto list = Run({"customlight", "list"});
    EXPECT_RUN_OK(list);
    EXPECT_NE(list.out.find("speed 9  2 keys: 1 breathing, 1 wave"), std::string::npos) << list.out;

    const auto stream =
        Sim({"customlight", "stream", "--id", std::to_string(light), "--seconds", "0.4"});
    EXPECT_RUN_OK(stream);
    EXPECT_NE(stream.out.find("frame period"), std::string::npos) << stream.out;

    // Frame n carries animation step n, chunk by chunk, whether or not this machine was quick
    // enough to send it whole: the end of data follows only a frame of eight chunks.
    ConfigStore store;
    ASSERT_TRUE(store.OpenPath(DatabasePath()));
    const KeyboardLayout layout = LoadKeyboardLayout(test::SourceDataPath("KeyboardLayout.xml"));
    // The test loads the same custom light the program loads, so it can step the animation
    // alongside the trace.
    auto expected = LoadCustomLight(store, layout, kConfigProfile, light);
    ASSERT_TRUE(expected.ok()) << expected.reason();
    const auto packets = SentPackets();
    ASSERT_FALSE(packets.empty());
    // frames counts 0x20 commands; whole counts the frames closed by an end of data.
    int frames = 0, whole = 0;
    // i is advanced inside the body: past the 0x20 packet, over its chunks, and past an end of
    // data if one follows.
    for (size_t i = 0; i < packets.size();) {
        ASSERT_EQ(packets[i][0], 0x04) << i;
        ASSERT_EQ(packets[i][1], 0x20) << i;
        ++frames;
        // The state is stepped before each frame is built, so frame 1 is compared with animation
        // step 1.
        expected->state.Step();
        ColourFrame frame{};
        BuildColourFrame(expected->state.frame_keys(), expected->map, frame);
        size_t chunk = 0;
        // Chunks run until the next command packet, whose first byte is 0x04. Chunk k must match
        // the built frame from byte 64k on, and a ninth chunk fails the test.
        for (++i; i < packets.size() && packets[i][0] != 0x04; ++i, ++chunk) {
            ASSERT_LT(chunk, 8u);
            ASSERT_TRUE(
                std::equal(packets[i].begin(), packets[i].end(), frame.begin() + 64 * chunk))
                << "frame " << frames << ", chunk " << chunk;
        }
        // An end of data (0x04 0x02) closes the frame and must follow all eight chunks. A cut
        // frame is followed straight by the next 0x20.
        if (i < packets.size() && packets[i][1] == 0x02) {
            EXPECT_EQ(chunk, 8u) << "end of data after a cut frame";
            ++whole;
            ++i;
        }
    }
    // At least one frame must get through whole within the 0.4 s.
    EXPECT_GT(whole, 0);
    // The program's summary counts must match what the trace shows.
    EXPECT_NE(stream.out.find(std::to_string(frames) + " frames, " + std::to_string(whole) +
                              " sent whole"),
              std::string::npos)
        << stream.out;
    const auto keyboard = Keyboard();
    // The keyboard counts only whole frames as received.
    EXPECT_EQ(keyboard->lighting().frames_received, whole);
    EXPECT_EQ(keyboard->lighting().source, sim::SimLightSource::kStream);
}

// At 20 ms a report no frame is sent whole within 0.3 s. The run fails with exit 1, sends 0x20
// first and never an end of data, and the keyboard receives no frame.
TEST_F(CtlWithLights, SlowChunkRunSkipsTheClosingEndOfData) {
    const auto stream = Sim({"--sim-send-delay", "20", "customlight", "stream", "--id",
                             std::to_string(light), "--seconds", "0.3"});
    EXPECT_EQ(stream.exit_code, 1);
    EXPECT_NE(stream.err.find("no frame reached the keyboard whole"), std::string::npos)
        << stream.err;
    const auto commands = SentCommands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front(), "20");
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "02"), 0);
    EXPECT_EQ(Keyboard()->lighting().frames_received, 0);
}

// Each row is one run of a bad request. Exit 2 marks a command line refused as such; exit 1 marks
// a well-formed request that fails, such as an id the database lacks.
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
        {{"keys", "set", "--key", "4", "--kind", "5", "--value", "9"}, 2, "mouse function"},
        {{"keys", "set", "--key", "4", "--kind", "3", "--value", "1"}, 1, "no macro 1"},
        {{"keys", "list", "--layer", "2"}, 2, "--layer"},
        {{"keys", "list", "--profile", "77"}, 1, "no key profile 77"},
        {{"--device", "5", "settings", "show"}, 1, "no catalogue entry 5"},
        {{"--sim-nak", "0x17", "settings", "show"}, 2, "only with --simulate"},
        {{"--trace", "/nonexistent/dir/t.txt", "--simulate", "devices"}, 1, "trace file"},
        {{"light", "preset", "20"}, 2, "from 0 (off) to 19"},
        {{"light", "preset", "1", "--speed", "3"}, 2, "has no speed setting"},
        {{"light", "preset", "6", "--rgb", "1,2,3"}, 2, "plays its own colours"},
        {{"light", "preset", "10", "--direction", "0"}, 2, "takes the direction 2 (up), 3 (down)"},
        {{"light", "preset", "11", "--brightness", "16"}, 2, "takes 0 to 15"},
        {{"light", "preset", "2", "--rgb", "1,2"}, 2, "R,G,B"},
        {{"lightmode", "upload", "--id", "99"}, 1, "no custom light mode 99"},
        {{"customlight", "stream", "--id", "1"}, 2, "--seconds"},
        {{"customlight", "stream", "--id", "99", "--seconds", "1"}, 1, "no custom light 99"},
        {{"customlight", "stream", "--id", "1", "--seconds", "-2"}, 2, "positive number"},
        {{"--sim-send-delay", "5", "light", "show"}, 2, "only with --simulate"},
        // Numbers that do not fit are refused, never wrapped (0x100000004 is no key 4).
        {{"keys", "set", "--key", "0x100000004", "--kind", "2", "--value", "5"}, 2, "fits 32 bits"},
        {{"keys", "set", "--key", "4", "--kind", "2", "--value", "4294967301"}, 2, "fits 32 bits"},
        {{"keys", "set", "--key", "0x104", "--kind", "2", "--value", "5"}, 2, "1 to 255"},
        // A disabled key's value is 1; 0 would remove the key's row.
        {{"keys", "set", "--key", "4", "--kind", "1", "--value", "0"}, 2, "value is 1"},
        // A keypad key has no place in the key table: nothing is stored for it.
        {{"keys", "set", "--key", "0x59", "--kind", "2", "--value", "5"}, 2, "no place"},
        {{"keys", "set", "--key", "0x59", "--kind", "1", "--layer", "1"}, 2, "no place"},
    };
    // Run, not Sim: rows that need the simulated keyboard name --simulate themselves, and the
    // --sim- rows without it must be refused.
    for (const auto& row : rows) {
        const auto r = Run(row.args);
        SCOPED_TRACE(row.message);
        EXPECT_EQ(r.exit_code, row.exit_code) << r.err;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    }
}

TEST_F(Ctl, NumbersThatDoNotFitStoreNothing) {
    // The refused key number must leave no row behind for keys list to count.
    EXPECT_NE(Run({"keys", "set", "--key", "0x100000004", "--kind", "2", "--value", "5"}).exit_code,
              0);
    const auto list = Run({"keys", "list"});
    EXPECT_RUN_OK(list);
    EXPECT_NE(list.out.find("0 assignments"), std::string::npos) << list.out;
}

TEST_F(Ctl, WritesTheKeyboardDidNotTakeAreErrors) {
    // A current custom light mode is stored first, so "lightmode upload" without --id has
    // something to send.
    ASSERT_EQ(Run({"lightmode", "list"}).exit_code, 0);  // creates the database
    {
        ConfigStore store;
        ASSERT_TRUE(store.OpenPath(DatabasePath()));
        const int mode = store.WriteNewCustomLightMode(1, u"painted").value_or(0);
        ASSERT_GT(mode, 0);
        // kCurrentCustomLightModeKey is the config value that lightmode upload falls back to when
        // no --id is given.
        ASSERT_TRUE(store.WriteConfigValue(1, kCurrentCustomLightModeKey, mode).ok());
    }
    const struct {
        const char* rule;
        std::vector<std::string> args;
        const char* message;
    } rows[] = {
        {"the key-table command refused twice",
         {"--sim-nak", "0x11", "--sim-nak", "0x11", "keys", "upload"},
         "base layer, key table, base layer (0x11): the keyboard refused it twice"},
        {"the read of the light data refused",
         {"--sim-nak", "0xF5", "light", "readback"},
         "read light data (0xF5): the keyboard refused it"},
        {"the colour table's begin refused twice",
         {"--sim-nak", "0x18", "--sim-nak", "0x18", "lightmode", "upload"},
         "colour table, begin (0x18)"},
        {"the settings' end of data refused twice",
         {"--sim-nak", "0x02", "--sim-nak", "0x02", "settings", "set", "gamemode", "1"},
         "end of data (0x02)"},
    };
    // The trace is not removed between rows; each row's checks look only at its own run's output
    // and error text.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        const auto r = Sim(row.args);
        EXPECT_EQ(r.exit_code, 1) << r.out;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        // A failed write or read must not print "acknowledged", nor 000000 colours for keys it
        // never read.
        EXPECT_EQ(r.out.find("acknowledged"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("000000"), std::string::npos) << "no invented colours";
    }
    // The light mode upload lists each stage as it went.
    const auto stages = Sim({"--sim-nak", "0x18", "--sim-nak", "0x18", "lightmode", "upload"});
    EXPECT_NE(stages.out.find("colour table, begin (0x18)"), std::string::npos) << stages.out;
    EXPECT_NE(stages.out.find("refused it twice"), std::string::npos) << stages.out;
}

TEST_F(Ctl, ADamagedKeyTableIsReportedNotShownAsEmpty) {
    // Thirty-six keys, 4 to 39, are stored through the program before a page of the t_key_data
    // table is damaged. List, upload and clear must then each fail with "malformed", rather than
    // treat the table as empty or report a key as already set.
    for (int key = 4; key < 40; ++key) {
        ASSERT_EQ(Run({"keys", "set", "--key", std::to_string(key), "--kind", "2", "--value", "5"})
                      .exit_code,
                  0);
    }
    ASSERT_TRUE(test::CorruptTablePage(DatabasePath(), "t_key_data"));
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"keys", "list"}, {"keys", "upload"}, {"keys", "clear", "--key", "4"}}) {
        SCOPED_TRACE(args[1]);
        const auto r = Sim(args);
        EXPECT_EQ(r.exit_code, 1) << r.out;
        EXPECT_NE(r.err.find("malformed"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("0 assignments"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("already had"), std::string::npos) << r.out;
    }
    // Over all three runs the trace stays empty: upload sends nothing when its read fails.
    EXPECT_TRUE(SentCommands().empty()) << "nothing built from a failed read reaches the keyboard";
}

TEST_F(Ctl, ATraceThatIsNoFileIsNotReadWhole) {
    // With /dev/zero as the trace file the run finishes and succeeds, so the program does not read
    // that file to its end.
    const auto r = Run({"--simulate", "--trace", "/dev/zero", "settings", "show"});
    EXPECT_RUN_OK(r);
}

TEST_F(Ctl, TwoFirstStartsAtOnceLoseNothing) {
    // Two first runs start at once on a fresh home, over eight rounds. Both must succeed, both
    // stored keys must be there, and the database folder must hold no backup file.
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        // Each round gets a home of its own, outside the fixture, so each round is a first start.
        test::TempDir fresh;
        const auto run = [&](int key, test::ProgramResult& result) {
            // This environment has no XDG_RUNTIME_DIR; the runs only touch the database.
            result = test::RunProgram(
                {std::string(BREVANT_PROGRAM_DIR) + "/brevantctl", "keys", "set", "--key",
                 std::to_string(key), "--kind", "2", "--value", "5"},
                {"HOME=" + fresh.path(), "XDG_DOCUMENTS_DIR=" + fresh / "Documents",
                 "XDG_CONFIG_HOME=" + fresh / "config", "BREVANT_HID_TRACE="});
        };
        test::ProgramResult a, b;
        // std::thread copies its arguments, so std::ref is needed to hand each run a reference to
        // its result.
        std::thread first(run, 4, std::ref(a)), second(run, 5, std::ref(b));
        first.join();
        second.join();
        EXPECT_EQ(a.exit_code, 0) << a.err;
        EXPECT_EQ(b.exit_code, 0) << b.err;
        ConfigStore store;
        ASSERT_TRUE(store.OpenPath(fresh / "Documents/Brevant Driver Files/db/BrevantQ93_data.db"));
        // The stored key list holds two rows, one from each run.
        EXPECT_EQ(store.ReadKeys(4, 0)->size(), 2u);
        for (const auto& entry :
             std::filesystem::directory_iterator(fresh / "Documents/Brevant Driver Files/db")) {
            EXPECT_EQ(entry.path().filename().string().find("backup"), std::string::npos)
                << entry.path();
        }
    }
}

TEST_F(Ctl, MusicLightsTheKeyboardFromTheSoundPlayedAndSaysWhenThereIsNone) {
    // No sound server: the background alone, black for the selected layer, so nothing is sent;
    // that is said, and it is not a failure.
    extra_env = {"PULSE_SERVER=unix:" + home / "no-server"};
    const auto silent = Sim({"music", "--seconds", "0.3"});
    EXPECT_RUN_OK(silent);
    EXPECT_NE(silent.err.find("no sound server"), std::string::npos) << silent.err;
    EXPECT_NE(silent.out.find(", 0 sent whole"), std::string::npos) << silent.out;
    EXPECT_TRUE(SentCommands().empty());

    const auto missing = Sim({"music", "--seconds", "0.3", "--layer", "999"});
    EXPECT_NE(missing.exit_code, 0);
    EXPECT_NE(missing.err.find("music layer 999"), std::string::npos) << missing.err;

    test::ScopedPulseServer server;
    if (!server.started()) GTEST_SKIP() << server.why_not();
    test::ScopedTone tone(server.address(), "brevant_test", 1500, 0.3);
    // A null output that has been idle renders in blocks of up to two seconds until its first
    // wake-up after a stream asks for less: the tone is heard before the program starts.
    ASSERT_TRUE(test::WaitForSound(server.address()));
    extra_env = {"PULSE_SERVER=" + server.address()};
    const auto music = Sim({"music", "--seconds", "1"});
    EXPECT_RUN_OK(music);
    EXPECT_EQ(music.err.find("no sound"), std::string::npos) << music.err;
    const auto commands = SentCommands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "20"), commands.end());
    EXPECT_GT(Keyboard()->lighting().frames_received, 0) << music.out;
}

TEST_F(Ctl, ProfilesNameTheirApplicationAndSwitchingIsStored) {
    const auto first = Run({"profiles", "list"});
    EXPECT_RUN_OK(first);
    EXPECT_NE(first.out.find("switching with the focused application: off"), std::string::npos)
        << first.out;
    // The first profile's id is the word after the first "profile ". For "profile 12 ..." at + 8
    // skips the eight characters of "profile ", and the id runs to the next space, giving "12".
    const size_t at = first.out.find("profile ");
    ASSERT_NE(at, std::string::npos);
    const std::string id = first.out.substr(at + 8, first.out.find(' ', at + 8) - at - 8);

    // Rows run in order, and each leaves its state for the next. After every row, profiles list
    // must show the listed text, so a refused row still shows what the last accepted row stored.
    // The first row shows the application name is stored with its spaces trimmed.
    const struct {
        std::vector<std::string> args;
        int exit_code;
        const char* listed;  // in "profiles list" afterwards
    } rows[] = {
        {{"profiles", "app", id, "  gedit "}, 0, "  for gedit\n"},
        {{"profiles", "app", id, "/usr/bin/xterm"}, 0, "  for /usr/bin/xterm\n"},
        {{"profiles", "app", "1", "gedit"}, 2, "  for /usr/bin/xterm\n"},  // a built-in layout
        {{"profiles", "app", "999", "gedit"}, 2, "  for /usr/bin/xterm\n"},
        {{"profiles", "app", "x", "gedit"}, 2, "  for /usr/bin/xterm\n"},
        {{"profiles", "switching", "on"}, 0, "focused application: on"},
        {{"profiles", "switching", "maybe"}, 2, "focused application: on"},
        {{"profiles", "switching"}, 2, "focused application: on"},
        {{"profiles", "switching", "off"}, 0, "focused application: off"},
        {{"profiles", "app", id}, 0, "\"\nswitching"},  // no application
    };
    for (const auto& row : rows) {
        const auto r = Run(row.args);
        EXPECT_EQ(r.exit_code, row.exit_code) << row.args[1] << " " << row.args[2] << "\n"
                                              << r.err;
        if (row.exit_code != 0) {
            // A refusal must give its reason on standard error.
            EXPECT_FALSE(r.err.empty());
        }
        const auto list = Run({"profiles", "list"});
        EXPECT_NE(list.out.find(row.listed), std::string::npos)
            << row.args[1] << " " << row.args[2] << "\n" << list.out;
    }

    // Another program holding the database: the change is refused, nothing is stored.
    sqlite3* other = nullptr;
    // Another connection takes an exclusive lock, so neither write gets in and both runs fail with
    // exit 1.
    ASSERT_EQ(sqlite3_open(DatabasePath().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto busy = Run({"profiles", "app", id, "gimp"});
    const auto busySwitch = Run({"profiles", "switching", "on"});
    // The lock is released before the check, since profiles list also needs the database.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(busy.exit_code, 1) << busy.err;
    EXPECT_EQ(busySwitch.exit_code, 1) << busySwitch.err;
    const auto after = Run({"profiles", "list"});
    EXPECT_EQ(after.out.find("gimp"), std::string::npos) << after.out;
    EXPECT_NE(after.out.find("focused application: off"), std::string::npos) << after.out;
}

std::string CommandWords(const ctl::CommandSpec& command) {
    // Joins a command's words with single spaces: {"settings", "set"} gives "settings set".
    std::string words;
    for (const auto word : command.words) words += (words.empty() ? "" : " ") + std::string(word);
    return words;
}

// Whether `text` holds `name` not as the start of a longer name ("--value" in "--value2").
bool NamesWhole(const std::string& text, std::string_view name) {
    // Tries each place where name occurs, checking only the character after it. A match counts at
    // the end of text or before anything but a letter, digit, '-' or '_'. In "--value2 N --value",
    // the first find is followed by '2' and rejected; the second ends the text and is accepted.
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        const size_t end = at + name.size();
        if (end == text.size() || !(std::isalnum(static_cast<unsigned char>(text[end])) ||
                                    text[end] == '-' || text[end] == '_')) {
            return true;
        }
    }
    return false;
}

// The manual page has an entry for every command of the table that names each of the command's
// options, and names every global option.
TEST_F(Ctl, TheManualPageCoversEveryCommandAndOption) {
    std::string page =
        test::ReadFileOrEmpty(std::string(BREVANT_SOURCE_DIR) + "/docs/man/brevantctl.1");
    ASSERT_FALSE(page.empty());
    // The page writes each hyphen as the troff escape "\-". Each is turned into "-" so option
    // names such as --layer can be found.
    for (size_t at; (at = page.find("\\-")) != std::string::npos;) page.replace(at, 2, "-");
    // An entry runs from a ".TP" line to the next; the line after ".TP" names the command, as in
    // '.BI "settings set " "KEY VALUE"'.
    std::vector<std::string> entries;
    // Splits the page at each "\n.TP\n"; an entry starts after those five characters and runs to
    // the next one. The last entry gets npos as its length, which takes the rest of the page.
    for (size_t at = page.find("\n.TP\n"); at != std::string::npos;) {
        const size_t next = page.find("\n.TP\n", at + 1);
        entries.push_back(page.substr(at + 5, next == std::string::npos ? next : next - at - 5));
        at = next;
    }
    for (const auto& command : ctl::Commands()) {
        const std::string words = CommandWords(command);
        SCOPED_TRACE(words);
        const std::string* found = nullptr;
        for (const auto& entry : entries) {
            // The heading is the entry's first line with quotes removed and the font macro cut
            // off: '.BI "settings set " "KEY VALUE"' becomes "settings set  KEY VALUE".
            std::string heading = entry.substr(0, entry.find('\n'));
            heading.erase(std::remove(heading.begin(), heading.end(), '"'), heading.end());
            heading = heading.substr(heading.find(' ') + 1);  // after the font macro
            // The heading must start with the command's words followed by a space or nothing, so
            // "keys set" does not match "keys settings". When several entries match, the last one
            // found is kept.
            if (heading.rfind(words, 0) == 0 &&
                (heading.size() == words.size() || heading[words.size()] == ' ')) {
                found = &entry;
            }
        }
        // ASSERT stops the test at the first command without an entry.
        ASSERT_NE(found, nullptr) << "no entry for the command";
        for (const auto& option : command.options) {
            EXPECT_TRUE(NamesWhole(*found, option.name)) << option.name << " in\n" << *found;
        }
    }
    const size_t global = page.find(".SH GLOBAL OPTIONS");
    ASSERT_NE(global, std::string::npos);
    // The global options section runs from its heading to the next ".SH", or to the end of the
    // page when there is none.
    const std::string globals = page.substr(global, page.find(".SH", global + 1) - global);
    for (const auto& option : ctl::GlobalOptions()) {
        EXPECT_TRUE(NamesWhole(globals, option.name)) << option.name;
    }
}

// --help lists every command of the table on a line of its own with its arguments and options,
// and a wrong command line shows the same text.
TEST_F(Ctl, TheUsageTextListsEveryCommand) {
    const auto help = Run({"--help"});
    EXPECT_RUN_OK(help);
    for (const auto& command : ctl::Commands()) {
        const std::string words = CommandWords(command);
        SCOPED_TRACE(words);
        // A command's line starts with a newline, two spaces and its words. A space follows if
        // arguments come after, a newline if the command takes none.
        size_t at = help.out.find("\n  " + words + " ");
        if (at == std::string::npos) at = help.out.find("\n  " + words + "\n");
        ASSERT_NE(at, std::string::npos) << help.out;
        // The command's rows: up to the next line that starts a command or the blank line.
        size_t end = at + 1;
        while ((end = help.out.find('\n', end + 1)) != std::string::npos &&
               help.out.compare(end, 4, "\n   ") == 0) {
        }
        const std::string rows = help.out.substr(at, end - at);
        for (const auto& argument : command.arguments) {
            EXPECT_TRUE(NamesWhole(rows, argument.name)) << argument.name << " in\n" << rows;
        }
        for (const auto& option : command.options) {
            EXPECT_TRUE(NamesWhole(rows, option.name)) << option.name << " in\n" << rows;
        }
    }
    // An unknown command exits 2 and shows the full usage text on standard error.
    const auto wrong = Run({"frob"});
    EXPECT_EQ(wrong.exit_code, 2);
    EXPECT_NE(wrong.err.find(help.out), std::string::npos) << wrong.err;
}

// A command line its command's row does not accept is refused before anything is opened: not
// even the database is made.
TEST_F(Ctl, WordsACommandDoesNotTakeAreRefusedByName) {
    // Each row must exit 2, name the fault and show the usage text.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } rows[] = {
        {{"keys", "list", "--key", "4"}, "keys list has no option --key"},
        {{"keys", "upload", "--layer", "1"}, "keys upload has no option --layer"},
        {{"settings", "show", "--layer", "1"}, "settings show has no option --layer"},
        {{"music", "--seconds", "1", "--id", "3"}, "music has no option --id"},
        {{"lightmode", "upload", "--id", "1", "--seconds", "1"}, "has no option --seconds"},
        {{"keys", "set", "--key", "4", "--kind", "2", "--value"}, "--value needs a value"},
        {{"light", "preset", "1", "--rgb"}, "--rgb needs a value"},
        {{"light", "preset"}, "light preset needs MODE"},
        {{"settings", "set", "gamemode"}, "missing: VALUE"},
        {{"settings", "show", "all"}, "all is one too many"},
        {{"keys", "list", "1"}, "1 is one too many"},
        {{"export", "sound", "1", "out"}, "not sound"},
        {{"keys", "frob"}, "unknown command keys frob"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        const auto r = Run(row.args);
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Usage: brevantctl"), std::string::npos) << r.err;
    }
    // This home is fresh, so the database would exist here had any of the runs opened it.
    EXPECT_FALSE(std::filesystem::exists(DatabasePath()));
}

}  // namespace
}  // namespace brevant

namespace brevant {
namespace {

// Round-trips a macro and a profile through export and import, then checks what each refuses.
TEST_F(Ctl, ExportThenImportEveryKind) {
    EXPECT_RUN_OK(Run({"macros", "list"}));  // creates the database
    int macro = 0;
    {
        ConfigStore store;
        ASSERT_TRUE(store.OpenPath(DatabasePath()));
        // A name with '&' checks that it is kept in the file name and escaped in the XML.
        macro = store.WriteNewMacro({0, u"Mine & yours", 1, 1, 0}).value_or(0);
        ASSERT_GT(macro, 0);
        ASSERT_TRUE(
            store.WriteMacroSteps({{0, macro, 2, 0, 65, u"A"}, {0, macro, 3, 1, 65, u"A"}}).ok());
    }
    EXPECT_RUN_OK(Run({"keys", "set", "--key", "4", "--kind", "2", "--value", "5"}));
    const std::string folder = home / "out";
    std::filesystem::create_directory(folder);
    const auto exported = Run({"export", "macro", std::to_string(macro), folder});
    EXPECT_RUN_OK(exported);
    // Export prints the path of the file it wrote on its first line.
    const std::string path = exported.out.substr(0, exported.out.find('\n'));
    EXPECT_EQ(path.rfind(folder + "/Mine & yours-", 0), 0u) << path;
    EXPECT_NE(test::ReadFileOrEmpty(path).find("name=\"Mine &amp; yours\""), std::string::npos);

    const auto imported = Run({"import", "macro", path});
    EXPECT_RUN_OK(imported);
    // Import prints the imported macro's name.
    EXPECT_NE(imported.out.find("\"Mine & yours\""), std::string::npos) << imported.out;
    {
        ConfigStore store;
        ASSERT_TRUE(store.OpenPath(DatabasePath()));
        // The import adds a second macro, and its two steps come with it.
        const auto macros = *store.ReadMacros();
        ASSERT_EQ(macros.size(), 2u);
        EXPECT_EQ(store.ReadMacroSteps(macros[1].macro_id)->size(), 2u);
    }
    // A profile: the first user profile with its key.
    std::string userProfile;
    {
        ConfigStore store;
        ASSERT_TRUE(store.OpenPath(DatabasePath()));
        userProfile = std::to_string(store.ReadProfiles(kKeyProfileUser)->front().profile_id);
    }
    const auto profile = Run({"export", "profile", userProfile, folder});
    EXPECT_RUN_OK(profile);
    const auto back = Run({"import", "profile", profile.out.substr(0, profile.out.find('\n'))});
    EXPECT_RUN_OK(back);
    // The imported profile reaches the keyboard with the assignment it was exported with.
    ASSERT_EQ(back.out.rfind("profile ", 0), 0u) << back.out;
    const std::string newId = back.out.substr(8, back.out.find(' ', 8) - 8);
    // The import makes a new profile rather than reusing the exported one's id.
    EXPECT_NE(newId, userProfile);
    // The imported profile's upload puts key 4's kind 2 value 5 at entry 56 as {02, 00, 05, 00}.
    // The 00 second byte is what the earlier upload showed for a key set without --value2.
    EXPECT_RUN_OK(Sim({"keys", "upload", "--profile", newId}));
    // On failure the exported file and the import's output are shown.
    EXPECT_EQ(Keyboard()->key_table(0).entry(56), (sim::SimKeyEntry{0x02, 0x00, 0x05, 0x00}))
        << test::ReadFileOrEmpty(profile.out.substr(0, profile.out.find('\n'))) << back.out;

    // Refusals: an unknown kind or id, a damaged file, another kind's file.
    EXPECT_EQ(Run({"export", "sound", "1", folder}).exit_code, 2);
    EXPECT_EQ(Run({"export", "macro", "x", folder}).exit_code, 2);
    const auto none = Run({"export", "lightmode", "99", folder});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_NE(none.err.find("no light mode 99"), std::string::npos) << none.err;
    // The first 60 characters of the macro file make a file that import must report as cut off.
    test::WriteFile(home / "cut.xml", test::ReadFileOrEmpty(path).substr(0, 60));
    const auto cut = Run({"import", "macro", home / "cut.xml"});
    EXPECT_EQ(cut.exit_code, 1);
    EXPECT_NE(cut.err.find("cut off"), std::string::npos) << cut.err;
    // A macro file given to customlight import is refused by its kind.
    const auto foreign = Run({"import", "customlight", path});
    EXPECT_EQ(foreign.exit_code, 1);
    EXPECT_NE(foreign.err.find("not a custom light file"), std::string::npos) << foreign.err;
}

}  // namespace
}  // namespace brevant

namespace brevant {
namespace {

// A painted light mode is exported, deleted and imported again, and must light the same three keys
// as the seeded one.
TEST_F(CtlWithLights, AnImportedLightModeLightsTheKeyboardAsTheOriginalDid) {
    const std::string folder = home / "out";
    std::filesystem::create_directory(folder);
    const auto exported = Run({"export", "lightmode", std::to_string(mode), folder});
    EXPECT_RUN_OK(exported);
    const std::string path = exported.out.substr(0, exported.out.find('\n'));
    // folder.size() + 9 skips the folder and "/painted-", so the check holds only if the path
    // begins that way.
    EXPECT_EQ(path, folder + "/painted-" + path.substr(folder.size() + 9));
    // The original goes; its copy comes back from the file.
    {
        ConfigStore store;
        ASSERT_TRUE(store.OpenPath(DatabasePath()));
        // The original is marked deleted, so only the imported copy can light the keyboard.
        ASSERT_TRUE(store.WriteCustomLightModeDeleted(mode));
    }
    const auto imported = Run({"import", "lightmode", path});
    EXPECT_RUN_OK(imported);
    // The new id starts at the twelfth character of the import's output and runs to the next
    // space.
    const std::string id = imported.out.substr(11, imported.out.find(' ', 11) - 11);
    EXPECT_RUN_OK(Sim({"lightmode", "upload", "--id", id}));
    std::map<std::string, std::string> lit;
    for (const auto& [code, rgb] : ReadbackColours(Sim({"light", "readback"}).out)) {
        if (rgb != "000000") lit[code] = rgb;
    }
    EXPECT_EQ(lit, (std::map<std::string, std::string>{
                       {"29", "FF0000"}, {"5D", "0000FF"}, {"09", "00FF00"}}))
        << imported.out;
}

// Runs without --trace share the simulated keyboard kept through this test's runtime folder.
TEST_F(Ctl, RunsWithoutATraceShareOneKeyboardThatKeepsWhatTheEarlierRunsSent) {
    EXPECT_RUN_OK(Run({"keys", "set", "--key", "4", "--kind", "2", "--value", "5"}));
    // Two uploads from separate runs, both of which the shared keyboard must show below.
    EXPECT_RUN_OK(Run({"--simulate", "keys", "upload"}));
    EXPECT_RUN_OK(Run({"--simulate", "keys", "upload"}));
    EXPECT_RUN_OK(Run(
        {"--simulate", "light", "preset", "1", "--rgb", "200,100,50", "--colourful", "0"}));
    // A later run reads back the lights an earlier one set (a keyboard of its own would show
    // the firmware's colourful wave).
    const auto readback = Run({"--simulate", "light", "readback"});
    EXPECT_RUN_OK(readback);
    const auto colours = ReadbackColours(readback.out);
    ASSERT_FALSE(colours.empty()) << readback.out;
    for (const auto& [code, rgb] : colours) EXPECT_EQ(rgb, "C86432") << code;

    // This test joins the same keyboard: it holds both uploads, each from a run of its own,
    // and no run came inside another's write.
    test::ScopedEnv env("XDG_RUNTIME_DIR", runtime);
    // The environment now points at the test's runtime folder, so the join finds the keyboard the
    // runs used. started is false below, so an earlier run had already begun it.
    sim::JoinOptions options;
    options.server_program = std::string(BREVANT_PROGRAM_DIR) + "/brevant-simkbd";
    const auto joined = sim::JoinSharedSimulation(options);
    ASSERT_TRUE(joined) << joined.reason();
    EXPECT_FALSE(joined->started);
    const auto& keyboard = *joined->keyboard;
    // Key 4 holds its uploaded entry at 56.
    EXPECT_EQ(keyboard.key_table(0).entry(56), (sim::SimKeyEntry{0x02, 0x00, 0x05, 0x00}));
    EXPECT_TRUE(keyboard.key_table(1).finished);
    std::set<sim::SimClient> uploaders;
    // In the log bytes[0] is the report id, so the command byte 0x04 is at 1 and the code at 2.
    // Each 0x11 comes from a base-layer write, and two distinct clients means each upload came
    // from its own run.
    for (const auto& e : keyboard.log()) {
        if (e.kind == sim::ReportKind::Send && e.bytes[1] == 0x04 && e.bytes[2] == 0x11) {
            uploaders.insert(e.client);
        }
    }
    EXPECT_EQ(uploaders.size(), 2u);
    // No report arrived inside another client's write.
    EXPECT_EQ(keyboard.interleavings().count, 0u);
    // The faults a run sets reach the shared keyboard too.
    EXPECT_RUN_OK(Run({"--simulate", "--sim-no-access", "devices"}));
    EXPECT_TRUE(keyboard.access_denied());
    EXPECT_RUN_OK(Run({"--simulate", "devices"}));
    EXPECT_FALSE(keyboard.access_denied());
}

// Another program of ours that sends while a run writes waits for the keyboard's lock: the run's
// write goes through whole. A program that ignores the lock puts its report inside the write:
// the keyboard records the fault and keeps nothing of the write, though the run saw every
// command of it accepted.
TEST_F(Ctl, AnotherProgramWaitsForARunsWriteAndOneThatDoesNotSpoilsIt) {
    // Joins the shared keyboard and builds a device manager of this process over the same
    // transport, so this test can send as another program would.
    test::ScopedEnv env("XDG_RUNTIME_DIR", runtime);
    sim::JoinOptions options;
    options.server_program = std::string(BREVANT_PROGRAM_DIR) + "/brevant-simkbd";
    const auto joined = sim::JoinSharedSimulation(options);
    ASSERT_TRUE(joined) << joined.reason();
    HidDeviceManager manager(*joined->transport);
    manager.AddWantedDevice(sim::kSimVendorId, sim::kSimProductId, u"");
    // The manager is told the simulated keyboard's ids and then scans, giving it a device at index
    // 0.
    manager.Rescan();

    // A slow keyboard (40 ms a report) makes the run's base layer write last over half a second;
    // once its announce has come, this test sends a command of its own.
    const auto announced = [&] {
        for (const auto& e : joined->keyboard->log()) {
            if (e.kind == sim::ReportKind::Send && e.bytes[1] == 0x04 && e.bytes[2] == 0x11) {
                return true;
            }
        }
        return false;
    };
    // Clears the log and starts a slow upload in a thread. It polls up to 300 times at 5 ms (1.5
    // s) for the 0x11, then sends this process's report while the write runs, and returns the
    // run's result.
    const auto whileARunWrites = [&](const std::function<void()>& send) {
        joined->keyboard->ClearLog();
        ProgramResult upload;
        std::thread run(
            [&] { upload = Run({"--simulate", "--sim-send-delay", "40", "keys", "upload"}); });
        bool seen = false;
        // seen is assigned in the condition, so after the loop it tells whether the last poll saw
        // the announce.
        for (int i = 0; i < 300 && !(seen = announced()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(seen);
        send();
        // Joined before returning, since the thread writes upload.
        run.join();
        return upload;
    };

    // Through the device manager, as our programs send: it waits for the run's write.
    const auto waited = whileARunWrites([&] {
        // Through the manager the command waits for the lock. The run's write stays whole, and
        // both tables are finished.
        EXPECT_TRUE(SendCommand(DeviceTarget{&manager, 0, 0, nullptr}, Command::kEndOfData));
    });
    EXPECT_RUN_OK(waited);
    EXPECT_EQ(joined->keyboard->interleavings().count, 0u);
    EXPECT_TRUE(joined->keyboard->key_table(0).finished);
    EXPECT_TRUE(joined->keyboard->key_table(1).finished);
    // lock_waits counts the wait the manager had to make.
    EXPECT_GE(manager.lock_waits().waited, 1) << "the command had to wait";

    // Straight to the device, past the lock.
    const auto spoiled = whileARunWrites([&] {
        const auto lease = manager.LeaseDevice(0);
        ASSERT_NE(lease->device(), nullptr);
        // A feature report of 65 bytes: byte 0 is the report id, left zero, and the packet follows
        // from byte 1.
        std::array<uint8_t, 65> frame{};
        const Packet packet = MakeCommandPacket(Command::kEndOfData);
        std::copy(packet.begin(), packet.end(), frame.begin() + 1);
        // The write returns 65: every byte was taken.
        EXPECT_EQ(lease->device()->SendFeatureReport(frame.data(), frame.size()), 65);
    });
    // The run still succeeds, each of its commands having been accepted, yet the keyboard records
    // one interleaving: end of data 0x02 inside the open 0x11 write.
    EXPECT_RUN_OK(spoiled);
    const auto faults = joined->keyboard->interleavings();
    ASSERT_EQ(faults.count, 1u);
    EXPECT_EQ(faults.list[0].open_command, 0x11);
    EXPECT_EQ(faults.list[0].intruding_command(), 0x02);
    // The runs' --sim-send-delay stays on the shared keyboard, so it is set back to zero.
    joined->keyboard->SetSendDelayMs(0);
}

// Two programs uploading keys in loops on one keyboard, with no window program to hand their
// commands to: the keyboard's lock keeps their writes apart. The keyboard never sees a report
// inside another program's write, and it holds the built tables after every upload.
TEST_F(Ctl, TwoLoopsOfKeyUploadsNeverInterleave) {
    EXPECT_RUN_OK(Run({"keys", "set", "--key", "0x04", "--kind", "2", "--value", "5"}));
    test::ScopedEnv env("XDG_RUNTIME_DIR", runtime);
    sim::JoinOptions options;
    options.server_program = std::string(BREVANT_PROGRAM_DIR) + "/brevant-simkbd";
    const auto joined = sim::JoinSharedSimulation(options);
    ASSERT_TRUE(joined) << joined.reason();

    ConfigStore store;
    ASSERT_TRUE(store.OpenPath(DatabasePath()));
    const KeyboardLayout layout =
        LoadKeyboardLayout(std::string(BREVANT_PROGRAM_DIR) + "/KeyboardLayout.xml");
    // The tables the program should send are built here from the same store and layout. No profile
    // is given, as for keys upload without --profile.
    const auto built = ReadKeyMap(store, ChooseKeyProfile(store, std::nullopt).value(), layout);
    ASSERT_TRUE(built) << built.reason();
    // Compares the bytes the keyboard holds for a layer with a built table.
    const auto holds = [&](int layer, const KeyTable& table) {
        const auto taken = joined->keyboard->key_table(layer).bytes;
        return std::equal(taken.begin(), taken.end(), table.begin());
    };

    constexpr int kRuns = 20;
    int failed[2] = {0, 0}, wrong_tables = 0;
    std::mutex checks;
    const auto loop = [&](int which) {
        for (int i = 0; i < kRuns; ++i) {
            const auto upload = Run({"--simulate", "keys", "upload"});
            // The mutex keeps the two threads' counters and failure reports apart.
            std::lock_guard lock(checks);
            if (upload.exit_code != 0) {
                ++failed[which];
                ADD_FAILURE() << upload.err;
            }
            // Both loops send the same tables, so after a complete write the keyboard must hold
            // exactly the built ones.
            if (!holds(0, built->base) || !holds(1, built->fn)) ++wrong_tables;
        }
    };
    std::thread first(loop, 0), second(loop, 1);
    first.join();
    second.join();
    EXPECT_EQ(failed[0] + failed[1], 0);
    EXPECT_EQ(joined->keyboard->interleavings().count, 0u);
    EXPECT_EQ(wrong_tables, 0);
    EXPECT_TRUE(joined->keyboard->key_table(0).finished);
}

// Serving runs until interrupted: a client sees the keyboard, SIGINT ends it with status 0. An
// address other computers reach is warned of; a malformed one is a usage error.
TEST_F(Ctl, ServeServesTheKeyboardUntilInterrupted) {
    // "localhost:6742" is refused as a usage error.
    EXPECT_EQ(Run({"--simulate", "serve", "--listen", "localhost:6742"}).exit_code,
              ctl::kExitUsage);
    const std::string out = home / "serve.out";
    const std::string err = home / "serve.err";
    // sh redirects the output to files and then execs the program, so the pid returned is the
    // program's own. $0 to $3 are the program, the address, and the two file paths.
    const auto serve = [&](const std::string& listen) {
        return test::SpawnProgram(
            {"/bin/sh", "-c",
             "exec \"$0\" --simulate serve --listen \"$1\" >\"$2\" 2>\"$3\"",
             std::string(BREVANT_PROGRAM_DIR) + "/brevantctl", listen, out, err},
            {"HOME=" + home.path(), "XDG_DOCUMENTS_DIR=" + home / "Documents",
             "XDG_CONFIG_HOME=" + home / "config", "XDG_RUNTIME_DIR=" + runtime});
    };
    // The port the first line names, once it is there.
    const auto port = [&]() -> std::optional<uint16_t> {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            const std::string text = test::ReadFileOrEmpty(out);
            const size_t at = text.find("serving 1 keyboard on 127.0.0.1:");
            const size_t end = text.find('\n', at);
            if (at != std::string::npos && end != std::string::npos) {
                return static_cast<uint16_t>(std::stoi(text.substr(at + 32, end - at - 32)));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    };
    // Reaps the process and returns its exit status, or -1 if it did not exit normally, as when
    // killed by a signal.
    const auto ended = [](pid_t pid) {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    };

    // Port 0 lets the system choose a free port, which the program reports on its first line.
    const pid_t pid = serve("127.0.0.1:0");
    ASSERT_GT(pid, 0);
    const auto served = port();
    // Without a port the server is killed and reaped before the test fails, so no process is left
    // behind.
    if (!served) {
        ::kill(pid, SIGKILL);
        ended(pid);
        FAIL() << test::ReadFileOrEmpty(out) << test::ReadFileOrEmpty(err);
    }
    {
        test::TestClient client(*served);
        ASSERT_TRUE(client.connected());
        // The client negotiates the protocol version and asks for the controller count, which must
        // be 1.
        EXPECT_EQ(client.Negotiate(kSdkProtocolVersion), kSdkProtocolVersion);
        ASSERT_TRUE(client.Send(0, SdkRequestControllerCount{}));
        EXPECT_EQ(client.ReadRaw(), EncodeSdkControllerCountReply(1));
        ::kill(pid, SIGINT);
        // After SIGINT the server closes the client's connection.
        EXPECT_TRUE(client.ClosedByServer());
    }
    // SIGINT ends the server with status 0 and a "stopped serving" line, with nothing on standard
    // error.
    EXPECT_EQ(ended(pid), 0) << test::ReadFileOrEmpty(err);
    EXPECT_NE(test::ReadFileOrEmpty(out).find("stopped serving"), std::string::npos);
    EXPECT_EQ(test::ReadFileOrEmpty(err), "");

    // On every address the server must still come up, and it must warn on standard error.
    const pid_t open_pid = serve("0.0.0.0:0");
    ASSERT_GT(open_pid, 0);
    // The lambda is called at once, so open_port is a bool.
    const auto open_port = [&]() -> bool {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            if (test::ReadFileOrEmpty(out).find("serving 1 keyboard on 0.0.0.0:") !=
                std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }();
    ::kill(open_pid, SIGTERM);
    // SIGTERM is sent before the checks, so the server is stopped and reaped whatever they find;
    // it too exits 0.
    EXPECT_EQ(ended(open_pid), 0);
    EXPECT_TRUE(open_port) << test::ReadFileOrEmpty(out);
    EXPECT_NE(test::ReadFileOrEmpty(err).find("warning: the lighting protocol has no authentication"),
              std::string::npos)
        << test::ReadFileOrEmpty(err);
}

}  // namespace
}  // namespace brevant
