// A keyboard window over the simulated keyboard for the window's tests: the shipped
// installation data, the simulated keyboard and a keyboard window over a plain parent window.
#pragma once

#include <sqlite3.h>

#include <QApplication>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/keyboard_session.h"
#include "common/test_support.h"
#include "platform/clock.h"
#include "sim/simulated_keyboard.h"
#include "store/config_store.h"
#include "ui/keyboard/control_ids.h"
#include "ui/keyboard/key_tab.h"
#include "ui/keyboard/keyboard_dlg.h"
#include "ui/keyboard/settings_tab.h"
#include "ui/lumo/controls.h"

namespace brevant::ui {

// The worker thread is not started unless asked for: the test runs its cycles.
class KeyboardRig {
  public:
    // before: runs on the keyboard's store before the window opens.
    explicit KeyboardRig(
        std::function<void(ConfigStore&)> before = nullptr, bool start_worker = false,
        Clock* clock = nullptr, uint16_t release = sim::kSimReleaseNumber,
        std::function<Result<int>(const std::vector<std::string>&)> spawn = nullptr,
        std::optional<std::string> layout_xml = std::nullopt,
        std::function<void(KeyboardWindowOptions&)> adjust = nullptr) {
        sim::SimIdentity id;
        id.release_number = release;
        keyboard = std::make_shared<sim::SimulatedKeyboard>(id);
        for (const char* f : {"device.xml", "KeyboardLayout.xml"}) {
            std::filesystem::copy(test::SourceDataPath(f), folder / f);
        }
        std::filesystem::copy(test::SourceDataPath("language"), folder / "language");
        if (layout_xml) test::WriteFile(folder / "KeyboardLayout.xml", *layout_xml);
        SessionOptions options;
        options.simulated = keyboard;
        options.program_folder = folder.path();
        options.documents_folder = folder / "docs/";
        options.language_number = 1033;
        options.clock = clock != nullptr ? clock : &manual;
        session = std::move(KeyboardSession::Open(options).value());
        if (before) before(session->Keyboard(0).value()->store());
        parent.Create(nullptr, "Parent", 0x96000000, 0, {0, 0, 1200, 720});
        KeyboardWindowOptions o;
        o.session = session.get();
        o.entry = 0;
        o.device_name = u"Q93";
        o.device_index = session->catalogue().entries[0].device_index;
        o.clock = clock != nullptr ? clock : &manual;
        o.start_worker = start_worker;
        o.spawn = std::move(spawn);
        if (adjust) adjust(o);
        window_options = o;
        window = std::make_unique<KeyboardDlg>(o);
        window->Create(&parent);
        keyboard->ClearLog();
    }
    // Closes the window and opens a new one on the same keyboard and database, as the next start
    // of the program would.
    void Reopen() {
        window->DestroyWindow();
        window.reset();
        window = std::make_unique<KeyboardDlg>(window_options);
        window->Create(&parent);
    }
    ~KeyboardRig() {
        if (window) window->DestroyWindow();
        window.reset();
        parent.DestroyWindow();
    }

    ConfigStore& store() { return *window->context().store; }
    // The store opened again with a busy timeout of `ms`: how long a change waits for a lock
    // another program holds.
    void ReopenStoreWithBusyTimeout(int ms) {
        ConfigStore& s = store();
        const std::string path = s.database_path();
        s.Close();
        s.set_busy_timeout_ms(ms);
        ASSERT_TRUE(s.OpenPath(path));
    }
    std::vector<int> Queued() { return window->context().queue.Snapshot(); }
    // Runs worker cycles until the queue is empty.
    void Drain() {
        for (int i = 0; i < 100 && !window->context().queue.empty(); ++i) {
            window->worker().RunCycle();
        }
        QApplication::processEvents();
    }
    // Runs the window's events until the export or import under way has been handled (its
    // messages shown, its row listed); false when it has not after a generous while.
    bool WaitExchange() { return window->exchange().WaitUntilIdle(60000); }
    KeyTab& keys() { return *static_cast<KeyTab*>(window->Page(kb::kTabKeys)); }
    template <class Tab>
    Tab& page(int tab) {
        return *static_cast<Tab*>(window->Page(tab));
    }
    SettingsTab& settings() { return *static_cast<SettingsTab*>(window->Page(kb::kTabSettings)); }
    const SettingsTab::Controls& settings_controls() { return settings().controls(); }
    // The control reports a click, as when the user clicks it.
    static void Click(lumo::MControl* control, intptr_t param = 0) {
        control->Notify(lumo::kNotifyClick, param);
    }
    // The user chose the combo box's current item.
    static void Chosen(lumo::MComboBox* combo) {
        combo->Notify(lumo::kNotifySelect, combo->GetCurSel());
    }
    std::u16string Config(const char16_t* key) {
        auto value = store().ReadConfigValue(1, key);
        return value && value->has_value() ? **value : u"<none>";
    }

    test::TempDir folder;
    ManualClock manual;
    std::shared_ptr<sim::SimulatedKeyboard> keyboard;
    std::unique_ptr<KeyboardSession> session;
    lumo::MDialog parent;
    KeyboardWindowOptions window_options;
    std::unique_ptr<KeyboardDlg> window;
};

inline void StoreTabItem(ConfigStore& store, const char16_t* value) {
    ASSERT_TRUE(store.ReadConfigValueAddingDefault(1, u"tab_item").ok());  // makes the row
    ASSERT_TRUE(store.WriteConfigValue(1, u"tab_item", value));
}

// Another program holding the database's write lock.
class LockedDatabase {
  public:
    explicit LockedDatabase(const std::string& path) {
        sqlite3_open(path.c_str(), &db_);
        locked_ = sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~LockedDatabase() {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    bool locked() const { return locked_; }

  private:
    sqlite3* db_ = nullptr;
    bool locked_ = false;
};

}  // namespace brevant::ui
