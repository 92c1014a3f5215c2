// Keys this process types through XTest reach every listener of the display's raw keys as if
// the user had typed them. While an OwnTypingScope lives (in any thread), such listeners leave
// out the keys of the XTest keyboard. So that none of ours slips through after the scope,
// because the server sends them on their way after the typing returns, the end of every scope
// first waits until each registered listener has taken what the server has sent it so far.
#pragma once

#include <functional>

namespace brevant {

class OwnTypingScope {
  public:
    OwnTypingScope();
    // Drains the listeners (see OwnTypingDrain), then stops counting.
    ~OwnTypingScope();
    OwnTypingScope(const OwnTypingScope&) = delete;
    OwnTypingScope& operator=(const OwnTypingScope&) = delete;
};

// True while any OwnTypingScope lives.
bool OwnTypingActive();

// A listener's drain, registered for its lifetime: called at the end of every OwnTypingScope,
// while the scope still counts, on the thread that ends the scope. It returns once the listener
// has handled every event the server had sent it (or gives up after a bounded wait). It must
// not start an OwnTypingScope or register a drain itself. Destruction waits for a drain that is
// running.
class OwnTypingDrain {
  public:
    explicit OwnTypingDrain(std::function<void()> drain);
    ~OwnTypingDrain();
    OwnTypingDrain(const OwnTypingDrain&) = delete;
    OwnTypingDrain& operator=(const OwnTypingDrain&) = delete;

  private:
    int id_;
};

}  // namespace brevant
