// Music layers as the music tab and the command line keep them: names, defaults, the selected
// layer after a delete, renames, one setting stored at a time, and a busy store that changes
// nothing.
#include "lighting/music_layers.h"

#include <gtest/gtest.h>

#include "../store/store_test_util.h"

namespace brevant {
namespace {

// Each test gets its own temporary directory and a newly opened store, so layer ids and the
// selection start from the same state every time.
class MusicLayers : public ::testing::Test {
  protected:
    test::TempDir dir;
    ConfigStore store;

    void SetUp() override {
        store.set_busy_timeout_ms(50);  // a locked database is reported at once
        // Opening a new database leaves it holding one layer, which is selected; every test below
        // starts from that single layer.
        ASSERT_TRUE(store.Open(dir.path(), "", test::kTestDbName));
    }

    // Returns the ids in the order the list reports them, which is the order the delete calls
    // below take positions from.
    std::vector<int> Ids() {
        auto list = LoadMusicLayerList(store, kConfigProfile);
        EXPECT_TRUE(list.ok()) << list.reason();
        std::vector<int> ids;
        for (const auto& l : list->layers) ids.push_back(l.layer_id);
        return ids;
    }
    // Reloads the list from the store on each call, so it shows the selection the last call
    // actually wrote.
    int Selected() { return LoadMusicLayerList(store, kConfigProfile)->selected; }
};

TEST_F(MusicLayers, ANewLayerIsNamedCountedHasTheDefaultsAndBecomesSelected) {
    const std::vector<int> before = Ids();
    ASSERT_EQ(before.size(), 1u);  // every new database has one layer, selected
    EXPECT_EQ(Selected(), before[0]);

    // With base name "Layer" and argument 1, the new layer is named "Layer 2".
    auto layer = CreateMusicLayer(store, kConfigProfile, u"Layer", 1);
    ASSERT_TRUE(layer.ok()) << layer.reason();
    EXPECT_EQ(layer->name, u"Layer 2");
    EXPECT_EQ(layer->deviceindex, 0);
    EXPECT_EQ(layer->foremode, 19);
    EXPECT_EQ(layer->fore_amplitude, 300);
    EXPECT_EQ(layer->backmode, 0);
    EXPECT_EQ(layer->backb_right, 100);
    EXPECT_EQ(Selected(), layer->layer_id);

    // The stored fields map onto the renderer's settings: fore_amplitude 300 becomes gain 300,
    // foremode 19 the foreground and backb_right 100 the brightness.
    const MusicSettings s = MusicSettingsOf(*layer);
    EXPECT_EQ(s.gain, 300);
    EXPECT_EQ(s.foreground, 19);
    EXPECT_EQ(s.brightness, 100);
}

TEST_F(MusicLayers, DeletingSelectsTheEntryBeforeOrTheNewFirstAndTheLastOneStays) {
    const int a = Ids()[0];
    const int b = CreateMusicLayer(store, kConfigProfile, u"L", 1)->layer_id;
    const int c = CreateMusicLayer(store, kConfigProfile, u"L", 2)->layer_id;

    std::vector<int> list = Ids();
    ASSERT_EQ(list, (std::vector<int>{a, b, c}));
    // Position 1 is b; the entry before it, a, becomes selected, and that id is also the return
    // value.
    auto next = DeleteMusicLayer(store, kConfigProfile, list, 1);  // b
    ASSERT_TRUE(next.ok()) << next.reason();
    EXPECT_EQ(*next, a);
    EXPECT_EQ(Selected(), a);

    list = Ids();
    // Position 0 has no entry before it, so the new first entry, c, is selected.
    next = DeleteMusicLayer(store, kConfigProfile, list, 0);  // a, the first
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(*next, c);
    EXPECT_EQ(Selected(), c);

    list = Ids();
    ASSERT_EQ(list, std::vector<int>{c});
    // The last remaining layer is never deleted: kInvalidArgument, and the list is unchanged.
    const auto refused = DeleteMusicLayer(store, kConfigProfile, list, 0);
    EXPECT_EQ(refused.code(), ErrorCode::kInvalidArgument);
    EXPECT_EQ(Ids(), std::vector<int>{c});
    // Position -1 is refused even when the list has two entries.
    EXPECT_FALSE(DeleteMusicLayer(store, kConfigProfile, std::vector<int>{c, c}, -1).ok());
}

TEST_F(MusicLayers, RenamingStoresTextAndAnEmptyNameBringsTheStoredOneBack) {
    const int id = Ids()[0];
    auto shown = RenameMusicLayer(store, id, u"Bass & drums");
    ASSERT_TRUE(shown.ok());
    EXPECT_EQ(*shown, u"Bass & drums");
    // An empty name stores nothing; the call returns the name already stored so the view can show
    // it again.
    shown = RenameMusicLayer(store, id, u"");
    ASSERT_TRUE(shown.ok());
    EXPECT_EQ(*shown, u"Bass & drums");
    EXPECT_EQ(ReadExistingMusicLayer(store, id)->name, u"Bass & drums");
    // An id with no layer gives kNotFound rather than creating one.
    EXPECT_EQ(RenameMusicLayer(store, id + 100, u"x").code(), ErrorCode::kNotFound);
}

TEST_F(MusicLayers, EachSettingChangesItsOwnFieldOnly) {
    const int id = Ids()[0];
    // Each case names a setting, the value passed in, the field it must change through a pointer
    // to member, and the value expected in that field.
    struct Case {
        MusicSetting setting;
        int value;
        int MusicLayerInfo::*field;
        int stored;
    };
    // Amplitude is stored multiplied by 5 (60 to 300, 600 to 3000, 0 to 0); every other setting is
    // stored as given.
    const Case cases[] = {
        {MusicSetting::kAmplitude, 60, &MusicLayerInfo::fore_amplitude, 300},
        {MusicSetting::kAmplitude, 600, &MusicLayerInfo::fore_amplitude, 3000},
        {MusicSetting::kAmplitude, 0, &MusicLayerInfo::fore_amplitude, 0},
        {MusicSetting::kForeground, 13, &MusicLayerInfo::foremode, 13},
        {MusicSetting::kBackground, 9, &MusicLayerInfo::backmode, 9},
        {MusicSetting::kBrightness, 50, &MusicLayerInfo::backb_right, 50},
        {MusicSetting::kDevice, 2, &MusicLayerInfo::deviceindex, 2},
    };
    for (const Case& c : cases) {
        // Read again before each case, so changes from earlier cases are already in the record and
        // only this case's field may differ.
        const MusicLayerInfo before = *ReadExistingMusicLayer(store, id);
        auto after = StoreMusicSetting(store, id, c.setting, c.value);
        ASSERT_TRUE(after.ok()) << after.reason();
        MusicLayerInfo expected = before;
        expected.*c.field = c.stored;
        EXPECT_EQ(*ReadExistingMusicLayer(store, id), expected) << c.value;
    }
    // The two conversions agree with the table: the default amplitude gives gain 300, and gain
    // 3000 gives amplitude 600.
    EXPECT_EQ(GainOfAmplitude(kMusicAmplitudeDefault), 300);
    EXPECT_EQ(AmplitudeOfGain(3000), 600);
}

TEST_F(MusicLayers, ABusyDatabaseIsReportedAndChangesNothing) {
    const int id = Ids()[0];
    const MusicLayerInfo before = *ReadExistingMusicLayer(store, id);
    // A second connection to the same file; its exclusive transaction makes each call through the
    // store wait out the 50 ms timeout and fail.
    test::RawDb other(DatabasePath(dir.path(), test::kTestDbName));
    ASSERT_TRUE(other.Exec("BEGIN EXCLUSIVE"));

    // Writes and the list read both report kBusy, not a generic failure.
    EXPECT_EQ(StoreMusicSetting(store, id, MusicSetting::kForeground, 9).code(), ErrorCode::kBusy);
    EXPECT_EQ(CreateMusicLayer(store, kConfigProfile, u"L", 1).code(), ErrorCode::kBusy);
    EXPECT_EQ(RenameMusicLayer(store, id, u"new").code(), ErrorCode::kBusy);
    EXPECT_EQ(LoadMusicLayerList(store, kConfigProfile).code(), ErrorCode::kBusy);

    // After the rollback the record is unchanged and there is still one layer, so the refused
    // create stored nothing.
    ASSERT_TRUE(other.Exec("ROLLBACK"));
    EXPECT_EQ(*ReadExistingMusicLayer(store, id), before);
    EXPECT_EQ(Ids().size(), 1u);
}

}  // namespace
}  // namespace brevant
