// The simulated keyboard's window: its keys lit as the LEDs show them, the line that says what
// the keyboard does, and where the window goes beside the main window.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QImage>
#include <map>
#include <thread>

#include "common/sim_rig.h"
#include "common/test_support.h"
#include "files/keyboard_layout.h"
#include "platform/clock.h"
#include "protocol/colour_frame.h"
#include "protocol/light_index.h"
#include "protocol/light_mode.h"
#include "sim/shared_sim_client.h"
#include "sim/shared_sim_server.h"
#include "ui/lumo/keyboard_ctrl.h"
#include "ui/sim_keyboard_dlg.h"

namespace brevant::ui {
namespace {

constexpr int kEsc = 0x29;
constexpr int kF1 = 0x3A;
constexpr int kA = 0x04;
constexpr int kNumLock = 0x53;  // a keypad key: a light index but no key index

// Declared ahead of SimWindowRig because the rig's KeyColour calls it before its definition
// further down.
uint32_t KeyColourIn(SimKeyboardDlg& window, int code);

// The window on a simulated keyboard and the shipped layout, with the keyboard, its transfers
// and its LEDs on one clock that moves only when told. The window stays hidden and the test
// looks at the LEDs through it, so that nothing depends on its timer.
struct SimWindowRig : test::SimRig {
    // The constructor points the keyboard at this clock, so the frame hold can run out only when a
    // test calls Advance.
    ManualClock clock{1'000'000};
    KeyboardLayout layout = LoadKeyboardLayout(test::SourceDataPath("KeyboardLayout.xml"));
    DeviceTarget target{&manager, 0, 0, &clock};
    // Only effect 1 gets a name here; any other effect gets an empty one.
    SimKeyboardDlg window{keyboard, layout,
                          [](int effect) { return effect == 1 ? u"Static" : u""; }};

    // The keyboard is moved onto the manual clock before the window is created and first reads it.
    SimWindowRig() {
        keyboard->SetClock(&clock);
        window.Create(nullptr);
    }
    // Destroys the window explicitly, while the keyboard and clock it reads are still alive.
    ~SimWindowRig() { window.DestroyWindow(); }

    void StaticPreset(uint32_t colour) {
        LightModeRecord row;
        row.set_colour(colour);
        row.byte6 = 15;  // full brightness
        ASSERT_TRUE(SendLightModeRecord(target, BuildLightModePacket(1, row)).ok());
    }
    void Frame(const std::vector<FrameKey>& keys) {
        ColourFrame frame{};
        // The light index map is built from the same layout the window was given.
        ASSERT_TRUE(
            SendCustomLightFrame(target, keys, LightIndexMap::FromLayout(layout), frame).ok());
    }
    uint32_t KeyColour(int code) { return KeyColourIn(window, code); }
};

// The colour (0xRRGGBB) most pixels of the middle of a key's cap show in the window.
uint32_t KeyColourIn(SimKeyboardDlg& window, int code) {
    auto* picture = window.GetControlAs<lumo::KeyboardCtrl>(SimKeyboardDlg::kKeyboardId);
    // Grabs the widget as it is rendered, so the window does not have to be shown.
    const QImage image = picture->widget()->grab().toImage();
    const QRectF cell = picture->GetKeyDrawRect(code);
    // An EXPECT rather than an ASSERT, so the test goes on; an empty cell samples no pixels, and
    // the result is then 0, black.
    EXPECT_FALSE(cell.isEmpty()) << code;
    std::map<uint32_t, int> counts;
    // Trims a quarter from each side and keeps the inner half: a 40x40 cell at (0,0) gives the
    // 20x20 square from (10,10), so the cap's outline and edges don't vote.
    const QRectF middle =
        cell.adjusted(cell.width() / 4, cell.height() / 4, -cell.width() / 4, -cell.height() / 4);
    for (int y = int(middle.top()); y < int(middle.bottom()); ++y) {
        for (int x = int(middle.left()); x < int(middle.right()); ++x) {
            // Masking drops the alpha byte, leaving 0xRRGGBB to compare with the expected values.
            ++counts[image.pixel(x, y) & 0xFFFFFF];
        }
    }
    uint32_t best = 0;
    int most = 0;
    // The map iterates by ascending colour, and the strict > keeps the first winner, so a tie goes
    // to the lower value: 10 black and 10 red pixels give 0x000000.
    for (const auto& [colour, n] : counts) {
        if (n > most) best = colour, most = n;
    }
    return best;
}

TEST(SimKeyboardWindow, KeysShowAStreamedFrameThenThePresetOnceTheStreamStops) {
    SimWindowRig rig;
    rig.StaticPreset(0x00FF00);  // green
    rig.window.Refresh();
    EXPECT_EQ(rig.KeyColour(kEsc), 0x00FF00u);
    // byte6 15 is shown as brightness 16, one more than stored, as 9 shows as 10 in the
    // description cases.
    EXPECT_EQ(rig.window.StatusText(), u"Preset effect 1 (Static): colour #00FF00, brightness 16");
    rig.clock.Advance(5000);
    // Refresh reports whether anything changed; an unchanged static preset, even after time
    // passes, gives false.
    EXPECT_FALSE(rig.window.Refresh()) << "a static colour needs no repaint";

    // Esc red, A blue at half (breathing), the keypad's Num Lock white; F1 is not in the frame.
    rig.Frame({{kEsc, 0x0000FF, 1, 255}, {kA, 0xFF0000, 7, 128}, {kNumLock, 0xFFFFFF, 1, 255}});
    EXPECT_TRUE(rig.window.Refresh());
    EXPECT_EQ(rig.KeyColour(kEsc), 0xFF0000u);
    // The frame's colours are 0x00BBGGRR, as Esc's 0x0000FF showing red proves, so A's 0xFF0000 is
    // blue, and brightness 128 cuts it to 0x7F.
    EXPECT_EQ(rig.KeyColour(kA), 0x00007Fu);
    EXPECT_EQ(rig.KeyColour(kNumLock), 0xFFFFFFu) << "a key without a key index has its LED";
    // While a stream is shown, a key missing from the frame is dark, not the preset's colour.
    EXPECT_EQ(rig.KeyColour(kF1), 0x000000u);
    EXPECT_EQ(rig.window.StatusText(), u"Streamed colour frames, 1 so far");

    // One millisecond past the hold with no new frame, the LEDs fall back to the stored preset, F1
    // included.
    rig.clock.Advance(sim::kSimFrameHoldMs + 1);
    EXPECT_TRUE(rig.window.Refresh());
    EXPECT_EQ(rig.KeyColour(kEsc), 0x00FF00u);
    EXPECT_EQ(rig.KeyColour(kF1), 0x00FF00u);
    EXPECT_EQ(rig.window.StatusText(), u"Preset effect 1 (Static): colour #00FF00, brightness 16");

    rig.keyboard->Unplug();
    EXPECT_TRUE(rig.window.Refresh());
    // Unplugged, every LED reads black whatever was set before.
    EXPECT_EQ(rig.KeyColour(kEsc), 0x000000u);
    EXPECT_EQ(rig.window.StatusText(), u"Unplugged");
}

TEST(SimKeyboardWindow, ShowsWhatAnotherProgramSentToTheSharedKeyboard) {
    test::TempDir home;
    const std::string runtime = home / "run";
    // A fresh 0700 runtime folder in the temporary home, set before the socket and lock paths are
    // asked for.
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    test::ScopedEnv env("XDG_RUNTIME_DIR", runtime);
    sim::SimServerOptions options;
    options.socket_path = *sim::SimSocketPath();
    options.lock_path = *sim::SimLockPath();
    sim::SharedSimServer server(options);
    ASSERT_EQ(server.Listen(), sim::SharedSimServer::Start::kServing) << server.problem();
    // Run blocks, so it gets its own thread, which is joined only after Stop.
    std::thread serving([&server] { server.Run(); });
    {
        sim::JoinOptions join;
        // server_program names a file that does not exist, so both joins reach the server that is
        // already listening.
        join.server_program = home / "no-such-server";
        auto ours = sim::JoinSharedSimulation(join);
        auto other = sim::JoinSharedSimulation(join);
        ASSERT_TRUE(ours && other);
        const KeyboardLayout layout =
            LoadKeyboardLayout(test::SourceDataPath("KeyboardLayout.xml"));
        SimKeyboardDlg window{ours->keyboard, layout,
                              [](int effect) { return effect == 1 ? u"Static" : u""; }};
        window.Create(nullptr);
        window.Refresh();

        // Another program sets a red preset on the keyboard: the window shows it.
        HidDeviceManager manager(*other->transport);
        manager.AddWantedDevice(sim::kSimVendorId, sim::kSimProductId, u"");
        manager.Rescan();
        LightModeRecord row;
        row.set_colour(0x0000FF);  // 0x00BBGGRR: red
        row.byte6 = 15;
        ASSERT_TRUE(
            SendLightModeRecord(DeviceTarget{&manager, 0, 0, nullptr}, BuildLightModePacket(1, row))
                .ok());
        EXPECT_TRUE(window.Refresh());
        EXPECT_EQ(KeyColourIn(window, kEsc), 0xFF0000u);
        EXPECT_EQ(window.StatusText(), u"Preset effect 1 (Static): colour #FF0000, brightness 16");
        // Its cable too.
        other->keyboard->Unplug();
        EXPECT_TRUE(window.Refresh());
        EXPECT_EQ(window.StatusText(), u"Unplugged");
        window.DestroyWindow();
    }
    server.Stop();
    serving.join();
}

TEST(SimKeyboardWindow, SaysWhatTheKeyboardDoes) {
    // set_colour stores 0x00BBGGRR, so 0x0080FF is described as #FF8000; frames_received shows
    // only in the stream case.
    auto record = [](int effect, uint32_t colour, bool colourful, int direction) {
        LightModeRecord row;
        row.set_colour(colour);
        row.set_colourful(colourful);
        row.set_direction(static_cast<uint8_t>(direction));
        row.byte6 = 9;   // brightness, sent as 10
        row.byte7 = 12;  // speed, sent as 13
        sim::SimLighting lighting;
        lighting.record.bytes = BuildLightModePacket(effect, row);
        lighting.frames_received = 7;
        return lighting;
    };
    // Only effect 11 has a name, so effect 1 is described without one.
    const auto name = [](int effect) { return effect == 11 ? u"Wave" : u""; };
    struct Case {
        const char* rule;
        sim::SimShownLeds shown;
        sim::SimLighting lighting;
        std::u16string says;
    } cases[] = {
        {"only the settings the effect offers, a colourful one without its colour",
         {true, sim::SimLightSource::kPreset},
         record(11, 0x0080FF, true, kDirectionRight),
         u"Preset effect 11 (Wave): colourful, brightness 10, speed 13, right"},
        {"an effect without a name or a speed, in its colour as RRGGBB",
         {true, sim::SimLightSource::kPreset},
         record(1, 0x0080FF, false, 0),
         u"Preset effect 1: colour #FF8000, brightness 10"},
        {"lights off", {true, sim::SimLightSource::kPreset}, record(0, 0, false, 0), u"Lights off"},
        {"a stream counts its frames",
         {true, sim::SimLightSource::kStream},
         record(11, 0, true, 0),
         u"Streamed colour frames, 7 so far"},
        {"the colour map",
         {true, sim::SimLightSource::kColourMap},
         record(11, 0, true, 0),
         u"Per-key colour map"},
        {"unplugged, whatever it would show",
         {false, sim::SimLightSource::kStream},
         record(11, 0, true, 0),
         u"Unplugged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(DescribeShownLeds(c.shown, c.lighting, name), c.says);
    }
}

TEST(SimKeyboardWindow, GoesBesideTheMainWindowWhereTheScreenHasRoom) {
    // In each case the main window keeps its 1200x720 size and only moves.
    const QRect main(360, 180, 1200, 720);
    // The window's design size, and the smallest it may be narrowed to, with the same 720:304
    // shape.
    const QSize window(720, 304), minimum(360, 152);
    struct Case {
        const char* rule;
        QRect screen;
        QPoint main_at;
        QRect window_at;
    } cases[] = {
        {"side by side, the pair centred, the window narrowed to the room keeping its shape",
         QRect(0, 0, 1920, 1080), QPoint(16, 180), QRect(1232, 180, 672, 284)},
        {"on a second screen", QRect(1920, 0, 2560, 1440), QPoint(2232, 180),
         QRect(3448, 180, 720, 304)},
        {"below when the screen is too narrow", QRect(0, 0, 1280, 1100), QPoint(360, 30),
         QRect(600, 766, 720, 304)},
        {"in the corner when neither fits", QRect(0, 0, 1280, 800), QPoint(360, 180),
         QRect(544, 480, 720, 304)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        // Side by side: 16 + 1200 + 16 + 672 + 16 = 1920 and 304 × 672 / 720 ≈ 284. On the 2560
        // screen the 1936-wide pair starts (2560 − 1936) / 2 = 312 in, at 2232. Below: centred
        // under the main window at 360 + 600 − 360 = 600, top 30 + 720 + 16 = 766. Corner: 1280 −
        // 720 − 16 = 544 and 800 − 304 − 16 = 480.
        const SimWindowPlacement placed = PlaceBeside(main, window, minimum, c.screen);
        EXPECT_EQ(placed.main, c.main_at);
        EXPECT_EQ(placed.window, c.window_at);
    }
}

}  // namespace
}  // namespace brevant::ui
