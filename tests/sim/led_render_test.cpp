// The simulated keyboard's LEDs: the preset effects as its firmware renders them, and the light
// writes and reads as it takes and answers them.
#include <gtest/gtest.h>

#include <set>

#include "common/sim_rig.h"
#include "device/hid_device_manager.h"
#include "device/transfer.h"
#include "platform/clock.h"
#include "protocol/colour_frame.h"
#include "protocol/key_colour_image.h"
#include "protocol/light_index.h"
#include "protocol/light_mode.h"
#include "sim/led_render.h"
#include "sim/simulated_keyboard.h"

namespace brevant {
namespace {

using sim::LedImageBytes;
using sim::LightRecordBytes;

// Builds a light record byte by byte: byte 0 is the effect, bytes 1 to 3 are red, green and blue,
// byte 8 is the colourful flag, and bytes 9 to 11 are brightness, speed and direction. Bytes 14
// and 15 are 0xAA and 0x55, and every other byte stays zero. Brightness and speed default to 16,
// the level the first test treats as full.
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

// Reads LED `i` from an image of four-byte entries, packing bytes 1 to 3 as red in the low byte,
// then green, then blue. For example, red 200 (0xC8), green 100 (0x64) and blue 50 (0x32) read as
// 0x3264C8.
uint32_t Led(const LedImageBytes& image, int i) {
    return image[4 * i + 1] | image[4 * i + 2] << 8 | image[4 * i + 3] << 16;
}

// At brightness 16 the colour is shown unchanged. At brightness 8 each channel is halved: 200,
// 100, 50 become 100, 50, 25, which read as 0x193264. Effect 0 is dark whatever the colour.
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

// For each effect from 1 to 19, renders 40 ticks twice and requires equal results, so a render
// depends only on the record and the tick. Each effect's 40 images are concatenated into one film,
// and every pair of films must differ.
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
        // Effect 1 is the static colour, so all 40 ticks must give the same picture, while every
        // other effect must show at least four distinct pictures.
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
    // Effect 10 is checked with directions 2 and 3, while the others use directions 0 and 1. Every
    // case runs at speed 8 over ten ticks.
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

// A simulated rig addressed at device 0, interface 0. Read turns a failed ReadLedImage into
// nullopt, so callers can test for a missing answer.
struct Rig : test::SimRig {
    DeviceTarget target{&manager, 0, 0};
    std::optional<LedImage> Read() {
        const auto read = ReadLedImage(target);
        if (!read) return std::nullopt;
        return read->image;
    }
};

// With no preset written, each read advances the keyboard's own effect, so two reads differ and
// the counter shows both reads.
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
    // This command must succeed, which shows that the blocks left over from the cut-short read are
    // not taken as its answer.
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
    // After the faults are cleared, the whole frame must be counted as the only one received, so
    // the broken frame never counts.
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

// The keyboard and the transfers on one clock that moves only when told.
struct ClockedRig : Rig {
    ManualClock clock{1'000'000};
    // The keyboard and the transfers share this one clock, so frame times and the hold are
    // measured on the same timeline, which moves only through Advance.
    ClockedRig() {
        keyboard->SetClock(&clock);
        target.clock = &clock;
    }
    void Preset(int effect, bool colourful, uint32_t colour = 0) {
        LightModeRecord row;
        row.set_colour(colour);
        row.set_colourful(colourful);
        row.byte6 = 15;  // brightness, sent as 16
        row.byte7 = 7;   // speed, sent as 8
        // Keeps the packet in `record` so that PresetNow can render the very record the keyboard
        // took.
        record = BuildLightModePacket(effect, row);
        ASSERT_TRUE(SendLightModeRecord(target, record).ok());
    }
    // A streamed frame that lights Esc (LED 1) alone.
    void Frame(uint32_t escColour) {
        ColourFrame frame{};
        const std::vector<FrameKey> keys = {{0x29, escColour, 1, 255}};
        ASSERT_TRUE(SendCustomLightFrame(target, keys, LightIndexMap{}, frame).ok());
    }
    // A stored map that paints Esc alone, then the switch to the map.
    void ColourMap(uint32_t escColour) {
        const KeyColourImage image = BuildKeyColourImage(
            std::vector<CustomRgbRecord>{{0, 1, 0x29, static_cast<int>(escColour), 1, 0, 0}},
            LightIndexMap{});
        // The map is sent in this order: begin, announce the colour table with 9, send the image
        // chunks, and end the data. Only the switch packet afterwards makes the keyboard show the
        // map.
        ASSERT_TRUE(SendCommand(target, Command::kBegin));
        ASSERT_TRUE(SendCommand(target, Command::kLightColourTable, 0, 9));
        ASSERT_TRUE(SendReportChunks(manager, image.data(), kKeyColourImageRunCount, 0, &clock));
        ASSERT_TRUE(SendCommand(target, Command::kEndOfData));
        ASSERT_TRUE(SendLightModeRecord(target, BuildColourMapSwitchPacket({})).ok());
    }
    // The preset effect as the firmware plays it at this moment of the clock.
    LedImageBytes PresetNow() {
        // The tick is the clock divided by the step with integer division, so every millisecond
        // within one step renders the same picture.
        return sim::RenderPresetEffect(
            record, static_cast<uint64_t>(clock.NowMs()) / sim::kSimAnimationStepMs);
    }
    // Moves the clock to `ms` after the last frame arrived.
    void AfterFrame(int64_t ms) {
        // Advances by the gap between now and the frame's arrival plus `ms`, so the target is
        // measured from the frame and not from the current time.
        clock.Advance(keyboard->lighting().frame_at_ms + ms - clock.NowMs());
    }
    // Empty until Preset stores a packet, so PresetNow is meaningful only after Preset.
    Packet record{};
};

constexpr int kEscLed = 1;
constexpr int kF1Led = 2;

TEST(ShownLeds, AStreamHoldsTheLedsUntilItStopsAndThePresetPlaysOnTheClock) {
    ClockedRig rig;
    rig.Preset(11, /*colourful=*/true);  // a wave: every step shows differently
    auto shown = rig.keyboard->ShownLeds();
    EXPECT_TRUE(shown.plugged);
    EXPECT_EQ(shown.source, sim::SimLightSource::kPreset);
    EXPECT_EQ(shown.image, rig.PresetNow());
    const auto before = shown.image;
    rig.clock.Advance(sim::kSimAnimationStepMs);
    shown = rig.keyboard->ShownLeds();
    EXPECT_EQ(shown.image, rig.PresetNow());
    EXPECT_NE(shown.image, before) << "the effect moves on with the clock, not with reads";
    // Taken after the preset is shown, so each later check counts only the writes made after this
    // point.
    const uint64_t changes = shown.changes;

    rig.Frame(0x0000FF);
    shown = rig.keyboard->ShownLeds();
    EXPECT_EQ(shown.source, sim::SimLightSource::kStream);
    EXPECT_EQ(Led(shown.image, kEscLed), 0x0000FFu);
    EXPECT_EQ(Led(shown.image, kF1Led), 0u) << "the frame names Esc alone";
    // One streamed frame counts as exactly one change.
    EXPECT_EQ(shown.changes, changes + 1);

    // At exactly the hold time the frame still shows; one millisecond later the preset returns, so
    // the hold includes its last millisecond.
    rig.AfterFrame(sim::kSimFrameHoldMs);
    shown = rig.keyboard->ShownLeds();
    EXPECT_EQ(shown.source, sim::SimLightSource::kStream) << "still the frame at 500 ms";
    EXPECT_EQ(Led(shown.image, kEscLed), 0x0000FFu);

    rig.AfterFrame(sim::kSimFrameHoldMs + 1);
    shown = rig.keyboard->ShownLeds();
    EXPECT_EQ(shown.source, sim::SimLightSource::kPreset) << "the stream has stopped";
    EXPECT_EQ(shown.image, rig.PresetNow());
    EXPECT_EQ(shown.changes, changes + 1) << "time alone is no write";
    // What the keyboard took stays as it was: a read of the light data still gives the frame.
    EXPECT_EQ(rig.keyboard->lighting().source, sim::SimLightSource::kStream);
    EXPECT_EQ(Led(rig.keyboard->LedImage(), kEscLed), 0x0000FFu);

    // A new frame takes the LEDs back without any other write, even though the hold had run out.
    rig.Frame(0x00FF00);  // frames again
    shown = rig.keyboard->ShownLeds();
    EXPECT_EQ(shown.source, sim::SimLightSource::kStream);
    EXPECT_EQ(Led(shown.image, kEscLed), 0x00FF00u);
}

// The green static preset is written first and then replaced by the map. When the stream's hold
// runs out, the map must return, not that preset.
TEST(ShownLeds, TheSwitchToTheColourMapShowsTheMapAlsoWhenAStreamStops) {
    ClockedRig rig;
    rig.Preset(1, /*colourful=*/false, 0x00FF00);
    rig.ColourMap(0xFF0000);
    auto shown = rig.keyboard->ShownLeds();
    EXPECT_EQ(shown.source, sim::SimLightSource::kColourMap);
    EXPECT_EQ(Led(shown.image, kEscLed), 0xFF0000u);
    EXPECT_EQ(Led(shown.image, kF1Led), 0u) << "the map paints Esc alone";

    rig.Frame(0x0000FF);
    EXPECT_EQ(Led(rig.keyboard->ShownLeds().image, kEscLed), 0x0000FFu);
    rig.AfterFrame(sim::kSimFrameHoldMs + 1);
    shown = rig.keyboard->ShownLeds();
    EXPECT_EQ(shown.source, sim::SimLightSource::kColourMap);
    EXPECT_EQ(Led(shown.image, kEscLed), 0xFF0000u);
}

// Unplugging and plugging in again each count as one change. While unplugged, every entry keeps
// its LED index but shows black. Once plugged in again, the static green effect shows unchanged.
TEST(ShownLeds, UnpluggedTheLedsAreDark) {
    ClockedRig rig;
    rig.Preset(1, /*colourful=*/false, 0x00FF00);
    const uint64_t changes = rig.keyboard->ShownLeds().changes;
    rig.keyboard->Unplug();
    auto shown = rig.keyboard->ShownLeds();
    EXPECT_FALSE(shown.plugged);
    EXPECT_EQ(shown.changes, changes + 1);
    for (int i = 0; i < sim::kLedCount; ++i) {
        ASSERT_EQ(shown.image[4 * i], i);
        ASSERT_EQ(Led(shown.image, i), 0u) << i;
    }
    rig.keyboard->Plug();
    shown = rig.keyboard->ShownLeds();
    EXPECT_TRUE(shown.plugged);
    EXPECT_EQ(shown.changes, changes + 2);
    EXPECT_EQ(Led(shown.image, kEscLed), 0x00FF00u) << "the keyboard kept its effect";
}

}  // namespace
}  // namespace brevant
