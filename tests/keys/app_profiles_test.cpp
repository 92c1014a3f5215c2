// Key profiles for applications: which profile a focused window gets, and when the keyboard's key
// tables change as the focus moves.
#include "keys/app_profiles.h"

#include <gtest/gtest.h>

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
    // The upload to 6 failed: the next focus change still decides from what the keyboard holds.
    EXPECT_EQ(switcher.OnFocus(profiles, kUnknown), std::nullopt);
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

}  // namespace
}  // namespace brevant
