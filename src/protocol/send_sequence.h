// A write to the keyboard as a sequence of steps (commands, data packets, chunk runs, reads),
// and its one result: every step with what happened to it, and the first step that failed.
//
// A write stops at its first failed step: nothing after a refused or lost report is sent (data
// after a refused begin would reach a keyboard that is not expecting it), so a result holds the
// steps that were tried, the last of them the one that failed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/hid_device_manager.h"
#include "device/transfer.h"
#include "platform/result.h"
#include "protocol/report_frame.h"

namespace brevant {

struct SequenceStep {
    std::string name;  // "begin (0x18)", "data packet", "key table, 9 chunks", ...
    TransferResult transfer;
    bool ok() const { return transfer.ok(); }
};

class SequenceResult {
  public:
    SequenceResult() = default;
    explicit SequenceResult(std::string what) : what_(std::move(what)) {}

    bool ok() const { return failed_step() == nullptr; }
    explicit operator bool() const { return ok(); }
    // The write this result belongs to ("settings write", ...).
    const std::string& what() const { return what_; }
    const std::vector<SequenceStep>& steps() const { return steps_; }
    // The first step that failed; null when all went well.
    const SequenceStep* failed_step() const;
    // Ok, or the first failed step: "<what>: <step>: <what went wrong>". The code is
    // kNotConnected when the keyboard was not there, kRefused when it refused or did not answer,
    // kFailed otherwise.
    Status status() const;

    void Add(SequenceStep step) { steps_.push_back(std::move(step)); }
    // Appends the steps of a part of this write, their names prefixed with the part's name.
    void AddPart(const SequenceResult& part);

  private:
    std::string what_;
    std::vector<SequenceStep> steps_;
};

// Sends the steps of one write to a target and collects the result. From its first step until
// it ends (or Take), no other program's report reaches the keyboard between its reports.
class SendSequence {
  public:
    SendSequence(const DeviceTarget& target, std::string what);

    // Every step below sends nothing and returns false once a step has failed.

    // A command with read-back (repeated once when refused); true when accepted.
    bool Command(brevant::Command code, uint8_t argument = 0, uint8_t data_packets = 0);
    // One data packet in the single-report form: the pause, then the report; the keyboard does
    // not answer data, so nothing is read. True when it went out.
    bool Data(const Packet& packet);
    // floor(count / 64) - 1 chunks with the target's pause after each.
    bool Chunks(const std::string& name, const uint8_t* data, size_t count);
    // floor(count / 64) - 1 chunks with 2 ms after each and the 100 ms budget.
    bool BudgetedChunks(const std::string& name, const uint8_t* data, size_t count);
    // The first packet of buffer, then `blocks` answers read into buffer.
    bool ReadBack(const std::string& name, uint8_t* buffer, size_t blocks);
    // Records a step that was not sent because of what came back (an answer that says no).
    void Fail(const std::string& name, TransferStatus status);
    // Sleeps on the target's clock.
    void Pause(int ms);

    const DeviceTarget& target() const { return target_; }
    const SequenceResult& result() const { return result_; }
    // The result; the keyboard is left to other programs.
    SequenceResult Take() {
        hold_.reset();
        return std::move(result_);
    }

  private:
    bool Record(std::string name, TransferResult transfer);
    bool stopped() const { return !result_.ok(); }
    // Before a step: keeps other programs off the keyboard for the rest of the write; records
    // the step as failed when they keep it too long.
    bool Hold(const std::string& name);

    DeviceTarget target_;
    SequenceResult result_;
    std::unique_ptr<HidDeviceManager::DeviceHold> hold_;
};

// "begin (0x18)": the command's name and code.
std::string CommandStepName(Command code);

}  // namespace brevant
