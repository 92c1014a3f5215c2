// lumo-gallery: renders the toolkit's controls and the message box to PNG files, so that the
// look can be reviewed without clicking through the program. The folder is created when missing.
//   lumo-gallery OUTPUT_FOLDER
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTimer>
#include <atomic>
#include <cstdio>

#include "app/language_table.h"
#include "app/paths.h"
#include "files/keyboard_layout.h"
#include "lighting/custom_light.h"
#include "platform/autostart.h"
#include "ui/lumo/circle_palette.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/custom_light_mode.h"
#include "ui/lumo/key_func_control.h"
#include "ui/lumo/keyboard_ctrl.h"
#include "ui/lumo/theme.h"
#include "ui/lumo/window.h"
#include "ui/main_sys_set_dlg.h"
#include "ui/message_box.h"
#include "ui/software_update_dlg.h"

using namespace lumo;

namespace {

// The installed keyboard layout when the program folder has one, else two rows of keys.
brevant::KeyboardLayout GalleryLayout() {
    // LoadKeyboardLayout is given a path under Manager::ProgramFolder(), so main must set that
    // folder before the gallery builds its controls; a layout with no keys falls through to the
    // built-in two rows below.
    brevant::KeyboardLayout layout =
        brevant::LoadKeyboardLayout(brevant::KeyboardLayoutPath(Manager::ProgramFolder()));
    if (!layout.keys.empty()) return layout;
    layout.width = 1245;
    layout.height = 140;
    // The names and the codes are matched by row and column, so a key's name and code must sit at
    // the same place in both tables.
    const char16_t* names[2][13] = {
        {u"Esc", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"0", u"-", u"="},
        {u"Tab", u"Q", u"W", u"E", u"R", u"T", u"Y", u"U", u"I", u"O", u"P", u"[", u"]"}};
    const int codes[2][13] = {
        {0x29, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2D, 0x2E},
        {0x2B, 0x14, 0x1A, 0x08, 0x15, 0x17, 0x1C, 0x18, 0x0C, 0x12, 0x13, 0x2F, 0x30}};
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i < 13; ++i) {
            brevant::LayoutKey key;
            key.code = codes[row][i];
            key.name = names[row][i];
            // Keys are 48 units square on a 54-unit pitch across and a 60-unit pitch down; for
            // example row 1, column 2 gives {123, 75, 171, 123}.
            key.rect = {15 + 54 * i, 15 + 60 * row, 63 + 54 * i, 63 + 60 * row};
            layout.keys.push_back(key);
        }
    }
    return layout;
}

// A custom light with a few rows of effects and some keys selected.
void PaintGalleryLight(brevant::CustomLightState& state) {
    using brevant::KeyEffect;
    // Each code in the list gets the same effect, colour and colourful flag; the enum is passed to
    // SetKeyInfo as its int value, with 0 for the fourth argument.
    auto paint = [&](std::initializer_list<int> codes, KeyEffect effect, uint32_t colour,
                     bool colourful) {
        for (int code : codes)
            state.SetKeyInfo(code, static_cast<int>(effect), colour, 0, colourful);
    };
    paint({0x29}, KeyEffect::kStatic, 0x0000FF, false);  // 0x00BBGGRR: red
    paint({0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45},
          KeyEffect::kSpectrumCycle, 0, false);
    paint({0x35, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2D, 0x2E, 0x2A},
          KeyEffect::kWave, 0, true);
    paint({0x2B, 0x14, 0x1A, 0x08, 0x15, 0x17, 0x1C, 0x18, 0x0C, 0x12, 0x13, 0x2F, 0x30, 0x31},
          KeyEffect::kBreathing, 0xFF9020, false);
    paint({0x04, 0x16, 0x07, 0x09, 0x0A, 0x0B, 0x0D, 0x0E, 0x0F, 0x33, 0x34}, KeyEffect::kStatic, 0,
          true);
    paint({0x1D, 0x1B, 0x06, 0x19, 0x05, 0x11, 0x10, 0x36, 0x37, 0x38}, KeyEffect::kNeon, 0, false);
    paint({0x2C}, KeyEffect::kStatic, 0xFFFFFF, false);
    paint({0x4F, 0x50, 0x51, 0x52}, KeyEffect::kStatic, 0x40FF40, false);
    // Some of these keys also carry effects painted above, so the picture shows selection drawn
    // over lit keys; 0x1A is also the key made current after the light is loaded.
    for (int code : {0x1A, 0x04, 0x16, 0x07, 0x4F, 0x50, 0x51, 0x52, 0x13})
        state.SetKeySelected(code, true);
    state.SetSpeed(12);
}

// InitUI places every control with a fixed id and rectangle inside the 1000 × 1400 window that
// main creates; main later finds controls by these ids for the focus picture, so a changed id must
// also change there.
class Gallery : public MDialog {
  protected:
    void InitUI() override {
        auto* title =
            static_cast<MText*>(CreateControl("MText", 1, {20, 12, 400, 40}, u"Controls"));
        title->SetFontSize(18);
        CreateControl("MButton", 2, {20, 60, 160, 92}, u"Apply");
        static_cast<MButton*>(CreateControl("MButton", 3, {180, 60, 320, 92}, u"Save"))
            ->SetPrimary(true);
        // A disabled button sits next to the enabled ones so both looks show side by side.
        CreateControl("MButton", 4, {340, 60, 480, 92}, u"Disabled")->SetEnabled(false);
        int x = 500;
        for (const char* image :
             {"main_sysbtn_website.png", "main_sysbtn_store.png", "imgbtn_add.png",
              "imgbtn_del.png", "imgbtn_edit.png", "imgbtn_import.png", "imgbtn_export.png",
              "icon//tab_home.png", "sysbtn_close.png"}) {
            // The id of each image button is its left edge, 500, 540 and on up to 820, which is
            // why the focus list in main names 500 for the first one.
            CreateControl("CImageButton", x, {x, 60, x + 32, 92}, u"")->SetImage(image, 4);
            x += 40;
        }
        auto* check = static_cast<CCheckButton*>(
            CreateControl("CCheckButton", 10, {20, 110, 200, 136}, u"Game mode"));
        check->SetCheck(true);
        CreateControl("CCheckButton", 11, {20, 142, 200, 168}, u"Alt + Tab");
        CreateControl("CCheckButton", 12, {20, 174, 200, 200}, u"Windows Key")->SetEnabled(false);
        static_cast<CSwitchButton*>(
            CreateControl("CSwitchButton", 13, {220, 110, 400, 136}, u"Colourful"))
            ->SetCheck(true);
        CreateControl("CSwitchButton", 14, {220, 142, 400, 168}, u"Off");
        // The three radios share the group "SLEEP" and step down 32 units each; only the middle
        // one is checked.
        for (int i = 0; i < 3; ++i) {
            auto* r = static_cast<CRadioButton*>(
                CreateControl("CRadioButton", 20 + i, {420, 110 + 32 * i, 600, 136 + 32 * i},
                              i == 0   ? u"Never"
                              : i == 1 ? u"After 5 minutes"
                                       : u"After 10 minutes"));
            r->SetGroupName("SLEEP");
            if (i == 1) r->SetCheck(true);
        }
        // The two layer buttons share the group "LAYER", with "Base" checked and "Fn" left
        // unchecked.
        auto* fn1 = static_cast<KeyLayerButton*>(
            CreateControl("KeyLayerButton", 30, {620, 110, 700, 140}, u"Base"));
        fn1->SetGroupName("LAYER");
        fn1->SetCheck(true);
        static_cast<KeyLayerButton*>(
            CreateControl("KeyLayerButton", 31, {706, 110, 786, 140}, u"Fn"))
            ->SetGroupName("LAYER");
        const uint32_t colours[] = {0x0000FF, 0x0080FF, 0x00FFFF, 0x00FF00,
                                    0xFFFF00, 0xFF0000, 0xFF00FF, 0xFFFFFF};
        // The eight swatches are 30 wide on a 34-unit pitch from x 620, and share the group
        // "COLOUR"; the third, id 42, is checked, and that id is the one the focus list uses.
        for (int i = 0; i < 8; ++i) {
            auto* c = static_cast<CColorButton*>(
                CreateControl("CColorButton", 40 + i, {620 + 34 * i, 160, 650 + 34 * i, 190}, u""));
            c->SetColor(colours[i]);
            c->SetGroupName("COLOUR");
            if (i == 2) c->SetCheck(true);
        }
        auto* slider =
            static_cast<MSlider*>(CreateControl("MSlider", 50, {20, 220, 300, 250}, u""));
        // With a range of 0 to 15 and a progress of 10, the handle sits two thirds of the way
        // along.
        slider->SetRange(0, 15);
        slider->SetProgress(10);
        static_cast<MProgress*>(CreateControl("MProgress", 51, {320, 228, 600, 240}, u""))
            ->SetProgress(64);
        static_cast<MEdit*>(CreateControl("MEdit", 52, {620, 220, 700, 250}, u"255"))
            ->SetEditText(u"255");
        auto* combo =
            static_cast<MComboBox*>(CreateControl("MComboBox", 53, {720, 220, 900, 250}, u""));
        combo->AddItem(u"English", 1033);
        combo->AddItem(u"Chinese(简体中文)", 2052);
        // The second item is selected by its data value, 2052, not by its position.
        combo->SelectData(2052);
        auto* list =
            static_cast<HFDListBox*>(CreateControl("HFDListBox", 60, {20, 270, 300, 470}, u""));
        list->SetSelectedIcon("img_edit.png");
        for (auto* name : {u"默认配置", u"New Configuration 2", u"FPS", u"MOBA", u"Office"})
            list->AddString(name);
        // Index 1 selects "New Configuration 2", so the list shows the selected icon on a row that
        // is not the first.
        list->SetCurSel(1);
        auto* record =
            static_cast<CRecordList*>(CreateControl("CRecordList", 61, {320, 270, 600, 470}, u""));
        for (auto* step : {u"A ↓", u"Delay 10 ms", u"A ↑", u"Left button ↓"})
            record->AddString(step);
        auto* tabs =
            static_cast<MTabCtrl*>(CreateControl("MTabCtrl", 70, {620, 270, 680, 530}, u""));
        for (auto* name : {u"Keys", u"Macro", u"Light", u"Music"})
            tabs->InsertItem(1, name, "", nullptr);
        tabs->SetSelectItem(2);
        auto* tile = static_cast<CDeviceCtrl*>(
            CreateControl("CDeviceCtrl", 80, {700, 270, 980, 400}, u"Brevant Q93"));
        // Only the first tile gets status 1; the second keeps its default, so both states appear.
        tile->SetStatus(1);
        CreateControl("CDeviceCtrl", 82, {700, 410, 980, 540}, u"Brevant K70");
        auto* upgrade = static_cast<UpgradeButton*>(
            CreateControl("UpgradeButton", 81, {900, 60, 932, 92}, u""));
        upgrade->SetImage("main_sysbtn_set.png", 4);
        upgrade->SetUpgradeStatus(1);

        // The keyboard picture: two rows of a small layout, with checks, a tip, a text in place
        // of a name, a key that takes no function, the current key and a few lit keys.
        auto* keyboard =
            static_cast<KeyboardCtrl*>(CreateControl("KeyboardCtrl", 90, {20, 560, 700, 780}, u""));
        // The picture's size matches the caps below: each row starts at 10 and adds up to 540
        // sixtieths, ending at 550, and row 1 starts at 76 and ends at 138, both within 560 × 150.
        keyboard->SetWidthAndHeight(560, 150);
        struct Cap {
            int code;
            const char16_t* name;
            int width;  // in sixtieths
        };
        const Cap rows[2][8] = {
            {{41, u"Esc", 60},
             {30, u"1", 60},
             {31, u"2", 60},
             {32, u"3", 60},
             {33, u"4", 60},
             {34, u"5", 60},
             {35, u"6", 60},
             {42, u"Backspace", 120}},
            {{43, u"Tab", 90},
             {20, u"Q", 60},
             {26, u"W", 60},
             {8, u"E", 60},
             {21, u"R", 60},
             {23, u"T", 60},
             {28, u"Y", 60},
             {40, u"Enter", 90}},
        };
        for (int row = 0; row < 2; ++row) {
            int left = 10;
            for (const Cap& cap : rows[row]) {
                const int top = 10 + row * 66;
                // The caps are placed edge to edge, and each cap's left edge is the running sum of
                // the widths before it.
                keyboard->AddKeyItem(
                    {cap.code, cap.name, u"", {left, top, left + cap.width, top + 62}, ""});
                left += cap.width;
            }
        }
        // The codes here are the ones in the rows above: 20 and 26 are Q and W, 43 is Tab and 8 is
        // E, so each state lands on a visible cap.
        keyboard->SetKeyCheck(20, true);
        keyboard->SetKeyCheck(26, true);
        keyboard->SetTipKey(26, u"Macro", u"Copy and paste");
        keyboard->SetKeyDesc(26, u"Macro 1");
        keyboard->SetKeyDisabled(43, true);
        keyboard->SetCurKey(8);
        keyboard->SetCustomModeColor(30, 0x0000FF);  // 0x00BBGGRR: red
        keyboard->SetCustomModeColor(31, 0x0080FF);
        keyboard->SetCustomModeColor(32, 0x00FFFF);
        keyboard->SetCustomModeColor(33, 0x00FF00);
        keyboard->SetCustomModeColor(34, 0xFF8000);
        keyboard->SetCustomModeColor(35, 0xFF00A0);
        keyboard->SetCustomModeColor(21, 0x3050FF);

        auto* functions = static_cast<KeyFuncControl*>(
            CreateControl("KeyFuncControl", 91, {720, 560, 980, 780}, u""));
        functions->AddGroup(u"Keys");
        // The key items get data {1, 1..4, 0} and the media items get {3, 0xB0..0xB3, 0};
        // SetItemCheckByItemData(1, 3, 0) therefore checks "Enter", the third key item.
        int key = 1;
        for (auto* name : {u"Left button", u"Right button", u"Enter", u"Space"})
            functions->AddItem({1, key++, 0, name});
        functions->AddGroup(u"Media");
        int media = 0xB0;
        for (auto* name : {u"Play / Pause", u"Next track", u"Volume up", u"Mute"})
            functions->AddItem({3, media++, 0, name});
        functions->SetItemCheckByItemData(1, 3, 0);

        // Lighting: the colour wheel with a chosen colour, a disabled one, and the custom light
        // picture a few animation steps in.
        auto* lighting =
            static_cast<MText*>(CreateControl("MText", 99, {20, 796, 400, 822}, u"Lighting"));
        lighting->SetFontSize(16);
        static_cast<CirclePalette*>(CreateControl("CirclePalette", 100, {20, 830, 240, 1050}, u""))
            ->SetColor(0x30A0FF);  // 0x00BBGGRR: orange
        auto* dimmed = static_cast<CirclePalette*>(
            CreateControl("CirclePalette", 101, {250, 940, 360, 1050}, u""));
        dimmed->SetColor(0xFF8040);
        dimmed->SetEnabled(false);
        auto* light = static_cast<CustomLightMode*>(
            CreateControl("CustomLightMode", 102, {20, 1070, 980, 1380}, u""));
        // Both the layout and PaintGalleryLight use the same codes, so a layout loaded from the
        // program folder shows the painted effects on its own keys.
        light->LoadLayout(GalleryLayout());
        light->Edit(PaintGalleryLight);
        // The step count is fixed, so every run renders the same animation frame and the images
        // can be compared from run to run.
        for (int i = 0; i < 27; ++i) light->UpdateLightEffect();
        light->SetCurKey(0x1A);
    }
};

// Prints whether the save worked and returns that, so that callers can fold it into the overall
// exit code.
bool Grab(QWidget* widget, const QString& file) {
    const bool ok = widget->grab().save(file);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(file));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 means a wrong command line; 1 means an image or the folder could not be written.
    if (argc != 2) {
        std::fprintf(stderr, "Usage: lumo-gallery OUTPUT_FOLDER\n");
        return 2;
    }
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // mkpath also succeeds when the folder already exists, so an earlier output folder is reused.
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "lumo-gallery: cannot create the folder %s\n", argv[1]);
        return 1;
    }
    const QString out = folder + "/";
    // This must run before gallery.Create, because building the gallery looks up its layout and
    // images under this folder.
    Manager::SetProgramFolder(brevant::ProgramFolder());
    bool ok = true;

    Gallery gallery;
    gallery.Create(nullptr, "Gallery", kStylePopup | kStyleVisible, 0, {0, 0, 1000, 1400});
    // Lets the pending events run so the window has laid out and painted its controls before it is
    // grabbed.
    QApplication::processEvents();
    ok &= Grab(gallery.qwidget(), out + "controls.png");

    // Each kind of focusable control with the keyboard focus, to review the focus ring.
    gallery.qwidget()->activateWindow();
    QApplication::processEvents();
    // The canvas is filled with the window colour, so the gaps between cut-outs look like the
    // window itself.
    QPixmap focus(1000, 1420);
    focus.fill(theme::kWindow);
    {
        QPainter p(&focus);
        QPoint at(10, 10);
        int rowHeight = 0;
        // The ids follow the order of InitUI: buttons, checks, radio, layer, swatch, slider, edit,
        // combo, lists, tabs, tile, keyboard, functions, wheel and light. The disabled controls 4,
        // 12 and 101 are not in the list.
        for (int id : {2, 3, 500, 10, 13, 20, 30, 42, 50, 52, 53, 60, 70, 80, 90, 91, 100, 102}) {
            QWidget* control = gallery.GetControl(id)->widget();
            // Each control takes the focus in turn, so every cut-out shows its own focus ring
            // while the other controls are unfocused.
            control->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            if (!control->hasFocus())
                std::printf("control %d did not get the keyboard focus\n", id);
            // Cut from the whole window so that the control shows on its real background.
            const QPixmap shot =
                gallery.qwidget()->grab(control->geometry().adjusted(-6, -6, 6, 6));
            // A cut-out that would pass the right margin of 10 starts a new row below the tallest
            // cut-out seen so far.
            if (at.x() + shot.width() > focus.width() - 10)
                at = QPoint(10, at.y() + rowHeight + 10);
            p.drawPixmap(at, shot);
            at.rx() += shot.width() + 10;
            rowHeight = std::max(rowHeight, shot.height());
        }
    }
    // This save is checked and printed in the same way as Grab, but for the composed pixmap rather
    // than a widget.
    const bool saved = focus.save(out + "controls_focus.png");
    std::printf("%s %s\n", saved ? "wrote" : "could not write",
                qPrintable(out + "controls_focus.png"));
    ok &= saved;

    // buttons and language are handed unchanged to ShowMessageBox; the long box checks how a
    // message that runs past one line is wrapped.
    struct Box {
        const char* file;
        std::u16string title, message;
        int buttons, language;
    } boxes[] = {
        {"message_box_en.png", u"Restore factory settings",
         u"All profiles, macros and lights return to their defaults. Continue?", 4, 1033},
        {"message_box_zh.png", u"恢复出厂设置", u"所有配置、宏和灯光都将恢复为默认值。是否继续？",
         4, 2052},
        {"message_box_long.png", u"Firmware",
         std::u16string(u"The keyboard already runs the newest firmware. ") +
             std::u16string(u"There is nothing to update; you can keep using it as it is. ") +
             u"Reconnect the keyboard when it does not respond and try again later, or contact "
             u"support with the version shown in the settings tab.",
         0, 1033},
    };
    for (const auto& box : boxes) {
        // The timer is armed before the box is shown. When it fires after 200 ms, each visible
        // top-level widget named "MessageBox" is saved and closed, and ok and out are captured by
        // reference.
        QTimer::singleShot(200, [&, file = QString::fromLatin1(box.file)] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->objectName() == QStringLiteral("MessageBox") && top->isVisible()) {
                    ok &= Grab(top, out + file);
                    top->close();
                }
            }
        });
        brevant::ui::ShowMessageBox(&gallery, box.title, box.message, box.buttons, box.language);
    }
    // The main window's settings dialog and the notice of a newer version.
    static const std::atomic<int> english{1033};
    // The two dialogs below get their texts from this table, through sections "MAIN.DIALOG" and
    // "KB.DIALOG" looked up by number.
    const brevant::LanguageTable texts(brevant::ProgramFolder(), english);
    // The same grab-and-close timer as for the message boxes, but for any top-level widget name;
    // it must be armed before each dialog is shown modally.
    const auto grabWhenUp = [&](const char* name, const char* file) {
        QTimer::singleShot(200, [&, name = QString::fromLatin1(name),
                                 file = QString::fromLatin1(file)] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->objectName() == name && top->isVisible()) {
                    ok &= Grab(top, out + file);
                    top->close();
                }
            }
        });
    };
    {
        // The lighting server always reads as on, and switching it always returns Ok, so the
        // dialog shows without any server running.
        brevant::ui::SysSetOptions options;
        options.text = [&texts](int n) { return texts.Lookup("MAIN.DIALOG", n); };
        options.autostart_entry = brevant::AutostartEntryPath();
        options.lighting_server_on = [] { return true; };
        options.set_lighting_server = [](bool) { return brevant::Status::Ok(); };
        brevant::ui::MainSysSetDlg settings(options);
        settings.Create(&gallery, "MainSysSetDlg", 0x96000000, kExStyleToolWindow,
                        {0, 0, 620, 340});
        settings.SetBackMode(1, 30);
        grabWhenUp("MainSysSetDlg", "settings_dialog.png");
        // The grab armed just above closes the dialog once it has been saved, which lets ShowModal
        // return.
        settings.ShowModal(1);
        // The dialog is destroyed inside its own block, before the update notice is set up.
        settings.DestroyWindow();
    }
    grabWhenUp("SoftwareUpdateDlg", "software_update.png");
    // The update notice is shown the same way, with its texts taken from the "KB.DIALOG" section.
    brevant::ui::ShowSoftwareUpdate(
        &gallery, u"1.0.0.1\r\n", [&texts](int n) { return texts.Lookup("KB.DIALOG", n); },
        nullptr);
    gallery.DestroyWindow();
    // ok is false when any one of the images could not be written.
    return ok ? 0 : 1;
}
