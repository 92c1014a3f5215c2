// Running a function on the GUI thread on behalf of another thread. The functions wait in a
// list of our own under a mutex, and an eventfd that the GUI thread's event loop watches wakes
// it: nothing passes through Qt's posted events, whose internal lock a race checker cannot see,
// so every hand-over between the threads is one it can check.
#pragma once

#include <functional>

namespace lumo {

// Called on the GUI thread before any other thread hands it work (the windows do it when they
// are created). Further calls do nothing.
void InstallGuiWaker();

// From any thread: fn runs on the GUI thread once its event loop runs, in the order handed
// over, unless ForgetGuiCalls(owner) comes first. False (fn dropped) when no GUI thread has
// installed the waker.
bool RunOnGuiThread(const void* owner, std::function<void()> fn);

// The owner is going away: what it handed over and has not run yet is dropped. Called on the
// GUI thread, so it never races with a function of the owner that is running.
void ForgetGuiCalls(const void* owner);

}  // namespace lumo
