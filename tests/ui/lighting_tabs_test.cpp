// The three lighting tabs driven through the toolkit as a user would, on the simulated keyboard.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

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
#include "ui/message_box.h"

namespace brevant::ui {
namespace {

using namespace kb;

constexpr int kEsc = 41;
constexpr int kEscLight = 1;  // Esc's light index in the shipped layout
constexpr int kLayoutKeys = 104;

void Notify(KeyboardRig& rig, int id, int code, intptr_t param = 0) {
    rig.window->DispatchNotification(id, code, param);
}

LightModeRecord Stored(KeyboardRig& rig, int effect) {
    return ReadLightMode(rig.store(), 1, effect).value();
}

void ChooseEffect(KeyboardRig& rig, int effect) {
    rig.Control<lumo::HFDListBox>(kEffectListId)->SetCurData(effect);
    Notify(rig, kEffectListId, lumo::kNotifySelect);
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
    auto& tab = *static_cast<LightTab*>(rig.window->Page(kTabLight));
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
    EXPECT_FALSE(rig.Control<lumo::MControl>(kBrightnessId)->IsVisible());
    rig.Drain();
    EXPECT_EQ(rig.keyboard->lighting().record.effect(), 0);
    ChooseEffect(rig, 10);
    EXPECT_TRUE(rig.Control<lumo::MControl>(kBrightnessId)->IsVisible());
    // Effect 10 offers up and down, with down checked by default.
    EXPECT_FALSE(rig.Control<lumo::MControl>(kDirectionLeftId)->IsVisible());
    EXPECT_TRUE(rig.Control<lumo::CheckableControl>(kDirectionBottomId)->GetCheck());
}

TEST(LightTab, ColourBoxesClampAndColourfulKeepsTheColourForLater) {
    KeyboardRig rig;
    Settle(rig, kTabLight);
    ChooseEffect(rig, 2);
    auto* wheel = rig.Control<lumo::MControl>(kLightWheelId);
    auto* colourful = rig.Control<lumo::CheckableControl>(kColourfulId);
    ASSERT_TRUE(colourful->GetCheck());  // every effect starts colourful
    EXPECT_FALSE(wheel->IsEnabled());

    colourful->SetCheck(false);
    rig.Click(kColourfulId);
    EXPECT_TRUE(wheel->IsEnabled());
    EXPECT_FALSE(Stored(rig, 2).colourful());

    auto* red = rig.Control<lumo::MEdit>(kLightFirstBoxId);
    red->SetEditText(u"300");
    Notify(rig, kLightFirstBoxId, lumo::kNotifyTextChanged);
    EXPECT_EQ(red->GetEditText(), u"255");
    rig.Control<lumo::MEdit>(kLightFirstBoxId + 1)->SetEditText(u"abc");
    Notify(rig, kLightFirstBoxId + 1, lumo::kNotifyTextChanged);
    EXPECT_EQ(Stored(rig, 2).colour(), 0x0000FFu);
    rig.Drain();
    EXPECT_EQ(rig.keyboard->lighting().record.red(), 255);
    EXPECT_EQ(rig.keyboard->lighting().record.green(), 0);

    // Colourful on: the pickers go grey, the colour stays stored and comes back.
    colourful->SetCheck(true);
    rig.Click(kColourfulId);
    EXPECT_FALSE(wheel->IsEnabled());
    EXPECT_FALSE(rig.Control<lumo::MControl>(kLightFirstColourId)->IsEnabled());
    EXPECT_TRUE(Stored(rig, 2).colourful());
    EXPECT_EQ(Stored(rig, 2).colour(), 0x0000FFu);
    colourful->SetCheck(false);
    rig.Click(kColourfulId);
    EXPECT_EQ(rig.Control<lumo::MEdit>(kLightFirstBoxId)->GetEditText(), u"255");

    // A preset colour button sets the boxes and the stored colour.
    rig.Click(kLightFirstColourId + 3);  // 0xFF0000: blue
    EXPECT_EQ(rig.Control<lumo::MEdit>(kLightFirstBoxId + 2)->GetEditText(), u"255");
    EXPECT_EQ(Stored(rig, 2).colour(), 0xFF0000u);
    // Brightness and speed are stored on release and sent as 1 to 16.
    rig.Control<lumo::MSlider>(kBrightnessId)->SetProgress(0);
    rig.Click(kBrightnessId);
    rig.Drain();
    EXPECT_EQ(Stored(rig, 2).brightness(), 0);
    EXPECT_EQ(rig.keyboard->lighting().record.brightness(), 1);
}

TEST(LightTab, SleepLightIsStoredSentAndItsCaptionMarked) {
    KeyboardRig rig;
    Settle(rig, kTabLight);
    rig.Control<lumo::CheckableControl>(kSleepFirstId + 2)->SetCheck(true);
    rig.Click(kSleepFirstId + 2);
    EXPECT_EQ(rig.Config(u"sleep_light"), u"2");
    EXPECT_EQ(rig.Queued(), (std::vector<int>{kUploadSystemSettings}));
    rig.Drain();
    EXPECT_EQ(rig.keyboard->settings().sleep_light(), 2);
    EXPECT_EQ(rig.Control<lumo::MControl>(kSleepFirstCaptionId + 2)->TextColor(), 0xFFCA5100u);
    EXPECT_NE(rig.Control<lumo::MControl>(kSleepFirstCaptionId)->TextColor(), 0xFFCA5100u);
}

TEST(LightTab, ThePictureMirrorsWhatTheKeyboardsLedsShow) {
    KeyboardRig rig;
    Settle(rig, kTabLight);
    std::array<uint8_t, 576> image{};
    image[4 * kEscLight] = kEscLight;
    image[4 * kEscLight + 1] = 0x12;
    image[4 * kEscLight + 2] = 0x34;
    image[4 * kEscLight + 3] = 0x56;
    rig.keyboard->SetLedImage(image);
    rig.window->worker().RunCycle();  // the idle job of the light tab
    QApplication::processEvents();
    for (const auto& key : rig.Control<lumo::KeyboardCtrl>(kLightPictureId)->GetKeyItems()) {
        if (key.code == kEsc) {
            EXPECT_EQ(key.colour, 0x563412u);
        }
    }
}

// While the worker sends something long, the window stays usable: effects chosen meanwhile are
// stored at once and reach the keyboard with one job after it, the last one chosen.
TEST(LightTab, ChoicesMadeWhileAJobRunsAreKeptAndGoWithTheNextJob) {
    KeyboardRig rig;
    Settle(rig, kTabLight);
    rig.keyboard->SetSendDelayMs(20);
    rig.window->context().queue.Append(kUploadKeyMap);
    std::thread job([&] { rig.window->worker().RunCycle(); });
    for (int i = 0; i < 5000 && rig.window->running_command() != kUploadKeyMap; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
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

// ---- custom lights ----

CustomLightTab& Lights(KeyboardRig& rig) {
    return *static_cast<CustomLightTab*>(rig.window->Page(kTabCustomLight));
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
    EXPECT_FALSE(rig.Control<lumo::MControl>(kApplyKeysId)->IsEnabled());
    EXPECT_TRUE(rig.Control<lumo::MControl>(kNewLightId)->IsEnabled());
    rig.Click(kNewLightId);
    auto* list = rig.Control<lumo::HFDListBox>(kLightListId);
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(rig.store().ReadCustomLights(1)->size(), 1u);
    EXPECT_TRUE(rig.Control<lumo::MControl>(kApplyKeysId)->IsEnabled());
    rig.Click(kNewLightId + 1);
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_TRUE(rig.store().ReadCustomLights(1)->empty());
    EXPECT_FALSE(rig.Control<lumo::MControl>(kApplyKeysId)->IsEnabled());
    rig.Click(kNewLightId);
    EXPECT_TRUE(rig.Control<lumo::MControl>(kApplyKeysId)->IsEnabled());
}

TEST(CustomLightTab, ApplyStoresTheSelectedKeysAndTheBlackButtonAppliesAtOnce) {
    KeyboardRig rig;
    Settle(rig, kTabCustomLight);
    rig.Click(kNewLightId);
    const int light = rig.store().ReadCustomLights(1)->front().id;
    auto* picture = Lights(rig).picture();
    auto* effects = rig.Control<lumo::HFDListBox>(kKeyEffectListId);

    // Breathing in a chosen colour on Esc.
    SelectKeys(picture, {kEsc});
    effects->SetCurData(7);
    Notify(rig, kKeyEffectListId, lumo::kNotifySelect);
    EXPECT_TRUE(rig.Control<lumo::MControl>(kCustomColourfulId)->IsVisible());
    rig.Control<lumo::CheckableControl>(kCustomColourfulId)->SetCheck(false);
    rig.Click(kCustomColourfulId);
    rig.Click(kCustomFirstColourId + 7);  // 0x00FF00
    rig.Click(kApplyKeysId);
    auto stored = rig.store().ReadCustomRgbs(light).value();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0], (CustomRgbRecord{stored[0].customrgb_id, light, kEsc, 0x00FF00, 7, 0, 0}));

    // Static black on A from the last colour button: applied without the apply button.
    SelectKeys(picture, {4});
    effects->SetCurData(1);
    Notify(rig, kKeyEffectListId, lumo::kNotifySelect);
    rig.Click(kCustomFirstColourId + 15);
    stored = rig.store().ReadCustomRgbs(light).value();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].keycode, 4);
    EXPECT_EQ(stored[1].rgbvalue, 0);
    EXPECT_EQ(stored[1].light_mode, 1);
    // Black from the wheel only paints.
    SelectKeys(picture, {26});
    rig.Control<lumo::CirclePalette>(kCustomWheelId)->SetColor(0);
    Notify(rig, kCustomWheelId, lumo::kNotifyColourChosen);
    EXPECT_EQ(rig.store().ReadCustomRgbs(light)->size(), 2u);

    // Clear turns the selected keys off in the store.
    SelectKeys(picture, {kEsc});
    rig.Click(kClearKeysId);
    stored = rig.store().ReadCustomRgbs(light).value();
    EXPECT_EQ(stored[1].keycode, kEsc);
    EXPECT_EQ(stored[1].light_mode, 0);

    // The speed slider shows three times the stored speed.
    rig.Control<lumo::MSlider>(kCustomSpeedId)->SetProgress(21);
    rig.Click(kCustomSpeedId);
    EXPECT_EQ(**rig.store().ReadCustomLightSpeed(light), 7);
}

TEST(CustomLightTab, RenamingStoresTheNameAndAnEmptyOneIsNotKept) {
    KeyboardRig rig;
    Settle(rig, kTabCustomLight);
    rig.Click(kNewLightId);
    auto* list = rig.Control<lumo::HFDListBox>(kLightListId);
    list->ModifyItemString(0, u"Fire");
    Notify(rig, kLightListId, lumo::kNotifyBoxLeft);
    EXPECT_EQ(rig.store().ReadCustomLights(1)->front().name, u"Fire");
    list->ModifyItemString(0, u"");
    Notify(rig, kLightListId, lumo::kNotifyBoxLeft);
    EXPECT_EQ(list->GetItemText(0), u"Fire");
    EXPECT_EQ(rig.store().ReadCustomLights(1)->front().name, u"Fire");
}

TEST(CustomLightTab, StreamsWhileShownAndThePresetReturnsWhenLeft) {
    KeyboardRig rig;
    Settle(rig, kTabCustomLight);
    rig.Click(kNewLightId);
    SelectKeys(Lights(rig).picture(), {kEsc});
    rig.Click(kCustomFirstColourId);  // red, static
    rig.Click(kApplyKeysId);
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
    rig.Click(kNewLightId);
    const int light = rig.store().ReadCustomLights(1)->front().id;
    SelectKeys(Lights(rig).picture(), {kEsc});
    rig.Control<lumo::HFDListBox>(kKeyEffectListId)->SetCurData(1);  // static
    Notify(rig, kKeyEffectListId, lumo::kNotifySelect);
    const uint32_t shown = rig.Control<lumo::CirclePalette>(kCustomWheelId)->GetColor();
    ASSERT_NE(shown, 0u);
    rig.Click(kApplyKeysId);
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

LightModeTab& Modes(KeyboardRig& rig) {
    return *static_cast<LightModeTab*>(rig.window->Page(kTabCustomLightMode));
}

TEST(LightModeTab, SaveStoresEveryKeyAndTheKeyboardShowsTheMapClearSendsItBlack) {
    KeyboardRig rig;
    Settle(rig, kTabCustomLightMode);
    rig.Click(kNewModeId);
    const int mode = rig.store().ReadCustomLightModes(1)->front().id;
    EXPECT_EQ(rig.Config(u"cur_customlightmode"), Utf8ToUtf16(std::to_string(mode)));
    EXPECT_EQ(rig.Queued(), (std::vector<int>{kUploadCustomLightMode}));
    rig.Drain();

    SelectKeys(Modes(rig).picture(), {kEsc});
    rig.Click(kModeFirstColourId);      // red
    EXPECT_TRUE(rig.Queued().empty());  // painting alone stores and sends nothing
    rig.Click(kModeSaveId);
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

    rig.Click(kModeClearId);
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
    rig.Control<lumo::MSlider>(kModeBrightnessId)->SetProgress(5);
    rig.Click(kModeBrightnessId);
    EXPECT_EQ(**rig.store().ReadCustomLightModeBrightness(mode), 5);
    EXPECT_TRUE(rig.Queued().empty());
    // Choosing the mode that is current sends it again.
    Notify(rig, kModeListId, lumo::kNotifySelect);
    EXPECT_EQ(rig.Queued(), (std::vector<int>{kUploadCustomLightMode}));
}

TEST(LightModeTab, TheBlackButtonPaintsAndSavesAtOnce) {
    KeyboardRig rig;
    Settle(rig, kTabCustomLightMode);
    rig.Click(kNewModeId);
    rig.Drain();
    const int mode = rig.store().ReadCustomLightModes(1)->front().id;
    rig.Click(kModeFirstColourId + 13);  // 0x000000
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
    EXPECT_EQ(rig.Control<lumo::HFDListBox>(kModeListId)->GetItemCount(), 1);
    EXPECT_FALSE(rig.Control<lumo::MControl>(kModesEmptyId)->IsVisible());
}

// ---- failures ----

TEST(LightingFaults, ABusyStoreRefusesEachChangeWithAMessageAndKeepsWhatWasStored) {
    KeyboardRig rig;
    Settle(rig, kTabCustomLight);
    rig.Click(kNewLightId);
    const int light = rig.store().ReadCustomLights(1)->front().id;
    ConfigStore& store = rig.store();
    const std::string path = store.database_path();
    store.Close();
    store.set_busy_timeout_ms(20);
    ASSERT_TRUE(store.OpenPath(path));
    SelectKeys(Lights(rig).picture(), {kEsc});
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
             rig.Control<lumo::MSlider>(kBrightnessId)->SetProgress(3);
             rig.Click(kBrightnessId);
         }},
        {"sleep light",
         [&] {
             rig.Control<lumo::CheckableControl>(kSleepFirstId + 3)->SetCheck(true);
             rig.Click(kSleepFirstId + 3);
         }},
        {"apply", [&] { rig.Click(kApplyKeysId); }},
        {"new light", [&] { rig.Click(kNewLightId); }},
        {"new mode", [&] { rig.Click(kNewModeId); }},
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
    }
    EXPECT_EQ(rig.Control<lumo::MSlider>(kBrightnessId)->GetProgress(), brightness);
    EXPECT_TRUE(rig.Control<lumo::CheckableControl>(kSleepFirstId)->GetCheck());
    EXPECT_EQ(rig.Control<lumo::HFDListBox>(kLightListId)->GetItemCount(), 1);
    (void)light;
}

}  // namespace
}  // namespace brevant::ui
