/*
 * Runs one write as a chain of steps against a DeviceTarget and records each step's TransferResult
 * in a SequenceResult. Every send method first checks stopped(), so once any step has failed,
 * later calls send nothing. Hold then takes the device hold once and keeps it until Take resets
 * it, and a missing manager is recorded as a kNoDevice step. Record appends the step and returns
 * its outcome, which every send method passes back. status() turns the first failed step into a
 * Status, with a code derived from its transfer status and a reason that names the write and the
 * step.
 */
#include "protocol/send_sequence.h"

#include <cstdio>

#include "device/hid_device_manager.h"
#include "platform/clock.h"

namespace brevant {

const SequenceStep* SequenceResult::failed_step() const {
    // This finds the first failure in send order. Because AddPart can append parts that each hold
    // a failure, the failed step is not always the last one.
    for (const auto& step : steps_) {
        if (!step.ok()) return &step;
    }
    return nullptr;
}

Status SequenceResult::status() const {
    const SequenceStep* failed = failed_step();
    if (failed == nullptr) return Status::Ok();
    ErrorCode code = ErrorCode::kFailed;
    // kClosed and kNoDevice map to kNotConnected, kRefused and kNoAnswer map to kRefused, and
    // kLocked maps to kBusy. Every other status keeps kFailed.
    switch (failed->transfer.status) {
        case TransferStatus::kClosed:
        case TransferStatus::kNoDevice:
            code = ErrorCode::kNotConnected;
            break;
        case TransferStatus::kRefused:
        case TransferStatus::kNoAnswer:
            code = ErrorCode::kRefused;
            break;
        case TransferStatus::kLocked:
            code = ErrorCode::kBusy;
            break;
        default:
            break;
    }
    std::string reason = failed->name + ": " + DescribeTransfer(failed->transfer);
    // For example, the write "settings write" with the failed step "begin (0x18)" gives "settings
    // write: begin (0x18): " followed by the transfer's description.
    if (!what_.empty()) reason = what_ + ": " + reason;
    return Status::Fail(code, std::move(reason));
}

void SequenceResult::AddPart(const SequenceResult& part) {
    for (SequenceStep step : part.steps()) {
        // Each step is copied so that its name can be prefixed: part "key table" with step "data
        // packet" becomes "key table, data packet". A part with an empty name adds its steps
        // unchanged.
        if (!part.what().empty()) step.name = part.what() + ", " + step.name;
        steps_.push_back(std::move(step));
    }
}

std::string CommandStepName(Command code) {
    char hex[8];
    // "0x%02X" plus the terminator fits the 8-byte buffer for any 8-bit code, for example "0xF0".
    std::snprintf(hex, sizeof(hex), "0x%02X", static_cast<unsigned>(code));
    const CommandInfo* info = FindCommand(static_cast<uint8_t>(code));
    // A code that is absent from the command table is named plain "command".
    const std::string name = info != nullptr ? std::string(info->name) : "command";
    return name + " (" + hex + ")";
}

SendSequence::SendSequence(const DeviceTarget& target, std::string what)
    : target_(target), result_(std::move(what)) {}

bool SendSequence::Hold(const std::string& name) {
    // The hold is taken only once per sequence. A null manager is not held here; the calling step
    // records it as kNoDevice instead.
    if (hold_ || target_.manager == nullptr) return true;
    auto hold = target_.manager->HoldDevice(target_.index, target_.clock);
    if (hold) {
        hold_ = std::move(*hold);
        return true;
    }
    // A refused hold becomes a kLocked step carrying the hold's reason, so status() reports kBusy
    // and stopped() blocks every later step.
    TransferResult transfer;
    transfer.status = TransferStatus::kLocked;
    transfer.detail = hold.status().reason();
    return Record(name, transfer);
}

bool SendSequence::Record(std::string name, TransferResult transfer) {
    const bool ok = transfer.ok();
    // Every attempted step is appended, whether it succeeded or not, so the result lists
    // everything that was tried.
    result_.Add(SequenceStep{std::move(name), transfer});
    return ok;
}

namespace {
TransferResult NoManager() {
    TransferResult result;
    result.status = TransferStatus::kNoDevice;
    return result;
}
}  // namespace

bool SendSequence::Command(brevant::Command code, uint8_t argument, uint8_t data_packets) {
    if (stopped() || !Hold(CommandStepName(code))) return false;
    const Packet packet = MakeCommandPacket(code, argument, data_packets);
    // Hold returns true for a null manager, so this line is where the missing device becomes the
    // step's failure.
    if (target_.manager == nullptr) return Record(CommandStepName(code), NoManager());
    return Record(CommandStepName(code),
                  TransferCommand(*target_.manager, packet.data(), target_.index, target_.pause_ms,
                                  target_.clock));
}

bool SendSequence::Data(const Packet& packet) {
    if (stopped() || !Hold("data packet")) return false;
    if (target_.manager == nullptr) return Record("data packet", NoManager());
    return Record("data packet", TransferSingle(*target_.manager, packet.data(), target_.index,
                                                target_.pause_ms, target_.clock));
}

bool SendSequence::Chunks(const std::string& name, const uint8_t* data, size_t count) {
    if (stopped() || !Hold(name)) return false;
    if (target_.manager == nullptr) return Record(name, NoManager());
    return Record(name, TransferChunks(*target_.manager, data, count, target_.index,
                                       target_.pause_ms, false, target_.clock));
}

bool SendSequence::BudgetedChunks(const std::string& name, const uint8_t* data, size_t count) {
    if (stopped() || !Hold(name)) return false;
    if (target_.manager == nullptr) return Record(name, NoManager());
    // Unlike Chunks, this uses kChunksPauseMs instead of the target's pause, and it passes true
    // where Chunks passes false.
    return Record(name, TransferChunks(*target_.manager, data, count, target_.index, kChunksPauseMs,
                                       true, target_.clock));
}

bool SendSequence::ReadBack(const std::string& name, uint8_t* buffer, size_t blocks) {
    if (stopped() || !Hold(name)) return false;
    if (target_.manager == nullptr) return Record(name, NoManager());
    return Record(name,
                  TransferReadBack(*target_.manager, buffer, blocks, target_.index, target_.clock));
}

void SendSequence::Fail(const std::string& name, TransferStatus status) {
    TransferResult transfer;
    transfer.status = status;
    Record(name, transfer);
}

void SendSequence::Pause(int ms) {
    // Pause ignores stopped() and records no step. ClockOr picks the clock when the target's clock
    // is null.
    ClockOr(target_.clock).SleepMs(ms);
}

}  // namespace brevant
