/*
 * Runs one update check at a time on a worker thread and hands its outcome back through state
 * shared under one mutex. Start launches the thread; the thread stores the outcome and clears
 * running_, then posts a message. The GUI side collects the outcome once with TakeOutcome.
 */
#include "ui/update_checker.h"

#include "ui/lumo/window.h"

namespace brevant::ui {

UpdateChecker::UpdateChecker(Check check) : check_(std::move(check)) {
    if (!check_) {
        check_ = [](const std::u16string& address, bool interactive) {
            return RunUpdateCheck(address, interactive);
        };
    }
}

UpdateChecker::~UpdateChecker() {
    if (thread_.joinable()) thread_.join();
}

bool UpdateChecker::Start(const std::u16string& address, bool interactive, lumo::MWindow* notify,
                          uint32_t message) {
    std::lock_guard lock(mutex_);
    if (running_) return false;
    // The last thread has finished its work (running_ is false); joining it is immediate.
    if (thread_.joinable()) thread_.join();
    running_ = true;
    outcome_.reset();
    thread_ = std::thread([this, address, interactive, notify, message] {
        UpdateCheckOutcome outcome = check_(address, interactive);
        {
            std::lock_guard done(mutex_);
            outcome_ = std::move(outcome);
            running_ = false;
        }
        // The post comes after the lock is released, so a handler calling TakeOutcome finds the
        // outcome already stored and running_ false.
        notify->PostMessage(message, interactive ? 1 : 0, 0);
    });
    return true;
}

bool UpdateChecker::Running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

std::optional<UpdateCheckOutcome> UpdateChecker::TakeOutcome() {
    std::lock_guard lock(mutex_);
    std::optional<UpdateCheckOutcome> taken;
    taken.swap(outcome_);
    return taken;
}

}  // namespace brevant::ui
