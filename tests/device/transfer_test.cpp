/*
 * Exercises the transfer functions of transfer.h over a SimRig, which is a manager plus a
 * simulated keyboard, scanned unless the rig is built with false. SendReport sends one 65-byte
 * command with an optional read-back, or sends a longer buffer as 64-byte chunks. SendReportChunks
 * and TransferChunks do the same under a time budget, and SendAndReadBack reads answer blocks into
 * the caller's buffer. Faults are set on the keyboard before each call, and outcomes are checked
 * against the Send and Get counts in the keyboard's log. Where timing matters, one ManualClock
 * drives both the keyboard and the transfer, and every test checks that busy() is clear
 * afterwards.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <numeric>

#include "common/sim_rig.h"
#include "device/hid_device_manager.h"
#include "device/transfer.h"
#include "platform/clock.h"
#include "sim/simulated_keyboard.h"

namespace brevant {
namespace {

using sim::ReportKind;
using sim::SimulatedKeyboard;

using Rig = test::SimRig;

// A 64-byte command: 0x04 first, the code second, zeros after. The zero report id is not part of
// it.
std::vector<uint8_t> Command(uint8_t code) {
    std::vector<uint8_t> p(64, 0);
    p[0] = 0x04;
    p[1] = code;
    return p;
}

// Each byte depends on its position, and through i / 64 on its chunk, so data sent from the wrong
// offset will not match. For example, i = 64 gives 448 + 1 = 449, which stored as uint8_t is 193.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 64);
    return data;
}

// Counts up to 65 are a single command (Command(0x17)); larger counts are Pattern data sent as
// chunks. In every row the chunk count is count / 64 rounded down, minus one: 694 gives 10 − 1 =
// 9, 128 gives 1 and 100 gives 0. A 0xFF answer is repeated once and never a third time, and a
// failed send is never followed by a read.
TEST(SendReport, SingleCommandsAndChunkRuns) {
    struct Case {
        const char* name;
        std::function<void(SimulatedKeyboard&)> fault;
        size_t count;
        bool read_back;
        bool result;
        int sends;
        int gets;
    } cases[] = {
        {"no read-back reports false after a good send", {}, 65, false, false, 1, 0},
        {"acknowledged command", {}, 65, true, true, 1, 1},
        {"0xFF once, accepted on the repeat", [](auto& k) { k.NakNextCommands(1); }, 65, true, true,
         2, 2},
        {"0xFF twice: no third try", [](auto& k) { k.NakNextCommands(2); }, 65, true, false, 2, 2},
        {"failed send: no read", [](auto& k) { k.FailNextSends(1); }, 65, true, false, 1, 0},
        {"failed read leaves the command's own status byte",
         [](auto& k) { k.UnplugAfterReports(1); }, 65, true, false, 1, 1},
        {"count 100: no chunk", {}, 100, true, true, 0, 0},
        {"count 128: one chunk", {}, 128, true, true, 1, 0},
        {"count 694: nine chunks", {}, 694, true, true, 9, 0},
        {"failed chunk stops the run", [](auto& k) { k.FailSendsAfter(3); }, 694, false, false, 4,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // The fault is set before the transfer starts, so it hits the first reports of this call.
        if (c.fault) c.fault(*rig.keyboard);
        const auto data = c.count <= 65 ? Command(0x17) : Pattern(c.count);
        // The no-read-back row returns false even though its send went out, so the result here
        // does not just mean that the data went out.
        EXPECT_EQ(SendReport(rig.manager, data.data(), c.count, 0, 0, c.read_back), c.result);
        EXPECT_EQ(rig.Count(ReportKind::Send), c.sends);
        EXPECT_EQ(rig.Count(ReportKind::Get), c.gets);
        EXPECT_FALSE(rig.manager.busy());
    }
}

// Each of the nine frames is 65 bytes: report id 0, then the 64 data bytes at offset 64 × k. The
// first frame starts at offset 0, with no header in front of the data.
TEST(SendReport, FramesCarryReportIdZeroAndTheData) {
    Rig rig;
    const auto data = Pattern(694);
    ASSERT_TRUE(SendReport(rig.manager, data.data(), data.size(), 0, 0, true));
    const auto log = rig.keyboard->log();
    ASSERT_EQ(log.size(), 9u);
    for (size_t k = 0; k < log.size(); ++k) {
        ASSERT_EQ(log[k].bytes.size(), 65u);
        EXPECT_EQ(log[k].bytes[0], 0);
        EXPECT_TRUE(
            std::equal(log[k].bytes.begin() + 1, log[k].bytes.end(), data.begin() + 64 * k));
    }
}

// The repeat after a 0xFF answer is byte for byte the first frame. The status is byte 4 of each
// Get: 0xFF on the first answer and 0x01 on the repeat.
TEST(SendReport, RepeatedCommandIsTheSameFrameAgain) {
    Rig rig;
    rig.keyboard->NakNextCommands(1);
    const auto cmd = Command(0x17);
    ASSERT_TRUE(SendReport(rig.manager, cmd.data(), 65, 0, 0, true));
    const auto again = rig.keyboard->log();
    ASSERT_EQ(again.size(), 4u);
    EXPECT_EQ(again[0].bytes, again[2].bytes);
    EXPECT_EQ(again[1].bytes[4], 0xFF);
    EXPECT_EQ(again[3].bytes[4], 0x01);
}

// Without a scan, and with indices outside the opened list (1, -1, 1000), all three entry points
// return false and nothing reaches the keyboard. busy() stays clear, so a refusal does not leave
// the device leased.
TEST(Transfers, RefuseWithoutAScanOrADevice) {
    Rig unscanned(false);
    std::vector<uint8_t> buffer = Command(0xF5);
    buffer.resize(64 * 9);
    EXPECT_FALSE(SendReport(unscanned.manager, buffer.data(), 65, 0, 0, true));
    EXPECT_FALSE(SendReportChunks(unscanned.manager, buffer.data(), 580, 0));
    EXPECT_FALSE(SendAndReadBack(unscanned.manager, buffer.data(), 9, 0));
    EXPECT_TRUE(unscanned.keyboard->log().empty());

    Rig rig;
    for (int index : {1, -1, 1000}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(SendReport(rig.manager, buffer.data(), 65, index, 0, true));
        EXPECT_FALSE(SendReportChunks(rig.manager, buffer.data(), 580, index));
        EXPECT_FALSE(SendAndReadBack(rig.manager, buffer.data(), 9, index));
        EXPECT_FALSE(rig.manager.busy());
    }
    EXPECT_TRUE(rig.keyboard->log().empty());
}

// The row figures count a pause of 2 ms after each chunk. Eight 12 ms chunks end at 8 × 14 = 112
// ms, which is over 100; eight 10 ms chunks end at 96 ms. With 60 ms chunks the first ends at 62
// ms, so the second still goes out and ends at 124 ms; the run then stops with two chunks sent.
TEST(SendReportChunks, BudgetOf100MsIsTestedAfterEveryChunk) {
    // The keyboard's delays and the transfer's pauses pass on one clock the test owns, so the
    // budget is decided by the numbers alone.
    const struct {
        const char* rule;
        int send_delay_ms;
        size_t count;
        int fail_sends_after;  // -1: none
        TransferStatus status;
        size_t sent;  // chunks that went out
    } rows[] = {
        {"eight quick chunks", 0, 580, -1, TransferStatus::kOk, 8},
        {"two slow chunks: both go out, the run is late after the last", 60, 3 * 64, -1,
         TransferStatus::kOverBudget, 2},
        {"slow chunks stop once the budget is gone", 60, 580, -1, TransferStatus::kOverBudget, 2},
        {"12 ms chunks: the eighth ends at 112 ms", 12, 580, -1, TransferStatus::kOverBudget, 8},
        {"10 ms chunks: 96 ms", 10, 580, -1, TransferStatus::kOk, 8},
        {"a failed chunk stops the run", 0, 580, 2, TransferStatus::kSendFailed, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        ManualClock clock;
        Rig rig;
        rig.keyboard->SetClock(&clock);
        rig.keyboard->SetSendDelayMs(row.send_delay_ms);
        // FailSendsAfter(2) lets two chunks through and fails the third. chunks_sent counts only
        // the two that succeeded.
        if (row.fail_sends_after >= 0) rig.keyboard->FailSendsAfter(row.fail_sends_after);
        const auto data = Pattern(row.count);
        const auto result =
            TransferChunks(rig.manager, data.data(), data.size(), 0, kChunksPauseMs, true, &clock);
        // On a mismatch, DescribeTransfer puts the whole result into the failure message.
        EXPECT_EQ(result.status, row.status) << DescribeTransfer(result);
        EXPECT_EQ(result.chunks_sent, row.sent);
        EXPECT_FALSE(rig.manager.busy());
    }
}

// The budget fails only when it is strictly exceeded: 2 × (48 + 2) = 100 passes, while 2 × (49 +
// 2) = 102 fails.
TEST(SendReportChunks, ARunThatEndsExactlyOnTheBudgetIsInTime) {
    // The budget is "more than 100 ms": a run that has taken exactly 100 ms passes.
    ManualClock clock;
    Rig rig;
    rig.keyboard->SetClock(&clock);
    rig.keyboard->SetSendDelayMs(48);  // two chunks: 2 x (48 + 2) = 100
    const auto data = Pattern(3 * 64);
    EXPECT_TRUE(SendReportChunks(rig.manager, data.data(), data.size(), 0, &clock));
    rig.keyboard->SetSendDelayMs(49);  // 102
    // Same rig and clock as the first call; only the keyboard's send delay changes.
    EXPECT_FALSE(SendReportChunks(rig.manager, data.data(), data.size(), 0, &clock));
}

// FailReport counts the keyboard's reports from 0 across calls, so index 1 is the first command's
// Get. After it, the keyboard answers normally, and the next SendReport succeeds. In the log, good
// reports show 65 and the failed one shows -1.
TEST(Transfers, TheSimulatedKeyboardFailsExactlyTheReportItWasTold) {
    Rig rig;
    const auto cmd = Command(0x17);
    rig.keyboard->FailReport(1);  // the read of the first command's answer
    EXPECT_FALSE(SendReport(rig.manager, cmd.data(), 65, 0, 0, true));
    EXPECT_TRUE(SendReport(rig.manager, cmd.data(), 65, 0, 0, true));  // carries on
    const auto log = rig.keyboard->log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].result, 65);
    EXPECT_EQ(log[1].result, -1);
    EXPECT_EQ(log[2].result, 65);
    EXPECT_EQ(log[3].result, 65);
}

// Each packet is filled with consecutive byte values starting at b × 64, so every block is
// distinct and its position can be checked.
std::vector<sim::Packet> Blocks(size_t n) {
    std::vector<sim::Packet> blocks(n);
    for (size_t b = 0; b < n; ++b) {
        std::iota(blocks[b].begin(), blocks[b].end(), static_cast<uint8_t>(b * 64));
    }
    return blocks;
}

// The buffer is filled with 0xEE, and the F5 command sits at its start. Blocks that are read back
// overwrite it from offset 0. In a short block, the bytes past the short read must be zero. Zero
// blocks still send the command but return false. A read of 360 ms is in time and 361 ms is not.
TEST(SendAndReadBack, ReadsBlocksOverTheBuffer) {
    struct Case {
        const char* name;
        std::function<void(SimulatedKeyboard&)> fault;
        size_t blocks;
        bool result;
        size_t whole_blocks;  // blocks that must equal the keyboard's answer
        int partial_bytes;    // bytes of the next block that must equal it (the rest is zero)
        int gets;
    } cases[] = {
        {"nine blocks", {}, 9, true, 9, -1, 9},
        {"zero blocks: sent, but false", {}, 0, false, 0, -1, 0},
        {"short second block is still copied", [](auto& k) { k.ShortNextRead(10, 1); }, 2, false, 1,
         10, 2},
        {"short first block stops at once", [](auto& k) { k.ShortNextRead(63); }, 3, false, 0, 63,
         1},
        {"read slower than 360 ms stops", [](auto& k) { k.SetReadDelayMs(361); }, 2, false, 0, -1,
         1},
        {"a read of 360 ms is in time", [](auto& k) { k.SetReadDelayMs(360); }, 2, true, 2, -1, 2},
        {"unplug during the reads", [](auto& k) { k.UnplugAfterReports(2); }, 3, false, 1, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        Rig rig;
        rig.keyboard->SetClock(&clock);
        const auto blocks = Blocks(9);
        // The keyboard answers with these nine blocks in order; a case reads as many of them as
        // c.blocks asks for.
        rig.keyboard->QueueReadBlocks(blocks);
        if (c.fault) c.fault(*rig.keyboard);
        std::vector<uint8_t> buffer(64 * 9, 0xEE);
        const auto cmd = Command(0xF5);
        std::copy(cmd.begin(), cmd.end(), buffer.begin());
        EXPECT_EQ(SendAndReadBack(rig.manager, buffer.data(), c.blocks, 0, &clock), c.result);
        // Every case sends the command exactly once; only the number of Gets varies.
        EXPECT_EQ(rig.Count(ReportKind::Send), 1);
        EXPECT_EQ(rig.Count(ReportKind::Get), c.gets);
        // The whole blocks must equal the keyboard's answers in queue order, starting at offset 0
        // of the buffer.
        for (size_t b = 0; b < c.whole_blocks; ++b) {
            EXPECT_TRUE(std::equal(blocks[b].begin(), blocks[b].end(), buffer.begin() + 64 * b))
                << "block " << b;
        }
        // The block after the whole ones holds partial_bytes bytes of the answer, then zeros. A
        // leftover 0xEE would show that the slot was skipped rather than cleared. With an unplug,
        // partial_bytes is 0, so that whole block must be zero.
        if (c.partial_bytes >= 0) {
            const size_t at = 64 * c.whole_blocks;
            for (int i = 0; i < 64; ++i) {
                EXPECT_EQ(buffer[at + i], i < c.partial_bytes ? blocks[c.whole_blocks][i] : 0)
                    << "byte " << i;
            }
        }
        EXPECT_FALSE(rig.manager.busy());
    }
}

TEST(SendAndReadBack, RefusedWhileBusy) {
    Rig rig;
    std::vector<uint8_t> buffer = Command(0xF5);
    buffer.resize(64 * 9);
    {
        // A held lease makes busy() true, and SendAndReadBack refuses without sending anything.
        // The lease ends with the block, which clears busy().
        auto lease = rig.manager.LeaseDevice(0);  // another transfer under way
        EXPECT_TRUE(rig.manager.busy());
        EXPECT_FALSE(SendAndReadBack(rig.manager, buffer.data(), 9, 0));
    }
    EXPECT_TRUE(rig.keyboard->log().empty());
    EXPECT_FALSE(rig.manager.busy());
}

}  // namespace
}  // namespace brevant
