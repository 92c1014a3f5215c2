// Export and import buttons of the lists (profiles, custom lights, light modes, macros): the
// dialogs and messages around the core's exchange-file operations, which run on a thread of
// their own while the window goes on.
#pragma once

#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "exchange/exchange_files.h"

class QObject;

namespace lumo {
class HFDListBox;
class MControl;
}  // namespace lumo

namespace brevant::ui {

struct KeyboardContext;

// One export or import at a time, off the window thread. Window thread only, but for the work
// itself, which runs on the job's thread and touches no window: it reads its inputs from
// values captured before the start and talks to the store (which serialises itself). What it
// returns runs back on the window thread, unless the window was closed first.
class ExchangeJob {
  public:
    // What runs on the window thread once the work is done.
    using Finish = std::function<void()>;
    using Work = std::function<Finish()>;

    ExchangeJob();
    // Closes and waits for a job still running (its result is dropped).
    ~ExchangeJob();
    ExchangeJob(const ExchangeJob&) = delete;
    ExchangeJob& operator=(const ExchangeJob&) = delete;

    // Starts the work; false (nothing started) while another job runs or after Close. The
    // busy listeners hear true now and false once the work's Finish has run.
    bool Start(Work work);
    // A job was started and its Finish has not run yet.
    bool busy() const { return busy_; }
    // Told when a job starts (true) and after its result was handled (false).
    void AddBusyListener(std::function<void(bool busy)> listener);

    // Runs the window thread's events until no job is busy, at most timeout_ms; true when none
    // is. For tests, and for anything that must see a job's result before it goes on.
    bool WaitUntilIdle(int timeout_ms);

    // The window goes: a result not yet handled is dropped and no job starts any more. Waits
    // at most wait_ms for the work under way to end; true when none runs. The store the work
    // uses must stay open until it has ended (the destructor waits for it).
    bool Close(int wait_ms);

  private:
    // What the job's thread and the window thread share; the thread keeps it alive.
    struct Shared {
        std::mutex mutex;
        std::condition_variable ended;
        bool open = true;      // results are handed to the window thread
        bool running = false;  // the work has not returned yet
        Finish finish;         // the result of work that has returned, until it is handled
    };
    // Window thread: runs the result that a job's thread handed over.
    void Finished();
    void SetBusy(bool busy);

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::unique_ptr<QObject> receiver_;  // lives on the window thread; results are queued to it
    std::thread thread_;
    bool busy_ = false;
    std::vector<std::function<void(bool)>> listeners_;
};

// Writes the list's selected item into a folder the user chooses, on the window's exchange
// job; the message that says where it went (or why it failed) comes when the job is done.
// Without a selection the kind's message says to select one first. True when a job started;
// false when cancelled, without a selection, or while another job runs (nothing is asked).
bool ExportSelected(KeyboardContext& context, ExchangeKind kind, lumo::HFDListBox& list);

// Reads a file the user chooses into a new item on the window's exchange job. When the job is
// done: a file that could not be imported is told in a message (nothing was added); otherwise
// the parts left out are told, then `added` runs with the new item. True when a job started;
// false when cancelled or while another job runs (nothing is asked).
bool ImportChosen(KeyboardContext& context, ExchangeKind kind,
                  std::function<void(const ImportedItem& item)> added);

// These controls are disabled while an export or import runs.
void DisableDuringExchange(KeyboardContext& context,
                           std::initializer_list<lumo::MControl*> controls);
// Whether an export or import may start now (none runs): menus offer theirs disabled otherwise.
bool ExchangeAvailable(const KeyboardContext& context);

}  // namespace brevant::ui
