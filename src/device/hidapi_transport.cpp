// hidapi (hidraw backend) behind the HidTransport seam.
#include <hidapi/hidapi.h>

#include <cwchar>

#include "device/hid_transport.h"
#include "device/report_descriptor.h"
#include "platform/ini_file.h"
#include "platform/utf.h"

namespace brevant {
namespace {

constexpr size_t kMaxStringChars = 1024 / sizeof(char16_t);  // 1024-byte buffers

std::optional<std::u16string> ReadString(hid_device* device,
                                         int (*reader)(hid_device*, wchar_t*, size_t)) {
    wchar_t buffer[kMaxStringChars] = {};
    if (reader(device, buffer, kMaxStringChars) != 0) return std::nullopt;
    buffer[kMaxStringChars - 1] = 0;
    return WideToUtf16(buffer);
}

class HidapiDevice final : public HidDevice {
  public:
    HidapiDevice(hid_device* device, std::string path) : device_(device), path_(std::move(path)) {}
    ~HidapiDevice() override { hid_close(device_); }

    int SendFeatureReport(const uint8_t* data, size_t length) override {
        return hid_send_feature_report(device_, data, length);
    }
    int GetFeatureReport(uint8_t* data, size_t length) override {
        return hid_get_feature_report(device_, data, length);
    }
    int ReadInputReport(uint8_t* data, size_t length, int timeout_ms) override {
        return hid_read_timeout(device_, data, length, timeout_ms);
    }
    std::optional<std::u16string> ManufacturerString() override {
        return ReadString(device_, hid_get_manufacturer_string);
    }
    std::optional<std::u16string> ProductString() override {
        return ReadString(device_, hid_get_product_string);
    }
    size_t FeatureReportLength() override {
        const auto bytes = ReadFileBytes(SysfsReportDescriptorPath(path_));
        if (!bytes) return 0;
        return ParseReportDescriptor(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size())
            .feature;
    }

  private:
    hid_device* device_;
    std::string path_;
};

class HidapiTransport final : public HidTransport {
  public:
    bool Init() override { return hid_init() == 0; }
    void Exit() override { hid_exit(); }

    std::vector<HidInterfaceInfo> Enumerate(uint16_t vendor_id, uint16_t product_id) override {
        std::vector<HidInterfaceInfo> list;
        hid_device_info* all = hid_enumerate(vendor_id, product_id);
        for (hid_device_info* d = all; d != nullptr; d = d->next) {
            HidInterfaceInfo info;
            info.path = d->path != nullptr ? d->path : "";
            info.vendor_id = d->vendor_id;
            info.product_id = d->product_id;
            info.manufacturer = WideToUtf16(d->manufacturer_string);
            info.product = WideToUtf16(d->product_string);
            info.release_number = d->release_number;
            info.usage_page = d->usage_page;
            info.usage = d->usage;
            info.interface_number = d->interface_number;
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
};

}  // namespace

std::unique_ptr<HidTransport> MakeHidapiTransport() {
    return std::make_unique<HidapiTransport>();
}

}  // namespace brevant
