// HID trace: every report sent or read is appended to a file as one line,
//   <ms since start> <send|get|in> <bytes as two-digit lowercase hex, space separated>
// Enabled for the whole program with BREVANT_HID_TRACE=<file>.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "device/hid_transport.h"

namespace brevant {

class HidTrace {
  public:
    // Appends to path; ok() is false when the file cannot be opened.
    explicit HidTrace(const std::string& path);
    ~HidTrace();
    HidTrace(const HidTrace&) = delete;
    HidTrace& operator=(const HidTrace&) = delete;

    bool ok() const { return file_ != nullptr; }
    void Log(const char* direction, const uint8_t* data, size_t length);

  private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
    std::chrono::steady_clock::time_point start_;
};

// Wraps a transport so that every report of every opened device goes to the trace.
std::unique_ptr<HidTransport> MakeTracingTransport(std::unique_ptr<HidTransport> inner,
                                                   std::shared_ptr<HidTrace> trace);
// Wraps the transport when BREVANT_HID_TRACE names a file; returns it unchanged otherwise.
std::unique_ptr<HidTransport> WrapWithTraceFromEnvironment(std::unique_ptr<HidTransport> inner);

}  // namespace brevant
