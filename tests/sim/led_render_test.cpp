// The simulated keyboard's LEDs: the preset effects as its firmware renders them, and the light
// writes and reads as it takes and answers them.
#include <gtest/gtest.h>

#include <set>

#include "common/sim_rig.h"
#include "device/hid_device_manager.h"
#include "device/transfer.h"
#include "protocol/colour_frame.h"
#include "protocol/light_index.h"
#include "protocol/light_mode.h"
#include "sim/led_render.h"
#include "sim/simulated_keyboard.h"

namespace brevant {
namespace {

using sim::LedImageBytes;
using sim::LightRecordBytes;

LightRecordBytes Record(int effect, uint8_t r, uint8_t g, uint8_t b, bool colourful,
                        int brightness = 16, int speed = 16, int direction = 0) {
    LightRecordBytes p{};
    p[0] = static_cast<uint8_t>(effect);
    p[1] = r;
    p[2] = g;
    p[3] = b;
    p[8] = colourful ? 1 : 0;
    p[9] = static_cast<uint8_t>(brightness);
    p[10] = static_cast<uint8_t>(speed);
    p[11] = static_cast<uint8_t>(direction);
    p[14] = 0xAA;
    p[15] = 0x55;
    return p;
}

uint32_t Led(const LedImageBytes& image, int i) {
    return image[4 * i + 1] | image[4 * i + 2] << 8 | image[4 * i + 3] << 16;
}

TEST(PresetRender, StaticColourScaledByBrightnessAndOffIsDark) {
    const auto full = sim::RenderPresetEffect(Record(1, 200, 100, 50, false), 7);
    const auto half = sim::RenderPresetEffect(Record(1, 200, 100, 50, false, 8), 7);
    const auto off = sim::RenderPresetEffect(Record(0, 200, 100, 50, false), 7);
    for (int i = 0; i < sim::kLedCount; ++i) {
        ASSERT_EQ(full[4 * i], i);  // each entry names its LED
        ASSERT_EQ(Led(full, i), 0x3264C8u) << i;
        ASSERT_EQ(Led(half, i), 0x193264u) << i;
        ASSERT_EQ(Led(off, i), 0u) << i;
    }
}

TEST(PresetRender, EveryEffectIsDeterministicAnimatedAndDistinct) {
    std::map<int, std::vector<uint8_t>> films;
    for (int effect = 1; effect <= 19; ++effect) {
        SCOPED_TRACE(effect);
        std::vector<uint8_t> film;
        std::set<std::vector<uint8_t>> pictures;
        for (uint64_t tick = 0; tick < 40; ++tick) {
            const auto image = sim::RenderPresetEffect(Record(effect, 0, 128, 255, true), tick);
            EXPECT_EQ(image, sim::RenderPresetEffect(Record(effect, 0, 128, 255, true), tick));
            film.insert(film.end(), image.begin(), image.end());
            pictures.insert(std::vector<uint8_t>(image.begin(), image.end()));
        }
        if (effect == 1) {
            EXPECT_EQ(pictures.size(), 1u);
        } else {
            EXPECT_GT(pictures.size(), 3u);
        }
        films[effect] = film;
    }
    for (auto a = films.begin(); a != films.end(); ++a) {
        for (auto b = std::next(a); b != films.end(); ++b) {
            EXPECT_NE(a->second, b->second) << a->first << " and " << b->first;
        }
    }
}

TEST(PresetRender, DirectionTurnsTheEffectsThatOfferIt) {
    struct Case {
        int effect, one, other;  // the effect and two of its directions
    };
    for (const Case& c : {Case{10, 2, 3}, Case{11, 0, 1}, Case{16, 0, 1}, Case{18, 0, 1}}) {
        SCOPED_TRACE(c.effect);
        const auto film = [&](int direction) {
            std::vector<LedImageBytes> images;
            for (uint64_t tick = 0; tick < 10; ++tick) {
                images.push_back(sim::RenderPresetEffect(
                    Record(c.effect, 255, 0, 0, false, 16, 8, direction), tick));
            }
            return images;
        };
        EXPECT_NE(film(c.one), film(c.other));
    }
}

struct Rig : test::SimRig {
    DeviceTarget target{&manager, 0, 0};
    std::optional<LedImage> Read() {
        const auto read = ReadLedImage(target);
        if (!read) return std::nullopt;
        return read->image;
    }
};

TEST(SimulatedLeds, ReadsAnimateTheEffectAndALeftoverBlockNeverAnswersACommand) {
    Rig rig;
    // Out of the box the keyboard plays an effect of its own.
    const auto first = rig.Read();
    const auto second = rig.Read();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_NE(*first, LedImage{});
    EXPECT_EQ(rig.keyboard->lighting().led_reads, 2u);

    // A read abandoned after three blocks: the next command still gets its own answer.
    rig.keyboard->ShortNextRead(5, 2);
    EXPECT_FALSE(rig.Read().has_value());
    EXPECT_TRUE(SendCommand(rig.target, Command::kEndOfData));
}

TEST(SimulatedLeds, AFailedSendInAFrameLeavesTheNextFrameWhole) {
    Rig rig;
    ColourFrame frame{};
    const std::vector<FrameKey> keys = {{41, 0x0000FF, 1, 255}};
    rig.keyboard->FailSendsAfter(3);  // 0x20 and two chunks go out, the third chunk fails
    const auto broken = SendCustomLightFrame(rig.target, keys, LightIndexMap{}, frame);
    ASSERT_NE(broken.failed_step(), nullptr);
    EXPECT_EQ(broken.failed_step()->transfer.status, TransferStatus::kSendFailed);
    EXPECT_TRUE(broken.steps().front().ok());  // the colour stream command was taken
    rig.keyboard->ClearFaults();
    EXPECT_TRUE(SendCustomLightFrame(rig.target, keys, LightIndexMap{}, frame).ok());
    const auto lighting = rig.keyboard->lighting();
    EXPECT_EQ(lighting.frames_received, 1);
    EXPECT_EQ(lighting.frames_unclosed, 1);
    EXPECT_EQ(Led(rig.keyboard->LedImage(), 1), 0x0000FFu);

    // A preset write takes the LEDs back from the stream.
    SendLightModeRecord(rig.target, BuildLightModePacket(0, {}));
    EXPECT_EQ(rig.keyboard->lighting().source, sim::SimLightSource::kPreset);
    EXPECT_EQ(rig.keyboard->LedImage(),
              (sim::RenderPresetEffect(Record(0, 0, 0, 0, false, 1, 1), 0)));
}

}  // namespace
}  // namespace brevant
