#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <numeric>

#include "common/sim_rig.h"
#include "device/hid_device_manager.h"
#include "device/transfer.h"
#include "sim/simulated_keyboard.h"

namespace brevant {
namespace {

using sim::ReportKind;
using sim::SimulatedKeyboard;

using Rig = test::SimRig;

std::vector<uint8_t> Command(uint8_t code) {
    std::vector<uint8_t> p(64, 0);
    p[0] = 0x04;
    p[1] = code;
    return p;
}

std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 64);
    return data;
}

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
        if (c.fault) c.fault(*rig.keyboard);
        const auto data = c.count <= 65 ? Command(0x17) : Pattern(c.count);
        EXPECT_EQ(SendReport(rig.manager, data.data(), c.count, 0, 0, c.read_back), c.result);
        EXPECT_EQ(rig.Count(ReportKind::Send), c.sends);
        EXPECT_EQ(rig.Count(ReportKind::Get), c.gets);
        EXPECT_FALSE(rig.manager.busy());
    }
}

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

TEST(SendReportChunks, BudgetOf100MsIsTestedAfterEveryChunk) {
    {
        Rig rig;
        const auto data = Pattern(580);
        EXPECT_TRUE(SendReportChunks(rig.manager, data.data(), data.size(), 0));
        EXPECT_EQ(rig.Count(ReportKind::Send), 8);
    }
    {
        // Two slow chunks: both go out, but the run has overrun when the last one is checked.
        Rig rig;
        rig.keyboard->SetSendDelayMs(60);
        const auto data = Pattern(3 * 64);
        EXPECT_FALSE(SendReportChunks(rig.manager, data.data(), data.size(), 0));
        EXPECT_GE(rig.Count(ReportKind::Send), 1);
    }
    {
        // Eight slow chunks: the run stops once the budget is gone.
        Rig rig;
        rig.keyboard->SetSendDelayMs(60);
        const auto data = Pattern(580);
        EXPECT_FALSE(SendReportChunks(rig.manager, data.data(), data.size(), 0));
        EXPECT_LE(rig.Count(ReportKind::Send), 2);
    }
    {
        Rig rig;
        rig.keyboard->FailSendsAfter(2);
        const auto data = Pattern(580);
        EXPECT_FALSE(SendReportChunks(rig.manager, data.data(), data.size(), 0));
        EXPECT_EQ(rig.Count(ReportKind::Send), 3);
    }
}

std::vector<sim::Packet> Blocks(size_t n) {
    std::vector<sim::Packet> blocks(n);
    for (size_t b = 0; b < n; ++b) {
        std::iota(blocks[b].begin(), blocks[b].end(), static_cast<uint8_t>(b * 64));
    }
    return blocks;
}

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
        {"read slower than 360 ms stops", [](auto& k) { k.SetReadDelayMs(400); }, 2, false, 0, -1,
         1},
        {"unplug during the reads", [](auto& k) { k.UnplugAfterReports(2); }, 3, false, 1, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        const auto blocks = Blocks(9);
        rig.keyboard->QueueReadBlocks(blocks);
        if (c.fault) c.fault(*rig.keyboard);
        std::vector<uint8_t> buffer(64 * 9, 0xEE);
        const auto cmd = Command(0xF5);
        std::copy(cmd.begin(), cmd.end(), buffer.begin());
        EXPECT_EQ(SendAndReadBack(rig.manager, buffer.data(), c.blocks, 0), c.result);
        EXPECT_EQ(rig.Count(ReportKind::Send), 1);
        EXPECT_EQ(rig.Count(ReportKind::Get), c.gets);
        for (size_t b = 0; b < c.whole_blocks; ++b) {
            EXPECT_TRUE(std::equal(blocks[b].begin(), blocks[b].end(), buffer.begin() + 64 * b))
                << "block " << b;
        }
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
        auto lease = rig.manager.LeaseDevice(0);  // another transfer under way
        EXPECT_TRUE(rig.manager.busy());
        EXPECT_FALSE(SendAndReadBack(rig.manager, buffer.data(), 9, 0));
    }
    EXPECT_TRUE(rig.keyboard->log().empty());
    EXPECT_FALSE(rig.manager.busy());
}

}  // namespace
}  // namespace brevant
