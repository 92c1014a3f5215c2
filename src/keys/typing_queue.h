// Texts typed one after the other on a thread of their own, so that the window that asks for
// them never waits while a long text is typed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "keys/key_injector.h"
#include "platform/result.h"

namespace brevant {

class TypingQueue {
  public:
    // on_failure is called on the typing thread with why a text could not be typed whole.
    TypingQueue(KeyInjector& injector, std::function<void(const Status&)> on_failure);
    // Typing stops after the character being typed; texts still waiting are dropped.
    ~TypingQueue();
    TypingQueue(const TypingQueue&) = delete;
    TypingQueue& operator=(const TypingQueue&) = delete;

    // Queues the text; returns at once.
    void Type(std::u16string text);
    // Waits until every queued text has been typed (tests).
    void WaitIdle();

  private:
    void Run();

    KeyInjector& injector_;
    std::function<void(const Status&)> on_failure_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::u16string> texts_;
    bool busy_ = false;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace brevant
