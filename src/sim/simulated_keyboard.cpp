/*
 * Simulates a keyboard's HID interfaces in process: SimTransport lists and opens paths of the form
 * "sim:<serial>:<n>" and hands out SimDevice objects that pass feature sends, feature gets and
 * input reads to one shared SimulatedKeyboard, tagged with the transport's client and the
 * keyboard's generation at open time. The keyboard keeps all state under one mutex. It splits
 * 65-byte sends into command and data packets, groups announced data into transactions, and
 * applies a complete write to its settings, key tables, lighting or macro memory. Gets return the
 * last command's answer, queued test blocks or LED blocks. Fault hooks (naks, failing sends, short
 * reads, delays, unplug after N reports) and detection of other clients' reports inside an open
 * write let tests provoke each error path.
 */
#include "sim/simulated_keyboard.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "device/report_descriptor.h"
#include "platform/clock.h"
#include "platform/utf.h"
#include "sim/led_render.h"
#include "sim/sim_descriptors.h"

namespace brevant::sim {
namespace {

constexpr uint8_t kCommandClass = 0x04;
constexpr uint8_t kBegin = 0x18;
constexpr uint8_t kBeginMacro = 0x19;
constexpr uint8_t kEndOfData = 0x02;
constexpr uint8_t kFinish = 0xF0;
constexpr uint8_t kReadLightData = 0xF5;
constexpr uint8_t kSystemSettings = 0x17;
constexpr uint8_t kKeyTableBase = 0x11;
constexpr uint8_t kKeyTableFn = 0x27;
constexpr uint8_t kMacroData = 0x15;
constexpr uint8_t kLightModeRecord = 0x13;
constexpr uint8_t kColourTable = 0x23;
constexpr uint8_t kColourStream = 0x20;
constexpr uint8_t kColourMapEffect = 0x80;
// How many 4-byte slot entries TakeWriteLocked reads from the start of the macro image.
constexpr size_t kMacroSlots = 100;
// A send or configuration feature report: the report id byte plus a 64-byte packet.
// SendFeatureReport and GetFeatureReport refuse interfaces whose parsed feature report is shorter.
constexpr size_t kFrame = 65;

// The writes that the program ends at their end of data, without a finish command.
bool ClosesAtEndOfData(uint8_t command) {
    return command == kSystemSettings || command == kMacroData || command == kColourStream;
}

// A command packet as the program builds it: class 0x04, a known command code, nothing in
// bytes 3 to 7 and 9 to 63. Data packets practically never look like this (a light-mode record
// carries its brightness in byte 9 and its marker in bytes 14 and 15).
bool LooksLikeCommand(const Packet& p) {
    // The codes of the command constants above. A class-0x04 packet whose byte 1 is any other code
    // is not taken for a command here.
    static constexpr uint8_t kCodes[] = {0x02, 0x11, 0x13, 0x15, 0x17, 0x18,
                                         0x19, 0x20, 0x23, 0x27, 0xF0, 0xF5};
    if (p[0] != kCommandClass) return false;
    if (std::find(std::begin(kCodes), std::end(kCodes), p[1]) == std::end(kCodes)) return false;
    // Byte 2 (the argument) and byte 8 (the count of data packets a write announces, see
    // HandleCommandLocked) may be nonzero. Every other byte must be zero.
    for (size_t i = 3; i < p.size(); ++i) {
        if (i != 8 && p[i] != 0) return false;
    }
    return true;
}

// Where the light-mode record has the LEDs take their colours from.
SimLightSource RecordSource(const Packet& record) {
    // Only the colour-map effect code in byte 0 makes the LEDs use the colour table. Every other
    // record is drawn as a preset effect.
    return record[0] == kColourMapEffect ? SimLightSource::kColourMap : SimLightSource::kPreset;
}

// The LEDs as `source` lights them; a preset effect at animation step `step`.
std::array<uint8_t, 576> RenderLeds(const SimLighting& lighting,
                                    const std::array<uint8_t, 576>& fixed, SimLightSource source,
                                    uint64_t step) {
    // `step` only matters for a preset effect. kFixed returns the image SetLedImage stored,
    // unrendered.
    switch (source) {
        case SimLightSource::kColourMap:
            return RenderColourMap(lighting.colour_map);
        case SimLightSource::kStream:
            return RenderColourFrame(lighting.last_frame);
        case SimLightSource::kFixed:
            return fixed;
        case SimLightSource::kPreset:
            break;
    }
    return RenderPresetEffect(lighting.record.bytes, step);
}

// One opened interface. It pins the keyboard's generation at open, so after an unplug bumps the
// generation every send, get and read through it fails, even after a replug. A new OpenPath is
// needed. woken_ is never cleared, so after one WakeReader every later read of this device ends at
// once.
class SimDevice final : public HidDevice {
  public:
    SimDevice(std::shared_ptr<SimulatedKeyboard> keyboard, SimInterfaceSpec spec, SimClient client)
        : keyboard_(std::move(keyboard)),
          spec_(std::move(spec)),
          client_(client),
          generation_(keyboard_->generation()),
          feature_length_(ParseReportDescriptor(spec_.descriptor).feature) {}

    // The boot keyboard and the multi-collection interface have shorter feature reports, so their
    // sends fail here without reaching the keyboard and are never logged.
    int SendFeatureReport(const uint8_t* data, size_t length) override {
        // Only the configuration interface (the one with 65-byte feature reports) talks.
        if (FeatureReportLength() < kFrame) return -1;
        return keyboard_->HandleSend(generation_, data, length, client_);
    }
    int GetFeatureReport(uint8_t* data, size_t length) override {
        if (FeatureReportLength() < kFrame) return -1;
        return keyboard_->HandleGet(generation_, data, length, client_);
    }
    // Works on any interface. Passing woken_ lets WakeReader end this device's reads only: other
    // readers woken by the same notify find their own flag clear and go on waiting.
    int ReadInputReport(uint8_t* data, size_t length, int timeout_ms) override {
        return keyboard_->HandleReadInput(generation_, data, length, timeout_ms, &woken_);
    }
    void WakeReader() override {
        woken_ = true;
        keyboard_->WakeInputReaders();
    }
    std::optional<std::u16string> ManufacturerString() override {
        if (!Alive()) return std::nullopt;
        return keyboard_->identity().manufacturer;
    }
    std::optional<std::u16string> ProductString() override {
        if (!Alive()) return std::nullopt;
        return keyboard_->identity().product;
    }
    size_t FeatureReportLength() override { return feature_length_; }

  private:
    // Both checks are needed: a replug sets plugged_ again but keeps the bumped generation.
    bool Alive() const { return keyboard_->plugged() && keyboard_->generation() == generation_; }

    std::shared_ptr<SimulatedKeyboard> keyboard_;
    SimInterfaceSpec spec_;
    SimClient client_;
    uint64_t generation_;
    size_t feature_length_;
    std::atomic<bool> woken_{false};
};

}  // namespace

// The default interfaces are in place before any SetInterfaces call, so a keyboard enumerates
// right after construction.
SimulatedKeyboard::SimulatedKeyboard(SimIdentity identity)
    : identity_(std::move(identity)), interfaces_(DefaultInterfaces()) {
    // Out of the box the firmware plays its colourful wave to the left at full brightness.
    lighting_.record.bytes = Packet{11, 0xFF, 0, 0, 0, 0, 0, 0, 1, 16, 11, 0, 0, 0, 0xAA, 0x55};
}

std::vector<SimInterfaceSpec> SimulatedKeyboard::DefaultInterfaces() {
    return {
        SimInterfaceSpec{0, kBootKeyboardDescriptor, {{0x0001, 0x0006}}},
        SimInterfaceSpec{1, kConfigurationDescriptor, {{0xFF00, 0x0001}}},
        SimInterfaceSpec{2, kMultiCollectionDescriptor, {{0x000C, 0x0001}, {0xFFFF, 0x0001}}},
    };
}

void SimulatedKeyboard::SetInterfaces(std::vector<SimInterfaceSpec> interfaces) {
    std::lock_guard lock(mutex_);
    interfaces_ = std::move(interfaces);
}

std::vector<SimInterfaceSpec> SimulatedKeyboard::interfaces() const {
    std::lock_guard lock(mutex_);
    return interfaces_;
}

// For example, serial "K1" and interface 2 give "sim:K1:2". Enumerate, OpenPath and AccessDenied
// all match paths by rebuilding them this way.
std::string SimulatedKeyboard::PathOf(int interfaceNumber) const {
    return "sim:" + identity_.serial + ":" + std::to_string(interfaceNumber);
}

// Each fault setter below replaces the earlier value rather than adding to it.
void SimulatedKeyboard::NakNextCommands(int count) {
    std::lock_guard lock(mutex_);
    nak_next_ = count;
}
void SimulatedKeyboard::SetNakAlways(bool on) {
    std::lock_guard lock(mutex_);
    nak_always_ = on;
}
void SimulatedKeyboard::NakCommandOnce(uint8_t code) {
    std::lock_guard lock(mutex_);
    nak_codes_.push_back(code);
}
void SimulatedKeyboard::FailNextSends(int count) {
    std::lock_guard lock(mutex_);
    fail_next_sends_ = count;
}
// After okSends sends pass, every later send fails: the counter stays at 0 and is not decremented
// there. Only ClearFaults (-1) ends this.
void SimulatedKeyboard::FailSendsAfter(int okSends) {
    std::lock_guard lock(mutex_);
    ok_sends_before_failing_ = okSends;
}
// For example, ShortNextRead(10, 2): the first two gets copy full packets, and the third copies 10
// bytes and returns 11 with the report id. The length is clamped to 64 bytes.
void SimulatedKeyboard::ShortNextRead(size_t packetBytes, int afterReads) {
    std::lock_guard lock(mutex_);
    short_next_read_ = static_cast<int>(std::min<size_t>(packetBytes, 64));
    short_read_after_ = afterReads;
}
// report_count_ numbers every send and get, failed or not. So FailReport(0) fails the very next
// send or get and FailReport(1) the one after. Negative n is ignored.
void SimulatedKeyboard::FailReport(int n) {
    std::lock_guard lock(mutex_);
    if (n >= 0) failing_reports_.push_back(report_count_ + static_cast<uint64_t>(n));
}
void SimulatedKeyboard::SetClock(Clock* clock) {
    std::lock_guard lock(mutex_);
    clock_ = clock;
}
void SimulatedKeyboard::SetReadDelayMs(int ms) {
    std::lock_guard lock(mutex_);
    read_delay_ms_ = ms;
}
void SimulatedKeyboard::SetSendDelayMs(int ms) {
    std::lock_guard lock(mutex_);
    send_delay_ms_ = ms;
}
void SimulatedKeyboard::UnplugAfterReports(int reports) {
    std::lock_guard lock(mutex_);
    unplug_after_ = reports;
}
// Counters where 0 means "act now" are reset to -1, which turns them off. Queued read blocks,
// injected input and refused clients are left as they are.
void SimulatedKeyboard::ClearFaults() {
    std::lock_guard lock(mutex_);
    nak_next_ = 0;
    nak_codes_.clear();
    nak_always_ = false;
    fail_next_sends_ = 0;
    ok_sends_before_failing_ = -1;
    short_next_read_ = -1;
    short_read_after_ = 0;
    read_delay_ms_ = 0;
    send_delay_ms_ = 0;
    unplug_after_ = -1;
    failing_reports_.clear();
}

// The generation moves only on a real plugged-to-unplugged change. The notify lets every waiting
// reader see !plugged_ and return -1.
void SimulatedKeyboard::Unplug() {
    std::lock_guard lock(mutex_);
    if (plugged_) {
        plugged_ = false;
        ++generation_;
        CountLightingChangeLocked();
    }
    input_ready_.notify_all();
}

// The generation is not reset, so devices opened before the unplug stay dead. Callers must open
// again.
void SimulatedKeyboard::Plug() {
    std::lock_guard lock(mutex_);
    if (!plugged_) CountLightingChangeLocked();
    plugged_ = true;
}

bool SimulatedKeyboard::plugged() const {
    std::lock_guard lock(mutex_);
    return plugged_;
}

uint64_t SimulatedKeyboard::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

std::vector<ReportLogEntry> SimulatedKeyboard::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<Transaction> SimulatedKeyboard::transactions() const {
    std::lock_guard lock(mutex_);
    return transactions_;
}

// Clearing has_transaction stops a later intrusion from marking transactions_.back() spoiled,
// since after the clear that would be some other transaction.
void SimulatedKeyboard::ClearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
    transactions_.clear();
    if (open_write_) open_write_->has_transaction = false;
}

SimInterleavings SimulatedKeyboard::interleavings() const {
    std::lock_guard lock(mutex_);
    return interleavings_;
}

// Dropping the departed client's write lets other clients' reports through at once instead of
// counting them as intrusions until the abandon time runs out.
void SimulatedKeyboard::ClientGone(SimClient client) {
    std::lock_guard lock(mutex_);
    refused_clients_.erase(client);
    if (open_write_ && open_write_->client == client) DropOpenWriteLocked();
}

// Replaces any earlier open write without undoing it. The number ties interleaving faults to this
// write in fault_writes_.
void SimulatedKeyboard::OpenWriteLocked(SimClient client, uint8_t command, int64_t now_ms) {
    open_write_.emplace();
    open_write_->client = client;
    open_write_->command = command;
    open_write_->last_ms = now_ms;
    open_write_->number = ++writes_opened_;
}

// Resetting pending_data_ and begin_pending_ makes the next packet from any client a command
// again.
void SimulatedKeyboard::DropOpenWriteLocked() {
    // Whatever of it came stays in the transactions, unended: it changes nothing.
    pending_data_ = 0;
    begin_pending_ = false;
    open_write_.reset();
}

// True when a report from a client other than the open write's owner arrives before the write is
// abandoned. An owner's report refreshes last_ms. For example, with a 5 ms send delay and no read
// delay, a gap longer than kSimWriteAbandonMs + 5 since the owner's last report drops the write,
// and the report goes through.
bool SimulatedKeyboard::IntrudesLocked(SimClient client, ReportKind kind, const uint8_t* data,
                                       size_t length, int64_t now_ms) {
    if (!open_write_) return false;
    if (open_write_->client == client) {
        open_write_->last_ms = now_ms;
        return false;
    }
    if (now_ms - open_write_->last_ms > kSimWriteAbandonMs + send_delay_ms_ + read_delay_ms_) {
        DropOpenWriteLocked();
        return false;
    }
    // Spoiled writes change nothing: TakeWriteLocked skips spoiled transactions, and later
    // announces in this write start spoiled.
    open_write_->spoiled = true;
    if (open_write_->has_transaction && !transactions_.empty()) transactions_.back().spoiled = true;
    // before exists only between the end of data and the finish of a write that waits for its
    // finish. It restores the key tables and lighting that TakeWriteLocked had already replaced.
    if (open_write_->before) {
        // Taken at its end of data, its finish still to come: it is undone.
        key_tables_ = open_write_->before->key_tables;
        lighting_ = open_write_->before->lighting;
        open_write_->before.reset();
        CountLightingChangeLocked();
    }
    // One fault per intruding client and write; its later reports inside are counted to it.
    auto& list = interleavings_.list;
    for (size_t i = 0; i < list.size(); ++i) {
        if (fault_writes_[i] == open_write_->number && list[i].intruder == client) {
            ++list[i].reports;
            return true;
        }
    }
    ++interleavings_.count;
    SimInterleaving fault;
    fault.write_client = open_write_->client;
    fault.open_command = open_write_->command;
    fault.intruder = client;
    fault.kind = kind;
    fault.bytes.assign(data, data + length);
    fault.at_ms = now_ms;
    list.push_back(std::move(fault));
    fault_writes_.push_back(open_write_->number);
    if (list.size() > kSimInterleavingsKept) {
        list.erase(list.begin());
        fault_writes_.erase(fault_writes_.begin());
    }
    return true;
}

// Log bytes keep the report id at index 0, so the class is at 1 and the code at 2. Every logged
// send counts, including failed and refused ones and data packets that happen to match.
int SimulatedKeyboard::commands_received(uint8_t code) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& entry : log_) {
        if (entry.kind == ReportKind::Send && entry.bytes.size() >= 3 &&
            entry.bytes[1] == kCommandClass && entry.bytes[2] == code) {
            ++n;
        }
    }
    return n;
}

// Gets return these first in, first out, ahead of LED blocks. A light-data read while any are
// queued builds no LED blocks.
void SimulatedKeyboard::QueueReadBlocks(std::vector<Packet> blocks) {
    std::lock_guard lock(mutex_);
    for (auto& b : blocks) read_queue_.push_back(b);
}

void SimulatedKeyboard::SetLedImage(const std::array<uint8_t, 576>& image) {
    std::lock_guard lock(mutex_);
    led_image_ = image;
    lighting_.source = SimLightSource::kFixed;
    CountLightingChangeLocked();
}

// The animation step here is the count of light-data reads, not time, so each read renders the
// preset effect one step further. ShownLeds steps by the clock instead.
std::array<uint8_t, 576> SimulatedKeyboard::LedImageLocked() const {
    return RenderLeds(lighting_, led_image_, lighting_.source, lighting_.led_reads);
}

std::array<uint8_t, 576> SimulatedKeyboard::LedImage() const {
    std::lock_guard lock(mutex_);
    return LedImageLocked();
}

// Copies state under the lock and renders after it is released. A stream frame older than
// kSimFrameHoldMs falls back to the record's source. An unplugged keyboard skips rendering and
// writes each LED's index into that LED's first byte.
SimShownLeds SimulatedKeyboard::ShownLeds() const {
    SimShownLeds shown;
    SimLighting lighting;
    std::array<uint8_t, 576> fixed;
    int64_t now_ms;
    {
        std::lock_guard lock(mutex_);
        now_ms = ClockOr(clock_).NowMs();
        shown.plugged = plugged_;
        shown.changes = lighting_changes_;
        lighting = lighting_;
        fixed = led_image_;
    }
    shown.source = lighting.source;
    if (shown.source == SimLightSource::kStream &&
        now_ms - lighting.frame_at_ms > kSimFrameHoldMs) {
        shown.source = RecordSource(lighting.record.bytes);
    }
    if (!shown.plugged) {
        for (int led = 0; led < kLedCount; ++led) shown.image[led * 4] = static_cast<uint8_t>(led);
        return shown;
    }
    // Times before zero clamp to step 0. For example, with a 50 ms step, 1000 ms gives step 20.
    const uint64_t step = static_cast<uint64_t>(std::max<int64_t>(now_ms, 0)) / kSimAnimationStepMs;
    shown.image = RenderLeds(lighting, fixed, shown.source, step);
    return shown;
}

SimLighting SimulatedKeyboard::lighting() const {
    std::lock_guard lock(mutex_);
    return lighting_;
}

// Queued even while unplugged. HandleReadInput returns it only while plugged and at the reader's
// generation.
void SimulatedKeyboard::InjectInputReport(std::vector<uint8_t> report) {
    std::lock_guard lock(mutex_);
    input_reports_.push_back(std::move(report));
    input_ready_.notify_all();
}

// Numbers every send and get from 0, so the count advances even for reports that fail for other
// reasons.
bool SimulatedKeyboard::TakeInjectedFailureLocked() {
    const uint64_t number = report_count_++;
    const auto it = std::find(failing_reports_.begin(), failing_reports_.end(), number);
    if (it == failing_reports_.end()) return false;
    failing_reports_.erase(it);
    return true;
}

// Called only once the generation matches, so stale devices do not use up the countdown. For
// example, UnplugAfterReports(2) lets two reports through (2 to 1 to 0), and the third finds 0,
// unplugs and fails.
bool SimulatedKeyboard::CountReportLocked() {
    if (!plugged_) return false;
    if (unplug_after_ == 0) {
        plugged_ = false;
        ++generation_;
        unplug_after_ = -1;
        CountLightingChangeLocked();
        input_ready_.notify_all();
        return false;
    }
    if (unplug_after_ > 0) --unplug_after_;
    return true;
}

// The delay is slept outside the lock so other clients' reports go on meanwhile. The time is read
// after it. A send passes only if it is alive, 65 bytes long, has report id 0 and meets no
// injected fault.
int SimulatedKeyboard::HandleSend(uint64_t generation, const uint8_t* data, size_t length,
                                  SimClient client) {
    int delay;
    Clock* clock;
    {
        std::lock_guard lock(mutex_);
        delay = send_delay_ms_;
        clock = clock_;
    }
    ClockOr(clock).SleepMs(delay);
    std::lock_guard lock(mutex_);
    ReportLogEntry entry{ReportKind::Send, std::vector<uint8_t>(data, data + length), -1,
                         ClockOr(clock).NowMs()};
    const bool injected = TakeInjectedFailureLocked();
    const bool alive = generation == generation_ && CountReportLocked();
    entry.client = client;
    // The length check comes first, so data[0] is read only when the length is 65.
    bool fail = injected || !alive || length != kFrame || data[0] != 0;
    // fail_next_sends_ and the ok-send budget are consumed only by sends that would otherwise
    // pass.
    if (!fail && fail_next_sends_ > 0) {
        --fail_next_sends_;
        fail = true;
    }
    if (!fail && ok_sends_before_failing_ == 0) fail = true;
    if (!fail && ok_sends_before_failing_ > 0) --ok_sends_before_failing_;
    if (!fail) {
        Packet packet;
        std::memcpy(packet.data(), data + 1, packet.size());
        // An intruding send still returns success, but its packet is not taken. Storing it with
        // byte 3 set to 0xFF makes the intruder's gets see it answered the way a nak is answered.
        if (IntrudesLocked(client, ReportKind::Send, data, length, entry.at_ms)) {
            // Taken by no write; the intruder's reads are refused until a send of its is taken.
            Packet refused = packet;
            refused[3] = 0xFF;
            refused_clients_[client] = refused;
        } else {
            refused_clients_.erase(client);
            // A command-shaped packet in the middle of a data run ends the run. The unfinished
            // transaction stays unended and is never applied.
            if (pending_data_ > 0 && LooksLikeCommand(packet)) {
                // The sender gave up on the data run (a chunk run over its budget, a failed
                // send): the firmware drops the unfinished write and takes the command.
                pending_data_ = 0;
                HandleCommandLocked(packet, client, entry.at_ms);
            } else if (pending_data_ > 0) {
                HandleDataLocked(packet);
            } else if (packet[0] == kCommandClass) {
                HandleCommandLocked(packet, client, entry.at_ms);
            }
        }
        // Anything else is a stray data packet: the firmware drops it; the log keeps it.
        entry.result = static_cast<int>(length);
    }
    log_.push_back(std::move(entry));
    return fail ? -1 : static_cast<int>(length);
}

// answer_ echoes the packet with byte 3 as the status: 0x01 taken, 0xFF refused. A queued nak code
// is used up only when nothing else already naks this command.
void SimulatedKeyboard::HandleCommandLocked(const Packet& packet, SimClient client,
                                            int64_t now_ms) {
    answer_ = packet;
    // Cleared even for a nak, so leftover LED blocks never answer a later command.
    led_blocks_.clear();  // reads now answer this command
    bool nak = nak_always_ || nak_next_ > 0;
    if (nak_next_ > 0) --nak_next_;
    if (const auto it = std::find(nak_codes_.begin(), nak_codes_.end(), packet[1]);
        !nak && it != nak_codes_.end()) {
        nak_codes_.erase(it);
        nak = true;
    }
    answer_[3] = nak ? 0xFF : 0x01;
    if (nak) return;  // a refused command changes nothing

    const uint8_t code = packet[1];
    switch (code) {
        // begin_pending_ makes the next announce continue this write instead of opening a new one.
        case kBegin:
        case kBeginMacro:
            begin_pending_ = true;
            OpenWriteLocked(client, code, now_ms);
            break;
        // Only an unended transaction is applied, so a repeated end of data does nothing. For
        // writes that wait for a finish, the state before applying is saved so an intrusion before
        // the finish can undo it.
        case kEndOfData:
            if (!transactions_.empty() && !transactions_.back().ended) {
                if (open_write_ && open_write_->has_transaction &&
                    !ClosesAtEndOfData(open_write_->command)) {
                    open_write_->before = OpenWrite::Before{key_tables_, lighting_};
                }
                transactions_.back().ended = true;
                TakeWriteLocked(transactions_.back());
            }
            if (open_write_ && ClosesAtEndOfData(open_write_->command)) open_write_.reset();
            break;
        // Closes the open write whichever client sent the finish. A key table counts as finished
        // only if its transaction ended unspoiled with every announced packet.
        case kFinish:
            open_write_.reset();
            if (!transactions_.empty()) {
                auto& t = transactions_.back();
                t.finished = true;
                if (t.ended && !t.spoiled &&
                    (t.command == kKeyTableBase || t.command == kKeyTableFn) &&
                    t.data.size() == t.announced) {
                    key_tables_[t.command == kKeyTableBase ? 0 : 1].finished = true;
                }
            }
            break;
        // Nine 64-byte blocks make up the 576-byte image, handed out one per get. led_reads is
        // bumped after rendering, so the next read renders the next step.
        case kReadLightData:
            // Queued test answers go first; otherwise the LEDs as they are now, replacing
            // whatever an earlier read left unread.
            if (read_queue_.empty()) {
                const auto image = LedImageLocked();
                ++lighting_.led_reads;
                led_blocks_.clear();
                for (size_t b = 0; b < 9; ++b) {
                    Packet block;
                    std::memcpy(block.data(), image.data() + b * 64, 64);
                    led_blocks_.push_back(block);
                }
            }
            break;
        // Any other command, including unknown codes of class 0x04, with a nonzero byte 8
        // announces that many data packets. For example, byte 8 = 3 makes the next three packets,
        // unless they look like commands, the data of this transaction.
        default:
            if (packet[8] > 0) {
                // Counts colour-stream transactions replaced before their end of data came.
                if (!transactions_.empty() && transactions_.back().command == kColourStream &&
                    !transactions_.back().ended) {
                    ++lighting_.frames_unclosed;
                }
                // The announce continues the write its begin opened, or opens one itself.
                if (!begin_pending_ || !open_write_ || open_write_->client != client) {
                    OpenWriteLocked(client, code, now_ms);
                }
                open_write_->command = code;
                open_write_->has_transaction = true;
                Transaction t;
                t.command = code;
                t.argument = packet[2];
                t.announced = packet[8];
                t.after_begin = begin_pending_;
                t.spoiled = open_write_->spoiled;
                t.client = client;
                transactions_.push_back(std::move(t));
                pending_data_ = packet[8];
                begin_pending_ = false;
            }
            break;
    }
}

// data[0] exists here because an announce is at least 1 and the sizes are equal. Each table or
// frame is zeroed, then filled with whole 64-byte chunks that fit, and chunks beyond its size are
// ignored.
void SimulatedKeyboard::TakeWriteLocked(const Transaction& t) {
    // A write whose data did not all arrive, or that another client's report came into,
    // changes nothing.
    if (t.data.size() != t.announced || t.spoiled) return;
    if (t.command == kSystemSettings) {
        settings_.received = true;
        settings_.profile = t.argument;
        settings_.bytes = t.data[0];
    } else if (t.command == kKeyTableBase || t.command == kKeyTableFn) {
        auto& table = key_tables_[t.command == kKeyTableBase ? 0 : 1];
        table = SimKeyTable{};
        table.received = true;
        for (size_t c = 0; c < t.data.size() && (c + 1) * 64 <= table.bytes.size(); ++c) {
            std::memcpy(table.bytes.data() + c * 64, t.data[c].data(), 64);
        }
    } else if (t.command == kLightModeRecord) {
        lighting_.record.received = true;
        lighting_.record.bytes = t.data[0];
        lighting_.source = RecordSource(t.data[0]);
        CountLightingChangeLocked();
    } else if (t.command == kColourTable) {
        lighting_.map_received = true;
        lighting_.colour_map.fill(0);
        for (size_t c = 0; c < t.data.size() && (c + 1) * 64 <= lighting_.colour_map.size(); ++c) {
            std::memcpy(lighting_.colour_map.data() + c * 64, t.data[c].data(), 64);
        }
        CountLightingChangeLocked();
    } else if (t.command == kColourStream) {
        ++lighting_.frames_received;
        lighting_.last_frame.fill(0);
        for (size_t c = 0; c < t.data.size() && (c + 1) * 64 <= lighting_.last_frame.size(); ++c) {
            std::memcpy(lighting_.last_frame.data() + c * 64, t.data[c].data(), 64);
        }
        lighting_.frame_at_ms = ClockOr(clock_).NowMs();
        lighting_.source = SimLightSource::kStream;
        CountLightingChangeLocked();
    } else if (t.command == kMacroData) {
        SimMacroMemory memory;
        memory.received = true;
        memory.chunk_count = static_cast<int>(t.data.size());
        for (const auto& chunk : t.data)
            memory.image.insert(memory.image.end(), chunk.begin(), chunk.end());
        const auto& image = memory.image;
        memory.trailer_ok =
            image.size() >= 2 && image[image.size() - 2] == 0xAA && image[image.size() - 1] == 0x55;
        // Slot entries are 4 bytes each: all zero is empty, all 0xFF is a slot with no steps, and
        // otherwise bytes 0 and 1 hold a little-endian offset. At that offset the first two bytes
        // count the units, and the units follow an 8-byte header. For example, offset 400 with
        // count 3 needs an image of at least 420 bytes. The first error stops parsing, and the
        // slots parsed before it are kept.
        for (size_t i = 0; i < kMacroSlots && (i + 1) * 4 <= image.size(); ++i) {
            const uint8_t* e = image.data() + i * 4;
            if (e[0] == 0 && e[1] == 0 && e[2] == 0 && e[3] == 0) continue;
            SimMacroSlot slot;
            slot.slot = static_cast<int>(i);
            if (e[0] == 0xFF && e[1] == 0xFF && e[2] == 0xFF && e[3] == 0xFF) {
                slot.no_steps = true;
                memory.macro_slots.push_back(std::move(slot));
                continue;
            }
            slot.offset = static_cast<uint16_t>(e[0] | (e[1] << 8));
            if (static_cast<size_t>(slot.offset) + 8 > image.size()) {
                memory.error = "slot " + std::to_string(i) + " points beyond the image";
                break;
            }
            const size_t count = image[slot.offset] | (image[slot.offset + 1] << 8);
            const size_t end = slot.offset + 8 + count * 4;
            if (end > image.size()) {
                memory.error = "the block of slot " + std::to_string(i) + " runs beyond the image";
                break;
            }
            for (size_t u = 0; u < count; ++u) {
                std::array<uint8_t, 4> unit;
                std::memcpy(unit.data(), image.data() + slot.offset + 8 + u * 4, 4);
                slot.units.push_back(unit);
            }
            memory.macro_slots.push_back(std::move(slot));
        }
        macro_memory_ = std::move(memory);
    }
}

SimSettings SimulatedKeyboard::settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

SimKeyTable SimulatedKeyboard::key_table(int layer) const {
    std::lock_guard lock(mutex_);
    return key_tables_[layer == 0 ? 0 : 1];
}

SimMacroMemory SimulatedKeyboard::macro_memory() const {
    std::lock_guard lock(mutex_);
    return macro_memory_;
}

// An index outside 0 to kEntries - 1 gives an all-zero entry.
SimKeyEntry SimKeyTable::entry(int index) const {
    SimKeyEntry e{};
    if (index < 0 || index >= kEntries) return e;
    std::memcpy(e.data(), bytes.data() + index * 4, 4);
    return e;
}

// Bytes 2 and 3 of the last entry are ignored when deciding whether it is empty, but the whole
// entry is what gets stored.
std::map<int, SimKeyEntry> SimKeyTable::entries() const {
    std::map<int, SimKeyEntry> list;
    for (int i = 0; i < kEntries; ++i) {
        SimKeyEntry e = entry(i);
        if (i == kEntries - 1) e[2] = e[3] = 0;  // the marker
        if (e != SimKeyEntry{}) list[i] = entry(i);
    }
    return list;
}

// Byte 3 selects the kind. A delay is little-endian in bytes 0 and 1: {0x2C, 0x01, 0, 0x50} gives
// 300. All zero is checked after the switch because byte 3 = 0 matches no case. Any other unit
// reports its byte 3.
SimMacroUnit DecodeMacroUnit(const std::array<uint8_t, 4>& unit) {
    using Kind = SimMacroUnit::Kind;
    switch (unit[3]) {
        case 0x50:
            return {Kind::kDelay, unit[0] | (unit[1] << 8)};
        case 0xB0:
            return {Kind::kKeyDown, unit[2]};
        case 0x30:
            return {Kind::kKeyUp, unit[2]};
        case 0x90:
            return {Kind::kMouseDown, unit[2]};
        case 0x10:
            return {Kind::kMouseUp, unit[2]};
        default:
            break;
    }
    if (unit == std::array<uint8_t, 4>{}) return {Kind::kNothing, 0};
    return {Kind::kUnknown, unit[3]};
}

std::vector<SimMacroUnit> SimMacroSlot::Decoded() const {
    std::vector<SimMacroUnit> list;
    for (const auto& unit : units) list.push_back(DecodeMacroUnit(unit));
    return list;
}

// When pending_data_ reaches 0, the next packet is read as a command. The transaction still waits
// for its end of data.
void SimulatedKeyboard::HandleDataLocked(const Packet& packet) {
    --pending_data_;
    if (!transactions_.empty()) transactions_.back().data.push_back(packet);
}

// The reply is chosen in this order: the refused client's own packet, a nak for an intruding get,
// queued blocks, LED blocks, and otherwise the last command's answer. The intrusion is recorded
// before the refusal check, so it counts even for a refused client.
int SimulatedKeyboard::HandleGet(uint64_t generation, uint8_t* data, size_t length,
                                 SimClient client) {
    int delay;
    Clock* clock;
    {
        std::lock_guard lock(mutex_);
        delay = read_delay_ms_;
        clock = clock_;
    }
    ClockOr(clock).SleepMs(delay);
    std::lock_guard lock(mutex_);
    int result = -1;
    const bool injected = TakeInjectedFailureLocked();
    const int64_t now_ms = ClockOr(clock).NowMs();
    if (!injected && generation == generation_ && CountReportLocked() && length > 0) {
        Packet reply = answer_;
        const bool intrudes = IntrudesLocked(client, ReportKind::Get, data, length, now_ms);
        if (const auto refused = refused_clients_.find(client); refused != refused_clients_.end()) {
            reply = refused->second;
        } else if (intrudes) {
            reply = Packet{};
            reply[3] = 0xFF;
        } else if (!read_queue_.empty()) {
            reply = read_queue_.front();
            read_queue_.pop_front();
        } else if (!led_blocks_.empty()) {
            reply = led_blocks_.front();
            led_blocks_.pop_front();
        }
        // For example, length 65 copies 64 bytes and returns 65, and length 1 copies nothing and
        // returns 1. length > 0 is checked first so length - 1 cannot wrap.
        size_t packetBytes = std::min<size_t>(length - 1, 64);
        if (short_next_read_ >= 0 && short_read_after_-- == 0) {
            packetBytes = std::min<size_t>(packetBytes, static_cast<size_t>(short_next_read_));
            short_next_read_ = -1;
        }
        data[0] = 0;
        std::memcpy(data + 1, reply.data(), packetBytes);
        result = static_cast<int>(packetBytes + 1);
    }
    // Every get is logged, failed ones with -1, as the whole caller buffer, including bytes not
    // written here.
    log_.push_back(ReportLogEntry{ReportKind::Get, std::vector<uint8_t>(data, data + length),
                                  result, now_ms, client});
    return result;
}

// Only readers whose own woken flag is set return kInputReadWoken. The rest check their condition
// again and keep waiting.
void SimulatedKeyboard::WakeInputReaders() {
    std::lock_guard lock(mutex_);
    input_ready_.notify_all();
}

// Layer 0 is the base table and 1 the Fn table. The report is queued without any generation check,
// so any reader of the current generation gets it.
bool SimulatedKeyboard::PressKey(int key_index, int layer) {
    std::lock_guard lock(mutex_);
    if (!plugged_ || layer < 0 || layer > 1) return false;
    const SimKeyEntry entry = key_tables_[layer].entry(key_index);
    // The entry of a key whose function the computer carries out: 05 02 <action number>.
    if (entry[0] != 0x05 || entry[1] != 0x02) return false;
    input_reports_.push_back({0x05, 0x00, entry[2], 0x00});
    input_ready_.notify_all();
    return true;
}

// Ending the wait is checked in this order: woken, then unplugged or a generation change (-1),
// then a queued report. Timeout 0 returns 0 at once when nothing is ready, and a negative timeout
// waits without limit.
int SimulatedKeyboard::HandleReadInput(uint64_t generation, uint8_t* data, size_t length,
                                       int timeout_ms, const std::atomic<bool>* woken) {
    std::unique_lock lock(mutex_);
    const auto isWoken = [&] { return woken != nullptr && woken->load(); };
    const auto ready = [&] {
        return isWoken() || generation != generation_ || !plugged_ || !input_reports_.empty();
    };
    if (timeout_ms < 0) {
        input_ready_.wait(lock, ready);
    } else if (!input_ready_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) {
        return 0;
    }
    if (isWoken()) return kInputReadWoken;
    if (generation != generation_ || !plugged_) return -1;
    std::vector<uint8_t> report = std::move(input_reports_.front());
    input_reports_.pop_front();
    // A report longer than the buffer is cut, and the rest is lost. The input log entry leaves its
    // time and client at their defaults, and reads take part in no fault injection or report
    // counting.
    const size_t n = std::min(length, report.size());
    std::memcpy(data, report.data(), n);
    log_.push_back(ReportLogEntry{ReportKind::Input, std::vector<uint8_t>(data, data + n),
                                  static_cast<int>(n)});
    return static_cast<int>(n);
}

void SimTransport::Add(std::shared_ptr<SimulatedKeyboard> keyboard) {
    std::lock_guard lock(mutex_);
    keyboards_.push_back(std::move(keyboard));
}

// Returns nullptr for an index past the end.
std::shared_ptr<SimulatedKeyboard> SimTransport::keyboard(size_t i) const {
    std::lock_guard lock(mutex_);
    return i < keyboards_.size() ? keyboards_[i] : nullptr;
}

// A vendor or product id of 0 matches any. Unplugged keyboards are skipped. Each collection gives
// its own entry, so interface 2 appears twice with the same path.
std::vector<HidInterfaceInfo> SimTransport::Enumerate(uint16_t vendor_id, uint16_t product_id) {
    std::lock_guard lock(mutex_);
    std::vector<HidInterfaceInfo> list;
    for (const auto& kb : keyboards_) {
        if (!kb->plugged()) continue;
        const auto& id = kb->identity();
        if ((vendor_id != 0 && id.vid != vendor_id) || (product_id != 0 && id.pid != product_id)) {
            continue;
        }
        for (const auto& spec : kb->interfaces()) {
            for (const auto& [page, usage] : spec.collections) {
                HidInterfaceInfo info;
                info.path = kb->PathOf(spec.number);
                info.vendor_id = id.vid;
                info.product_id = id.pid;
                info.manufacturer = id.manufacturer;
                info.product = id.product;
                info.release_number = id.release_number;
                info.usage_page = page;
                info.usage = usage;
                info.interface_number = spec.number;
                info.serial_number = Utf8ToUtf16(id.serial);
                list.push_back(std::move(info));
            }
        }
    }
    return list;
}

// The first plugged keyboard with the path wins. A denied open returns nullptr and is not counted
// in opens_. Each device carries this transport's client_.
std::unique_ptr<HidDevice> SimTransport::OpenPath(const std::string& path) {
    std::lock_guard lock(mutex_);
    for (const auto& kb : keyboards_) {
        if (!kb->plugged()) continue;
        for (const auto& spec : kb->interfaces()) {
            if (kb->PathOf(spec.number) == path) {
                if (kb->access_denied()) return nullptr;
                ++opens_;
                return std::make_unique<SimDevice>(kb, spec, client_);
            }
        }
    }
    return nullptr;
}

// False for paths that match no plugged keyboard.
bool SimTransport::AccessDenied(const std::string& path) {
    std::lock_guard lock(mutex_);
    for (const auto& kb : keyboards_) {
        if (!kb->plugged()) continue;
        for (const auto& spec : kb->interfaces()) {
            if (kb->PathOf(spec.number) == path) return kb->access_denied();
        }
    }
    return false;
}

}  // namespace brevant::sim
