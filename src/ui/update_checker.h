// Runs the update check on a thread of its own, so the window never waits on the network, and
// posts a message to a window when the outcome is there.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "update/update_check.h"

namespace lumo {
class MWindow;
}

namespace brevant::ui {

class UpdateChecker {
  public:
    // The check itself (address, interactive); null: RunUpdateCheck with its default time-outs.
    using Check = std::function<UpdateCheckOutcome(const std::u16string&, bool)>;
    explicit UpdateChecker(Check check = nullptr);
    // Waits for a running check (at most its time-out).
    ~UpdateChecker();
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    // Starts a check unless one is running (false then). When it ends, `message` is posted to
    // `notify` with wParam 1 for an interactive check; `notify` must outlive this object.
    bool Start(const std::u16string& address, bool interactive, lumo::MWindow* notify,
               uint32_t message);
    bool Running() const;
    // The outcome of the check that ended, once.
    std::optional<UpdateCheckOutcome> TakeOutcome();

  private:
    Check check_;
    mutable std::mutex mutex_;
    std::thread thread_;
    bool running_ = false;
    std::optional<UpdateCheckOutcome> outcome_;
};

}  // namespace brevant::ui
