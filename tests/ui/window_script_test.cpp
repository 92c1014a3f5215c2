// A fixed script of window actions over the simulated keyboard, and every report the keyboard
// was sent or asked for along the way, compared byte for byte with the trace kept in
// tests/fixtures/window_script.trace. A change to the window's code that changes no behaviour
// leaves the trace as it is.
//
// The script speaks to the window only through ScriptDriver, so that a new shape of the window
// changes the driver and not the script. To record the trace anew after a change that is meant
// to change what reaches the keyboard, run the test with BREVANT_RECORD_TRACE=1 and review the
// difference of the trace file.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "common/test_support.h"
#include "platform/utf.h"
#include "protocol/system_settings.h"
#include "ui/file_dialogs.h"
#include "ui/keyboard/control_ids.h"
#include "ui/keyboard/custom_light_tab.h"
#include "ui/keyboard/light_mode_tab.h"
#include "ui/keyboard/light_tab.h"
#include "ui/keyboard/macro_tab.h"
#include "ui/keyboard_rig.h"
#include "ui/lumo/circle_palette.h"
#include "ui/lumo/custom_light_mode.h"
#include "ui/lumo/key_func_control.h"
#include "ui/message_box.h"

namespace brevant::ui {
namespace {

using namespace kb;

constexpr int kEsc = 41;
constexpr int kCapsLock = 0x39;
constexpr int kA = 0x04;
constexpr int kQ = 0x14;
constexpr int kVkA = 65;

// The window's controls as the script uses them: one function per action of a user.
class ScriptDriver {
  public:
    explicit ScriptDriver(KeyboardRig& rig) : rig_(rig) {}

    void Settle() { rig_.Drain(); }
    void ShowTab(int tab) {
        rig_.window->SelectTab(rig_.window->PositionOf(tab));
        rig_.Drain();
    }
    void SetCheck(lumo::CheckableControl* box, bool on) {
        box->SetCheck(on);
        Click(box);
    }
    void ChooseInCombo(lumo::MComboBox* combo, int data) {
        combo->SelectData(data);
        KeyboardRig::Chosen(combo);
        rig_.Drain();
    }
    void Click(lumo::MControl* control, intptr_t param = 0) {
        KeyboardRig::Click(control, param);
        rig_.Drain();
    }
    void SelectRow(lumo::HFDListBox* list, int row) {
        list->SetCurSel(row);
        list->Notify(lumo::kNotifySelect, row);
        rig_.Drain();
    }
    void ChooseData(lumo::HFDListBox* list, int data) {
        list->SetCurData(data);
        list->Notify(lumo::kNotifySelect, 0);
        rig_.Drain();
    }
    void SetSlider(lumo::MSlider* slider, int value) {
        slider->SetProgress(value);
        Click(slider);
    }
    // Clicks a key of the key tab's picture and gives it the quick list's entry of that value.
    void AssignFromQuickList(int key, int value) {
        rig_.Click(rig_.keys().controls().keyboard, key);
        auto* quick = rig_.keys().controls().quick;
        for (int i = 0; i < quick->GetItemCount(); ++i) {
            if (quick->GetItem(i).value == value) {
                quick->ChooseItem(i);
                break;
            }
        }
        rig_.Drain();
    }
    // A macro of one key typed into the key box: new, insert, save.
    void RecordOneKeyMacro() {
        MacroTab& tab = rig_.page<MacroTab>(kTabMacros);
        const MacroTab::Controls& macro = tab.controls();
        Click(macro.new_macro);
        macro.key_box->Notify(lumo::kNotifyBoxEntered);
        RawInputEvent down;
        down.kind = 2;
        down.value = kVkA;
        down.name = u"A";
        tab.OnInput(down);
        macro.key_box->Notify(lumo::kNotifyBoxLeft);
        Click(macro.insert_step);
        Click(macro.save);
    }
    void SelectPaintedKeys(lumo::CustomLightMode* picture, std::initializer_list<int> codes) {
        picture->Edit([&](CustomLightState& state) {
            state.SelectAll(false);
            for (int code : codes) state.SetKeySelected(code, true);
        });
    }
    void RunCycles(int n) {
        for (int i = 0; i < n; ++i) rig_.window->worker().RunCycle();
        QApplication::processEvents();
    }
    // Exports the selected row of a list into `folder` and imports the file back.
    void ExportAndImportBack(lumo::MControl* export_button, lumo::MControl* import_button,
                             const std::string& folder) {
        SetNextFileDialogAnswer(folder);
        CUIMessageBox::SetNextAnswer(1);
        KeyboardRig::Click(export_button);
        ASSERT_TRUE(rig_.WaitExchange());
        const std::u16string message = CUIMessageBox::LastShown()->message;
        const std::string path = Utf16ToUtf8(message.substr(message.find(u'\n') + 1));
        SetNextFileDialogAnswer(path);
        KeyboardRig::Click(import_button);
        ASSERT_TRUE(rig_.WaitExchange());
        rig_.Drain();
    }

  private:
    KeyboardRig& rig_;
};

// The keyboard's log since the last call, one line per report: "S" for a report sent, "G" for
// one asked for (its answer), then the bytes in hex.
std::string TakeTrace(sim::SimulatedKeyboard& keyboard) {
    std::string out;
    for (const auto& e : keyboard.log()) {
        if (e.kind == sim::ReportKind::Input) continue;
        out += e.kind == sim::ReportKind::Send ? "S " : "G ";
        char hex[4];
        for (uint8_t b : e.bytes) {
            std::snprintf(hex, sizeof(hex), "%02x", b);
            out += hex;
        }
        out += e.result < 0 ? " failed\n" : "\n";
    }
    keyboard.ClearLog();
    return out;
}

TEST(WindowScript, TheKeyboardReceivesExactlyTheKeptTrace) {
    test::TempDir out;
    KeyboardRig rig([](ConfigStore& s) {
        ASSERT_TRUE(StoreSystemSetting(s, 1, u"gamemode", 0));
    });
    ScriptDriver ui(rig);
    CUIMessageBox::ResetForTests();
    std::ostringstream trace;
    const auto step = [&](const char* name) {
        trace << "# " << name << "\n" << TakeTrace(*rig.keyboard);
    };

    ui.Settle();
    step("open");

    ui.ShowTab(kTabSettings);
    const SettingsTab::Controls& settings = rig.settings_controls();
    ui.SetCheck(settings.game_mode, true);
    ui.SetCheck(settings.blocks[0], true);
    ui.SetCheck(settings.blocks[1], true);
    ui.SetCheck(settings.blocks[2], true);
    ui.ChooseInCombo(settings.respond, 4);
    ui.ChooseInCombo(settings.fn_switch, 1);
    ui.SetCheck(settings.game_mode, false);
    ui.SetCheck(settings.game_mode, true);
    step("settings");

    ui.ShowTab(kTabKeys);
    ui.AssignFromQuickList(kCapsLock, 175);  // Fn, on both layers
    const KeyTab::Controls& keys = rig.keys().controls();
    ui.Click(keys.fn_layer);
    ui.AssignFromQuickList(kQ, kA);
    ui.Click(keys.base_layer);
    ui.AssignFromQuickList(kA, kQ);
    step("keys on both layers");

    ui.Click(keys.new_profile);
    ui.SelectRow(keys.profiles, 1);
    ui.AssignFromQuickList(kA, 0x05);
    ui.SelectRow(keys.profiles, 0);
    step("profiles");

    ui.ShowTab(kTabMacros);
    ui.RecordOneKeyMacro();
    step("macro");

    ui.ShowTab(kTabLight);
    const LightTab::Controls& effects = rig.page<LightTab>(kTabLight).controls();
    ui.ChooseData(effects.effects, 3);
    ui.SetSlider(effects.brightness, 2);
    ui.ChooseData(effects.effects, 10);
    ui.Click(effects.sleep[2]);
    step("lighting effects");

    ui.ShowTab(kTabCustomLight);
    const CustomLightTab::Controls& lights = rig.page<CustomLightTab>(kTabCustomLight).controls();
    ui.Click(lights.lights.new_button);
    ui.SelectPaintedKeys(lights.picture, {kEsc, kA});
    ui.Click(lights.colours.buttons[0]);  // red, static
    ui.Click(lights.apply);
    ui.RunCycles(3);
    step("custom lights");

    ui.ShowTab(kTabCustomLightMode);
    const LightModeTab::Controls& modes = rig.page<LightModeTab>(kTabCustomLightMode).controls();
    ui.Click(modes.modes.new_button);
    ui.SelectPaintedKeys(modes.picture, {kEsc});
    ui.Click(modes.colours.buttons[1]);
    ui.Click(modes.save);
    step("light painting");

    ui.ShowTab(kTabMusic);
    ui.RunCycles(3);
    ui.ShowTab(kTabKeys);
    step("music and back");

    ui.ExportAndImportBack(keys.export_profile, keys.import_profile, out.path());
    ui.ShowTab(kTabMacros);
    const MacroTab::Controls& macro = rig.page<MacroTab>(kTabMacros).controls();
    ui.ExportAndImportBack(macro.export_macro, macro.import_macro, out.path());
    ui.Click(macro.save);
    step("export and import");

    EXPECT_TRUE(rig.window->JobErrors().empty());
    const std::string kept_path = std::string(BREVANT_FIXTURES_DIR) + "/window_script.trace";
    if (std::getenv("BREVANT_RECORD_TRACE") != nullptr) {
        test::WriteFile(kept_path, trace.str());
        GTEST_SKIP() << "trace recorded in " << kept_path;
    }
    const std::string kept = test::ReadFileOrEmpty(kept_path);
    ASSERT_FALSE(kept.empty()) << "no kept trace at " << kept_path;
    // Compared step by step, so that a difference names the step where it starts.
    std::istringstream a(kept), b(trace.str());
    std::string la, lb, current = "?";
    int line = 0;
    while (true) {
        const bool more_a = static_cast<bool>(std::getline(a, la));
        const bool more_b = static_cast<bool>(std::getline(b, lb));
        ++line;
        if (!more_a && !more_b) break;
        if (more_a && la.rfind("# ", 0) == 0) current = la;
        ASSERT_EQ(more_a ? la : "<end>", more_b ? lb : "<end>")
            << "line " << line << ", in step " << current;
    }
}

}  // namespace
}  // namespace brevant::ui
