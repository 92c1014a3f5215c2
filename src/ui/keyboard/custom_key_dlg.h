// The key assignment dialog: gives one key of one key profile and layer any function. It
// captures keys pressed in its key boxes (the keyboard is grabbed while one has the focus, so
// the Super keys are captured too), lists macros, mouse, media and shortcut functions and the
// user profiles, takes a program file, a web address or a text, and stores the result through
// a connection of its own to the keyboard's database.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/custom_key_store.h"
#include "keys/custom_key.h"
#include "platform/result.h"
#include "ui/dialog_header.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/window.h"

class QObject;

namespace brevant::ui {

class CustomKeyDlg : public lumo::MDialog {
  public:
    static constexpr int kWidth = 720;
    static constexpr int kHeight = 360;

    struct Options {
        int keyvalue = 0;
        int profile = 0;
        int fnlayer = 0;
        std::string database_path;  // the keyboard's database, opened again here
        int language = 1033;
        std::function<std::u16string(int)> text;  // "KB.DIALOG" texts
        // Says why Apply could not store (a message box over the dialog by default).
        std::function<void(const Status&)> show_error;
        // Why typed text would not reach other programs here (a Wayland session); shown when
        // the text kind is chosen.
        std::string typing_unavailable;
    };

    explicit CustomKeyDlg(Options options);
    ~CustomKeyDlg() override;

    // Creates the dialog over the parent, centred, and shows it modally; returns 1 when a
    // function was applied, 2 when the dialog was closed.
    int Run(lumo::MWindow* parent);

    // Tests: runs once the next dialog is up (it may drive the dialog and end it).
    static void SetOnShown(std::function<void(CustomKeyDlg&)> hook);
    // Tests: the file the next program choice gives (nullopt: the choice is cancelled).
    static void SetNextFileName(std::optional<std::string> path);

    // The operations behind the controls (also for tests).
    void SelectKind(int kind);
    int SelectedKind() const;
    void ChooseProgram();
    void Apply();
    // Key events of a capture box as the edit box reports them (kNotifyKey).
    void OnBoxKey(uint32_t message, uint32_t vk);
    const KeyCapture& capture() const { return capture_; }
    bool store_opened() const { return store_.IsOpen(); }
    // Apply stored the key's function (the dialog is ending with 1).
    bool applied() const { return applied_; }

    // The dialog's controls.
    struct Controls {
        lumo::CArea* title_bar = nullptr;
        lumo::MText* title = nullptr;
        lumo::CImageButton* close = nullptr;
        lumo::CArea* key_panel = nullptr;
        lumo::MText* key_label = nullptr;  // the key being assigned
        lumo::MText* kind_caption = nullptr;
        lumo::MComboBox* kinds = nullptr;
        lumo::MComboBox* functions = nullptr;  // the macros, mouse, media... of the kind
        lumo::MEdit* key_box = nullptr;        // a key, a program, an address or a text
        lumo::CImageButton* open_file = nullptr;
        lumo::MEdit* combination[3] = {};  // the keys of a combination
        lumo::MText* plus[2] = {};
        lumo::MText* play_mode_caption = nullptr;
        lumo::MComboBox* play_mode = nullptr;
        lumo::MText* repeat_caption = nullptr;
        lumo::MEdit* repeat = nullptr;
        lumo::MText* notice = nullptr;  // what the chosen kind cannot do, or why it has no choices
        lumo::MButton* apply = nullptr;
    };
    const Controls& controls() const { return c_; }

  protected:
    void InitUI() override;
    void UISize(int left, int top, int right, int bottom) override;
    void OnInitDialog() override;
    void OnDestroy() override;

  private:
    void Connect();
    // The key box and the combination's boxes.
    std::array<lumo::MEdit*, 4> CaptureBoxes() const;
    void BoxEntered(lumo::MEdit* box);
    void BoxLeft();
    void ShowCaptured();
    // The Windows key (91 or 92) pressed in a capture box: a modifier of the capture.
    void WindowsKey(int vk);
    // Fills the list of the kind; returns what to say instead when the list is empty or could
    // not be read (empty when the list has its choices).
    std::u16string FillFunctionList(int kind);
    CustomKeyForm ReadForm() const;

    Options options_;
    CustomKeyStore store_;
    KeyCapture capture_;
    std::u16string application_path_;
    std::unique_ptr<QObject> focus_watch_;
    lumo::MEdit* grabbing_box_ = nullptr;  // the box that has grabbed the keyboard
    Controls c_;
    DialogHeader header_;
    bool applied_ = false;
};

}  // namespace brevant::ui
