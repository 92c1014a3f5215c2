// Every key pressed and released on the X display, whichever window has the focus: XInput2 raw
// key events of the root window, read on a thread of their own over a connection of their own.
// Keys this process types itself (while an OwnTypingScope lives) are left out; keys typed
// through XTest by anything else come through.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/result.h"

namespace brevant {

class RawKeySource {
  public:
    // Called on the listening thread, one key at a time.
    using Callback = std::function<void(uint32_t xkb_keycode, bool release)>;

    RawKeySource();
    ~RawKeySource();  // stops
    RawKeySource(const RawKeySource&) = delete;
    RawKeySource& operator=(const RawKeySource&) = delete;

    // Listens to XI_RawKeyPress / XI_RawKeyRelease of the whole display on its own thread and
    // display connection, so keys typed into any window arrive. An error with a reason when
    // there is no X display or no XInput2 2.0 (e.g. Wayland without XWayland), or when the
    // source is already listening. Keys pressed after Start returns are delivered.
    Status Start(Callback callback);
    // Returns at once: the thread is woken, it never waits for a key. Called from the callback
    // it only asks the thread to end (the next Stop, Start or the destructor joins it).
    void Stop();
    // False before Start, after Stop, and once the connection to the X server is lost.
    bool running() const;

  private:
    struct Listener;
    std::unique_ptr<Listener> listener_;
};

}  // namespace brevant
