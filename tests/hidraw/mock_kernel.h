// A mocked kernel for the real device path: a umockdev testbed that shows simulated keyboards as
// the kernel does (the USB device, one USB interface per HID interface, its HID device with the
// report descriptor, and the hidraw node), with an ioctl handler on every node that answers from
// the simulated keyboard's firmware. hidapi, libudev and the transport then run unchanged against
// it. Needs the umockdev preload library in the process (see hidraw_test_main.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/simulated_keyboard.h"

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

namespace brevant::test {

// Whether this process runs with the umockdev preload library (else nothing is mocked).
bool MockKernelAvailable();

class MockKernel {
  public:
    MockKernel();
    ~MockKernel();
    MockKernel(const MockKernel&) = delete;
    MockKernel& operator=(const MockKernel&) = delete;

    // Whether a keyboard's nodes still answer.
    struct Presence {
        std::atomic<bool> gone{false};
        std::atomic<int> reports_left{-1};  // feature reports until gone; -1: no limit
    };
    struct Node {
        std::string devnode;  // /dev/hidrawN
        std::string syspath;  // the hidraw device in the testbed's /sys
        std::string hid_syspath;
        int interface_number = 0;
        std::vector<uint8_t> descriptor;
        size_t feature_length = 0;  // longest feature report, report id included
    };
    struct Keyboard {
        std::shared_ptr<sim::SimulatedKeyboard> firmware;
        std::string usb_syspath;
        std::vector<Node> nodes;  // one per interface, in interface order
        std::shared_ptr<Presence> presence;
    };

    // Adds a keyboard: its USB device on the next port, then an interface, HID device and hidraw
    // node for each interface of the simulated keyboard. Returns its index.
    size_t Plug(std::shared_ptr<sim::SimulatedKeyboard> firmware);
    const Keyboard& keyboard(size_t i) const { return *keyboards_.at(i); }

    // Sends a uevent for every hidraw node of the keyboard (what the kernel sends on a plug).
    void SendUevents(size_t keyboard, const char* action);
    // From now on every ioctl and read on the keyboard's nodes fails with ENODEV, as on a device
    // that is gone, and its devices leave the testbed; `remove` uevents are sent.
    void Unplug(size_t keyboard);
    // The keyboard's nodes fail every ioctl and read with ENODEV from its `reports`-th feature
    // report on (0: the next one), counting the sent and read ones of all its nodes: the
    // keyboard pulled out during a transfer.
    void GoneAfterFeatureReports(size_t keyboard, int reports);
    // Mode and owner of a node's device file.
    void SetNodeMode(const std::string& devnode, unsigned mode, unsigned uid, unsigned gid);

    // Requests the handler saw, by ioctl number (_IOC_NR), across all nodes.
    int RequestsSeen(unsigned nr) const;
    std::string root_dir() const;

  private:
    struct Handler;
    UMockdevTestbed* testbed_ = nullptr;
    std::vector<std::unique_ptr<Keyboard>> keyboards_;
    std::vector<std::unique_ptr<Handler>> handlers_;
    int next_hidraw_ = 0;
    int next_hid_ = 1;
    mutable std::mutex mutex_;
    std::vector<unsigned> requests_;
};

}  // namespace brevant::test
