// A keyboard in software: it enumerates like the real one, answers commands the way its firmware
// does, records every report, follows the transaction framing, and injects faults on request.
// A well-formed command that arrives while announced data is still outstanding ends the unfinished
// write (which then changes nothing). Its LEDs show the preset effect it was given, the stored
// per-key colour map or the last streamed frame, and a read of the light data returns them.
// Used by the tests and by --simulate (in process, or served to every program by brevant-simkbd).
//
// Several programs on one keyboard: every report carries the client it came from (the server
// gives each connection a number of its own; callers in this process are client 0). A write is
// open from its begin command (0x18, 0x19) or, without one, its announcing command until its
// finish (0xF0); writes that the program ends without a finish (settings 0x17, macros 0x15,
// streamed frames 0x20) close at their end of data (0x02). A report of another client (a send or
// a read) while one client's write is open is an interleaving fault:
//   - it is recorded: one entry per intruding client and write (which write was open, the first
//     intruding report, from which client, when, and how many of its reports came inside);
//   - the open write is spoiled: it goes on to its end but changes nothing, as the keyboard's
//     firmware would garble a command that received chunks of another inside it (a write taken
//     at its end of data whose finish is still to come is put back);
//   - the intruding report is taken by no write, and the intruder's reads are answered with
//     status 0xFF (refused) until one of its sends is taken again.
// A write stops being open when its client goes (the connection closes), sends a new begin or
// announcing command, or sends nothing for kSimWriteAbandonMs (a write abandoned after a refusal
// or a failed send): it then changes nothing, and later reports of others are no fault.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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

// Who sent a report: 0 for callers in this process, the connection's number when served.
using SimClient = uint64_t;

struct ReportLogEntry {
    ReportKind kind = ReportKind::Send;
    std::vector<uint8_t> bytes;  // as sent, or as returned (report id first)
    int result = 0;              // what the call returned
    int64_t at_ms = 0;           // when the report arrived, on the keyboard's clock
    SimClient client = 0;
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
    bool spoiled = false;   // another client's report came inside it: it changes nothing
    SimClient client = 0;
};

// An open write is given up when its client has sent nothing for this long (on the keyboard's
// clock, plus the send and read delays set); the reports of others are no fault after that.
inline constexpr int kSimWriteAbandonMs = 2000;
// The interleaving faults listed (the count goes on past them; the latest are kept).
inline constexpr size_t kSimInterleavingsKept = 100;

// One client's reports inside another client's open write.
struct SimInterleaving {
    SimClient write_client = 0;  // whose write was open
    uint8_t open_command = 0;    // its announcing command, or 0x18 / 0x19 before the announce
    SimClient intruder = 0;      // whose report came inside it
    ReportKind kind = ReportKind::Send;  // the first intruding report: a send or a read
    std::vector<uint8_t> bytes;          // that report as it arrived (report id first)
    int64_t at_ms = 0;                   // when, on the keyboard's clock
    int reports = 1;                     // the intruder's reports inside that write
    // The intruding command's code (byte 1 of a command packet); 0 for a read or a data packet.
    uint8_t intruding_command() const {
        return kind == ReportKind::Send && bytes.size() > 2 && bytes[1] == 0x04 ? bytes[2] : 0;
    }
};

struct SimInterleavings {
    uint64_t count = 0;                 // every fault since the start
    std::vector<SimInterleaving> list;  // the latest kSimInterleavingsKept, oldest first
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

// What the programs do with a simulated keyboard besides sending it reports: the faults set from
// the command line, its cable, its lights and the clicks on them, and what it holds. The keyboard
// of this process and the shared one served by brevant-simkbd both offer it. Calls on the shared
// one that cannot reach it change nothing and give what a keyboard without data would
// (plugged() false, nothing received).
class SimKeyboardAccess {
  public:
    virtual ~SimKeyboardAccess() = default;

    virtual const SimIdentity& identity() const = 0;
    virtual std::vector<SimInterfaceSpec> interfaces() const = 0;

    virtual void NakCommandOnce(uint8_t code) = 0;
    virtual void SetSendDelayMs(int ms) = 0;
    virtual void SetAccessDenied(bool denied) = 0;
    virtual bool access_denied() const = 0;

    virtual void Unplug() = 0;
    virtual void Plug() = 0;
    virtual bool plugged() const = 0;

    virtual SimShownLeds ShownLeds() const = 0;
    virtual SimLighting lighting() const = 0;
    virtual bool PressKey(int key_index, int layer) = 0;
    virtual void InjectInputReport(std::vector<uint8_t> report) = 0;

    virtual SimSettings settings() const = 0;
    virtual SimKeyTable key_table(int layer) const = 0;
    virtual SimMacroMemory macro_memory() const = 0;
    virtual SimInterleavings interleavings() const = 0;
    virtual std::vector<ReportLogEntry> log() const = 0;
    virtual void ClearLog() = 0;
};

class SimulatedKeyboard final : public SimKeyboardAccess {
  public:
    explicit SimulatedKeyboard(SimIdentity identity = {});
    // Interfaces 0 (boot keyboard), 1 (configuration, 65-byte feature reports) and
    // 2 (consumer + vendor action collection 0xFFFF/1 + short feature report).
    static std::vector<SimInterfaceSpec> DefaultInterfaces();
    void SetInterfaces(std::vector<SimInterfaceSpec> interfaces);

    const SimIdentity& identity() const override { return identity_; }
    std::vector<SimInterfaceSpec> interfaces() const override;
    std::string PathOf(int interfaceNumber) const;

    // Faults.
    // The next command with that code is answered 0xFF.
    void NakCommandOnce(uint8_t code) override;
    void NakNextCommands(int count);   // the next `count` commands are answered 0xFF
    void SetNakAlways(bool on);        // every command is answered 0xFF
    void FailNextSends(int count);     // the next `count` sends fail
    void FailSendsAfter(int okSends);  // sends fail once `okSends` more have succeeded
    // Report `n` from now (0 the next one; sends and reads counted together) fails; the reports
    // before and after it go through. May be called for several reports.
    void FailReport(int n);
    // After `afterReads` whole reads, one read returns only `packetBytes` packet bytes.
    void ShortNextRead(size_t packetBytes, int afterReads = 0);
    void SetReadDelayMs(int ms);
    void SetSendDelayMs(int ms) override;
    void UnplugAfterReports(int reports);  // unplugs once that many more reports went through
    void ClearFaults();
    // The clock the send and read delays pass on and the LEDs are shown by (the real one by
    // default). A ManualClock shared with the transfers makes a slow keyboard without waiting
    // for it.
    void SetClock(Clock* clock);

    // Plugging. An unplug fails every open handle for good, as a real unplug does.
    void Unplug() override;
    // Its nodes cannot be opened by this user (as without the udev rule); opens fail.
    void SetAccessDenied(bool denied) override { access_denied_ = denied; }
    bool access_denied() const override { return access_denied_.load(); }
    void Plug() override;
    bool plugged() const override;
    uint64_t generation() const;

    // What went over the wire, and the writes the firmware took.
    std::vector<ReportLogEntry> log() const override;
    std::vector<Transaction> transactions() const;
    void ClearLog() override;
    int commands_received(uint8_t code) const;

    // What the keyboard holds from the writes it took whole (every announced data packet
    // arrived before the end of data).
    SimSettings settings() const override;
    SimKeyTable key_table(int layer) const override;  // 0 base layer, 1 Fn layer
    SimMacroMemory macro_memory() const override;
    SimLighting lighting() const override;
    // The interleaving faults so far (see the top of this file).
    SimInterleavings interleavings() const override;
    // The image the next read of the light data would return (without advancing the effect).
    // A read answers what the keyboard took last, whenever it comes, and animates the preset
    // effects one step per read, so that reads give the same answers on any machine.
    std::array<uint8_t, 576> LedImage() const;
    // What the LEDs show now, on the keyboard's clock: the last streamed frame until it is older
    // than kSimFrameHoldMs, else the stored colour map when the light-mode record selects it
    // (effect 0x80), else the record's preset effect at step now / kSimAnimationStepMs; a test
    // image while one is set; all dark while unplugged.
    SimShownLeds ShownLeds() const override;

    // Answers for the next reads (for read-back tests); otherwise 0xF5 is answered with the LED
    // image and other reads with the last command's answer.
    void QueueReadBlocks(std::vector<Packet> blocks);
    // The LEDs show this image until the next lighting write.
    void SetLedImage(const std::array<uint8_t, 576>& image);

    // Action input reports (id 5) for the vendor collection.
    void InjectInputReport(std::vector<uint8_t> report) override;
    // A press of the key at `key_index` on `layer` (0 base, 1 Fn), as the firmware takes it:
    // when the key table the keyboard holds gives the key a computer-side function (entry
    // 05 02 <n>), the report 05 00 <n> 00 goes to the input readers and the result is true.
    bool PressKey(int key_index, int layer) override;
    // Ends the waits of the input readers so that each looks at its wake flag.
    void WakeInputReaders();

    // Called by the opened interfaces, with the client the report came from.
    int HandleSend(uint64_t generation, const uint8_t* data, size_t length, SimClient client = 0);
    int HandleGet(uint64_t generation, uint8_t* data, size_t length, SimClient client = 0);
    int HandleReadInput(uint64_t generation, uint8_t* data, size_t length, int timeout_ms,
                        const std::atomic<bool>* woken = nullptr);
    // A client has gone (its connection closed): a write it left open changes nothing and is no
    // longer open.
    void ClientGone(SimClient client);

  private:
    bool CountReportLocked();          // false when the report finds the keyboard unplugged
    bool TakeInjectedFailureLocked();  // true when this report is one FailReport named
    void HandleCommandLocked(const Packet& packet, SimClient client, int64_t now_ms);
    // Whether a report of `client` comes inside another client's open write; if so the fault is
    // recorded and the write spoiled.
    bool IntrudesLocked(SimClient client, ReportKind kind, const uint8_t* data, size_t length,
                        int64_t now_ms);
    void OpenWriteLocked(SimClient client, uint8_t command, int64_t now_ms);
    void DropOpenWriteLocked();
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

    // The write that is open (see the top of this file).
    struct OpenWrite {
        OpenWrite() {}  // declared, so that std::optional<OpenWrite> below sees it constructible
        SimClient client = 0;
        uint8_t command = 0;  // 0x18 / 0x19 until the announce, then the announced command
        int64_t last_ms = 0;  // its client's last report
        bool spoiled = false;
        bool has_transaction = false;  // transactions_.back() is its write
        uint64_t number = 0;
        // What the keyboard held before the write was taken at its end of data, while its
        // finish is still to come: a report of another client in between puts it back.
        struct Before {
            std::array<SimKeyTable, 2> key_tables;
            SimLighting lighting;
        };
        std::optional<Before> before;
    };
    std::optional<OpenWrite> open_write_;
    uint64_t writes_opened_ = 0;
    SimInterleavings interleavings_;
    std::vector<uint64_t> fault_writes_;           // the write number of each listed fault
    std::map<SimClient, Packet> refused_clients_;  // intruders whose reads are refused

    SimSettings settings_;
    std::array<SimKeyTable, 2> key_tables_;
    SimMacroMemory macro_memory_;
    SimLighting lighting_;
    uint64_t lighting_changes_ = 0;
};

// A HidTransport that enumerates the plugged simulated keyboards.
// Its reports come from one client (0 unless given).
class SimTransport final : public HidTransport {
  public:
    SimTransport() = default;
    explicit SimTransport(std::shared_ptr<SimulatedKeyboard> keyboard, SimClient client = 0)
        : client_(client) {
        Add(std::move(keyboard));
    }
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
    SimClient client_ = 0;
    int opens_ = 0;
};

}  // namespace brevant::sim
