// Opening the keyboards the way both front ends do: catalogue, devices, the chosen keyboard's
// database, layout and texts.
#include "app/keyboard_session.h"

#include <gtest/gtest.h>

#include "app/text_numbers.h"
#include "common/test_support.h"
#include "device/hid_device_manager.h"
#include "sim/simulated_keyboard.h"

namespace brevant {
namespace {

// Each test gets a fresh temporary home and one simulated keyboard, shared with the session
// through the options, so a test can unplug and replug the very device the session scans.
class Session : public ::testing::Test {
  protected:
    test::TempDir home;
    std::shared_ptr<sim::SimulatedKeyboard> keyboard = std::make_shared<sim::SimulatedKeyboard>();

    // Points the program folder at the build's installation folder and the documents folder into
    // the temporary home. Both end in a slash, and the test expects the database under
    // Documents/db there.
    SessionOptions Options() const {
        SessionOptions options;
        options.simulated = keyboard;
        options.program_folder = std::string(BREVANT_PROGRAM_DIR) + "/";
        options.documents_folder = home / "Documents/";
        options.language_number = 1033;
        return options;
    }
};

TEST_F(Session, FindsTheCatalogueKeyboardAndFollowsItsCable) {
    auto opened = KeyboardSession::Open(Options());
    ASSERT_TRUE(opened.ok()) << opened.reason();
    KeyboardSession& session = **opened;
    ASSERT_EQ(session.catalogue().entries.size(), 1u);
    EXPECT_EQ(session.catalogue().entries[0].device_index, 0);
    // An empty catalogue gives 10 in the test below, so 15 here can only come from the catalogue
    // file.
    EXPECT_EQ(session.pause_ms(), 15);  // the catalogue file loads with its root
    // With no entry asked for, the first of the single listed entries is chosen. Index 1 is past
    // the end and gives kNotFound, not a clamp to the last entry.
    EXPECT_EQ(*session.ChooseEntry(std::nullopt), 0u);
    EXPECT_EQ(session.ChooseEntry(1).code(), ErrorCode::kNotFound);
    const auto target = session.Target(0);
    ASSERT_TRUE(target.ok());
    EXPECT_EQ(target->pause_ms, 15);
    EXPECT_EQ(KeyboardSession::DeviceName(session.catalogue().entries[0]),
              "Brevant Q93 Gaming Keyboard");

    // After a rescan the entry stays listed with connected at 0, and Target refuses it with
    // kNotConnected. Plugging back in and rescanning makes it a target again.
    keyboard->Unplug();
    session.Rescan();
    EXPECT_EQ(session.catalogue().entries[0].connected, 0);
    EXPECT_EQ(session.Target(0).code(), ErrorCode::kNotConnected);
    keyboard->Plug();
    session.Rescan();
    EXPECT_TRUE(session.Target(0).ok());
}

TEST_F(Session, TheChosenKeyboardsFilesOpenReady) {
    auto session = KeyboardSession::Open(Options());
    ASSERT_TRUE(session.ok());
    const auto data = (*session)->Keyboard(0);
    ASSERT_TRUE(data.ok()) << data.reason();
    KeyboardData& kb = **data;
    // The temporary home starts empty, so opening the keyboard must create its database.
    EXPECT_TRUE(kb.opened().created);
    EXPECT_EQ(kb.store().database_path(), home / "Documents/db/BrevantQ93_data.db");
    // The configuration profile's defaults, with the default profile named in the language.
    EXPECT_EQ(**kb.store().ReadConfigValue(kConfigProfile, u"version"), kDatabaseVersion);
    // Profile 4 is named with the localised default scheme text. The next line keeps this from
    // passing when both texts are empty.
    EXPECT_EQ(**kb.store().ReadProfileName(4), kb.Text(kDefaultSchemeNameText));
    EXPECT_FALSE(kb.Text(kDefaultSchemeNameText).empty());
    EXPECT_EQ(kb.layout().keys.size(), 104u);
    // Asking again returns what the first call returned rather than opening the files a second
    // time.
    EXPECT_EQ((*session)->Keyboard(0).value(), *data);  // opened once
}

TEST_F(Session, AnEmptyCatalogueHasNothingToChoose) {
    SessionOptions options = Options();
    // A program folder that does not exist gives an empty catalogue. Open still succeeds, and the
    // failure only comes when an entry is chosen.
    options.program_folder = home / "no-installation/";
    auto session = KeyboardSession::Open(options);
    ASSERT_TRUE(session.ok());
    EXPECT_EQ((*session)->pause_ms(), 10);
    const auto entry = (*session)->ChooseEntry(std::nullopt);
    ASSERT_FALSE(entry.ok());
    EXPECT_NE(entry.reason().find("no keyboards listed"), std::string::npos) << entry.reason();
}

TEST_F(Session, TraceReplayIsBounded) {
    // The first file is 17 bytes and fits under a limit of 100. The second is 11 bytes against a
    // limit of 10, one byte over, and is refused.
    test::WriteFile(home / "small.txt", "12 send 00 04 18\n");
    test::WriteFile(home / "eleven.txt", "0123456789\n");
    const struct {
        const char* rule;
        std::string path;
        size_t limit;
        bool ok;
        size_t bytes;
    } rows[] = {
        {"a trace within the limit is read whole", home / "small.txt", 100, true, 17},
        {"a missing trace is an empty one", home / "none.txt", 100, true, 0},
        {"a device is no trace to replay", "/dev/zero", 100, true, 0},
        {"a larger file is refused", home / "eleven.txt", 10, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        const auto read = ReadTraceForReplay(row.path, row.limit);
        ASSERT_EQ(read.ok(), row.ok) << read.reason();
        if (read.ok()) {
            EXPECT_EQ(read->size(), row.bytes);
        }
    }
    // The whole session with such a trace starts and appends to it.
    SessionOptions options = Options();
    // A device as trace path opens like an empty trace. A path whose folder is missing makes the
    // whole Open fail.
    options.trace_path = "/dev/zero";
    EXPECT_TRUE(KeyboardSession::Open(options).ok());
    options.trace_path = home / "missing-folder/t.txt";
    EXPECT_FALSE(KeyboardSession::Open(options).ok());
}

}  // namespace
}  // namespace brevant
