// The music tab driven through the toolkit as a user would, on the simulated keyboard, without
// a sound server (the tab says so and the keyboard still gets the background).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QComboBox>

#include "platform/utf.h"
#include "ui/keyboard/music_tab.h"
#include "ui/keyboard_rig.h"
#include "ui/lumo/keyboard_ctrl.h"
#include "ui/message_box.h"

namespace brevant::ui {
namespace {

using namespace kb;
using namespace std::chrono_literals;

MusicTab& Music(KeyboardRig& rig) {
    return rig.page<MusicTab>(kTabMusic);
}

const MusicTab::Controls& Controls(KeyboardRig& rig) {
    return Music(rig).controls();
}

// The start-up jobs done, the music tab shown, nothing queued or logged.
void ShowMusic(KeyboardRig& rig) {
    rig.Drain();
    rig.window->SelectTab(rig.window->PositionOf(kTabMusic));
    rig.Drain();
    rig.keyboard->ClearLog();
}

std::vector<std::u16string> Names(KeyboardRig& rig) {
    auto* list = Controls(rig).layers;
    std::vector<std::u16string> names;
    for (int i = 0; i < list->GetItemCount(); ++i) names.push_back(list->GetItemText(i));
    return names;
}

int SelectedId(KeyboardRig& rig) {
    auto* list = Controls(rig).layers;
    return list->GetCurSel() < 0 ? 0 : static_cast<int>(list->GetItemData(list->GetCurSel()));
}

MusicLayerInfo StoredLayer(KeyboardRig& rig, int id) {
    return rig.store().ReadMusicLayer(id).value().value();
}

// Waits for the render thread (it runs on real time) to finish `more` frames from now.
bool RenderedMore(MusicTab& tab, int more) {
    const int64_t target = tab.renderer().frames() + more;
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (tab.renderer().frames() < target && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(5ms);
    }
    return tab.renderer().frames() >= target;
}

TEST(MusicTab, NewDeleteAndRenameLayersAndTheSelectedOneIsLoaded) {
    KeyboardRig rig;
    ShowMusic(rig);
    ASSERT_EQ(Names(rig).size(), 1u);
    const int first = SelectedId(rig);

    // Deleting the only layer does nothing.
    rig.Click(Controls(rig).delete_layer);
    EXPECT_EQ(Names(rig).size(), 1u);
    EXPECT_EQ(rig.store().ReadMusicLayers(1)->size(), 1u);

    rig.Click(Controls(rig).new_layer);
    rig.Click(Controls(rig).new_layer);
    const std::u16string base = rig.window->context().text(kTextDefaultName);
    ASSERT_EQ(Names(rig).size(), 3u);
    EXPECT_EQ(Names(rig)[1], base + u" 2");
    EXPECT_EQ(Names(rig)[2], base + u" 3");
    const int third = SelectedId(rig);
    EXPECT_EQ(*rig.store().ReadSelectedMusicLayer(1), third);
    // A new layer's settings are on the controls: colour cycle over black, 60, 100.
    EXPECT_EQ(Controls(rig).foreground->GetCurData(), 19);
    EXPECT_EQ(Controls(rig).background->GetCurData(), 0);
    EXPECT_EQ(Controls(rig).amplitude->GetProgress(), 60);
    EXPECT_EQ(Controls(rig).back_brightness->GetProgress(), 100);
    EXPECT_EQ(Music(rig).renderer().settings().gain, 300);

    // Selecting a layer loads it without marking it.
    ASSERT_TRUE(rig.store().WriteMusicLayerSettings(
        {first, 1, u"", 0, 13, 600 * 5, 9, 40}));
    Controls(rig).layers->SetCurSel(0);
    Controls(rig).layers->Notify(lumo::kNotifySelect);
    EXPECT_EQ(Controls(rig).foreground->GetCurData(), 13);
    EXPECT_EQ(Controls(rig).amplitude->GetProgress(), 600);
    EXPECT_EQ(Controls(rig).background->GetCurData(), 9);
    EXPECT_EQ(Controls(rig).back_brightness->GetProgress(), 40);
    const MusicSettings s = Music(rig).renderer().settings();
    EXPECT_EQ(s.foreground, 13);
    EXPECT_EQ(s.gain, 3000);
    EXPECT_EQ(s.background, 9);
    EXPECT_EQ(s.brightness, 40);
    EXPECT_EQ(*rig.store().ReadSelectedMusicLayer(1), third);

    // Deleting the middle one selects and marks the one before it.
    Controls(rig).layers->SetCurSel(1);
    rig.Click(Controls(rig).delete_layer);
    EXPECT_EQ(Names(rig).size(), 2u);
    EXPECT_EQ(SelectedId(rig), first);
    EXPECT_EQ(*rig.store().ReadSelectedMusicLayer(1), first);

    // Renaming stores the text; an empty name shows the stored one again.
    auto* list = Controls(rig).layers;
    list->ModifyItemString(0, u"Bass");
    list->Notify(lumo::kNotifyBoxLeft);
    EXPECT_EQ(StoredLayer(rig, first).name, u"Bass");
    list->ModifyItemString(0, u"");
    list->Notify(lumo::kNotifyBoxLeft);
    EXPECT_EQ(list->GetItemText(0), u"Bass");
    EXPECT_EQ(StoredLayer(rig, first).name, u"Bass");
}

TEST(MusicTab, EachSettingWaitsForTheFrameToEndThenGoesToTheVisualizerAndTheLayer) {
    KeyboardRig rig;
    ShowMusic(rig);
    const int layer = SelectedId(rig);
    MusicTab& tab = Music(rig);
    struct Case {
        const char* name;
        lumo::MControl* control;
        std::function<void()> set;
        std::function<int(const MusicSettings&)> shown;
        std::function<int(const MusicLayerInfo&)> stored;
        int expected_shown, expected_stored;
    };
    const Case cases[] = {
        {"foreground", Controls(rig).foreground, [&] { Controls(rig).foreground->SelectData(9); },
         [](const MusicSettings& s) { return s.foreground; },
         [](const MusicLayerInfo& l) { return l.foremode; }, 9, 9},
        {"amplitude 600", Controls(rig).amplitude,
         [&] { Controls(rig).amplitude->SetProgress(600); },
         [](const MusicSettings& s) { return s.gain; },
         [](const MusicLayerInfo& l) { return l.fore_amplitude; }, 3000, 3000},
        {"background", Controls(rig).background, [&] { Controls(rig).background->SelectData(13); },
         [](const MusicSettings& s) { return s.background; },
         [](const MusicLayerInfo& l) { return l.backmode; }, 13, 13},
        {"brightness", Controls(rig).back_brightness,
         [&] { Controls(rig).back_brightness->SetProgress(50); },
         [](const MusicSettings& s) { return s.brightness; },
         [](const MusicLayerInfo& l) { return l.backb_right; }, 50, 50},
    };
    for (const Case& c : cases) {
        const int64_t slept = rig.manual.slept_ms();
        c.set();
        const bool combo =
            c.control == Controls(rig).foreground || c.control == Controls(rig).background;
        c.control->Notify(combo ? lumo::kNotifySelect : lumo::kNotifyClick);
        EXPECT_EQ(rig.manual.slept_ms() - slept, 150) << c.name;
        EXPECT_EQ(c.shown(tab.renderer().settings()), c.expected_shown) << c.name;
        EXPECT_EQ(c.stored(StoredLayer(rig, layer)), c.expected_stored) << c.name;
        EXPECT_TRUE(tab.renderer().active()) << c.name;  // frames go on: the tab is shown
    }
    // Away from the tab the frames stop, and a change does not start them.
    rig.window->SelectTab(rig.window->PositionOf(kTabKeys));
    EXPECT_FALSE(tab.renderer().active());
    Controls(rig).amplitude->SetProgress(10);
    rig.Click(Controls(rig).amplitude);
    EXPECT_FALSE(tab.renderer().active());
    EXPECT_EQ(StoredLayer(rig, layer).fore_amplitude, 50);
}

TEST(MusicTab, ShownItStreamsThePictureButADarkOneSendsNothingAndLeavingBringsThePresetBack) {
    KeyboardRig rig;
    ShowMusic(rig);
    MusicTab& tab = Music(rig);
    // No sound server here: the bars are down, the picture is the background, black.
    ASSERT_TRUE(RenderedMore(tab, 2));
    for (int i = 0; i < 3; ++i) rig.window->worker().RunCycle();
    EXPECT_EQ(rig.keyboard->lighting().frames_received, 0);
    EXPECT_TRUE(rig.keyboard->log().empty());

    // A white background lights every key.
    Controls(rig).background->SelectData(1);
    KeyboardRig::Chosen(Controls(rig).background);
    ASSERT_TRUE(RenderedMore(tab, 2));
    for (int i = 0; i < 3; ++i) rig.window->worker().RunCycle();
    QApplication::processEvents();  // what the worker hands to the window has arrived
    EXPECT_EQ(rig.keyboard->lighting().frames_received, 3);
    EXPECT_EQ(rig.keyboard->lighting().source, sim::SimLightSource::kStream);
    // Channels at 100 %: 255 x int(100 x 2.55f) / 256, in single precision as the patterns are.
    EXPECT_EQ(rig.keyboard->lighting().last_frame[1], 254);
    uint32_t esc = 0;
    for (const auto& key : tab.controls().picture->GetKeyItems()) {
        if (key.code == 41) esc = key.colour;
    }
    EXPECT_EQ(esc, 0xFEFEFEu);

    rig.window->SelectTab(rig.window->PositionOf(kTabLight));
    rig.Drain();
    EXPECT_EQ(rig.keyboard->lighting().source, sim::SimLightSource::kPreset);
    EXPECT_FALSE(tab.renderer().active());
}

TEST(MusicTab, AKeyboardThatKeepsRefusingFramesIsNamedInTheStatusLineUntilOneGoesThrough) {
    KeyboardRig rig;
    ShowMusic(rig);
    MusicTab& tab = Music(rig);
    Controls(rig).background->SelectData(1);  // every key lit
    KeyboardRig::Chosen(Controls(rig).background);
    ASSERT_TRUE(RenderedMore(tab, 2));
    rig.keyboard->SetNakAlways(true);
    // A refused frame now and then is taken up by the next one; ten in a row are named.
    for (int i = 0; i < 9; ++i) rig.window->worker().RunCycle();
    EXPECT_TRUE(rig.window->JobErrors().empty());
    rig.window->worker().RunCycle();
    ASSERT_EQ(rig.window->JobErrors().size(), 1u);
    EXPECT_NE(rig.window->JobErrors()[0].find("refused"), std::string::npos)
        << rig.window->JobErrors()[0];
    EXPECT_EQ(tab.frames_sent(), 0);

    rig.keyboard->SetNakAlways(false);
    rig.window->worker().RunCycle();
    EXPECT_TRUE(rig.window->JobErrors().empty());
    EXPECT_EQ(tab.frames_sent(), 1);
}

TEST(MusicTab, WithoutASoundServerTheTabSaysSo) {
    KeyboardRig rig;
    ShowMusic(rig);
    MusicTab& tab = Music(rig);
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (tab.capture().state() != SoundState::kNoServer &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(tab.capture().state(), SoundState::kNoServer);
    rig.window->worker().RunCycle();
    QApplication::processEvents();  // what the worker hands to the window has arrived
    auto* notice = Controls(rig).notice;
    EXPECT_TRUE(notice->IsVisible());
    EXPECT_NE(Utf16ToUtf8(notice->GetTitle()).find("No sound device"), std::string::npos);
    EXPECT_EQ(Controls(rig).device->GetCount(), 1);
    // The one entry, the default device, is named in the interface language.
    auto shownName = [&] { return Controls(rig).device->comboBox()->itemText(0).toStdString(); };
    EXPECT_EQ(shownName(), "Default Loopback Device");
    rig.window->SetLanguage(2052);
    EXPECT_EQ(shownName(), "默认回环设备");
    rig.window->worker().RunCycle();
    QApplication::processEvents();  // the device list shown again keeps the language
    EXPECT_EQ(shownName(), "默认回环设备");
}

TEST(MusicTab, ABusyStoreRefusesChangesWithAMessageAndKeepsWhatWasStored) {
    KeyboardRig rig;
    ShowMusic(rig);
    ConfigStore& store = rig.store();
    ASSERT_NO_FATAL_FAILURE(rig.ReopenStoreWithBusyTimeout(20));
    const std::string path = store.database_path();
    const int layer = SelectedId(rig);
    const MusicLayerInfo before = StoredLayer(rig, layer);

    {
        LockedDatabase other(path);
        ASSERT_TRUE(other.locked());
        const std::function<void()> steps[] = {
            [&] { rig.Click(Controls(rig).new_layer); },
            [&] {
                Controls(rig).foreground->SelectData(9);
                KeyboardRig::Chosen(Controls(rig).foreground);
            },
        };
        for (const auto& step : steps) {
            CUIMessageBox::ResetForTests();
            CUIMessageBox::SetNextAnswer(1);
            step();
            const auto shown = CUIMessageBox::LastShown();
            ASSERT_TRUE(shown.has_value());
            EXPECT_NE(Utf16ToUtf8(shown->message).find("busy"), std::string::npos)
                << Utf16ToUtf8(shown->message);
        }
        EXPECT_EQ(Names(rig).size(), 1u);
    }
    EXPECT_EQ(StoredLayer(rig, layer), before);
}

}  // namespace
}  // namespace brevant::ui
