// Streaming a custom light as the keyboard worker does, on a clock the test moves.
#include "lighting/custom_light_stream.h"

#include <gtest/gtest.h>

#include "common/sim_rig.h"
#include "common/test_support.h"
#include "files/keyboard_layout.h"
#include "platform/clock.h"
#include "protocol/colour_frame.h"
#include "store/config_store.h"

namespace brevant {
namespace {

class Stream : public ::testing::Test {
  protected:
    test::TempDir dir;
    ConfigStore store;
    KeyboardLayout layout = LoadKeyboardLayout(test::SourceDataPath("KeyboardLayout.xml"));
    int light = 0;
    ManualClock clock;
    test::SimRig rig;
    DeviceTarget target{&rig.manager, 0, 15, &clock};

    void SetUp() override {
        ASSERT_TRUE(store.OpenPath(dir / "k.db"));
        light = store.WriteNewCustomLight(kConfigProfile, u"waves").value_or(0);
        ASSERT_GT(light, 0);
        ASSERT_TRUE(store
                        .WriteCustomRgbs({{0, light, 0x29, 0x0000FF, 7, 0, 0},
                                          {0, light, 0x04, 0x00FF00, 11, 1, 0},
                                          {0, light, 0x2C, 0xFFFFFF, 12, 0, 0}})
                        .ok());
        ASSERT_TRUE(store.WriteCustomLightSpeed(light, 9).ok());
        rig.keyboard->SetClock(&clock);
    }
};

TEST_F(Stream, EveryFrameIsTheNextAnimationStepSentWhole) {
    auto animation = LoadCustomLight(store, layout, kConfigProfile, light);
    ASSERT_TRUE(animation.ok()) << animation.reason();
    EXPECT_EQ(animation->speed, 9);
    auto expected = LoadCustomLight(store, layout, kConfigProfile, light);

    // One frame: command (pause, send, pause, read) 30 ms, eight chunks 16 ms, end of data 30 ms,
    // the worker's cycle 30 ms.
    const auto report = StreamCustomLight(target, *animation, 1000);
    ASSERT_TRUE(report.ok()) << report.reason();
    EXPECT_EQ(report->frames, 10);  // frames begin at 0, 106, ..., 954 ms
    EXPECT_EQ(report->whole, 10);
    EXPECT_EQ(report->took_ms, 1060);
    EXPECT_EQ(rig.keyboard->lighting().frames_received, 10);

    // The keyboard received exactly the frames of steps 1 to 10, in order.
    std::vector<std::vector<uint8_t>> chunks;
    std::vector<uint8_t> codes;
    for (const auto& e : rig.keyboard->log()) {
        if (e.kind != sim::ReportKind::Send) continue;
        codes.push_back(e.bytes[1] == 0x04 ? e.bytes[2] : 0);
        if (e.bytes[1] != 0x04) chunks.emplace_back(e.bytes.begin() + 1, e.bytes.end());
    }
    ASSERT_EQ(codes.size(), 10u * 10);
    ASSERT_EQ(chunks.size(), 10u * 8);
    for (size_t f = 0; f < 10; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        EXPECT_EQ(codes[10 * f], 0x20);
        EXPECT_EQ(codes[10 * f + 9], 0x02);
        expected->state.Step();
        ColourFrame frame{};
        BuildColourFrame(expected->state.frame_keys(), expected->map, frame);
        for (size_t c = 0; c < 8; ++c) {
            ASSERT_TRUE(std::equal(chunks[8 * f + c].begin(), chunks[8 * f + c].end(),
                                   frame.begin() + 64 * c))
                << "chunk " << c;
        }
    }
}

TEST_F(Stream, AKeyboardTooSlowForTheBudgetGetsNoWholeFrame) {
    // 12 ms a report: the eighth chunk ends 112 ms into the run, past the 100 ms budget.
    rig.keyboard->SetSendDelayMs(12);
    auto animation = LoadCustomLight(store, layout, kConfigProfile, light);
    ASSERT_TRUE(animation.ok());
    const auto report = StreamCustomLight(target, *animation, 500);
    ASSERT_FALSE(report.ok());
    EXPECT_NE(report.reason().find("no frame reached the keyboard whole"), std::string::npos)
        << report.reason();
    EXPECT_EQ(rig.keyboard->lighting().frames_received, 0);
    for (const auto& t : rig.keyboard->transactions()) EXPECT_FALSE(t.ended);

    // Seven chunks still fit: 11 ms a report gives 104 ms, over; 10 ms gives 96 ms, whole.
    rig.keyboard->SetSendDelayMs(10);
    ASSERT_TRUE(StreamCustomLight(target, *animation, 100).ok());
}

TEST_F(Stream, ALightThatIsNotThereOrCannotBeRead) {
    EXPECT_EQ(LoadCustomLight(store, layout, kConfigProfile, light + 1).code(),
              ErrorCode::kNotFound);
    EXPECT_FALSE(LoadCustomLight(store, KeyboardLayout{}, kConfigProfile, light).ok());
    ASSERT_EQ(store.connection().Execute("DROP TABLE t_customrgb_data"), kSqliteOk);
    const auto broken = LoadCustomLight(store, layout, kConfigProfile, light);
    EXPECT_FALSE(broken.ok());
    EXPECT_NE(broken.reason().find("no such table"), std::string::npos) << broken.reason();
}

}  // namespace
}  // namespace brevant
