// The top-level window: device tiles for the catalogue's keyboards, the tray icon, the hot-plug
// watch and the language switch.
#pragma once

#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/language_table.h"
#include "app/startup.h"
#include "files/device_catalogue.h"
#include "platform/device_change.h"
#include "platform/result.h"
#include "ui/lumo/window.h"
#include "update/update_check.h"

#include <QSocketNotifier>
#include <QSystemTrayIcon>

namespace brevant {
class KeyboardSession;
namespace sim {
class SimKeyboardAccess;
}
}  // namespace brevant

namespace lumo {
class MText;
}

namespace brevant {
class Clock;
}

namespace brevant::ui {

// Window messages of the main window.
enum MainMessage : uint32_t {
    kMsgCommand = 273,        // menu command in wParam
    kMsgDeviceChange = 537,   // wParam: event; lParam: const DeviceChangeEvent*
    kMsgTrayCallback = 1090,  // lParam: 513 left down, 515 double click, 517 right up
    kMsgEndProgram = 1091,    // with lParam 610
    kMsgRescan = 1147,
    kMsgHideMain = 1625,
    kMsgMinimiseMain = 1626,
    kMsgMaximiseMain = 1627,
    kMsgLanguageChange = 2022,  // lParam: the new language number
    kMsgUpdateChecked = 1700,   // an update check ended; wParam 1: the user asked for it
};

inline constexpr int kTrayExitCommand = 100;
// The simulated keyboard's menu (the simulator button, with --simulate): unplug or plug in the
// keyboard; show the window of its lights.
inline constexpr int kSimulatorPlugCommand = 101;
inline constexpr int kSimulatorLightsCommand = 102;
inline constexpr int kSimulatorButtonId = 60;
// The window's own menu button (beside the window buttons); its menu offers the exit, so the
// program can be ended where the desktop has no tray.
inline constexpr int kMenuButtonId = 36;
inline constexpr int kRescanDelayMs = 1500;
inline constexpr int kFirstTileId = 44;
inline constexpr int kTileCount = 4;

struct MainContext {
    AppEnvironment* env = nullptr;
    // The catalogue and the devices; the window rescans through it.
    KeyboardSession* session = nullptr;
    const SettingsKeyStore* settings = nullptr;
    // The simulated keyboard when running with --simulate, else null.
    std::shared_ptr<sim::SimKeyboardAccess> simulated;
    // Ends the process (tray exit, the window menu's exit, Ctrl+Q, message 1091); tests
    // replace it.
    std::function<void(int)> exit_process;
    // Opens an address or document (store and website buttons), or says why it could not;
    // tests replace it.
    std::function<Status(const std::string&)> open_address;
    // The keyboard windows' clock (transfers and worker cadence); null: the real one.
    Clock* keyboard_clock = nullptr;
    // Whether every rescan opens the keyboard on the first tile, as a click on it would.
    bool open_first_tile_on_rescan = true;
    // The update check at start (at most once a day); off unless the program asks for it.
    bool background_update_check = false;
    // The update check itself (address, interactive); null: the real one over the network.
    std::function<UpdateCheckOutcome(const std::u16string&, bool)> run_update_check;
    // Seconds since the epoch for the once-a-day rule; null: the system clock.
    std::function<int64_t()> wall_seconds;
    // What the program runs without (the single-instance lock, and why): shown in the status
    // line of this window and of every keyboard window. Empty when nothing is missing.
    std::string program_warning;
    // The lighting server (null: the program serves no lighting programs): whether it serves
    // now and the settings dialog's switch; told when the keyboards or their windows change
    // (after a rescan, once a keyboard window exists) and just before a keyboard window opens.
    std::function<bool()> lighting_server_on;
    std::function<Status(bool)> set_lighting_server;
    std::function<void()> keyboards_changed;
    std::function<void(size_t)> before_keyboard_window;
};

class KeyboardDlg;
class SimKeyboardDlg;
class MainSysSetDlg;
class UpdateChecker;

class MainDlg : public lumo::MDialog {
  public:
    explicit MainDlg(MainContext context);
    ~MainDlg() override;

    // The program's main window (a frame) to assistive technology.
    QAccessible::Role AccessibleRole() const override { return QAccessible::Window; }

    // The rescan sequence, then connected flags, device indexes and tiles.
    void Rescan();
    // Switches the program and every keyboard window to the language (its number) and keeps it.
    void SetLanguage(int language);
    const std::vector<CatalogueEntry>& entries() const { return catalogue().entries; }
    const DeviceCatalogue& catalogue() const;
    // The catalogue entry shown on a tile (0 to 3), or -1.
    int EntryOnTile(int tile) const;
    // Runs a device-change event through the matching rule; a match schedules one rescan.
    void DeliverDeviceChange(const DeviceChangeEvent& event);
    bool RescanPending() const { return rescan_pending_; }
    // The simulated keyboard's cable: unplug or plug it, and tell the window as the system would.
    void SetSimulatedPlugged(bool plugged);
    // The window of the simulated keyboard's lights: made and placed beside this window the
    // first time, shown and raised every time. Nothing without a simulated keyboard.
    void ShowSimulatedKeyboard();
    // That window; null until it has been shown.
    SimKeyboardDlg* SimulatedKeyboardWindow() const { return sim_window_.get(); }
    bool HasTray() const { return tray_ != nullptr; }
    // What the status line at the top right says; empty when it says nothing.
    std::u16string StatusLineText() const;
    // Brings the window back as a second start asks it to.
    void ShowFromOutside();
    // A click on a tile: the keyboard window of a connected keyboard is made, or shown again
    // when it exists. Returns it; null when the tile's keyboard cannot be opened.
    KeyboardDlg* OpenKeyboard(int tile);
    // The keyboard window of a catalogue entry; null when none has been made.
    KeyboardDlg* KeyboardWindow(size_t entry) const;
    // The settings button: the settings dialog, modal, until it is closed.
    void OpenSettings();
    // The settings dialog while it is open, else null.
    MainSysSetDlg* SettingsDialog() const { return settings_dlg_; }
    // Starts an update check on its own thread; the outcome is shown when it arrives. False
    // when one is already running.
    bool StartUpdateCheck(bool interactive);
    bool UpdateCheckRunning() const;

    void DestroyWindow() override;

  protected:
    void InitUI() override;
    void UISize(int left, int top, int right, int bottom) override;
    void OnInitDialog() override;
    void OnMessage(int id, int code, intptr_t param) override;
    bool OnWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam,
                         intptr_t* result) override;
    void OnTimer(int id) override;
    void OnCloseRequest() override;
    // Escape does not close the main window: closing it hides or minimises the whole program.
    bool OnEscape() override { return false; }

  private:
    std::u16string Text(int number) const;
    void LoadTexts();
    void RefreshTiles();
    void LayoutTiles();
    void CreateTray();
    void RemoveTray();
    void HideToTray();
    void ShowTrayMenu();
    void ShowWindowMenu();
    // Opens a store or website address; a message box says why when it cannot.
    // What to do about a keyboard this user may not open, with its node's path.
    std::u16string NoAccessAdvice(const CatalogueEntry& entry) const;
    void OpenAddress(const std::u16string& address, int titleNumber);
    void EndProgram();
    void ToggleSimulatedPlug();
    void ShowSimulatorMenu();
    // A keyboard window covers the device list (true) or has gone (false).
    void CoverDeviceList(bool covered);
    void ShowUpdateOutcome(bool interactive);

    MainContext context_;
    std::map<size_t, std::unique_ptr<KeyboardDlg>> keyboards_;
    std::unique_ptr<SimKeyboardDlg> sim_window_;
    std::vector<std::pair<QPointer<QWidget>, Qt::FocusPolicy>> covered_focus_;
    LanguageTable texts_;
    std::vector<int> tile_entries_;  // entry index per tile, -1 for none
    QPointer<QSystemTrayIcon> tray_;
    std::unique_ptr<HidrawMonitor> monitor_;
    QPointer<QSocketNotifier> notifier_;
    bool rescan_pending_ = false;
    lumo::Rect tile_area_;
    lumo::MText* footer_ = nullptr;  // the second footer line (it shares id 53)
    MainSysSetDlg* settings_dlg_ = nullptr;
    // Last: its thread posts to this window, so it ends before anything else goes.
    std::unique_ptr<UpdateChecker> updates_;
};

}  // namespace brevant::ui
