// The macro tab: the macros stored for the keyboard, the steps of the chosen one with their
// editing, recording what the user types, and how much of the keyboard's macro memory the
// macros take.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "macros/macro_editor.h"
#include "macros/recorder.h"
#include "ui/keyboard/tab_page.h"

class QObject;

namespace lumo {
class HFDListBox;
class MComboBox;
class MEdit;
}  // namespace lumo

namespace brevant {
class RawKeySource;
}

namespace brevant::ui {

class MacroTab : public TabPage {
  public:
    explicit MacroTab(KeyboardContext& context);
    ~MacroTab() override;
    int TabId() const override { return kTabMacros; }
    void InitUI(lumo::MTabLayout* page) override;
    void Layout(const lumo::Rect& area) override;
    bool OnMessage(int id, int code, intptr_t param) override;
    bool OnWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    void RefreshTexts() override;
    // Leaving the tab keeps the edits: a running recording stops (and saves), unsaved edits
    // are saved.
    void OnHide() override;
    // Worker thread: the macro list from the store, the first macro shown.
    void RefreshLists() override;

    // The operations of the tab (window thread); each says whether it did its work.
    bool NewMacro();
    bool DeleteMacro();
    bool CopyMacro();
    bool PasteMacro();
    bool InsertStep();
    bool DeleteStep();
    bool MoveStepUp();
    bool MoveStepDown();
    bool SaveMacro();
    bool StartRecording();
    void StopRecording();
    // One key event while recording or capturing (the window's keys, or the whole display's).
    void OnInput(const RawInputEvent& event);

    bool recording() const { return input_mode_ == kRecording; }
    bool saved() const { return saved_; }
    const MacroStepList& steps() const { return steps_; }
    // Whether keys typed into other windows reach the recorder (X11 with XInput2).
    bool records_whole_display() const { return whole_display_; }

  private:
    enum InputMode { kOff = 0, kRecording = 1, kCapture = 2 };
    void LoadMacro(int macro_id);
    void ShowSteps(int select);
    void SetEditingEnabled(bool enabled);
    void ShowInsertKind(int radio);
    void RenameEnded();
    void EditStepEnded();
    void ShowMenu();
    // A macro from an exchange file, added to the list.
    void ImportMacro();
    void ShowMeter();
    int SelectedMacro() const;
    InsertPlace InsertPosition() const;
    void OpenGate(InputMode mode);
    void CloseGate();
    // The delay setting the radio buttons and the box show.
    MacroInfo Playback(int macro_id) const;

    MacroStepList steps_;
    MacroRecorder recorder_;
    std::vector<MacroStep> recorded_;  // what the running recording has appended
    int record_capacity_ = 0;
    InputMode input_mode_ = kOff;
    bool saved_ = true;
    int copied_macro_ = 0;
    RawInputEvent captured_;
    bool whole_display_ = false;
    std::unique_ptr<RawKeySource> display_keys_;
    std::unique_ptr<QObject> window_keys_;
    lumo::HFDListBox* macros_ = nullptr;
    lumo::HFDListBox* list_ = nullptr;
    lumo::MComboBox* position_ = nullptr;
    lumo::MComboBox* mouse_ = nullptr;
    lumo::MEdit* key_box_ = nullptr;
    lumo::MEdit* pause_box_ = nullptr;
    lumo::MEdit* fixed_box_ = nullptr;
};

}  // namespace brevant::ui
