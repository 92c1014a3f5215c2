// The lighting and music tabs' changes as the core carries them out: what each queues for the
// keyboard, that a change the store cannot take queues nothing and leaves the database as it
// was, and that the music stream follows a layout loaded again.
#include "app/lighting_use_cases.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>

#include "app/key_profile_use_cases.h"
#include "app/music_use_cases.h"
#include "common/sim_rig.h"
#include "common/test_support.h"
#include "files/keyboard_layout.h"
#include "platform/clock.h"
#include "store/config_store.h"
#include "store/store_test_util.h"

namespace brevant {
namespace {

// Key codes as the custom key records and the loaded layout compare them; the music test looks
// both up in the layout.
constexpr int kEsc = 41;
constexpr int kSpace = 44;

// Every row of every table of the database file, as text.
std::string DatabaseRows(const std::string& path) {
    sqlite3* db = nullptr;
    std::string out;
    // On failure the marker text stands in for the dump, so two failed reads compare equal but
    // never equal a real dump.
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return "<not opened>";
    // Appends one row as its values, each followed by '|', then a newline; a NULL value becomes
    // "NULL". Returning 0 lets sqlite3_exec go on to the next row.
    const auto add = [](void* text, int columns, char** values, char**) {
        auto& s = *static_cast<std::string*>(text);
        for (int i = 0; i < columns; ++i) s += std::string(values[i] ? values[i] : "NULL") + "|";
        s += "\n";
        return 0;
    };
    std::string tables;
    // The table names come back in the same row format, e.g. "t_a|\nt_b|\n", sorted by name so two
    // dumps list tables in one order.
    sqlite3_exec(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", add,
                 &tables, nullptr);
    size_t at = 0;
    // For "t_a|\nt_b|\n": at 0 gives end 4 and name "t_a", then at 5 gives "t_b", then at 10
    // equals the size and the loop stops.
    while (at < tables.size()) {
        const size_t end = tables.find('\n', at);
        const std::string name = tables.substr(at, tables.find('|', at) - at);
        at = end + 1;
        out += "# " + name + "\n";
        // The name is double-quoted so it is taken as an identifier; each table's rows follow its
        // "# name" line.
        sqlite3_exec(db, ("SELECT * FROM \"" + name + "\"").c_str(), add, &out, nullptr);
    }
    sqlite3_close(db);
    return out;
}

// A keyboard state over a store with a custom light, a light mode and two music layers.
struct LightingRig {
    test::StoreOnDisk s;
    KeyboardState state;
    int light = 0;
    int mode = 0;
    std::vector<int> layers;

    // The store pointer is set before the Add calls, which reach the store through the state. The
    // queue is cleared last, so a case's snapshot holds only what its own change queued.
    LightingRig() {
        EXPECT_TRUE(s.store.WriteProfileDefaults(1));
        state.store = &s.store;
        light = *AddCustomLight(state, u"Light");
        mode = *AddLightMode(state, u"Mode");
        // Two layers at indices 0 and 1, so removing one still leaves a layer.
        for (int i = 0; i < 2; ++i) layers.push_back(AddMusicLayer(state, u"Layer", i)->layer_id);
        state.queue.Clear();
    }
    // One Esc record tied to the given id; the same helper paints a light mode (given the mode's
    // id) and sets a custom light's keys (given the light's id).
    std::vector<CustomRgbRecord> Keys(int id) const {
        CustomRgbRecord key;
        key.customlight_id = id;
        key.keycode = kEsc;
        key.light_mode = 1;
        key.rgbvalue = 0x0000FF;
        return {key};
    }
};

// Each case runs on three fresh rigs: with a working store, with the database locked by another
// connection, and with the store closed.
TEST(LightingUseCases, EachChangeQueuesItsSendOnlyWhenTheStoreTookIt) {
    struct Case {
        const char* what;
        std::function<Status(LightingRig&)> change;
        std::vector<int> queued;
    };
    // A brightness inside the allowed range, unlike the kMaxLightLevel + 1 of the refused cases.
    PresetChange dimmer;
    dimmer.brightness = 2;
    // queued lists the sends each change should leave; an empty list means the change only touches
    // the store.
    const Case cases[] = {
        {"preset effect chosen",
         [](LightingRig& r) { return ChoosePresetEffect(r.state, 3).status(); },
         {kApplyPresetMode}},
        {"preset effect changed",
         [&](LightingRig& r) { return ChangePresetEffect(r.state, 3, dimmer).status(); },
         {kApplyPresetMode}},
        {"sleep light", [](LightingRig& r) { return SetSleepLight(r.state, 2); },
         {kUploadSystemSettings}},
        {"light mode chosen", [](LightingRig& r) { return ChooseLightMode(r.state, r.mode); },
         {kUploadCustomLightMode}},
        {"light mode painted",
         [](LightingRig& r) { return SaveLightModePainting(r.state, r.mode, r.Keys(r.mode)); },
         {kUploadCustomLightMode}},
        {"light mode brightness",
         [](LightingRig& r) { return SetLightModeBrightness(r.state, r.mode, 4); },
         {}},
        {"light mode added", [](LightingRig& r) { return AddLightMode(r.state, u"M2").status(); },
         {}},
        {"light mode renamed",
         [](LightingRig& r) { return RenameLightMode(r.state, r.mode, u"Other"); },
         {}},
        {"light mode removed", [](LightingRig& r) { return RemoveLightMode(r.state, r.mode); },
         {}},
        {"custom light added",
         [](LightingRig& r) { return AddCustomLight(r.state, u"L2").status(); },
         {}},
        {"custom light renamed",
         [](LightingRig& r) { return RenameCustomLight(r.state, r.light, u"Other"); },
         {}},
        {"custom light keys",
         [](LightingRig& r) { return StoreCustomLightKeys(r.state, r.Keys(r.light)); },
         {}},
        {"custom light speed",
         [](LightingRig& r) { return SetCustomLightSpeed(r.state, r.light, 7); },
         {}},
        {"custom light removed",
         [](LightingRig& r) { return RemoveCustomLight(r.state, r.light); },
         {}},
        {"music layer added",
         [](LightingRig& r) { return AddMusicLayer(r.state, u"Layer", 2).status(); },
         {}},
        {"music layer renamed",
         [](LightingRig& r) { return NameMusicLayer(r.state, r.layers[0], u"Loud").status(); },
         {}},
        {"music layer setting",
         [](LightingRig& r) {
             return StoreMusicLayerSetting(r.state, r.layers[0], MusicSetting::kAmplitude, 30)
                 .status();
         },
         {}},
        {"music layer removed",
         [](LightingRig& r) { return RemoveMusicLayer(r.state, r.layers, 1).status(); },
         {}},
    };
    // SCOPED_TRACE puts the case's name on every failure reported inside the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // A new rig for each run, so no stored change or queued send carries over from the run
            // before.
            LightingRig rig;
            ASSERT_TRUE(c.change(rig));
            EXPECT_EQ(rig.state.queue.Snapshot(), c.queued);
        }
        // Busy: another program holds the database's write lock.
        {
            LightingRig rig;
            // The rows are read before the store is reopened and locked, so they are what a failed
            // change must leave behind.
            const std::string before = DatabaseRows(rig.s.path());
            ASSERT_TRUE(rig.s.store.Close());
            // A 20 ms busy timeout makes the change give up on the lock quickly instead of
            // waiting.
            rig.s.store.set_busy_timeout_ms(20);
            ASSERT_TRUE(rig.s.store.OpenPath(rig.s.path()));
            test::RawDb other(rig.s.path());
            // The exclusive transaction keeps the store's connection from both reading and
            // writing.
            ASSERT_TRUE(other.Exec("BEGIN EXCLUSIVE"));
            EXPECT_FALSE(c.change(rig));
            // Rolled back before the rows are read, since the lock would keep DatabaseRows out as
            // well.
            ASSERT_TRUE(other.Exec("ROLLBACK"));
            EXPECT_TRUE(rig.state.queue.Snapshot().empty());
            EXPECT_EQ(DatabaseRows(rig.s.path()), before);
        }
        // Closed.
        {
            LightingRig rig;
            const std::string before = DatabaseRows(rig.s.path());
            ASSERT_TRUE(rig.s.store.Close());
            EXPECT_FALSE(c.change(rig));
            EXPECT_TRUE(rig.state.queue.Snapshot().empty());
            EXPECT_EQ(DatabaseRows(rig.s.path()), before);
        }
    }
}

// Changes the rules refuse are not stored, and queue nothing either.
TEST(LightingUseCases, ARefusedChangeQueuesNothing) {
    struct Case {
        const char* what;
        std::function<Status(LightingRig&)> change;
        ErrorCode code;
    };
    PresetChange tooBright;
    // One level above the maximum.
    tooBright.brightness = kMaxLightLevel + 1;
    PresetChange colourOfLightsOff;
    colourOfLightsOff.colour = 0x00FF00;
    const Case cases[] = {
        {"brightness out of range",
         [&](LightingRig& r) { return ChangePresetEffect(r.state, 3, tooBright).status(); },
         ErrorCode::kInvalidArgument},
        {"a setting lights off does not offer",
         [&](LightingRig& r) {
             return ChangePresetEffect(r.state, kLightsOffEffect, colourOfLightsOff).status();
         },
         ErrorCode::kInvalidArgument},
        {"a light mode that does not exist",
         [](LightingRig& r) { return ChooseLightMode(r.state, r.mode + 100); },
         ErrorCode::kNotFound},
        {"the last music layer",
         [](LightingRig& r) {
             // A list holding a single layer: removing its index 0 would leave none.
             const int id = r.layers[0];
             return RemoveMusicLayer(r.state, std::vector<int>{id}, 0).status();
         },
         ErrorCode::kInvalidArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LightingRig rig;
        const std::string before = DatabaseRows(rig.s.path());
        const Status status = c.change(rig);
        // Status::Is checks the error kind; the reason is printed only on failure.
        EXPECT_TRUE(status.Is(c.code)) << status.reason();
        EXPECT_TRUE(rig.state.queue.Snapshot().empty());
        EXPECT_EQ(DatabaseRows(rig.s.path()), before);
    }
}

TEST(LightingUseCases, TheSleepLightReadsAsStoredAndAnythingElseAsNever) {
    LightingRig rig;
    ASSERT_TRUE(SetSleepLight(rig.state, 3));
    EXPECT_EQ(*ReadSleepLight(rig.state), 3);
    // Writes 9 straight to the config row, past SetSleepLight, to show how ReadSleepLight reads a
    // stored value outside what it maps: as 0.
    ASSERT_TRUE(rig.s.store.WriteConfigValue(1, u"sleep_light", 9));
    EXPECT_EQ(*ReadSleepLight(rig.state), 0);
}

// The music stream's keys follow a layout loaded again: a key moved to another light index is
// sent at its new one.
TEST(MusicFrameStreamTest, TheFrameFollowsALayoutLoadedAgain) {
    // One manual clock for both the simulated keyboard and the state, so the stream's timing runs
    // on time the test controls.
    ManualClock clock;
    test::SimRig sim;
    sim.keyboard->SetClock(&clock);
    KeyboardState state;
    state.devices = &sim.manager;
    state.device_index = 0;
    state.clock = &clock;
    KeyboardLayout layout = LoadKeyboardLayout(test::SourceDataPath("KeyboardLayout.xml"));
    // The state gets the layout before the stream's first send; the map built next from the same
    // layout gives the indices to expect.
    state.SetLayout(layout);
    const LightIndexMap first = LightIndexMap::FromLayout(layout);
    const int spaceLight = first.Of(kSpace), escLight = first.Of(kEsc);
    // Both keys need a light index above 0 in the loaded layout for the swap below to mean
    // anything.
    ASSERT_GT(spaceLight, 0);
    ASSERT_GT(escLight, 0);
    // The colour the keyboard's last whole frame gave a light index.
    const auto frameColourAt = [&](int index) {
        const auto& f = sim.keyboard->lighting().last_frame;
        // The frame is read as groups of four bytes: a light index, then the colour's bytes lowest
        // first, so bytes 0x40, 0x80, 0xFF give 0x00FF8040. The bound i + 3 keeps all four inside
        // the frame.
        for (size_t i = 0; i + 3 < f.size(); i += 4) {
            if (f[i] == index) return uint32_t(f[i + 1] | (f[i + 2] << 8) | (f[i + 3] << 16));
        }
        // A light index missing from the frame gives a value no 24-bit colour has, so it never
        // passes as black.
        return 0xFFFFFFFFu;
    };

    MusicPicture picture{};
    PixelAt(picture, MusicGridColumn(6), MusicGridRow(5)) = 0x00FF8040;  // Space
    MusicFrameStream stream;
    auto sent = stream.Send(state, picture);
    ASSERT_TRUE(sent.ok()) << sent.reason();
    EXPECT_EQ(*sent, MusicFrameOutcome::kSent);
    EXPECT_EQ(frameColourAt(spaceLight), 0x00FF8040u);
    // Esc is in the frame but dark: 0, not the missing-index value.
    EXPECT_EQ(frameColourAt(escLight), 0u);

    // Space and Esc swap their LEDs.
    for (LayoutKey& key : layout.keys) {
        if (key.code == kSpace) key.light_index = escLight;
        else if (key.code == kEsc) key.light_index = spaceLight;
    }
    // The same stream object sends again, so it must take the swapped indices from the state's new
    // layout.
    state.SetLayout(layout);
    sent = stream.Send(state, picture);
    ASSERT_TRUE(sent.ok()) << sent.reason();
    EXPECT_EQ(frameColourAt(escLight), 0x00FF8040u);
    EXPECT_EQ(frameColourAt(spaceLight), 0u);
    // Both lit sends reached the keyboard.
    EXPECT_EQ(sim.keyboard->lighting().frames_received, 2);

    // A dark picture is sampled but sends nothing.
    sim.keyboard->ClearLog();
    picture.fill(0);
    sent = stream.Send(state, picture);
    ASSERT_TRUE(sent.ok()) << sent.reason();
    EXPECT_EQ(*sent, MusicFrameOutcome::kDark);
    EXPECT_TRUE(sim.keyboard->log().empty());
    // The stream still sampled the dark picture's colours, though it sent no frame.
    EXPECT_FALSE(stream.colours().empty());
}

}  // namespace
}  // namespace brevant

namespace brevant {
namespace {

// Lights, paintings and music layers list a default name of another language as this
// language's, exact or numbered; names of one's own stay.
TEST(ListedLightName, DefaultNamesOfAnotherLanguageAreListedInThisOne) {
    const std::u16string english = u"New Configuration";
    const std::u16string chinese = u"新配置方案";
    struct Case {
        const char* name;
        std::u16string stored;
        int language;
        NamedList list;
        std::u16string listed;
    };
    const Case cases[] = {
        {"numbered english layer in 2052", u"New Configuration 1", 2052, NamedList::kMusicLayers,
         chinese + u" 1"},
        {"numbered english light in 1028", u"New Configuration 3", 1028, NamedList::kCustomLights,
         chinese + u" 3"},
        {"lower-case exact english in 2052", u"New configuration", 2052,
         NamedList::kCustomLightModes, chinese},
        {"numbered chinese painting in 1033", u"新配置方案 2", 1033, NamedList::kCustomLightModes,
         english + u" 2"},
        {"chinese default profile name is not a light's", u"默认配置 4", 1033,
         NamedList::kCustomLights, u"默认配置 4"},
        {"chinese default name of a music layer", u"默认配置 4", 1033, NamedList::kMusicLayers,
         english + u" 4"},
        {"own language stays", u"New Configuration 2", 1033, NamedList::kMusicLayers,
         u"New Configuration 2"},
        {"own name stays", u"Sunset", 2052, NamedList::kCustomLights, u"Sunset"},
    };
    for (const Case& c : cases) {
        // The local default name is the English one for language 1033 and the Chinese one for
        // every other number in these cases.
        const std::u16string local = c.language == 1033 ? english : chinese;
        // Cases cover a numbered suffix carried across, a lower-case exact match, and the Chinese
        // profile default, which is renamed for a music layer but not for a custom light.
        EXPECT_EQ(ListedLightName(c.stored, c.language, local, c.list), c.listed) << c.name;
    }
}

}  // namespace
}  // namespace brevant
