// The simulated keyboard's rule for reports of two clients that meet inside one write.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/clock.h"
#include "sim/simulated_keyboard.h"

namespace brevant {
namespace {

using sim::SimulatedKeyboard;

// Client ids passed with every report, so the keyboard can tell which client each report came
// from.
constexpr sim::SimClient kA = 1;
constexpr sim::SimClient kB = 2;

// What a script leaves behind: the fault count, whether the base layer and the settings were
// taken, and each status byte that B read.
struct Outcome {
    uint64_t faults = 0;
    bool key_table = false;  // the base layer was taken
    bool settings = false;
    std::vector<int> b_answers;  // the status byte of each read of B
};

// Plays a script of reports on a keyboard: "A:18" a command of client A, "A:11/9" one that
// announces 9 packets, "A:d4" four data packets, "B:get" a read of B, "gone:A" A's connection
// closes, "wait:MS" the keyboard's clock moves on.
Outcome Play(SimulatedKeyboard& keyboard, ManualClock& clock, const std::string& script) {
    Outcome out;
    std::istringstream words(script);
    std::string word;
    while (words >> word) {
        // A word without a colon gives npos, and colon + 1 wraps to 0, so who and what both become
        // the whole word.
        const size_t colon = word.find(':');
        const std::string who = word.substr(0, colon);
        const std::string what = word.substr(colon + 1);
        if (who == "wait") {
            clock.Advance(std::stoi(what));
            continue;
        }
        if (who == "gone") {
            keyboard.ClientGone(what == "A" ? kA : kB);
            continue;
        }
        const sim::SimClient client = who == "A" ? kA : kB;
        // Byte 0 stays 0 as the report id; every report is 65 bytes, and each call must return 65.
        uint8_t frame[65] = {};
        if (what == "get") {
            EXPECT_EQ(keyboard.HandleGet(keyboard.generation(), frame, sizeof(frame), client), 65);
            // Only B's reads are recorded; in the cases below 0x01 follows an accepted send and
            // 0xFF follows a refused one.
            if (client == kB) out.b_answers.push_back(frame[4]);
        } else if (what[0] == 'd') {
            for (int i = std::stoi(what.substr(1)); i > 0; --i) {
                // A data packet is bytes 1 to 64 filled with 0x33, with no 0x04 marker or command
                // byte.
                std::fill(std::begin(frame) + 1, std::end(frame), 0x33);
                EXPECT_EQ(keyboard.HandleSend(keyboard.generation(), frame, 65, client), 65);
            }
        } else {
            // A command frame has 0x04 in byte 1 and the command in byte 2, parsed as hex;
            // std::stoi stops at the slash, so "11/9" gives 0x11, and the decimal count after the
            // slash goes to byte 9.
            frame[1] = 0x04;
            frame[2] = static_cast<uint8_t>(std::stoi(what, nullptr, 16));
            if (const size_t slash = what.find('/'); slash != std::string::npos) {
                frame[9] = static_cast<uint8_t>(std::stoi(what.substr(slash + 1)));
            }
            EXPECT_EQ(keyboard.HandleSend(keyboard.generation(), frame, 65, client), 65);
        }
    }
    // The results are read only after the whole script has run, so they show the keyboard's final
    // state.
    out.faults = keyboard.interleavings().count;
    out.key_table = keyboard.key_table(0).received;
    out.settings = keyboard.settings().received;
    return out;
}

TEST(Interleaving, ReportsOfAnotherClientInsideAnOpenWrite) {
    struct Case {
        const char* name;
        const char* script;
        uint64_t faults;
        bool key_table;
        bool settings;
        std::vector<int> b_answers;
    };
    // In the first case B's 0x18 arrives while A's table is still open: that is one fault, and A's
    // table is dropped. B's first two reads give 0xFF, and only its third read, after a new 0x18
    // of its own, gives 0x01. The abandon cases bound the timeout: 1500 ms of silence keeps a
    // write open, while 2001 ms gives it up.
    const Case cases[] = {
        {"B's command inside A's key table write: the table is lost, B refused until a send of "
         "its own is taken again",
         "A:18 A:11/9 A:d4 B:18 B:get A:d5 A:02 A:F0 B:get B:18 B:get",
         1,
         false,
         false,
         {0xFF, 0xFF, 0x01}},
        {"one after the other: both taken",
         "A:18 A:11/9 A:d9 A:02 A:F0 B:18 B:get B:17/1 B:get B:d1 B:02 B:get",
         0,
         true,
         true,
         {0x01, 0x01, 0x01}},
        {"a read of B inside A's write",
         "A:18 A:11/9 A:d2 B:get A:d7 A:02 A:F0",
         1,
         false,
         false,
         {0xFF}},
        {"B between A's end of data and its finish: the table taken at the end is put back",
         "A:18 A:11/9 A:d9 A:02 B:18 B:get A:F0",
         1,
         false,
         false,
         {0xFF}},
        {"B inside A's begin, before its announce",
         "A:18 B:17/1 B:get A:11/9 A:d9 A:02 A:F0",
         1,
         false,
         false,
         {0xFF}},
        {"a settings write ends at its end of data",
         "A:18 A:17/1 A:d1 A:02 B:18 B:get",
         0,
         false,
         true,
         {0x01}},
        {"A's connection closed in the middle: its write is given up, no fault",
         "A:18 A:11/9 A:d3 gone:A B:18 B:get",
         0,
         false,
         false,
         {0x01}},
        {"A silent for longer than the abandon time: no fault",
         "A:18 A:11/9 A:d3 wait:2001 B:18 B:get",
         0,
         false,
         false,
         {0x01}},
        {"A's reports keep its write open however long it takes",
         "A:18 A:11/9 wait:1500 A:d5 wait:1500 A:d4 B:get A:02 A:F0",
         1,
         false,
         false,
         {0xFF}},
    };
    // A fresh keyboard and clock for each case, so no open write or fault count carries over into
    // the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedKeyboard keyboard;
        // The clock starts at 1000 ms and moves only on "wait" words.
        ManualClock clock(1000);
        keyboard.SetClock(&clock);
        const Outcome out = Play(keyboard, clock, c.script);
        EXPECT_EQ(out.faults, c.faults);
        EXPECT_EQ(out.key_table, c.key_table);
        EXPECT_EQ(out.settings, c.settings);
        EXPECT_EQ(out.b_answers, c.b_answers);
    }
}

TEST(Interleaving, AFaultSaysWhichWriteWhoAndWhenAndCountsTheIntrudersReports) {
    SimulatedKeyboard keyboard;
    ManualClock clock(5000);
    keyboard.SetClock(&clock);
    // B's first report arrives 7 ms after the start, hence at_ms 5007. The count of 4 covers B's
    // two sends and two reads. The fault kind is Send because B's first report was a send.
    Play(keyboard, clock, "A:18 A:27/9 A:d2 wait:7 B:F5 B:get B:F5 B:get A:d7 A:02 A:F0");
    // Later: a second write of A, and B's read inside it is a fault of its own.
    Play(keyboard, clock, "A:18 A:13/1 B:get A:d1 A:02 A:F0");
    const auto faults = keyboard.interleavings();
    ASSERT_EQ(faults.count, 2u);
    ASSERT_EQ(faults.list.size(), 2u);
    const auto& first = faults.list[0];
    EXPECT_EQ(first.write_client, kA);
    EXPECT_EQ(first.open_command, 0x27);
    EXPECT_EQ(first.intruder, kB);
    EXPECT_EQ(first.kind, sim::ReportKind::Send);
    EXPECT_EQ(first.intruding_command(), 0xF5);
    EXPECT_EQ(first.at_ms, 5007);
    EXPECT_EQ(first.reports, 4);
    EXPECT_EQ(faults.list[1].open_command, 0x13);
    EXPECT_EQ(faults.list[1].kind, sim::ReportKind::Get);
    // Neither intruded write was taken, even though A finished both of them.
    EXPECT_FALSE(keyboard.key_table(1).received);
    EXPECT_FALSE(keyboard.lighting().record.received);
    // The log says which client every report came from.
    for (const auto& e : keyboard.log()) EXPECT_TRUE(e.client == kA || e.client == kB);
}

TEST(Interleaving, ReportsOfThisProcessAreOneClient) {
    // Two transports without a client of their own are one client: no fault between them.
    auto keyboard = std::make_shared<SimulatedKeyboard>();
    // Both transports are built without a client id, so the keyboard treats their reports as
    // coming from one client.
    sim::SimTransport one(keyboard);
    sim::SimTransport two(keyboard);
    auto a = one.OpenPath(keyboard->PathOf(1));
    auto b = two.OpenPath(keyboard->PathOf(1));
    ASSERT_TRUE(a && b);
    // Byte 0 is the report id, 0x04 the marker and 0x18 the begin; B's 0xF5 and 0xF0 then fall
    // inside the write that A opened.
    uint8_t frame[65] = {0, 0x04, 0x18};
    EXPECT_EQ(a->SendFeatureReport(frame, 65), 65);
    frame[2] = 0xF5;
    EXPECT_EQ(b->SendFeatureReport(frame, 65), 65);
    frame[2] = 0xF0;
    EXPECT_EQ(b->SendFeatureReport(frame, 65), 65);
    EXPECT_EQ(keyboard->interleavings().count, 0u);

    // With clients of their own they are told apart.
    sim::SimTransport three(keyboard, kA);
    sim::SimTransport four(keyboard, kB);
    auto c = three.OpenPath(keyboard->PathOf(1));
    auto d = four.OpenPath(keyboard->PathOf(1));
    // c opens a write with 0x18, and d's 0x18 under another client intrudes on it, giving exactly
    // one fault.
    frame[2] = 0x18;
    EXPECT_EQ(c->SendFeatureReport(frame, 65), 65);
    EXPECT_EQ(d->SendFeatureReport(frame, 65), 65);
    EXPECT_EQ(keyboard->interleavings().count, 1u);
}

}  // namespace
}  // namespace brevant
