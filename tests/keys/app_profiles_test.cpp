// Key profiles for applications: which profile a focused window gets, and when the keyboard's key
// tables change as the focus moves.
#include "keys/app_profiles.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/test_support.h"
#include "platform/utf.h"
#include "store/config_store.h"

namespace brevant {
namespace {

const FocusedWindow kEditor{"Gedit", "/usr/bin/gedit"};
const FocusedWindow kGame{"steam_app_570", "/home/me/.steam/dota2"};
const FocusedWindow kUnknown{"", ""};

TEST(AppProfiles, WhatAnAppTextNames) {
    struct Case {
        const char16_t* app;
        FocusedWindow window;
        bool names;
    };
    const Case cases[] = {
        {u"/usr/bin/gedit", kEditor, true},    // the executable's path
        {u"/usr/bin/gedi", kEditor, false},    // a path names exactly
        {u"/bin/gedit", kEditor, false},
        {u"gedit", kEditor, true},             // the executable's file name
        {u"GEDIT", kEditor, true},             // ignoring case
        {u"gedit", {"Gedit", ""}, true},       // the class, when the process is not known
        {u"steam_app_570", kGame, true},       // the class
        {u"dota", kGame, false},               // no partial names
        {u"", kEditor, false},
        {u"gedit", kUnknown, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppNamesWindow(c.app, c.window), c.names)
            << std::string(c.app, c.app + std::char_traits<char16_t>::length(c.app)) << " / "
            << c.window.window_class << " " << c.window.executable;
    }
}

TEST(AppProfiles, ALinkToAProgramNamesTheFileItLeadsTo) {
    test::TempDir dir;
    const std::filesystem::path program = dir / "real-editor";
    test::WriteFile(program, "#!/bin/sh\n");
    std::filesystem::create_symlink(program, dir / "editor");
    const FocusedWindow running{"Editor", std::filesystem::canonical(program).string()};
    EXPECT_TRUE(AppNamesWindow(Utf8ToUtf16(dir / "editor"), running));
    EXPECT_TRUE(AppNamesWindow(Utf8ToUtf16(program.string()), running));
    // A link that leads nowhere, or elsewhere, names nothing running.
    std::filesystem::create_symlink(dir / "missing", dir / "dangling");
    EXPECT_FALSE(AppNamesWindow(Utf8ToUtf16(dir / "dangling"), running));
    EXPECT_FALSE(AppNamesWindow(u"/bin/sh", running));
}

TEST(AppProfiles, TheFocusSwitchesToTheNamedProfileAndBackToTheChosenOne) {
    const std::vector<KeyProfile> profiles = {
        {4, u"Everyday", u"", kKeyProfileUser},
        {5, u"Writing", u"gedit", kKeyProfileUser},
        {6, u"Dota", u"steam_app_570", kKeyProfileUser},
        {7, u"Again", u"gedit", kKeyProfileUser},   // a later profile naming the same app
        {1, u"QWERTY", u"gedit", kKeyProfileLayout},  // layouts never switch
    };
    AppProfileSwitcher switcher(4);
    EXPECT_EQ(switcher.OnFocus(profiles, kEditor), 5);
    switcher.Uploaded(5);
    EXPECT_EQ(switcher.OnFocus(profiles, kEditor), std::nullopt);  // already there
    EXPECT_EQ(switcher.OnFocus(profiles, kGame), 6);
    // The upload to 6 failed: the keyboard still holds 5, so leaving for another window
    // sends 4, and the game asks for 6 again.
    EXPECT_EQ(switcher.OnFocus(profiles, kUnknown), 4);
    EXPECT_EQ(switcher.OnFocus(profiles, kGame), 6);
    switcher.Uploaded(6);
    EXPECT_EQ(switcher.OnFocus(profiles, kUnknown), 4);  // back to the chosen one
    switcher.Uploaded(4);

    // The user chooses another profile: the focus then returns to it.
    switcher.OnChosen(7);
    EXPECT_EQ(switcher.OnFocus(profiles, kEditor), 5);
    switcher.Uploaded(5);
    EXPECT_EQ(switcher.Off(), 7);
    switcher.Uploaded(7);
    EXPECT_EQ(switcher.Off(), std::nullopt);
}

// The follower with a real store: what it sends as the focus moves, what it sends when a read
// or an upload fails, and the stored setting and application column.
TEST(AppProfiles, TheFollowerSendsWhatTheStoredProfilesAsk) {
    test::TempDir dir;
    ConfigStore store;
    ASSERT_TRUE(store.OpenPath(dir / "k.db"));
    auto everyday = store.ReadProfiles(kKeyProfileUser);
    ASSERT_TRUE(everyday && !everyday->empty());
    const int chosen = everyday->front().profile_id;
    const Result<int> writing = store.WriteNewProfile({0, u"Writing", u"", kKeyProfileUser});
    ASSERT_TRUE(writing);
    ASSERT_TRUE(store.WriteProfileApp(*writing, u"gedit"));
    EXPECT_EQ(store.ReadProfileApp(*writing).value(), u"gedit");
    EXPECT_FALSE(store.WriteProfileApp(9999, u"gedit"));  // no such profile
    EXPECT_FALSE(store.ReadProfileApp(9999));
    // As the user names it: spaces dropped, built-in layouts and unknown profiles refused.
    ASSERT_TRUE(StoreProfileApp(store, *writing, u" \tgedit  "));
    EXPECT_EQ(store.ReadProfileApp(*writing).value(), u"gedit");
    const auto layouts = store.ReadProfiles(kKeyProfileLayout);
    ASSERT_TRUE(layouts && !layouts->empty());
    EXPECT_TRUE(StoreProfileApp(store, layouts->front().profile_id, u"gedit")
                    .Is(ErrorCode::kInvalidArgument));
    EXPECT_EQ(store.ReadProfileApp(layouts->front().profile_id).value(), u"");
    EXPECT_FALSE(StoreProfileApp(store, 9999, u"gedit"));

    // The setting: off while there is no row, its row added when first stored.
    EXPECT_EQ(ReadAppProfilesOn(store, kConfigProfile).value(), false);
    ASSERT_TRUE(WriteAppProfilesOn(store, kConfigProfile, true));
    EXPECT_EQ(ReadAppProfilesOn(store, kConfigProfile).value(), true);
    ASSERT_TRUE(WriteAppProfilesOn(store, kConfigProfile, false));
    EXPECT_EQ(ReadAppProfilesOn(store, kConfigProfile).value(), false);

    std::vector<int> sent;
    bool refuse = false;
    const auto upload = [&](int profile) {
        sent.push_back(profile);
        return refuse ? Status::Fail("the keyboard refused") : Status::Ok();
    };
    AppProfileFollower follower(chosen);
    EXPECT_TRUE(follower.SetFocus(kEditor));
    EXPECT_FALSE(follower.SetFocus(kEditor));
    ASSERT_TRUE(follower.Follow(store, true, upload));
    EXPECT_EQ(sent, (std::vector<int>{*writing}));
    ASSERT_TRUE(follower.Follow(store, true, upload));  // nothing new
    EXPECT_EQ(sent.size(), 1u);

    // The app column cleared: the editor gets the chosen profile.
    ASSERT_TRUE(store.WriteProfileApp(*writing, u""));
    ASSERT_TRUE(follower.Follow(store, true, upload));
    EXPECT_EQ(sent.back(), chosen);
    ASSERT_TRUE(store.WriteProfileApp(*writing, u"gedit"));

    // A refused upload is reported and tried again next time.
    refuse = true;
    const Status refused = follower.Follow(store, true, upload);
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.reason().find("the keyboard refused"), std::string::npos);
    EXPECT_EQ(follower.on_keyboard(), chosen);
    refuse = false;
    ASSERT_TRUE(follower.Follow(store, true, upload));
    EXPECT_EQ(follower.on_keyboard(), *writing);

    // Switching off: the chosen profile again.
    ASSERT_TRUE(follower.Follow(store, false, upload));
    EXPECT_EQ(sent.back(), chosen);

    // Profiles that cannot be read: nothing is sent, the reason is given.
    ConfigStore closed;
    sent.clear();
    const Status unread = follower.Follow(closed, true, upload);
    EXPECT_FALSE(unread);
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(ReadAppProfilesOn(closed, kConfigProfile));
}

}  // namespace
}  // namespace brevant
