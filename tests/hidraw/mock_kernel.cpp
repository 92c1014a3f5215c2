/*
 * Builds a fake hidraw stack inside a umockdev testbed and answers its nodes from simulated
 * keyboards. Plug adds, for each keyboard, a USB device and then, for each firmware interface, a
 * USB interface, a HID device and a hidraw node with its device file. It also attaches a Handler
 * whose ioctl and read callbacks pass feature and input reports to the firmware. All nodes of one
 * keyboard share a Presence: Unplug, or a count of feature reports set by GoneAfterFeatureReports,
 * marks it gone, and every node of that keyboard then fails with ENODEV. Handlers record each
 * ioctl number under mutex_ from the testbed's thread, so RequestsSeen can count them from the
 * test's thread.
 */
#include "hidraw/mock_kernel.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "device/report_descriptor.h"
#include "platform/utf.h"

namespace brevant::test {
namespace {

// Used as the major number in each hidraw node's dev attribute and MAJOR property.
constexpr unsigned kHidrawMajor = 241;
// Reported as the bustype by HIDIOCGRAWINFO.
constexpr unsigned kBusUsb = 3;

// Keeps only the low 16 bits, so 0x1A2B3 gives "a2b3", or "A2B3" when upper; four digits and the
// terminator fit the buffer.
std::string Hex4(unsigned value, bool upper) {
    char text[8];
    std::snprintf(text, sizeof(text), upper ? "%04X" : "%04x", value & 0xFFFF);
    return text;
}

// Takes ownership of a GLib-allocated string: copies it, frees it, and turns null into an empty
// string.
std::string Owned(gchar* text) {
    std::string s = text != nullptr ? text : "";
    g_free(text);
    return s;
}

}  // namespace

bool MockKernelAvailable() {
    // Loaded, not only named in LD_PRELOAD (a loader that refused it leaves the name there).
    void* library = dlopen("libumockdev-preload.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr) return false;
    // RTLD_NOLOAD never loads the library, but a successful call still takes a reference, which
    // this dlclose gives back.
    dlclose(library);
    return true;
}

// The ioctl and read handler of one hidraw node. Runs on the testbed's worker thread.
struct MockKernel::Handler {
    // Gives the handler access to requests_ and its mutex.
    MockKernel* kernel = nullptr;
    std::shared_ptr<sim::SimulatedKeyboard> firmware;
    Node node;
    // Shared with the Keyboard and its other nodes, so one flag ends every node of the keyboard at
    // once.
    std::shared_ptr<Presence> presence;

    // Counts a feature report; true when the keyboard is gone for it.
    bool GoneFor(bool feature) {
        // Only feature ioctls are counted; other requests just read the flag.
        if (feature) {
            int left = presence->reports_left.load();
            // Decrements only while the count is zero or more; a failed compare_exchange reloads
            // `left` and retries. A negative count is never decremented, so it never marks the
            // keyboard gone.
            while (left >= 0 && !presence->reports_left.compare_exchange_weak(left, left - 1)) {
            }
            // With reports_left set to 2, the first two feature reports take it to 1 and then 0.
            // The third sees 0, stores -1 and marks the keyboard gone, so that report already
            // fails. Nothing shown clears the flag again.
            if (left == 0) presence->gone = true;
        }
        return presence->gone.load();
    }
    // The umockdev ioctl object whose signals reach OnIoctl and OnRead; released in the destructor
    // after the testbed.
    UMockdevIoctlBase* base = nullptr;

    // Copies `bytes` into the client's buffer of `len` bytes at the ioctl's argument.
    static bool Answer(UMockdevIoctlData* arg, size_t len, const void* bytes, size_t count) {
        GError* error = nullptr;
        // Maps the argument pointer to `len` bytes of the client's memory; a failed mapping
        // returns false, and callers turn it into EFAULT.
        UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, len, &error);
        if (data == nullptr) {
            if (error != nullptr) g_error_free(error);
            return false;
        }
        std::vector<uint8_t> buffer(len, 0);
        // The buffer is zero-filled, so a shorter source is padded with zeros and a longer one is
        // cut to `len`.
        std::memcpy(buffer.data(), bytes, std::min(len, count));
        umockdev_ioctl_data_update(data, 0, buffer.data(), static_cast<gint>(buffer.size()));
        umockdev_ioctl_data_unref(data);
        return true;
    }
    // The client's buffer of `len` bytes at the ioctl's argument.
    static bool Fetch(UMockdevIoctlData* arg, size_t len, std::vector<uint8_t>& out) {
        GError* error = nullptr;
        UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, len, &error);
        if (data == nullptr) {
            if (error != nullptr) g_error_free(error);
            return false;
        }
        guint8* bytes = nullptr;
        gint count = 0;
        umockdev_ioctl_data_retrieve(data, &bytes, &count);
        // A negative count gives an empty vector.
        out.assign(bytes, bytes + std::max(count, 0));
        g_free(bytes);
        umockdev_ioctl_data_unref(data);
        return true;
    }

    gboolean Ioctl(UMockdevIoctlClient* client) {
        const unsigned long request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        {
            std::lock_guard lock(kernel->mutex_);
            // Recorded before any check, so refused requests and requests on a gone keyboard are
            // still counted.
            kernel->requests_.push_back(_IOC_NR(request));
        }
        // Matches on type and number only, so feature reports of any length encoded in the request
        // count as feature reports.
        const bool feature = _IOC_TYPE(request) == 'H' &&
                             (_IOC_NR(request) == _IOC_NR(HIDIOCSFEATURE(0)) ||
                              _IOC_NR(request) == _IOC_NR(HIDIOCGFEATURE(0)));
        // A gone keyboard fails every request with ENODEV, even requests that are not hidraw
        // requests.
        if (GoneFor(feature)) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return TRUE;
        }
        if (_IOC_TYPE(request) != 'H') {
            umockdev_ioctl_client_complete(client, -1, ENOTTY);
            return TRUE;
        }
        // The argument size encoded in the request; for feature reports it is the length of the
        // report.
        const size_t size = _IOC_SIZE(request);
        switch (_IOC_NR(request)) {
            case _IOC_NR(HIDIOCGRDESCSIZE): {
                const int descriptorSize = static_cast<int>(node.descriptor.size());
                // The descriptor length is answered as an int.
                const bool ok = Answer(arg, sizeof(int), &descriptorSize, sizeof(int));
                umockdev_ioctl_client_complete(client, ok ? 0 : -1, ok ? 0 : EFAULT);
                return TRUE;
            }
            case _IOC_NR(HIDIOCGRDESC): {
                std::vector<uint8_t> asked;
                // Reads the whole struct first, because only its size field says how many
                // descriptor bytes the client wants.
                if (!Fetch(arg, sizeof(hidraw_report_descriptor), asked)) {
                    umockdev_ioctl_client_complete(client, -1, EFAULT);
                    return TRUE;
                }
                hidraw_report_descriptor descriptor{};
                std::memcpy(&descriptor.size, asked.data(), sizeof(descriptor.size));
                // Asking for more bytes than the node's descriptor has, or more than the struct
                // can hold, fails with EINVAL.
                if (descriptor.size > node.descriptor.size() || descriptor.size > HID_MAX_DESCRIPTOR_SIZE) {
                    umockdev_ioctl_client_complete(client, -1, EINVAL);
                    return TRUE;
                }
                // Bytes beyond the asked size stay zero from the value-initialised struct.
                std::memcpy(descriptor.value, node.descriptor.data(), descriptor.size);
                const bool ok = Answer(arg, sizeof(descriptor), &descriptor, sizeof(descriptor));
                umockdev_ioctl_client_complete(client, ok ? 0 : -1, ok ? 0 : EFAULT);
                return TRUE;
            }
            case _IOC_NR(HIDIOCGRAWINFO): {
                hidraw_devinfo info{};
                info.bustype = kBusUsb;
                // The struct fields are signed 16-bit, so an identity such as 0x8087 is stored as
                // a negative value with the same bits.
                info.vendor = static_cast<int16_t>(firmware->identity().vid);
                info.product = static_cast<int16_t>(firmware->identity().pid);
                const bool ok = Answer(arg, sizeof(info), &info, sizeof(info));
                umockdev_ioctl_client_complete(client, ok ? 0 : -1, ok ? 0 : EFAULT);
                return TRUE;
            }
            case _IOC_NR(HIDIOCSFEATURE(0)): {
                std::vector<uint8_t> report;
                // The client's bytes are the report to send, with the length taken from the
                // request.
                if (!Fetch(arg, size, report)) {
                    umockdev_ioctl_client_complete(client, -1, EFAULT);
                    return TRUE;
                }
                // An interface without a feature report of that length refuses it, as usbhid
                // passes on the device's stall.
                if (node.feature_length < size || report.empty()) {
                    umockdev_ioctl_client_complete(client, -1, EPIPE);
                    return TRUE;
                }
                // The firmware's return value becomes the ioctl result; a negative value is passed
                // on with EIO.
                const int sent =
                    firmware->HandleSend(firmware->generation(), report.data(), report.size());
                umockdev_ioctl_client_complete(client, sent, sent < 0 ? EIO : 0);
                return TRUE;
            }
            case _IOC_NR(HIDIOCGFEATURE(0)): {
                std::vector<uint8_t> report;
                if (!Fetch(arg, size, report) || report.empty()) {
                    umockdev_ioctl_client_complete(client, -1, EFAULT);
                    return TRUE;
                }
                // The node's length is checked only after the client's buffer was fetched; an
                // empty buffer is EFAULT, not EPIPE.
                if (node.feature_length < size) {
                    umockdev_ioctl_client_complete(client, -1, EPIPE);
                    return TRUE;
                }
                // HandleGet fills the fetched buffer in place, and the whole buffer is written
                // back to the client.
                const int got =
                    firmware->HandleGet(firmware->generation(), report.data(), report.size());
                if (got < 0) {
                    umockdev_ioctl_client_complete(client, -1, EIO);
                    return TRUE;
                }
                const bool ok = Answer(arg, size, report.data(), report.size());
                umockdev_ioctl_client_complete(client, ok ? got : -1, ok ? 0 : EFAULT);
                return TRUE;
            }
            // Any other hidraw request number fails with EINVAL.
            default:
                umockdev_ioctl_client_complete(client, -1, EINVAL);
                return TRUE;
        }
    }

    // A read of the node: one input report of the firmware's, or EAGAIN after a short wait (the
    // wait is bounded, so a reader that is stopped gets its read back soon).
    gboolean Read(UMockdevIoctlClient* client) {
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        if (presence->gone.load()) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return TRUE;
        }
        // Sized by the client's read length; a negative length gives an empty buffer.
        std::vector<uint8_t> report(static_cast<size_t>(std::max(arg->data_len, 0)), 0);
        const int n = firmware->HandleReadInput(firmware->generation(), report.data(),
                                                report.size(), kReadWaitMs);
        // Zero bytes within the wait means there is no report yet; a negative value means the
        // firmware has no input to give, and the read fails with ENODEV.
        if (n == 0) {
            umockdev_ioctl_client_complete(client, -1, EAGAIN);
            return TRUE;
        }
        if (n < 0) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return TRUE;
        }
        // Only the `n` bytes the firmware produced are written back.
        umockdev_ioctl_data_update(arg, 0, report.data(), n);
        umockdev_ioctl_client_complete(client, n, 0);
        return TRUE;
    }

    static constexpr int kReadWaitMs = 20;

    // `self` is the Handler registered in Plug; handlers_ keeps it alive until the destructor has
    // detached it.
    static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        return static_cast<Handler*>(self)->Ioctl(client);
    }
    static gboolean OnRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        return static_cast<Handler*>(self)->Read(client);
    }
};

MockKernel::MockKernel() {
    testbed_ = umockdev_testbed_new();
    // A failed testbed throws, so no MockKernel exists without one.
    if (testbed_ == nullptr) throw std::runtime_error("umockdev testbed could not be made");
    // Another user (the test of a node this user may not open) must reach the testbed's /sys.
    chmod(root_dir().c_str(), 0755);
}

// Detaching every node first stops further callbacks into handlers. The testbed is released after
// that, and the ioctl bases last.
MockKernel::~MockKernel() {
    for (const auto& handler : handlers_) {
        GError* error = nullptr;
        umockdev_testbed_detach_ioctl(testbed_, handler->node.devnode.c_str(), &error);
        if (error != nullptr) g_error_free(error);
    }
    g_object_unref(testbed_);  // the worker thread ends and the testbed's files go
    for (const auto& handler : handlers_) g_object_unref(handler->base);
}

std::string MockKernel::root_dir() const {
    // Returns a fresh copy on each call.
    return Owned(umockdev_testbed_get_root_dir(testbed_));
}

size_t MockKernel::Plug(std::shared_ptr<sim::SimulatedKeyboard> firmware) {
    // Keyboards are never removed from keyboards_, so the returned index stays valid after Unplug.
    const size_t index = keyboards_.size();
    const auto& id = firmware->identity();
    auto keyboard = std::make_unique<Keyboard>();
    keyboard->firmware = firmware;
    keyboard->presence = std::make_shared<Presence>();
    // The second keyboard (index 1) gets port "1-2" and devnum "3".
    const std::string port = "1-" + std::to_string(index + 1);
    const std::string vid = Hex4(id.vid, false), pid = Hex4(id.pid, false);
    const std::string release = Hex4(id.release_number, false);
    const std::string manufacturer = Utf16ToUtf8(id.manufacturer);
    const std::string product = Utf16ToUtf8(id.product);
    const std::string busnum = "1", devnum = std::to_string(index + 2);
    // umockdev takes a NULL-terminated list of attributes and then a NULL-terminated list of
    // properties.
    keyboard->usb_syspath = Owned(umockdev_testbed_add_device(
        testbed_, "usb", port.c_str(), nullptr,
        // attributes
        "idVendor", vid.c_str(), "idProduct", pid.c_str(), "bcdDevice", release.c_str(),
        "manufacturer", manufacturer.c_str(), "product", product.c_str(), "serial",
        id.serial.c_str(), "busnum", busnum.c_str(), "devnum", devnum.c_str(), nullptr,
        // properties
        "DEVTYPE", "usb_device", "BUSNUM", "001", "PRODUCT",
        (vid + "/" + pid + "/" + release).c_str(), nullptr));

    for (const auto& spec : firmware->interfaces()) {
        Node node;
        node.interface_number = spec.number;
        node.descriptor = spec.descriptor;
        // The feature report length from the descriptor; SFEATURE and GFEATURE requests longer
        // than this fail with EPIPE.
        node.feature_length = ParseReportDescriptor(spec.descriptor).feature;
        char number[8];
        std::snprintf(number, sizeof(number), "%02x", spec.number);
        // Interface 0 of port "1-2" becomes "1-2:1.0".
        const std::string interfaceName = port + ":1." + std::to_string(spec.number);
        const std::string interfacePath = Owned(umockdev_testbed_add_device(
            testbed_, "usb", interfaceName.c_str(), keyboard->usb_syspath.c_str(),
            "bInterfaceNumber", number, "bInterfaceClass", "03", nullptr,
            "DEVTYPE", "usb_interface", "INTERFACE", "3/0/0", nullptr));

        char hidName[32];
        // Vendor 0x1234, product 0xABCD and counter 5 give "0003:1234:ABCD.0005"; the counter runs
        // across all keyboards.
        std::snprintf(hidName, sizeof(hidName), "0003:%s:%s.%04X", Hex4(id.vid, true).c_str(),
                      Hex4(id.pid, true).c_str(), static_cast<unsigned>(next_hid_++));
        // The HID_ID property pads vendor and product to eight digits.
        const std::string hidId = "0003:0000" + Hex4(id.vid, true) + ":0000" + Hex4(id.pid, true);
        const std::string phys = "usb-0000:00:14.0-" + port + "/input" + std::to_string(spec.number);
        node.hid_syspath = Owned(umockdev_testbed_add_device(
            testbed_, "hid", hidName, interfacePath.c_str(), nullptr,
            "HID_ID", hidId.c_str(), "HID_NAME", (manufacturer + " " + product).c_str(),
            "HID_PHYS", phys.c_str(), "HID_UNIQ", id.serial.c_str(), nullptr));
        umockdev_testbed_set_attribute_binary(testbed_, node.hid_syspath.c_str(),
                                              "report_descriptor",
                                              const_cast<guint8*>(spec.descriptor.data()),
                                              static_cast<gint>(spec.descriptor.size()));

        // Minors keep rising across all Plug calls, so no two nodes share a name.
        const int minor = next_hidraw_++;
        const std::string rawName = "hidraw" + std::to_string(minor);
        node.devnode = "/dev/" + rawName;
        const std::string dev = std::to_string(kHidrawMajor) + ":" + std::to_string(minor);
        node.syspath = Owned(umockdev_testbed_add_device(
            testbed_, "hidraw", rawName.c_str(), node.hid_syspath.c_str(), "dev", dev.c_str(),
            nullptr, "DEVNAME", node.devnode.c_str(), "MAJOR",
            std::to_string(kHidrawMajor).c_str(), "MINOR", std::to_string(minor).c_str(),
            nullptr));
        // The kernel's hidraw class device links to its HID parent; hidapi reads the report
        // descriptor through that link.
        umockdev_testbed_set_attribute_link(testbed_, node.syspath.c_str(), "device", "..");
        // The device file itself (the preload hands the opens of /dev/hidrawN to it).
        const std::string file = root_dir() + node.devnode;
        // An empty device file is created only when the testbed has none; the chmod runs either
        // way.
        if (access(file.c_str(), F_OK) != 0) {
            const int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
            if (fd >= 0) close(fd);
        }
        chmod(file.c_str(), 0666);

        auto handler = std::make_unique<Handler>();
        handler->kernel = this;
        handler->firmware = firmware;
        // The handler holds its own copy of the node, so moving the node into the keyboard below
        // does not affect it.
        handler->node = node;
        handler->presence = keyboard->presence;
        handler->base = umockdev_ioctl_base_new();
        g_signal_connect(handler->base, "handle-ioctl", G_CALLBACK(&Handler::OnIoctl),
                         handler.get());
        g_signal_connect(handler->base, "handle-read", G_CALLBACK(&Handler::OnRead),
                         handler.get());
        GError* error = nullptr;
        // A failed attach throws before the handler is stored.
        if (!umockdev_testbed_attach_ioctl(testbed_, node.devnode.c_str(), handler->base,
                                           &error)) {
            std::string why = error != nullptr ? error->message : "unknown";
            if (error != nullptr) g_error_free(error);
            throw std::runtime_error("ioctl handler for " + node.devnode + ": " + why);
        }
        // The handler's socket is the mocked kernel, not the node: any user reaches it (whether
        // a user may open the node is the device file's mode).
        chmod((root_dir() + "/ioctl" + node.devnode).c_str(), 0777);
        handlers_.push_back(std::move(handler));
        keyboard->nodes.push_back(std::move(node));
    }
    keyboards_.push_back(std::move(keyboard));
    return index;
}

void MockKernel::SendUevents(size_t index, const char* action) {
    // Throws std::out_of_range for an unknown index. The events go to the hidraw nodes only, not
    // to the USB devices.
    for (const auto& node : keyboards_.at(index)->nodes) {
        umockdev_testbed_uevent(testbed_, node.syspath.c_str(), action);
    }
}

void MockKernel::Unplug(size_t index) {
    Keyboard& keyboard = *keyboards_.at(index);
    // Marked gone before the remove events, so a listener that reopens or reads the nodes already
    // gets ENODEV.
    keyboard.presence->gone = true;
    SendUevents(index, "remove");
    // Removing the USB device also takes its interface, HID and hidraw children.
    umockdev_testbed_remove_device(testbed_, keyboard.usb_syspath.c_str());
}

void MockKernel::GoneAfterFeatureReports(size_t index, int reports) {
    // With 0, the next feature report already fails; a negative value keeps the keyboard present.
    keyboards_.at(index)->presence->reports_left = reports;
}

void MockKernel::SetNodeMode(const std::string& devnode, unsigned mode, unsigned uid,
                             unsigned gid) {
    const std::string file = root_dir() + devnode;
    // chown runs first, so if it fails the mode is left unchanged; either failure throws.
    if (chown(file.c_str(), uid, gid) != 0 || chmod(file.c_str(), mode) != 0) {
        throw std::runtime_error("cannot set the mode of " + file);
    }
}

int MockKernel::RequestsSeen(unsigned nr) const {
    std::lock_guard lock(mutex_);
    // Counts by request number alone, so feature reports of every length are counted together.
    return static_cast<int>(std::count(requests_.begin(), requests_.end(), nr));
}

}  // namespace brevant::test
