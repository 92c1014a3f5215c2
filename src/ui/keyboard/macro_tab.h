// The macro tab: the macros stored for the keyboard, the steps of the chosen one with their
// editing, recording what the user types, and how much of the keyboard's macro memory the
// macros take.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/macro_use_cases.h"
#include "macros/macro_editor.h"
#include "macros/recorder.h"
#include "ui/keyboard/tab_page.h"

class QObject;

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
    void RefreshTexts() override;
    // Leaving the tab keeps the edits: a running recording stops (and saves), unsaved edits
    // are saved.
    void OnHide() override;
    // Worker thread: the macro list from the store; the window thread shows it and the first
    // macro.
    void RefreshLists() override;
    void StoreChanged() override;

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
    // The macro chosen in the list, 0 for none.
    int SelectedMacro() const;
    const MacroStepList& steps() const { return steps_; }
    // Whether keys typed into other windows reach the recorder (X11 with XInput2).
    bool records_whole_display() const { return whole_display_; }

    // The tab's controls.
    struct Controls {
        // The macros.
        lumo::MText* list_caption = nullptr;
        lumo::HFDListBox* macros = nullptr;
        lumo::MText* empty = nullptr;  // says the list is empty
        lumo::MButton* new_macro = nullptr;
        lumo::MButton* delete_macro = nullptr;
        lumo::MButton* copy_macro = nullptr;
        lumo::MButton* import_macro = nullptr;
        lumo::MButton* export_macro = nullptr;
        // Inserting a step by hand.
        lumo::MText* insert_caption = nullptr;
        lumo::MComboBox* position = nullptr;  // before or after the selected step
        lumo::CheckableControl* insert_key = nullptr;
        lumo::CheckableControl* insert_mouse = nullptr;
        lumo::CheckableControl* insert_pause = nullptr;
        lumo::MEdit* key_box = nullptr;  // captures the key to insert
        lumo::MEdit* pause_box = nullptr;
        lumo::MComboBox* mouse = nullptr;
        lumo::MButton* insert_step = nullptr;
        // Delays and recording.
        lumo::MText* record_caption = nullptr;
        lumo::CheckableControl* recorded_delays = nullptr;
        lumo::CheckableControl* no_delays = nullptr;
        lumo::CheckableControl* fixed_delay = nullptr;
        lumo::MEdit* fixed_box = nullptr;
        lumo::MButton* start_recording = nullptr;
        lumo::MButton* stop_recording = nullptr;
        lumo::MText* record_notice = nullptr;  // only this window's keys are recorded
        // The steps.
        lumo::MText* steps_caption = nullptr;
        lumo::CImageButton* step_up = nullptr;
        lumo::CImageButton* step_down = nullptr;
        lumo::CImageButton* step_delete = nullptr;
        lumo::CRecordList* steps = nullptr;
        lumo::MButton* save = nullptr;
        // The keyboard's macro memory.
        lumo::MProgress* meter = nullptr;
        lumo::MText* meter_text = nullptr;
    };
    const Controls& controls() const { return c_; }

  private:
    enum InputMode { kOff = 0, kRecording = 1, kCapture = 2 };
    void Connect();
    // The macros read by the worker, listed; the first one is shown.
    // Worker thread: the macro list read and shown (keep_selection: see ShowMacros).
    void ReadAndShowMacros(bool keep_selection);
    // The list, the first macro selected and loaded; with keep_selection, the selected macro
    // stays selected with its steps as they are while it is still listed.
    void ShowMacros(const std::vector<MacroInfo>& macros, bool keep_selection);
    void MacroChosen();
    void LoadMacro(int macro_id);
    void ShowSteps(int select);
    void SetEditingEnabled(bool enabled);
    // Checks one of the insert radio buttons and shows its box.
    void ShowInsertKind(lumo::CheckableControl* radio);
    void RenameEnded();
    void EditStepEnded();
    // The list's menu; the chosen command runs.
    void ShowMenu();
    // A macro from an exchange file, added to the list.
    void ImportMacro();
    // The meter for the macros as stored, the shown one as edited.
    void ShowMeter();
    void ShowMeterFigures(const Result<MacroFit>& fit);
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
    KeyBox key_box_;  // what the key box holds
    bool whole_display_ = false;
    std::unique_ptr<RawKeySource> display_keys_;
    std::unique_ptr<QObject> window_keys_;
    Controls c_;
};

}  // namespace brevant::ui
