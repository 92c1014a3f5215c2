/*
 * Builds a keyboard with no window from one of the session's catalogue entries. Open fills a
 * KeyboardState from the session's store, devices and settings, then makes a controller over that
 * state with empty view jobs and this object as its observer. Start and Stop change started_, so a
 * repeated call does nothing, and the destructor stops a worker that is still running.
 */
#include "app/headless_keyboard.h"

#include "app/keyboard_session.h"

namespace brevant {

Result<std::unique_ptr<HeadlessKeyboard>> HeadlessKeyboard::Open(KeyboardSession& session,
                                                                  size_t entry, Clock* clock) {
    using R = Result<std::unique_ptr<HeadlessKeyboard>>;
    // An entry past the catalogue's end is refused before the session is asked for its data.
    if (entry >= session.catalogue().entries.size()) {
        return R::Fail(ErrorCode::kNotFound,
                       "there is no catalogue entry " + std::to_string(entry));
    }
    auto data = session.Keyboard(entry);
    if (!data) return R::Fail(data.status());
    std::unique_ptr<HeadlessKeyboard> keyboard(new HeadlessKeyboard(entry, clock));
    KeyboardState& state = keyboard->state_;
    state.store = &(*data)->store();
    state.devices = &session.devices();
    state.clock = clock;
    state.program_folder = session.program_folder();
    state.pause_ms = session.pause_ms();
    state.language = session.language_number();
    state.device_index = session.catalogue().entries[entry].device_index;
    state.SetLayout((*data)->layout());
    KeyboardObserver& observer = *keyboard;
    keyboard->controller_ =
        std::make_unique<KeyboardController>(state, KeyboardViewJobs{}, observer, clock);
    return keyboard;
}

HeadlessKeyboard::~HeadlessKeyboard() {
    Stop();
}

void HeadlessKeyboard::Start() {
    if (started_) return;
    started_ = true;
    controller_->worker().Start();
}

bool HeadlessKeyboard::Stop() {
    if (!started_) return true;
    started_ = false;
    // The controller also writes the send jobs that did not go through, for the next start.
    return controller_->StopKeepingUnsent(KeyboardWorker::kStopWaitMs);
}

}  // namespace brevant
