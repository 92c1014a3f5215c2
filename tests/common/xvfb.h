// An X server of a test's own (Xvfb), on a free display number that the server picks itself,
// ended with the object.
#pragma once

#include <sys/types.h>

#include <string>

namespace brevant::test {

class ScopedXvfb {
  public:
    ScopedXvfb();
    ~ScopedXvfb();
    ScopedXvfb(const ScopedXvfb&) = delete;
    ScopedXvfb& operator=(const ScopedXvfb&) = delete;

    bool started() const { return !display_.empty(); }
    // ":N"; empty when the server could not be started.
    const std::string& display() const { return display_; }
    // Why it could not be started (for GTEST_SKIP).
    const std::string& why_not() const { return why_not_; }
    // Ends the server now, as a crash or the end of a session would.
    void Stop();

  private:
    pid_t pid_ = -1;
    std::string display_;
    std::string why_not_;
};

}  // namespace brevant::test
