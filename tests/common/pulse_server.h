// A sound server of a test's own: PulseAudio with null outputs, on a socket in a folder of the
// test, ended with the object; and a tone played into one of its outputs.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace brevant::test {

class ScopedPulseServer {
  public:
    // sinks: the null outputs to make; the first is the default.
    explicit ScopedPulseServer(std::vector<std::string> sinks = {"brevant_test"});
    ~ScopedPulseServer();
    ScopedPulseServer(const ScopedPulseServer&) = delete;
    ScopedPulseServer& operator=(const ScopedPulseServer&) = delete;

    // Starts the server (again, on the same socket); false with why_not() when it does not start.
    bool Start();
    // Ends the server now, as a crash would.
    void Stop();
    bool started() const { return pid_ > 0; }
    const std::string& why_not() const { return why_not_; }
    // "unix:<socket>", for PULSE_SERVER or a client's server argument.
    std::string address() const { return "unix:" + socket_; }
    // Runs pactl against this server; true when it exits 0.
    bool Pactl(const std::vector<std::string>& args) const;

  private:
    std::vector<std::string> sinks_;
    std::string dir_;
    std::string socket_;
    pid_t pid_ = -1;
    std::string why_not_;
};

// Plays a sine into an output of a server until the object ends.
class ScopedTone {
  public:
    ScopedTone(const std::string& server, const std::string& sink, double frequency,
               double amplitude);
    ~ScopedTone();
    ScopedTone(const ScopedTone&) = delete;
    ScopedTone& operator=(const ScopedTone&) = delete;
    bool playing() const { return playing_.load(); }
    // When the first samples were handed to the server (steady clock, in nanoseconds).
    int64_t started_ns() const { return started_ns_.load(); }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> playing_{false};
    std::atomic<int64_t> started_ns_{0};
    std::thread thread_;
};

// Waits (up to ten seconds) until a capture of the server's default output hears something
// louder than `level`.
bool WaitForSound(const std::string& server, float level = 0.1f);

}  // namespace brevant::test
