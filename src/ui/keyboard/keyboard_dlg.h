// The configuration screen of one keyboard: a child window filling the main window, with the
// tabs its catalogue entry allows, one page object per tab, the keyboard's worker thread and
// its command queue.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/keyboard_controller.h"
#include "app/keyboard_features.h"
#include "platform/result.h"
#include "ui/keyboard/exchange_actions.h"
#include "ui/keyboard/keyboard_context.h"
#include "ui/keyboard/tab_page.h"
#include "ui/lumo/window.h"

class QScrollBar;
class QWidget;

namespace brevant {
class KeyActionListener;
class KeyInjector;
class TypingQueue;
class LanguageTable;
class KeyboardSession;
class KeyboardData;
class KeyboardWorker;
class AppProfileFollower;
class FocusSource;
}  // namespace brevant

namespace lumo {
class CArea;
class CImageButton;
class MPicture;
class MTabCtrl;
class MTabLayout;
class MText;
}  // namespace lumo

namespace brevant::ui {

struct KeyboardWindowOptions {
    KeyboardSession* session = nullptr;
    size_t entry = 0;  // the keyboard's catalogue entry
    std::u16string device_name;
    int device_index = -1;
    // The transfers' and the worker's clock; null: the real one.
    Clock* clock = nullptr;
    // False: the worker thread is not started (tests run its cycles themselves).
    bool start_worker = true;
    // Runs a program (the firmware updater); null: SpawnProcess.
    std::function<Result<int>(const std::vector<std::string>& argv)> spawn;
    // Told when the window shows (true) or hides (false) over its parent.
    std::function<void(bool shown)> shown_changed;
    // The sound server the music tab captures from (as PULSE_SERVER takes it); empty: the
    // usual one.
    std::string sound_server;
    // Keys with a computer-side action: how files and addresses are opened, how a desktop
    // entry's command starts and what types text (null: TryShellOpen, StartDetached, XTest).
    std::function<Status(const std::string&)> open;
    std::function<Status(const std::vector<std::string>&)> start;
    KeyInjector* injector = nullptr;
    // Tells the focused window for per-application profiles; null: the X11 source.
    std::function<std::unique_ptr<FocusSource>()> focus_source;
    // What the program runs without, for the status line; empty when nothing is missing.
    std::string program_warning;
    // The user chose another interface language: the program switches over, this window
    // included (null: this window alone).
    std::function<void(int language)> choose_language;
    // What the header's buttons ask of the program: hide it (to the tray), minimise it,
    // maximise or restore it (returns whether it is maximised now). Null: nothing.
    std::function<void()> hide_program;
    std::function<void()> minimise_program;
    std::function<bool()> toggle_maximised;
    // The firmware updater ended: the program looks for its keyboards again and shows itself.
    std::function<void()> updater_ended;
};


class KeyboardDlg : public lumo::MDialog, private KeyboardObserver {
  public:
    explicit KeyboardDlg(KeyboardWindowOptions options);
    ~KeyboardDlg() override;

    // Runs the catalogue check and creates the window as a child filling the parent.
    bool Create(lumo::MWindow* parent);
    using lumo::MDialog::Create;

    // Shows every text in the language (its number).
    void SetLanguage(int language);
    // The user chose the language in this window.
    void ChooseLanguage(int language);

    // Shows the window over its parent with the focus on its tabs, or hides it.
    void SetShown(bool shown);
    // After a rescan: the keyboard's new device index; the window hides at -1.
    void SetDeviceIndex(int index);
    int device_index() const { return ctx_.device_index.load(); }
    KeyboardContext& context() { return ctx_; }
    KeyboardWorker& worker() { return controller_->worker(); }
    KeyboardController& controller() { return *controller_; }
    const KeyboardFeatures& features() const { return features_; }
    // The shown tab's id and position.
    int CurrentTab() const { return ctx_.current_tab.load(); }
    int CurrentPosition() const;
    // The position of a tab id, -1 when the window has no such tab.
    int PositionOf(int tab_id) const;
    int TabCount() const;
    TabPage* Page(int tab_id) const;
    // Commands the worker has run so far, and whether it is running one now.
    int64_t commands_run() const { return controller_->commands_run(); }
    bool command_running() const { return controller_->command_running(); }
    // The command the worker runs now, 0 between commands.
    int running_command() const { return controller_->running_command(); }
    // Stops the worker, letting the job under way finish (at most wait_ms), and keeps the sends
    // that did not go through (failed, still queued, or cut off) for the next start. False when
    // the job under way did not end in time: it is said on stderr.
    // Any thread: work another program handed over (a brevantctl command), run on this window's
    // worker between its own jobs; the tabs then show what it stored. `dropped` runs instead when
    // the worker ends first.
    void RunHandedOver(std::function<void()> run, std::function<void()> dropped);
    bool StopWorkerKeepingUnsent(int wait_ms);
    // How long quitting waits for a transfer under way.
    static constexpr int kQuitWaitMs = 10000;
    // Idle jobs (read-back, streaming) the worker has run so far.
    int64_t idle_runs() const { return controller_->idle_runs(); }
    // What the status line holds: the reasons of the jobs whose last run failed.
    std::vector<std::string> JobErrors() const;
    // The notice's time on the status line is up (its timer calls this; tests too).
    void EndNotice();
    // The updater process the worker waits for, 0 for none.
    int pending_process() const { return pending_process_.load(); }

    // Selects the tab at a position, as a click on it does.
    void SelectTab(int position);
    // True once the worker has run a command and has none queued or running.
    bool WorkerSettled() const;

    // Runs one worker command on the calling thread (the worker's body uses it).
    void RunCommand(int command);
    // The firmware update button: compares the keyboard's release with the offered firmware,
    // and starts the updater when it is newer.
    void LaunchFirmwareUpdater();
    // Shows the layer on every tab's layer buttons.
    void ShowLayer(int layer);
    // The settings tab's maintenance buttons, each after a YES to its question: the shown key
    // profile's keys and the preset effects' brightness and speed back to their defaults; the
    // whole database back to the factory state (English first), then everything shown again
    // and sent.
    void ResetCurrentProfile();
    void RestoreFactoryState();
    // The keyboard reported a key with a computer-side action: runs the action; what fails is
    // shown.
    void RunKeyAction(int reported);
    // Key actions run so far, and whether the action report listener reads the keyboard.
    int64_t key_actions_run() const { return key_actions_run_.load(); }
    bool listening() const;
    // Per-application profiles: whether the window follows the focus, and which profile's key
    // tables it last sent for it.
    bool following_focus() const { return controller_->following_focus(); }
    Status SetFollowFocus(bool on);
    AppProfileFollower& follower() { return controller_->follower(); }

    // Export and import run off the window thread, one at a time.
    ExchangeJob& exchange() { return *exchange_; }

    void DestroyWindow() override;

    // The window's own controls, beside the pages'.
    struct Controls {
        lumo::CArea* background = nullptr;
        lumo::MPicture* logo = nullptr;
        lumo::MPicture* header_icon = nullptr;
        lumo::MText* caption = nullptr;  // the keyboard's name
        lumo::MText* connected = nullptr;
        lumo::MText* firmware = nullptr;
        lumo::MText* status_line = nullptr;  // what did not reach the keyboard or the store
        lumo::CImageButton* home = nullptr;
        lumo::CImageButton* minimise = nullptr;
        lumo::CImageButton* maximise = nullptr;
        lumo::CImageButton* close = nullptr;
        lumo::MTabCtrl* tabs = nullptr;
        std::vector<lumo::MTabLayout*> pages;  // in position order
        // Below the design size the pages scroll inside this area.
        QWidget* page_viewport = nullptr;
        QScrollBar* page_scroll[2] = {nullptr, nullptr};  // horizontal, vertical
    };
    const Controls& controls() const { return c_; }

  protected:
    void InitUI() override;
    void UISize(int left, int top, int right, int bottom) override;
    void OnInitDialog() override;
    void OnLButtonDown(int x, int y) override;
    // Esc goes back to the device list, as the home button does.
    bool OnEscape() override;

  private:
    struct TabInfo {
        int id;
        int title;
        const char* icon;
        const char* header_icon;
    };
    void BuildPages();
    void BuildPageViewport();
    // Lays the pages out at the content size, moved by the scroll bars.
    void LayoutPages();
    // Scrolls the pages so that a control inside them shows whole (as far as it fits).
    void ScrollIntoView(QWidget* control);
    void NamePageViewport();
    void SwitchTab(int position);
    void RefreshTexts();
    void SetControlsEnabled(bool enabled);
    void Message(int title, const std::u16string& text);
    void ShowError(const Status& status);
    void SetJobStatus(int job, const Status& status);
    void StatusChanged(const std::string& reason) override;
    void LightsHolderChanged(const std::string& client_name) override;
    void ShowNotice(const std::u16string& text);
    // The status line: a problem when there is one, else the notice, else the lighting program
    // that lights the keyboard, if any.
    void ShowStatusLine();
    void OnTimer(int id) override;
    // The view work of loading the chosen profile (worker thread).
    void LoadProfile();
    void AfterUpdater();
    void RestartListener();
    // Starts or stops the focus source; the worker then brings the keyboard in line.
    Status StartFollowingFocus(bool on);
    void OnFocusMoved(const FocusedWindow& window);

    KeyboardWindowOptions options_;
    KeyboardFeatures features_;
    KeyboardContext ctx_;
    std::unique_ptr<ExchangeJob> exchange_;
    std::unique_ptr<LanguageTable> texts_;
    KeyboardData* data_ = nullptr;
    std::shared_ptr<ConfigStore> closed_store_;
    std::vector<TabInfo> tabs_;                    // inserted tabs, in position order
    std::vector<std::unique_ptr<TabPage>> pages_;  // in position order
    Controls c_;
    lumo::MTabCtrl* tab_ctrl_ = nullptr;
    // The viewport as long as it lives: its connection to the application's focus changes goes
    // with this window, before the widgets (which may change the focus as they go).
    QPointer<QWidget> page_viewport_;
    lumo::Rect page_view_{};                 // the viewport, in the window's coordinates
    int page_content_[2] = {0, 0};           // the pages' laid out width and height
    std::atomic<int> pending_process_{0};
    bool teardown_deferred_ = false;
    std::unique_ptr<KeyActionListener> listener_;
    // The worker and the keyboard's jobs; reset first by the destructor.
    std::unique_ptr<KeyboardController> controller_;
    std::unique_ptr<KeyInjector> own_injector_;
    std::unique_ptr<TypingQueue> typing_;
    std::atomic<int64_t> key_actions_run_{0};
    bool key_action_box_shown_ = false;
    std::u16string status_problem_;  // the jobs' failures, as the controller words them
    std::u16string notice_;
    std::string lights_client_;  // the lighting program that lights the keyboard now (UTF-8)
    std::unique_ptr<FocusSource> focus_source_;
};

}  // namespace brevant::ui
