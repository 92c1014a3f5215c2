// hidapi (hidraw backend) behind the HidTransport seam.
#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cwchar>
#include <mutex>

#include "device/hid_transport.h"
#include "device/report_descriptor.h"
#include "platform/ini_file.h"
#include "platform/utf.h"

namespace brevant {
namespace {

// Buffer length in characters, counted as 1024 bytes of char16_t: 512.
constexpr size_t kMaxStringChars = 1024 / sizeof(char16_t);  // 1024-byte buffers

std::optional<std::u16string> ReadString(hid_device* device,
                                         int (*reader)(hid_device*, wchar_t*, size_t)) {
    wchar_t buffer[kMaxStringChars] = {};
    // hidapi's string readers return 0 on success, and any other value gives no string. The last
    // element is zeroed in case the reader filled the buffer, so the conversion stops inside it.
    if (reader(device, buffer, kMaxStringChars) != 0) return std::nullopt;
    buffer[kMaxStringChars - 1] = 0;
    return WideToUtf16(buffer);
}

class HidapiDevice final : public HidDevice {
  public:
    // The eventfd is non-blocking. When it cannot be made, wake_fd_ is -1 and ReadInputReport
    // falls back to hid_read_timeout.
    HidapiDevice(hid_device* device, std::string path)
        : device_(device),
          path_(std::move(path)),
          wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~HidapiDevice() override {
        if (input_fd_ >= 0) close(input_fd_);
        if (wake_fd_ >= 0) close(wake_fd_);
        hid_close(device_);
    }

    int SendFeatureReport(const uint8_t* data, size_t length) override {
        return hid_send_feature_report(device_, data, length);
    }
    int GetFeatureReport(uint8_t* data, size_t length) override {
        return hid_get_feature_report(device_, data, length);
    }
    // Input reports are read from a descriptor of our own on the hidraw node (each open
    // descriptor gets every report), polled together with an eventfd so that WakeReader ends a
    // wait at once. Where the node cannot be opened so, hidapi reads (not wakeable).
    int ReadInputReport(uint8_t* data, size_t length, int timeout_ms) override {
        const int fd = InputFd();
        if (fd < 0 || wake_fd_ < 0) return hid_read_timeout(device_, data, length, timeout_ms);
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        int ready;
        do {
            // A negative time-out waits without limit. A wait cut short by a signal starts again
            // with the full time-out.
            ready = poll(fds, 2, timeout_ms < 0 ? -1 : timeout_ms);
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) return -1;
        // The wake is checked before the data. The eventfd is never read, so once WakeReader has
        // written to it, it stays readable and every later call returns kInputReadWoken, as the
        // interface requires.
        if (fds[1].revents & POLLIN) return kInputReadWoken;
        if (ready == 0) return 0;
        // Error, hang-up or invalid flags on the hidraw descriptor end the read as -1.
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return -1;
        // The descriptor is non-blocking, so a read that finds nothing gets EAGAIN, which counts
        // as a time-out (0).
        const ssize_t n = read(fd, data, length);
        if (n < 0) return errno == EAGAIN ? 0 : -1;
        return static_cast<int>(n);
    }
    void WakeReader() override {
        if (wake_fd_ < 0) return;
        // An eventfd write must be an 8-byte counter increment; any successful write makes the
        // descriptor readable.
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof(one));
    }
    std::optional<std::u16string> ManufacturerString() override {
        return ReadString(device_, hid_get_manufacturer_string);
    }
    std::optional<std::u16string> ProductString() override {
        return ReadString(device_, hid_get_product_string);
    }
    size_t FeatureReportLength() override {
        // Returns 0 when the sysfs descriptor cannot be read, the same as for an interface with no
        // feature reports.
        const auto bytes = ReadFileBytes(SysfsReportDescriptorPath(path_));
        if (!bytes) return 0;
        return ParseReportDescriptor(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size())
            .feature;
    }

  private:
    int InputFd() {
        std::lock_guard lock(input_mutex_);
        // The open is attempted only once: after a failure, every read goes to hidapi without
        // trying again. The mutex covers this lazy open, which the first ReadInputReport makes on
        // whichever thread calls it.
        if (input_fd_ < 0 && !input_open_tried_) {
            input_open_tried_ = true;
            input_fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        }
        return input_fd_;
    }

    hid_device* device_;
    std::string path_;
    int wake_fd_;
    std::mutex input_mutex_;
    int input_fd_ = -1;
    bool input_open_tried_ = false;
};

class HidapiTransport final : public HidTransport {
  public:
    bool Init() override { return hid_init() == 0; }
    void Exit() override { hid_exit(); }

    std::vector<HidInterfaceInfo> Enumerate(uint16_t vendor_id, uint16_t product_id) override {
        std::vector<HidInterfaceInfo> list;
        // Zero ids list every HID device. The list is freed only after every string has been
        // copied out of it.
        hid_device_info* all = hid_enumerate(vendor_id, product_id);
        for (hid_device_info* d = all; d != nullptr; d = d->next) {
            HidInterfaceInfo info;
            // A null path is stored as empty.
            info.path = d->path != nullptr ? d->path : "";
            info.vendor_id = d->vendor_id;
            info.product_id = d->product_id;
            info.manufacturer = WideToUtf16(d->manufacturer_string);
            info.product = WideToUtf16(d->product_string);
            info.release_number = d->release_number;
            info.usage_page = d->usage_page;
            info.usage = d->usage;
            info.interface_number = d->interface_number;
            info.serial_number = WideToUtf16(d->serial_number);
            list.push_back(std::move(info));
        }
        hid_free_enumeration(all);
        return list;
    }

    std::unique_ptr<HidDevice> OpenPath(const std::string& path) override {
        hid_device* device = hid_open_path(path.c_str());
        if (device == nullptr) return nullptr;
        return std::make_unique<HidapiDevice>(device, path);
    }

    // Counts as denied only when the node exists but this user lacks read or write access. A
    // missing node, or another errno, counts as not denied.
    bool AccessDenied(const std::string& path) override {
        // hidapi does not say why an open failed; the node's permissions do.
        return ::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), R_OK | W_OK) != 0 &&
               errno == EACCES;
    }

    std::string SharedDeviceName(const std::string& path) const override {
        // "/dev/hidraw3": every program of ours that opens the node knows it as "hidraw3".
        const size_t slash = path.rfind('/');
        // A path without a slash is used whole.
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }
};

}  // namespace

std::unique_ptr<HidTransport> MakeHidapiTransport() {
    return std::make_unique<HidapiTransport>();
}

}  // namespace brevant
