// A keyboard in software: it enumerates like the real one, answers commands the way its firmware
// does, records every report, follows the transaction framing, and injects faults on request.
// A well-formed command that arrives while announced data is still outstanding ends the unfinished
// write (which then changes nothing). Its LEDs show the preset effect it was given, the stored
// per-key colour map or the last streamed frame, and a read of the light data returns them.
// Used by the tests and by --simulate.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/hid_transport.h"

namespace brevant {
class Clock;
}

namespace brevant::sim {

// The ids of the simulated keyboard; device.xml lists them.
inline constexpr uint16_t kSimVendorId = 0x3EB5;
inline constexpr uint16_t kSimProductId = 0x0930;
inline constexpr uint16_t kSimReleaseNumber = 0x0105;
inline constexpr char16_t kSimManufacturer[] = u"Brevant";
inline constexpr char16_t kSimProduct[] = u"Brevant Q93 Gaming Keyboard";

using Packet = std::array<uint8_t, 64>;

enum class ReportKind { Send = 1, Get, Input };

struct ReportLogEntry {
    ReportKind kind = ReportKind::Send;
    std::vector<uint8_t> bytes;  // as sent, or as returned (report id first)
    int result = 0;              // what the call returned
    int64_t at_ms = 0;           // when the report arrived, on the keyboard's clock
};

// One write as the firmware sees it: the announcing command, its data packets, end and finish.
struct Transaction {
    uint8_t command = 0;
    uint8_t argument = 0;
    uint8_t announced = 0;     // byte 8 of the command: data packets to follow
    bool after_begin = false;  // a 0x18 came before the announce
    std::vector<Packet> data;
    bool ended = false;     // 0x02 seen
    bool finished = false;  // 0xF0 seen
};

// The system settings as the keyboard took them (the data packet of the last settings write).
struct SimSettings {
    bool received = false;
    uint8_t profile = 0;  // the configuration profile number of the write
    Packet bytes{};
    bool marker_ok() const { return bytes[62] == 0xAA && bytes[63] == 0x55; }
    bool game_mode() const { return bytes[1] != 0; }
    bool block_alt_tab() const { return bytes[2] != 0; }
    bool block_alt_f4() const { return bytes[3] != 0; }
    bool block_win() const { return bytes[4] != 0; }
    bool fn_switch() const { return bytes[5] != 0; }
    int sleep_light() const { return bytes[6]; }
    int respond_time() const { return bytes[8]; }
};

using SimKeyEntry = std::array<uint8_t, 4>;

// One layer's key table as the keyboard took it: 144 entries of 4 bytes, the marker in the last
// two bytes.
struct SimKeyTable {
    static constexpr int kEntries = 144;
    bool received = false;
    bool finished = false;  // the finish command followed
    std::array<uint8_t, 576> bytes{};
    bool marker_ok() const { return bytes[574] == 0xAA && bytes[575] == 0x55; }
    // The entry of a key index (entry 143 ends in the marker).
    SimKeyEntry entry(int index) const;
    // Every entry that is not all zero, by key index (the marker bytes count as zero).
    std::map<int, SimKeyEntry> entries() const;
};

// A macro unit as the keyboard plays it.
struct SimMacroUnit {
    enum class Kind { kDelay = 1, kKeyDown, kKeyUp, kMouseDown, kMouseUp, kNothing, kUnknown };
    Kind kind = Kind::kNothing;
    int value = 0;  // pause in ms, key usage, or mouse button bit
    bool operator==(const SimMacroUnit&) const = default;
};

struct SimMacroSlot {
    int slot = 0;
    bool no_steps = false;  // the entry was FF FF FF FF
    uint16_t offset = 0;
    std::vector<std::array<uint8_t, 4>> units;
    std::vector<SimMacroUnit> Decoded() const;
};

// The macro memory as the keyboard took it from the last macro write.
struct SimMacroMemory {
    bool received = false;
    int chunk_count = 0;
    bool trailer_ok = false;                // AA 55 at the end of the last chunk
    std::vector<uint8_t> image;             // chunk_count x 64 bytes
    std::vector<SimMacroSlot> macro_slots;  // the slot entries that are not zero, in slot order
    std::string error;                      // why the image could not be read, empty when it could
};

SimMacroUnit DecodeMacroUnit(const std::array<uint8_t, 4>& unit);

// A light-mode record as the keyboard took it (the data packet of a light-mode write).
struct SimLightRecord {
    bool received = false;
    Packet bytes{};
    int effect() const { return bytes[0]; }  // 0x80: show the per-key colour map
    int red() const { return bytes[1]; }
    int green() const { return bytes[2]; }
    int blue() const { return bytes[3]; }
    bool colourful() const { return bytes[8] == 1; }
    int brightness() const { return bytes[9]; }  // as sent: 1 to 16
    int speed() const { return bytes[10]; }      // as sent: 1 to 16
    int direction() const { return bytes[11]; }
    bool marker_ok() const { return bytes[14] == 0xAA && bytes[15] == 0x55; }
};

// The firmware's own clock for what its LEDs show: its preset effects advance one animation step
// per kSimAnimationStepMs, and a streamed colour frame holds the LEDs for kSimFrameHoldMs after
// it arrived (a stream that stops gives them back to the light-mode record).
inline constexpr int kSimAnimationStepMs = 40;
inline constexpr int kSimFrameHoldMs = 500;

// Where the LEDs take their colours from: the last of these that the keyboard took.
enum class SimLightSource {
    kPreset = 1,  // the effect of the light-mode record, played by the firmware
    kColourMap,   // the stored per-key colour map (after a record with effect 0x80)
    kStream,      // the last streamed colour frame
    kFixed,       // an image set by a test
};

struct SimLighting {
    SimLightSource source = SimLightSource::kPreset;
    SimLightRecord record;  // the last record; before any, the firmware's default effect
    bool map_received = false;
    std::array<uint8_t, 576> colour_map{};  // the last colour table write, marker included
    int frames_received = 0;                // streamed frames taken whole (closed by 0x02)
    int frames_unclosed = 0;                // frames whose end of data never came
    std::array<uint8_t, 512> last_frame{};
    int64_t frame_at_ms = 0;  // when the last frame was taken whole, on the keyboard's clock
    uint64_t led_reads = 0;   // reads of the light data; the preset effects animate by them
};

// What the LEDs show at one moment, as someone looking at the keyboard sees them.
struct SimShownLeds {
    bool plugged = true;
    // Where the colours come from at that moment (a stream that has stopped no longer counts).
    SimLightSource source = SimLightSource::kPreset;
    std::array<uint8_t, 576> image{};  // entry i: i, red, green, blue of LED i; all dark unplugged
    // Lighting writes taken, test images set, unplugs and plugs, counted from the start: a
    // viewer that saw the same number has seen every change but the animation and the end of a
    // stream.
    uint64_t changes = 0;
};

struct SimInterfaceSpec {
    int number = 0;
    std::vector<uint8_t> descriptor;
    // (usage page, usage) of each top-level collection, in descriptor order.
    std::vector<std::pair<uint16_t, uint16_t>> collections;
};

struct SimIdentity {
    uint16_t vid = kSimVendorId;
    uint16_t pid = kSimProductId;
    std::u16string manufacturer = kSimManufacturer;
    std::u16string product = kSimProduct;
    uint16_t release_number = kSimReleaseNumber;
    std::string serial = "SIM0001";
};

class SimulatedKeyboard {
  public:
    explicit SimulatedKeyboard(SimIdentity identity = {});
    // Interfaces 0 (boot keyboard), 1 (configuration, 65-byte feature reports) and
    // 2 (consumer + vendor action collection 0xFFFF/1 + short feature report).
    static std::vector<SimInterfaceSpec> DefaultInterfaces();
    void SetInterfaces(std::vector<SimInterfaceSpec> interfaces);

    const SimIdentity& identity() const { return identity_; }
    std::vector<SimInterfaceSpec> interfaces() const;
    std::string PathOf(int interfaceNumber) const;

    // Faults.
    void NakNextCommands(int count);    // the next `count` commands are answered 0xFF
    void NakCommandOnce(uint8_t code);  // the next command with that code is answered 0xFF
    void SetNakAlways(bool on);         // every command is answered 0xFF
    void FailNextSends(int count);      // the next `count` sends fail
    void FailSendsAfter(int okSends);   // sends fail once `okSends` more have succeeded
    // Report `n` from now (0 the next one; sends and reads counted together) fails; the reports
    // before and after it go through. May be called for several reports.
    void FailReport(int n);
    // After `afterReads` whole reads, one read returns only `packetBytes` packet bytes.
    void ShortNextRead(size_t packetBytes, int afterReads = 0);
    void SetReadDelayMs(int ms);
    void SetSendDelayMs(int ms);
    void UnplugAfterReports(int reports);  // unplugs once that many more reports went through
    void ClearFaults();
    // The clock the send and read delays pass on and the LEDs are shown by (the real one by
    // default). A ManualClock shared with the transfers makes a slow keyboard without waiting
    // for it.
    void SetClock(Clock* clock);

    // Plugging. An unplug fails every open handle for good, as a real unplug does.
    void Unplug();
    // Its nodes cannot be opened by this user (as without the udev rule); opens fail.
    void SetAccessDenied(bool denied) { access_denied_ = denied; }
    bool access_denied() const { return access_denied_.load(); }
    void Plug();
    bool plugged() const;
    uint64_t generation() const;

    // What went over the wire, and the writes the firmware took.
    std::vector<ReportLogEntry> log() const;
    std::vector<Transaction> transactions() const;
    void ClearLog();
    int commands_received(uint8_t code) const;

    // What the keyboard holds from the writes it took whole (every announced data packet
    // arrived before the end of data).
    SimSettings settings() const;
    SimKeyTable key_table(int layer) const;  // 0 base layer, 1 Fn layer
    SimMacroMemory macro_memory() const;
    SimLighting lighting() const;
    // The image the next read of the light data would return (without advancing the effect).
    // A read answers what the keyboard took last, whenever it comes, and animates the preset
    // effects one step per read, so that reads give the same answers on any machine.
    std::array<uint8_t, 576> LedImage() const;
    // What the LEDs show now, on the keyboard's clock: the last streamed frame until it is older
    // than kSimFrameHoldMs, else the stored colour map when the light-mode record selects it
    // (effect 0x80), else the record's preset effect at step now / kSimAnimationStepMs; a test
    // image while one is set; all dark while unplugged.
    SimShownLeds ShownLeds() const;

    // Answers for the next reads (for read-back tests); otherwise 0xF5 is answered with the LED
    // image and other reads with the last command's answer.
    void QueueReadBlocks(std::vector<Packet> blocks);
    // The LEDs show this image until the next lighting write.
    void SetLedImage(const std::array<uint8_t, 576>& image);

    // Action input reports (id 5) for the vendor collection.
    void InjectInputReport(std::vector<uint8_t> report);
    // A press of the key at `key_index` on `layer` (0 base, 1 Fn), as the firmware takes it:
    // when the key table the keyboard holds gives the key a computer-side function (entry
    // 05 02 <n>), the report 05 00 <n> 00 goes to the input readers and the result is true.
    bool PressKey(int key_index, int layer);
    // Ends the waits of the input readers so that each looks at its wake flag.
    void WakeInputReaders();

    // Called by the opened interfaces.
    int HandleSend(uint64_t generation, const uint8_t* data, size_t length);
    int HandleGet(uint64_t generation, uint8_t* data, size_t length);
    int HandleReadInput(uint64_t generation, uint8_t* data, size_t length, int timeout_ms,
                        const std::atomic<bool>* woken = nullptr);

  private:
    bool CountReportLocked();          // false when the report finds the keyboard unplugged
    bool TakeInjectedFailureLocked();  // true when this report is one FailReport named
    void HandleCommandLocked(const Packet& packet);
    void HandleDataLocked(const Packet& packet);
    void TakeWriteLocked(const Transaction& t);
    std::array<uint8_t, 576> LedImageLocked() const;
    void CountLightingChangeLocked() { ++lighting_changes_; }

    SimIdentity identity_;
    mutable std::mutex mutex_;
    std::condition_variable input_ready_;
    std::vector<SimInterfaceSpec> interfaces_;
    bool plugged_ = true;
    std::atomic<bool> access_denied_{false};
    uint64_t generation_ = 1;

    int nak_next_ = 0;
    std::vector<uint8_t> nak_codes_;
    bool nak_always_ = false;
    int fail_next_sends_ = 0;
    int ok_sends_before_failing_ = -1;
    int short_next_read_ = -1;
    int short_read_after_ = 0;
    int read_delay_ms_ = 0;
    int send_delay_ms_ = 0;
    int unplug_after_ = -1;
    std::vector<uint64_t> failing_reports_;  // report numbers (see report_count_) that fail
    uint64_t report_count_ = 0;              // reports handled so far, sends and reads
    Clock* clock_ = nullptr;

    std::vector<ReportLogEntry> log_;
    std::vector<Transaction> transactions_;
    bool begin_pending_ = false;
    int pending_data_ = 0;
    Packet answer_{};
    std::deque<Packet> read_queue_;
    std::deque<Packet> led_blocks_;  // the rendered image of the last 0xF5, block by block
    std::array<uint8_t, 576> led_image_{};
    std::deque<std::vector<uint8_t>> input_reports_;

    SimSettings settings_;
    std::array<SimKeyTable, 2> key_tables_;
    SimMacroMemory macro_memory_;
    SimLighting lighting_;
    uint64_t lighting_changes_ = 0;
};

// A HidTransport that enumerates the plugged simulated keyboards.
class SimTransport final : public HidTransport {
  public:
    SimTransport() = default;
    explicit SimTransport(std::shared_ptr<SimulatedKeyboard> keyboard) { Add(std::move(keyboard)); }
    void Add(std::shared_ptr<SimulatedKeyboard> keyboard);
    std::shared_ptr<SimulatedKeyboard> keyboard(size_t i = 0) const;

    bool Init() override { return true; }
    void Exit() override {}
    std::vector<HidInterfaceInfo> Enumerate(uint16_t vendor_id, uint16_t product_id) override;
    std::unique_ptr<HidDevice> OpenPath(const std::string& path) override;
    bool AccessDenied(const std::string& path) override;

    int opens() const { return opens_; }

  private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<SimulatedKeyboard>> keyboards_;
    int opens_ = 0;
};

}  // namespace brevant::sim
