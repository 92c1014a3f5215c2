/*
 * Records every HID report to a text file by wrapping a transport and the devices it opens.
 * TracingTransport passes each call through to the inner transport and wraps each device it opens
 * in a TracingDevice. All of them share one HidTrace, which timestamps each report, writes it as
 * hex and appends it as one line under its mutex. WrapWithTraceFromEnvironment decides at start-up
 * whether the wrapping happens at all.
 */
#include "device/hid_trace.h"

#include <cstdlib>

namespace brevant {

// Append mode keeps earlier traces. A failed open leaves file_ null, which ok() reports and Log
// treats as tracing off. start_ is the zero of every timestamp.
HidTrace::HidTrace(const std::string& path)
    : file_(std::fopen(path.c_str(), "a")), start_(std::chrono::steady_clock::now()) {}

HidTrace::~HidTrace() {
    if (file_ != nullptr) std::fclose(file_);
}

void HidTrace::Log(const char* direction, const uint8_t* data, size_t length) {
    if (file_ == nullptr) return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start_)
                        .count();
    // The line is built before the lock is taken, so only the write itself is serialised. Example:
    // a send of the single byte 0x4f at 12 ms gives "12 send 4f".
    std::string line = std::to_string(ms) + " " + direction;
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < length; ++i) {
        line.push_back(' ');
        line.push_back(kHex[data[i] >> 4]);
        line.push_back(kHex[data[i] & 0x0F]);
    }
    line.push_back('\n');
    // Devices of one transport share this trace and may report from different threads. The mutex
    // keeps their lines whole, and the flush hands each line to the file before the next report.
    std::lock_guard lock(mutex_);
    std::fputs(line.c_str(), file_);
    std::fflush(file_);
}

namespace {

class TracingDevice final : public HidDevice {
  public:
    TracingDevice(std::unique_ptr<HidDevice> inner, std::shared_ptr<HidTrace> trace)
        : inner_(std::move(inner)), trace_(std::move(trace)) {}

    int SendFeatureReport(const uint8_t* data, size_t length) override {
        trace_->Log("send", data, length);
        return inner_->SendFeatureReport(data, length);
    }
    int GetFeatureReport(uint8_t* data, size_t length) override {
        // Logged after the read, so the line shows the buffer as the device left it. The full
        // buffer length is logged whatever the call returned.
        const int result = inner_->GetFeatureReport(data, length);
        trace_->Log("get", data, length);
        return result;
    }
    int ReadInputReport(uint8_t* data, size_t length, int timeout_ms) override {
        const int result = inner_->ReadInputReport(data, length, timeout_ms);
        // Only reports that arrived are logged: time-outs, errors and kInputReadWoken leave no
        // line.
        if (result > 0) trace_->Log("in", data, static_cast<size_t>(result));
        return result;
    }
    void WakeReader() override { inner_->WakeReader(); }
    std::optional<std::u16string> ManufacturerString() override {
        return inner_->ManufacturerString();
    }
    std::optional<std::u16string> ProductString() override { return inner_->ProductString(); }
    size_t FeatureReportLength() override { return inner_->FeatureReportLength(); }

  private:
    std::unique_ptr<HidDevice> inner_;
    std::shared_ptr<HidTrace> trace_;
};

class TracingTransport final : public HidTransport {
  public:
    TracingTransport(std::unique_ptr<HidTransport> inner, std::shared_ptr<HidTrace> trace)
        : inner_(std::move(inner)), trace_(std::move(trace)) {}

    bool Init() override { return inner_->Init(); }
    void Exit() override { inner_->Exit(); }
    std::vector<HidInterfaceInfo> Enumerate(uint16_t vendor_id, uint16_t product_id) override {
        return inner_->Enumerate(vendor_id, product_id);
    }
    std::unique_ptr<HidDevice> OpenPath(const std::string& path) override {
        auto device = inner_->OpenPath(path);
        // A failed open stays null so the caller can still ask AccessDenied. Only opened devices
        // are wrapped, each keeping its own reference to the shared trace.
        if (!device) return nullptr;
        return std::make_unique<TracingDevice>(std::move(device), trace_);
    }
    bool AccessDenied(const std::string& path) override { return inner_->AccessDenied(path); }
    std::string SharedDeviceName(const std::string& path) const override {
        return inner_->SharedDeviceName(path);
    }

  private:
    std::unique_ptr<HidTransport> inner_;
    std::shared_ptr<HidTrace> trace_;
};

}  // namespace

std::unique_ptr<HidTransport> MakeTracingTransport(std::unique_ptr<HidTransport> inner,
                                                   std::shared_ptr<HidTrace> trace) {
    return std::make_unique<TracingTransport>(std::move(inner), std::move(trace));
}

std::unique_ptr<HidTransport> WrapWithTraceFromEnvironment(std::unique_ptr<HidTransport> inner) {
    const char* path = std::getenv("BREVANT_HID_TRACE");
    // An unset or empty variable means no trace. A file that cannot be opened is reported on
    // stderr, and the program goes on with the unwrapped transport.
    if (path == nullptr || *path == '\0') return inner;
    auto trace = std::make_shared<HidTrace>(path);
    if (!trace->ok()) {
        std::fprintf(stderr, "HID trace: cannot open %s for appending\n", path);
        return inner;
    }
    return MakeTracingTransport(std::move(inner), std::move(trace));
}

}  // namespace brevant
