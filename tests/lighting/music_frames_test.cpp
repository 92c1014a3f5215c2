// From the visualizer's picture to the keyboard: one sampling point per key, dark pictures send
// nothing, lit ones reach the simulated keyboard as a whole colour frame, and a refused frame is
// an error that sends no chunk.
#include "lighting/music_frames.h"

#include <gtest/gtest.h>

#include "common/sim_rig.h"
#include "common/test_support.h"
#include "files/keyboard_layout.h"
#include "platform/clock.h"
#include "protocol/light_index.h"

namespace brevant {
namespace {

class MusicFrames : public ::testing::Test {
  protected:
    KeyboardLayout layout = LoadKeyboardLayout(test::SourceDataPath("KeyboardLayout.xml"));
    LightIndexMap map = LightIndexMap::FromLayout(layout);
    ManualClock clock;
    test::SimRig rig;
    DeviceTarget target{&rig.manager, 0, 15, &clock};
    std::vector<MusicKeyColour> colours;
    std::vector<FrameKey> keys = MusicFrameKeys(layout);
    ColourFrame frame{};
    MusicPicture picture{};

    void SetUp() override { rig.keyboard->SetClock(&clock); }

    // The colour the keyboard's last whole frame gave the LED of a key.
    uint32_t FrameColourOf(int code) {
        const auto& f = rig.keyboard->lighting().last_frame;
        for (size_t i = 0; i + 3 < f.size(); i += 4) {
            if (f[i] != 0 && f[i] == map.Of(code)) {
                return f[i + 1] | (f[i + 2] << 8) | (f[i + 3] << 16);
            }
        }
        return 0xFFFFFFFF;
    }
};

TEST_F(MusicFrames, EveryGridKeyIsSampledAtItsPoint) {
    int grid_keys = 0;
    for (const auto& row : kMusicKeyGrid) {
        for (int16_t code : row) grid_keys += code != 0;
    }
    // Mark each sampling point with its own colour: every key reads the colour of its point.
    for (int r = 0; r < kMusicGridRows; ++r) {
        for (int k = 0; k < kMusicGridColumns; ++k) {
            PixelAt(picture, MusicGridColumn(k), MusicGridRow(r)) = 0x010000u * r + k + 2;
        }
    }
    ASSERT_TRUE(SampleMusicKeys(picture, colours));
    ASSERT_EQ(static_cast<int>(colours.size()), grid_keys);
    for (const MusicKeyColour& c : colours) {
        bool found = false;
        for (int r = 0; r < kMusicGridRows && !found; ++r) {
            for (int k = 0; k < kMusicGridColumns && !found; ++k) {
                if (kMusicKeyGrid[r][k] == c.code) {
                    found = true;
                    EXPECT_EQ(c.colour, 0x010000u * r + k + 2) << "key " << c.code;
                }
            }
        }
        EXPECT_TRUE(found);
    }
    // Esc sits in row 0, column 1: picture column 11, row 7. Space in row 5, column 6.
    EXPECT_EQ(colours.front().code, 41);
    EXPECT_EQ(MusicGridColumn(1), 11);
    EXPECT_EQ(MusicGridRow(5), 57);
}

TEST_F(MusicFrames, ADarkPictureSendsNothingAndALitOneReachesTheKeyboardWhole) {
    // Colours 0 and 1 count as dark.
    picture.fill(1);
    auto sent = SendMusicFrame(target, picture, colours, keys, map, frame);
    ASSERT_TRUE(sent.ok()) << sent.reason();
    EXPECT_EQ(*sent, MusicFrameOutcome::kDark);
    EXPECT_TRUE(rig.keyboard->log().empty());

    picture.fill(0);
    PixelAt(picture, MusicGridColumn(6), MusicGridRow(5)) = 0x00FF8040;  // Space
    sent = SendMusicFrame(target, picture, colours, keys, map, frame);
    ASSERT_TRUE(sent.ok()) << sent.reason();
    EXPECT_EQ(*sent, MusicFrameOutcome::kSent);
    EXPECT_EQ(rig.keyboard->lighting().frames_received, 1);
    EXPECT_EQ(FrameColourOf(44), 0x00FF8040u);
    EXPECT_EQ(FrameColourOf(4), 0u);  // A: sampled black
}

TEST_F(MusicFrames, ARefusedFrameIsAnErrorAndSendsNoChunk) {
    picture.fill(0x00FFFFFF);
    rig.keyboard->NakCommandOnce(0x20);  // refused, and refused again when repeated
    rig.keyboard->NakCommandOnce(0x20);
    const auto sent = SendMusicFrame(target, picture, colours, keys, map, frame);
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(rig.keyboard->lighting().frames_received, 0);
    int chunks = 0;
    for (const auto& e : rig.keyboard->log()) {
        chunks += e.kind == sim::ReportKind::Send && e.bytes[1] != 0x04;
    }
    EXPECT_EQ(chunks, 0);
    // The next frame goes through.
    ASSERT_TRUE(SendMusicFrame(target, picture, colours, keys, map, frame).ok());
    EXPECT_EQ(rig.keyboard->lighting().frames_received, 1);
}

}  // namespace
}  // namespace brevant
