/*
 * Types queued texts on one worker thread that the first Type call starts. Type appends under the
 * mutex and notifies. Run pops one text, types it with the lock released, then clears busy_ and
 * notifies. WaitIdle blocks until the queue is empty and busy_ is false. The destructor sets
 * stopping_, drops the waiting texts and joins the thread.
 */
#include "keys/typing_queue.h"

#include "keys/key_action.h"

namespace brevant {

TypingQueue::TypingQueue(KeyInjector& injector, std::function<void(const Status&)> on_failure)
    : injector_(injector), on_failure_(std::move(on_failure)) {}

TypingQueue::~TypingQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        texts_.clear();
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TypingQueue::Type(std::u16string text) {
    {
        std::lock_guard lock(mutex_);
        texts_.push_back(std::move(text));
        // The thread is started only once and keeps waiting for more texts after the queue
        // empties.
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }
    changed_.notify_all();
}

void TypingQueue::WaitIdle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return texts_.empty() && !busy_; });
}

void TypingQueue::Run() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return stopping_ || !texts_.empty(); });
        if (stopping_) break;
        const std::u16string text = std::move(texts_.front());
        texts_.pop_front();
        busy_ = true;
        // Unlocked while typing so Type and WaitIdle are not held up for the whole text; stopping_
        // is atomic so the loop can read it without the lock.
        lock.unlock();
        // One character at a time, so that a stop ends a long text at the next character.
        Status typed = Status::Ok();
        for (size_t i = 0; i < text.size() && typed; ++i) {
            if (stopping_.load()) break;
            typed = TypeTextInput(std::u16string_view(text).substr(i, 1), injector_);
        }
        // The callback runs without the lock held, on this thread.
        if (!typed && on_failure_) on_failure_(typed);
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

}  // namespace brevant
