// The three lighting tabs driven through the toolkit as a user would, on the simulated keyboard.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "common/sim_rig.h"
#include "lighting/custom_light.h"
#include "platform/utf.h"
#include "protocol/key_colour_image.h"
#include "protocol/light_mode.h"
#include "ui/keyboard/custom_light_tab.h"
#include "ui/keyboard/light_mode_tab.h"
#include "ui/keyboard/light_tab.h"
#include "ui/keyboard_rig.h"
#include "ui/lumo/circle_palette.h"
#include "ui/lumo/custom_light_mode.h"
#include "ui/lumo/keyboard_ctrl.h"
#include "ui/lumo/menu_wnd.h"
#include "ui/message_box.h"

namespace brevant::ui {
namespace {

using namespace kb;

constexpr int kEsc = 41;
constexpr int kEscLight = 1;  // Esc's light index in the shipped layout
constexpr int kLayoutKeys = 104;

const LightTab::Controls& Effects(KeyboardRig& rig) {
    return rig.page<LightTab>(kTabLight).controls();
}

LightModeRecord Stored(KeyboardRig& rig, int effect) {
    return ReadLightMode(rig.store(), 1, effect).value();
}

void ChooseEffect(KeyboardRig& rig, int effect) {
    Effects(rig).effects->SetCurData(effect);
    Effects(rig).effects->Notify(lumo::kNotifySelect);
}

// The rig with its start-up jobs done and nothing queued or logged.
void Settle(KeyboardRig& rig, int tab) {
    rig.Drain();
    rig.window->SelectTab(rig.window->PositionOf(tab));
    rig.Drain();
    rig.keyboard->ClearLog();
}

TEST(LightTab, AChosenEffectIsStoredAndSentButChoosingItAgainDoesNothing) {
    KeyboardRig rig;
    Settle(rig, kTabLight);
    auto& tab = rig.page<LightTab>(kTabLight);
    EXPECT_EQ(tab.current_effect(), 11);  // a new profile plays effect 11
    EXPECT_EQ(rig.keyboard->lighting().record.effect(), 11);

    ChooseEffect(rig, 3);
    EXPECT_EQ(rig.Queued(), (std::vector<int>{kApplyPresetMode}));
    EXPECT_EQ(*rig.store().ReadSelectedLightMode(1), 3);
    rig.Drain();
    EXPECT_EQ(rig.keyboard->lighting().record.effect(), 3);

    rig.keyboard->ClearLog();
    ChooseEffect(rig, 3);
    EXPECT_TRUE(rig.Queued().empty());
    rig.Drain();
    EXPECT_TRUE(rig.keyboard->log().empty());

    // Lights off: no selected row, the settings panel hidden, an all-zero record sent.
    ChooseEffect(rig, 0);
    EXPECT_EQ(*rig.store().ReadSelectedLightMode(1), 0);
    EXPECT_FALSE(Effects(rig).brightness->IsVisible());
    rig.Drain();
    EXPECT_EQ(rig.keyboard->lighting().record.effect(), 0);
    ChooseEffect(rig, 10);
    EXPECT_TRUE(Effects(rig).brightness->IsVisible());
    // Effect 10 offers up and down, with down checked by default.
    EXPECT_FALSE(Effects(rig).directions[1]->IsVisible());
    EXPECT_TRUE(Effects(rig).directions[3]->GetCheck());
}

TEST(LightTab, ColourBoxesClampAndColourfulKeepsTheColourForLater) {
    KeyboardRig rig;
    Settle(rig, kTabLight);
    ChooseEffect(rig, 2);
    const LightTab::Controls& c = Effects(rig);
    auto* wheel = c.colours.wheel;
    auto* colourful = c.colourful;
    ASSERT_TRUE(colourful->GetCheck());  // every effect starts colourful
    EXPECT_FALSE(wheel->IsEnabled());

    colourful->SetCheck(false);
    rig.Click(colourful);
    EXPECT_TRUE(wheel->IsEnabled());
    EXPECT_FALSE(Stored(rig, 2).colourful());

    auto* red = c.colours.boxes[0];
    red->SetEditText(u"300");
    red->Notify(lumo::kNotifyTextChanged);
    EXPECT_EQ(red->GetEditText(), u"255");
    c.colours.boxes[1]->SetEditText(u"abc");
    c.colours.boxes[1]->Notify(lumo::kNotifyTextChanged);
    EXPECT_EQ(Stored(rig, 2).colour(), 0x0000FFu);
    rig.Drain();
    EXPECT_EQ(rig.keyboard->lighting().record.red(), 255);
    EXPECT_EQ(rig.keyboard->lighting().record.green(), 0);

    // Colourful on: the pickers go grey, the colour stays stored and comes back.
    colourful->SetCheck(true);
    rig.Click(colourful);
    EXPECT_FALSE(wheel->IsEnabled());
    EXPECT_FALSE(c.colours.buttons[0]->IsEnabled());
    EXPECT_TRUE(Stored(rig, 2).colourful());
    EXPECT_EQ(Stored(rig, 2).colour(), 0x0000FFu);
    colourful->SetCheck(false);
    rig.Click(colourful);
    EXPECT_EQ(c.colours.boxes[0]->GetEditText(), u"255");

    // A preset colour button sets the boxes and the stored colour.
    rig.Click(c.colours.buttons[3]);  // 0xFF0000: blue
    EXPECT_EQ(c.colours.boxes[2]->GetEditText(), u"255");
    EXPECT_EQ(Stored(rig, 2).colour(), 0xFF0000u);
    // Brightness and speed are stored on release and sent as 1 to 16.
    c.brightness->SetProgress(0);
    rig.Click(c.brightness);
    rig.Drain();
    EXPECT_EQ(Stored(rig, 2).brightness(), 0);
    EXPECT_EQ(rig.keyboard->lighting().record.brightness(), 1);
}

TEST(LightTab, SleepLightIsStoredSentAndItsCaptionMarked) {
    KeyboardRig rig;
    Settle(rig, kTabLight);
    const LightTab::Controls& c = Effects(rig);
    c.sleep[2]->SetCheck(true);
    rig.Click(c.sleep[2]);
    EXPECT_EQ(rig.Config(u"sleep_light"), u"2");
    EXPECT_EQ(rig.Queued(), (std::vector<int>{kUploadSystemSettings}));
    rig.Drain();
    EXPECT_EQ(rig.keyboard->settings().sleep_light(), 2);
    EXPECT_EQ(c.sleep_captions[2]->TextColor(), 0xFFCA5100u);
    EXPECT_NE(c.sleep_captions[0]->TextColor(), 0xFFCA5100u);
}

// The keyboard's LEDs show Esc in 0x563412 (blue 0x56, green 0x34, red 0x12), the rest dark.
void LightEscOnTheLeds(KeyboardRig& rig) {
    std::array<uint8_t, 576> image{};
    image[4 * kEscLight] = kEscLight;
    image[4 * kEscLight + 1] = 0x12;
    image[4 * kEscLight + 2] = 0x34;
    image[4 * kEscLight + 3] = 0x56;
    rig.keyboard->SetLedImage(image);
}

TEST(LightTab, ThePictureMirrorsWhatTheKeyboardsLedsShow) {
    KeyboardRig rig;
    Settle(rig, kTabLight);
    LightEscOnTheLeds(rig);
    rig.window->worker().RunCycle();  // the idle job of the light tab
    QApplication::processEvents();
    for (const auto& key : Effects(rig).picture->GetKeyItems()) {
        if (key.code == kEsc) {
            EXPECT_EQ(key.colour, 0x563412u);
        }
    }
}

uint32_t PictureColour(const lumo::KeyboardCtrl& picture, int code) {
    for (const auto& key : picture.GetKeyItems()) {
        if (key.code == code) return key.colour;
    }
    return ~0u;
}

// The picture is handed over only when the LEDs change, but whatever the tab drew over it (a
// colourful effect clears it) is replaced by the LEDs' colours at the next read-back.
TEST(LightTab, ThePictureShowsTheLedsAgainAfterTheTabClearedIt) {
    KeyboardRig rig;
    Settle(rig, kTabLight);
    LightEscOnTheLeds(rig);
    rig.window->worker().RunCycle();
    QApplication::processEvents();
    const LightTab::Controls& c = Effects(rig);
    ASSERT_EQ(PictureColour(*c.picture, kEsc), 0x563412u);

    c.colourful->SetCheck(true);
    rig.Click(c.colourful);
    rig.Drain();
    ASSERT_EQ(PictureColour(*c.picture, kEsc), 0u);  // a colourful effect waits for the LEDs

    LightEscOnTheLeds(rig);  // the same colours as read before
    rig.manual.Advance(1000);
    rig.keyboard->ClearLog();
    rig.window->worker().RunCycle();
    QApplication::processEvents();
    EXPECT_FALSE(rig.keyboard->log().empty());
    EXPECT_EQ(PictureColour(*c.picture, kEsc), 0x563412u);
}

// The worker runs a key-table upload slowed to 20 ms a report, on a thread of the test's; returns
// once the upload is under way (or a generous while has passed).
std::thread StartSlowKeyUpload(KeyboardRig& rig) {
    rig.keyboard->SetSendDelayMs(20);
    rig.window->context().queue.Append(kUploadKeyMap);
    std::thread job([&rig] { rig.window->worker().RunCycle(); });
    for (int i = 0; i < 5000 && rig.window->running_command() != kUploadKeyMap; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return job;
}

// While the worker sends something long, the window stays usable: effects chosen meanwhile are
// stored at once and reach the keyboard with one job after it, the last one chosen.
TEST(LightTab, ChoicesMadeWhileAJobRunsAreKeptAndGoWithTheNextJob) {
    KeyboardRig rig;
    Settle(rig, kTabLight);
    std::thread job = StartSlowKeyUpload(rig);
    ASSERT_EQ(rig.window->running_command(), kUploadKeyMap);
    QApplication::processEvents();  // whatever the job hands to the window has arrived
    EXPECT_TRUE(rig.window->controls().tabs->IsEnabled());
    EXPECT_TRUE(rig.window->controls().pages[rig.window->PositionOf(kTabLight)]->IsEnabled());
    ChooseEffect(rig, 3);
    ChooseEffect(rig, 5);
    EXPECT_EQ(*rig.store().ReadSelectedLightMode(1), 5);
    EXPECT_EQ(rig.Queued(), (std::vector<int>{kApplyPresetMode}));
    job.join();
    EXPECT_TRUE(rig.keyboard->key_table(1).finished);
    rig.keyboard->SetSendDelayMs(0);
    rig.Drain();
    EXPECT_EQ(rig.keyboard->lighting().record.effect(), 5);
}

// Typing a colour into a box while the worker sends something long: no keystroke is lost to a
// greyed box, and the job after it sends the whole number typed.
TEST(LightTab, ANumberTypedWhileAJobRunsReachesTheKeyboardWhole) {
    KeyboardRig rig;
    Settle(rig, kTabLight);
    ChooseEffect(rig, 2);
    Effects(rig).colourful->SetCheck(false);
    KeyboardRig::Click(Effects(rig).colourful);
    rig.Drain();
    lumo::MEdit* red = Effects(rig).colours.boxes[0];
    std::thread job = StartSlowKeyUpload(rig);
    ASSERT_EQ(rig.window->running_command(), kUploadKeyMap);
    for (const char16_t* typed : {u"1", u"12", u"128"}) {
        QApplication::processEvents();
        ASSERT_TRUE(red->IsEnabled()) << "the box takes keys while the job runs";
        red->SetEditText(typed);
        red->Notify(lumo::kNotifyTextChanged);
    }
    EXPECT_EQ(rig.Queued(), (std::vector<int>{kApplyPresetMode})) << "one send for the three keys";
    job.join();
    rig.keyboard->SetSendDelayMs(0);
    rig.Drain();
    EXPECT_EQ(rig.keyboard->lighting().record.effect(), 2);
    EXPECT_EQ(rig.keyboard->lighting().record.red(), 128);
}

// ---- custom lights ----

const CustomLightTab::Controls& Lights(KeyboardRig& rig) {
    return rig.page<CustomLightTab>(kTabCustomLight).controls();
}

const LightModeTab::Controls& Modes(KeyboardRig& rig) {
    return rig.page<LightModeTab>(kTabCustomLightMode).controls();
}

void SelectKeys(lumo::CustomLightMode* picture, std::initializer_list<int> codes) {
    picture->Edit([&](CustomLightState& state) {
        state.SelectAll(false);
        for (int code : codes) state.SetKeySelected(code, true);
    });
}

TEST(CustomLightTab, WithoutALightOnlyNewWorksAndTheLastDeleteTakesEditingAway) {
    KeyboardRig rig;
    Settle(rig, kTabCustomLight);
    const CustomLightTab::Controls& c = Lights(rig);
    EXPECT_FALSE(c.apply->IsEnabled());
    EXPECT_TRUE(c.lights.new_button->IsEnabled());
    rig.Click(c.lights.new_button);
    auto* list = c.lights.list;
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(rig.store().ReadCustomLights(1)->size(), 1u);
    EXPECT_TRUE(c.apply->IsEnabled());
    CUIMessageBox::SetNextAnswer(2);  // asked first: No keeps it
    rig.Click(c.lights.delete_button);
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(rig.store().ReadCustomLights(1)->size(), 1u);
    CUIMessageBox::SetNextAnswer(1);
    rig.Click(c.lights.delete_button);
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_TRUE(rig.store().ReadCustomLights(1)->empty());
    EXPECT_FALSE(c.apply->IsEnabled());
    rig.Click(c.lights.new_button);
    EXPECT_TRUE(c.apply->IsEnabled());
}

TEST(CustomLightTab, ApplyStoresTheSelectedKeysAndTheBlackButtonAppliesAtOnce) {
    KeyboardRig rig;
    Settle(rig, kTabCustomLight);
    const CustomLightTab::Controls& c = Lights(rig);
    rig.Click(c.lights.new_button);
    const int light = rig.store().ReadCustomLights(1)->front().id;
    auto* picture = c.picture;
    auto* effects = c.key_effects;

    // Breathing in a chosen colour on Esc.
    SelectKeys(picture, {kEsc});
    effects->SetCurData(7);
    effects->Notify(lumo::kNotifySelect);
    EXPECT_TRUE(c.colourful->IsVisible());
    c.colourful->SetCheck(false);
    rig.Click(c.colourful);
    rig.Click(c.colours.buttons[7]);  // 0x00FF00
    rig.Click(c.apply);
    auto stored = rig.store().ReadCustomRgbs(light).value();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0], (CustomRgbRecord{stored[0].customrgb_id, light, kEsc, 0x00FF00, 7, 0, 0}));

    // Static black on A from the last colour button: applied without the apply button.
    SelectKeys(picture, {4});
    effects->SetCurData(1);
    effects->Notify(lumo::kNotifySelect);
    rig.Click(c.colours.buttons[15]);
    stored = rig.store().ReadCustomRgbs(light).value();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].keycode, 4);
    EXPECT_EQ(stored[1].rgbvalue, 0);
    EXPECT_EQ(stored[1].light_mode, 1);
    // Black from the wheel only paints.
    SelectKeys(picture, {26});
    c.colours.wheel->SetColor(0);
    c.colours.wheel->Notify(lumo::kNotifyColourChosen);
    EXPECT_EQ(rig.store().ReadCustomRgbs(light)->size(), 2u);

    // Clear turns the selected keys off in the store.
    SelectKeys(picture, {kEsc});
    rig.Click(c.clear);
    stored = rig.store().ReadCustomRgbs(light).value();
    EXPECT_EQ(stored[1].keycode, kEsc);
    EXPECT_EQ(stored[1].light_mode, 0);

    // The speed slider shows three times the stored speed.
    c.speed->SetProgress(21);
    rig.Click(c.speed);
    EXPECT_EQ(**rig.store().ReadCustomLightSpeed(light), 7);
}

TEST(CustomLightTab, RenamingStoresTheNameAndAnEmptyOneIsNotKept) {
    KeyboardRig rig;
    Settle(rig, kTabCustomLight);
    rig.Click(Lights(rig).lights.new_button);
    auto* list = Lights(rig).lights.list;
    list->ModifyItemString(0, u"Fire");
    list->Notify(lumo::kNotifyBoxLeft);
    EXPECT_EQ(rig.store().ReadCustomLights(1)->front().name, u"Fire");
    list->ModifyItemString(0, u"");
    list->Notify(lumo::kNotifyBoxLeft);
    EXPECT_EQ(list->GetItemText(0), u"Fire");
    EXPECT_EQ(rig.store().ReadCustomLights(1)->front().name, u"Fire");
}

TEST(CustomLightTab, StreamsWhileShownAndThePresetReturnsWhenLeft) {
    KeyboardRig rig;
    Settle(rig, kTabCustomLight);
    const CustomLightTab::Controls& c = Lights(rig);
    rig.Click(c.lights.new_button);
    SelectKeys(c.picture, {kEsc});
    rig.Click(c.colours.buttons[0]);  // red, static
    rig.Click(c.apply);
    for (int i = 0; i < 3; ++i) rig.window->worker().RunCycle();
    auto lighting = rig.keyboard->lighting();
    EXPECT_EQ(lighting.frames_received, 3);
    EXPECT_EQ(lighting.source, sim::SimLightSource::kStream);
    // Esc is the first key of the layout: the frame's first entry.
    EXPECT_EQ(lighting.last_frame[0], kEscLight);
    EXPECT_EQ(lighting.last_frame[1], 0xFF);
    EXPECT_EQ(lighting.last_frame[2], 0);

    rig.window->SelectTab(rig.window->PositionOf(kTabKeys));
    EXPECT_EQ(rig.Queued(), (std::vector<int>{kApplyPresetMode}));
    rig.Drain();
    for (int i = 0; i < 3; ++i) rig.window->worker().RunCycle();
    lighting = rig.keyboard->lighting();
    EXPECT_EQ(lighting.frames_received, 3);
    EXPECT_EQ(lighting.source, sim::SimLightSource::kPreset);
    EXPECT_EQ(lighting.record.effect(), 11);
}

TEST(CustomLightTab, ApplyWithoutAColourClickedAppliesTheColourShown) {
    KeyboardRig rig;
    Settle(rig, kTabCustomLight);
    const CustomLightTab::Controls& c = Lights(rig);
    rig.Click(c.lights.new_button);
    const int light = rig.store().ReadCustomLights(1)->front().id;
    SelectKeys(c.picture, {kEsc});
    c.key_effects->SetCurData(1);  // static
    c.key_effects->Notify(lumo::kNotifySelect);
    const uint32_t shown = c.colours.wheel->GetColor();
    ASSERT_NE(shown, 0u);
    rig.Click(c.apply);
    const auto stored = rig.store().ReadCustomRgbs(light).value();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(static_cast<uint32_t>(stored[0].rgbvalue), shown);
    rig.window->worker().RunCycle();
    const auto lighting = rig.keyboard->lighting();
    ASSERT_EQ(lighting.frames_received, 1);
    EXPECT_EQ(lighting.last_frame[0], kEscLight);
    EXPECT_EQ(uint32_t(lighting.last_frame[1]) | uint32_t(lighting.last_frame[2]) << 8 |
                  uint32_t(lighting.last_frame[3]) << 16,
              shown);
}

// The picture shows the light as it is streamed: each step sent, with the keys the user selected
// kept selected; an edit after streaming takes those keys.
TEST(CustomLightTab, ThePictureFollowsTheStreamAndKeepsItsSelection) {
    KeyboardRig rig;
    Settle(rig, kTabCustomLight);
    const CustomLightTab::Controls& c = Lights(rig);
    rig.Click(c.lights.new_button);
    const int light = rig.store().ReadCustomLights(1)->front().id;
    SelectKeys(c.picture, {kEsc});
    rig.Click(c.colours.buttons[0]);  // red, static
    rig.Click(c.apply);
    constexpr int kA = 4;
    SelectKeys(c.picture, {kA});
    for (int i = 0; i < 3; ++i) rig.window->worker().RunCycle();
    QApplication::processEvents();  // what the worker hands to the window has arrived
    CustomLightState shown = c.picture->Snapshot();
    EXPECT_EQ(shown.steps(), 3u);
    EXPECT_TRUE(shown.IsSelected(kA));
    EXPECT_FALSE(shown.IsSelected(kEsc));
    ASSERT_FALSE(shown.frame_keys().empty());
    EXPECT_EQ(shown.frame_keys()[0].code, kEsc);
    EXPECT_EQ(shown.frame_keys()[0].colour, 0x0000FFu);

    rig.Click(c.colours.buttons[7]);  // 0x00FF00
    rig.Click(c.apply);
    const auto stored = rig.store().ReadCustomRgbs(light).value();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].keycode, kA);
    EXPECT_EQ(stored[1].rgbvalue, 0x00FF00);
    rig.window->worker().RunCycle();
    QApplication::processEvents();
    shown = c.picture->Snapshot();
    EXPECT_EQ(shown.steps(), 4u);
    EXPECT_TRUE(shown.IsSelected(kA));
    for (const FrameKey& key : shown.frame_keys()) {
        if (key.code == kA) {
            EXPECT_EQ(key.colour, 0x00FF00u);
        }
        if (key.code == kEsc) {
            EXPECT_EQ(key.colour, 0x0000FFu);
        }
    }
}

// Each list's right-click menu acts on its own list only: new and delete there, and a command of
// the other list does nothing.
TEST(LightingTabs, EachListMenuActsOnItsOwnList) {
    const struct {
        const char* name;
        int tab;
        int first_command;
        int other_command;
        const LightList::Controls& (*list)(KeyboardRig&);
        size_t (*stored)(ConfigStore&);
    } rows[] = {
        {"custom lights", kTabCustomLight, kCmdNewLight, kCmdNewMode,
         [](KeyboardRig& rig) -> const LightList::Controls& { return Lights(rig).lights; },
         [](ConfigStore& s) { return s.ReadCustomLights(1)->size(); }},
        {"light modes", kTabCustomLightMode, kCmdNewMode, kCmdNewLight,
         [](KeyboardRig& rig) -> const LightList::Controls& { return Modes(rig).modes; },
         [](ConfigStore& s) { return s.ReadCustomLightModes(1)->size(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        KeyboardRig rig;
        Settle(rig, row.tab);
        lumo::HFDListBox* list = row.list(rig).list;
        lumo::MenuWnd::SetNextChoice(row.first_command);  // new
        list->Notify(lumo::kNotifyRightClick);
        EXPECT_EQ(list->GetItemCount(), 1);
        EXPECT_EQ(row.stored(rig.store()), 1u);
        EXPECT_EQ(lumo::MenuWnd::LastShownTexts().size(), 2u);  // new and import: none selected

        lumo::MenuWnd::SetNextChoice(row.other_command);
        list->Notify(lumo::kNotifyRightClick);
        EXPECT_EQ(lumo::MenuWnd::LastShownTexts().size(), 4u);  // delete and export too
        EXPECT_EQ(list->GetItemCount(), 1);
        EXPECT_EQ(row.stored(rig.store()), 1u);

        EXPECT_EQ(lumo::MenuWnd::LastShownTexts().back(), rig.window->context().text(kTextDelete))
            << "delete is the last entry, not the one Enter takes";
        lumo::MenuWnd::SetNextChoice(row.first_command + 1);  // delete
        CUIMessageBox::SetNextAnswer(1);
        list->Notify(lumo::kNotifyRightClick);
        EXPECT_EQ(list->GetItemCount(), 0);
        EXPECT_EQ(row.stored(rig.store()), 0u);
        EXPECT_TRUE(row.list(rig).empty_hint->IsVisible());
    }
}

TEST(LightingFaults, NothingIsSentThatTheUserDidNotChoose) {
    const struct {
        const char* rule;
        int tab;
        std::function<void(ConfigStore&)> before;
    } rows[] = {
        {"custom lighting without a light", kTabCustomLight, nullptr},
        {"custom lighting whose list cannot be read", kTabCustomLight,
         [](ConfigStore& s) {
             ASSERT_GT(*s.WriteNewCustomLight(1, u"mine"), 0);
             ASSERT_EQ(s.connection().Execute("DROP TABLE t_customlight_data"), kSqliteOk);
         }},
        {"custom lighting whose keys cannot be read", kTabCustomLight,
         [](ConfigStore& s) {
             ASSERT_GT(*s.WriteNewCustomLight(1, u"mine"), 0);
             ASSERT_EQ(s.connection().Execute("DROP TABLE t_customrgb_data"), kSqliteOk);
         }},
        {"light painting without a painting", kTabCustomLightMode, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        KeyboardRig rig(row.before);
        rig.Drain();
        rig.window->SelectTab(rig.window->PositionOf(row.tab));
        rig.Drain();
        for (int i = 0; i < 3; ++i) rig.window->worker().RunCycle();
        const auto lighting = rig.keyboard->lighting();
        EXPECT_EQ(lighting.frames_received, 0);
        EXPECT_FALSE(lighting.map_received);
        EXPECT_NE(lighting.source, sim::SimLightSource::kStream);
        EXPECT_NE(lighting.source, sim::SimLightSource::kColourMap);
    }
}

// ---- custom light modes ----

TEST(LightModeTab, SaveStoresEveryKeyAndTheKeyboardShowsTheMapClearSendsItBlack) {
    KeyboardRig rig;
    Settle(rig, kTabCustomLightMode);
    const LightModeTab::Controls& c = Modes(rig);
    rig.Click(c.modes.new_button);
    const int mode = rig.store().ReadCustomLightModes(1)->front().id;
    EXPECT_EQ(rig.Config(u"cur_customlightmode"), Utf8ToUtf16(std::to_string(mode)));
    EXPECT_EQ(rig.Queued(), (std::vector<int>{kUploadCustomLightMode}));
    rig.Drain();

    SelectKeys(c.picture, {kEsc});
    rig.Click(c.colours.buttons[0]);    // red
    EXPECT_TRUE(rig.Queued().empty());  // painting alone stores and sends nothing
    rig.Click(c.save);
    auto stored = rig.store().ReadCustomModeRgbs(mode).value();
    ASSERT_EQ(stored.size(), static_cast<size_t>(kLayoutKeys));
    for (const auto& entry : stored) {
        EXPECT_EQ(entry.light_mode, 1);
        EXPECT_EQ(entry.rgbvalue, entry.keycode == kEsc ? 0x0000FF : 0) << entry.keycode;
    }
    rig.Drain();
    auto lighting = rig.keyboard->lighting();
    EXPECT_EQ(lighting.source, sim::SimLightSource::kColourMap);
    EXPECT_EQ(lighting.colour_map[4 * kEscLight], kEscLight);
    EXPECT_EQ(lighting.colour_map[4 * kEscLight + 1], 0xFF);

    rig.Click(c.clear);
    stored = rig.store().ReadCustomModeRgbs(mode).value();
    ASSERT_EQ(stored.size(), static_cast<size_t>(kLayoutKeys));
    for (const auto& entry : stored) {
        EXPECT_EQ(entry.light_mode, 0);
        EXPECT_EQ(entry.colortype, 1);
        EXPECT_EQ(entry.rgbvalue, 0);
    }
    rig.Drain();
    lighting = rig.keyboard->lighting();
    for (size_t i = 0; i < 143; ++i) {
        ASSERT_EQ(lighting.colour_map[4 * i + 1] | lighting.colour_map[4 * i + 2] |
                      lighting.colour_map[4 * i + 3],
                  0)
            << "LED " << i;
    }

    // The brightness is stored and never sent.
    c.brightness->SetProgress(5);
    rig.Click(c.brightness);
    EXPECT_EQ(**rig.store().ReadCustomLightModeBrightness(mode), 5);
    EXPECT_TRUE(rig.Queued().empty());
    // Choosing the mode that is current sends it again.
    c.modes.list->Notify(lumo::kNotifySelect);
    EXPECT_EQ(rig.Queued(), (std::vector<int>{kUploadCustomLightMode}));
}

TEST(LightModeTab, TheBlackButtonPaintsAndSavesAtOnce) {
    KeyboardRig rig;
    Settle(rig, kTabCustomLightMode);
    rig.Click(Modes(rig).modes.new_button);
    rig.Drain();
    const int mode = rig.store().ReadCustomLightModes(1)->front().id;
    rig.Click(Modes(rig).colours.buttons[13]);  // 0x000000
    EXPECT_EQ(rig.store().ReadCustomModeRgbs(mode)->size(), static_cast<size_t>(kLayoutKeys));
    EXPECT_EQ(rig.Queued(), (std::vector<int>{kUploadCustomLightMode}));
}

TEST(LightModeTab, AWindowOpenedOnThePaintingTabLeavesTheKeyboardShowingThePainting) {
    // As after a restart: a saved painting, the window opening on its tab.
    KeyboardRig rig([](ConfigStore& s) {
        const int mode = *s.WriteNewCustomLightMode(1, u"Saved");
        ASSERT_TRUE(s.ReplaceCustomModeRgbs(mode, {{0, mode, kEsc, 0x00FF00, 1, 0, 0}}));
        ASSERT_TRUE(MakeCurrentCustomLightMode(s, 1, mode));
        StoreTabItem(s, u"3");
    });
    rig.Drain();
    EXPECT_EQ(rig.window->CurrentTab(), kTabCustomLightMode);
    const auto lighting = rig.keyboard->lighting();
    EXPECT_EQ(lighting.source, sim::SimLightSource::kColourMap);
    EXPECT_EQ(lighting.colour_map[4 * kEscLight + 2], 0xFF);
    EXPECT_EQ(Modes(rig).modes.list->GetItemCount(), 1);
    EXPECT_FALSE(Modes(rig).modes.empty_hint->IsVisible());
}

// Saving a painting or applying an effect to keys says so on the status line, naming what was
// saved; the line is empty again when the notice's time is up, and a problem takes its place.
TEST(LightingTabs, SavingSaysSoOnTheStatusLineForAFewSeconds) {
    KeyboardRig rig;
    lumo::MText* line = rig.window->controls().status_line;
    Settle(rig, kTabCustomLightMode);
    rig.Click(Modes(rig).modes.new_button);
    rig.Drain();
    EXPECT_TRUE(line->GetTitle().empty());
    const std::u16string mode = Modes(rig).modes.list->GetItemText(0);
    rig.Click(Modes(rig).save);
    EXPECT_EQ(line->GetTitle(), u"Saved \u201c" + mode + u"\u201d.");
    rig.window->EndNotice();
    EXPECT_TRUE(line->GetTitle().empty());

    Settle(rig, kTabCustomLight);
    rig.Click(Lights(rig).lights.new_button);
    rig.Drain();
    SelectKeys(Lights(rig).picture, {kEsc});
    rig.Click(Lights(rig).apply);
    EXPECT_EQ(line->GetTitle(),
              u"Saved \u201c" + Lights(rig).lights.list->GetItemText(0) + u"\u201d.");
    rig.window->context().job_status(kJobShowKeys, Status::Fail("the keys could not be read"));
    EXPECT_EQ(line->GetTitle(), u"the keys could not be read");
    rig.window->EndNotice();
    EXPECT_EQ(line->GetTitle(), u"the keys could not be read");
}

// A lighting program and the tabs that stream take turns, the latest to start winning; the status
// line names the program while it lights the keyboard, after any problem or notice.
TEST(LightingTabs, ALightingProgramAndTheStreamingTabsTakeTurns) {
    KeyboardRig rig;
    lumo::MText* line = rig.window->controls().status_line;
    Settle(rig, kTabLight);
    KeyboardController& c = rig.window->controller();
    std::vector<FrameKey> blue;
    for (const auto& key : rig.window->context().Layout()->keys) {
        blue.push_back({key.code, 0xFF0000, kKeyEffectSteady, 0});
    }
    const LightsClient desk{1, "Desk lights"};
    EXPECT_TRUE(c.ClientFrame(desk, blue));
    EXPECT_EQ(line->GetTitle(), u"Lights controlled by Desk lights");
    rig.window->worker().RunCycle();
    EXPECT_EQ(test::StreamedColour(*rig.keyboard), 0xFF0000u);

    // A problem comes first.
    rig.window->context().job_status(kJobShowKeys, Status::Fail("the keys could not be read"));
    EXPECT_EQ(line->GetTitle(), u"the keys could not be read");
    rig.window->context().job_status(kJobShowKeys, Status::Ok());
    EXPECT_EQ(line->GetTitle(), u"Lights controlled by Desk lights");

    // The custom light tab shown takes the lights back; the program's colours no longer show.
    rig.window->SelectTab(rig.window->PositionOf(kTabCustomLight));
    EXPECT_EQ(c.Lights().holder, LightsHolder::kWindowTab);
    EXPECT_TRUE(line->GetTitle().empty());
    EXPECT_FALSE(c.ClientFrame(desk, blue));

    // On the music tab a program that starts takes them; when it goes the tab streams again.
    Settle(rig, kTabMusic);
    const LightsClient engine{2, std::string(60, 'e')};
    c.ClientStarts(engine, true);
    EXPECT_EQ(line->GetTitle(), u"Lights controlled by " + std::u16string(40, u'e') + u"…");
    c.ClientGone(engine.id);
    EXPECT_EQ(c.Lights().holder, LightsHolder::kWindowTab);
    EXPECT_TRUE(line->GetTitle().empty());
    EXPECT_TRUE(rig.Queued().empty());
}

// ---- failures ----

TEST(LightingFaults, ABusyStoreRefusesEachChangeWithAMessageAndKeepsWhatWasStored) {
    KeyboardRig rig;
    Settle(rig, kTabCustomLight);
    rig.Click(Lights(rig).lights.new_button);
    const int light = rig.store().ReadCustomLights(1)->front().id;
    ConfigStore& store = rig.store();
    ASSERT_NO_FATAL_FAILURE(rig.ReopenStoreWithBusyTimeout(20));
    const std::string path = store.database_path();
    SelectKeys(Lights(rig).picture, {kEsc});
    rig.window->SelectTab(rig.window->PositionOf(kTabLight));
    rig.Drain();
    const int brightness = Stored(rig, 11).brightness();

    LockedDatabase other(path);
    ASSERT_TRUE(other.locked());
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"preset brightness",
         [&] {
             Effects(rig).brightness->SetProgress(3);
             rig.Click(Effects(rig).brightness);
         }},
        {"sleep light",
         [&] {
             Effects(rig).sleep[3]->SetCheck(true);
             rig.Click(Effects(rig).sleep[3]);
         }},
        {"apply", [&] { rig.Click(Lights(rig).apply); }},
        {"new light", [&] { rig.Click(Lights(rig).lights.new_button); }},
        {"new mode", [&] { rig.Click(Modes(rig).modes.new_button); }},
    };
    for (const Step& step : steps) {
        CUIMessageBox::ResetForTests();
        CUIMessageBox::SetNextAnswer(1);
        step.act();
        const auto shown = CUIMessageBox::LastShown();
        ASSERT_TRUE(shown.has_value()) << step.name;
        EXPECT_NE(Utf16ToUtf8(shown->message).find("busy"), std::string::npos)
            << step.name << ": " << Utf16ToUtf8(shown->message);
        EXPECT_TRUE(rig.Queued().empty()) << step.name;
        EXPECT_EQ(rig.window->controls().status_line->GetTitle().find(u"Saved"),
                  std::u16string::npos)
            << step.name;
    }
    EXPECT_EQ(Effects(rig).brightness->GetProgress(), brightness);
    EXPECT_TRUE(Effects(rig).sleep[0]->GetCheck());
    EXPECT_EQ(Lights(rig).lights.list->GetItemCount(), 1);
    (void)light;
}

}  // namespace
}  // namespace brevant::ui
