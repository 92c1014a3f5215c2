// The key assignment dialog: gives one key of one key profile and layer any function. It
// captures keys pressed in its key boxes (the keyboard is grabbed while one has the focus, so
// the Super keys are captured too), lists macros, mouse, media and shortcut functions and the
// user profiles, takes a program file, a web address or a text, and stores the result through
// a connection of its own to the keyboard's database.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "keys/custom_key.h"
#include "platform/result.h"
#include "store/config_store.h"
#include "ui/lumo/window.h"

class QObject;

namespace brevant::ui {

class CustomKeyDlg : public lumo::MDialog {
  public:
    enum ControlId : int {
        kTitleBarId = 30,
        kTitleId = 31,
        kCloseId = 32,
        kKeyPanelId = 33,
        kKeyLabelId = 34,
        kKindCaptionId = 35,
        kKindListId = 36,
        kFunctionListId = 37,
        kKeyBoxId = 38,
        kPlayModeCaptionId = 39,
        kPlayModeId = 40,
        kRepeatBoxId = 41,
        kRepeatCaptionId = 42,
        kPlusFirstId = 44,   // 44, 45
        kComboFirstId = 46,  // 46, 47, 48
        kOpenFileId = 49,
        kApplyId = 50,
        kNoticeId = 51,  // what the chosen kind cannot do in this session
    };
    // Window messages: the Windows key (wParam 91 or 92) while a key box has the focus.
    static constexpr uint32_t kMsgWindowsKey = 5689;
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
    // Key events of a capture box as the edit box forwards them (message 1654).
    void OnBoxKey(uint32_t message, uint32_t vk);
    const KeyCapture& capture() const { return capture_; }
    bool store_opened() const { return store_.IsOpen(); }
    // Apply stored the key's function (the dialog is ending with 1).
    bool applied() const { return applied_; }

  protected:
    void InitUI() override;
    void UISize(int left, int top, int right, int bottom) override;
    void OnInitDialog() override;
    void OnMessage(int id, int code, intptr_t param) override;
    bool OnWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam,
                         intptr_t* result) override;
    void OnDestroy() override;

  private:
    void BoxEntered(int id);
    void BoxLeft();
    void ShowCaptured();
    void FillFunctionList(int kind);
    CustomKeyForm ReadForm() const;

    Options options_;
    ConfigStore store_;
    KeyCapture capture_;
    std::u16string application_path_;
    std::unique_ptr<QObject> focus_watch_;
    int grabbing_box_ = 0;
    bool applied_ = false;
};

}  // namespace brevant::ui
