// The lighting controls: the colour wheel's picks by mouse and keyboard, and the custom light
// picture's selection, editing, animation steps and brightness.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "files/keyboard_layout.h"
#include "lumo_fixture.h"
#include "ui/lumo/circle_palette.h"
#include "ui/lumo/custom_light_mode.h"
#include "ui/lumo/theme.h"

namespace lumo {
namespace {

using Report = std::pair<int, intptr_t>;  // notification code, param

// Filters the recorded notifications down to those from one control id, keeping their order and
// dropping the id, so each test can compare the whole sequence of codes and params with one
// expected vector.
std::vector<Report> Reports(const RecordingDialog& dialog, int id) {
    std::vector<Report> out;
    for (const Recorded& n : dialog.notifications) {
        if (n.id == id) out.emplace_back(n.code, n.param);
    }
    return out;
}

// ---- the colour wheel ----

// A 200 x 200 wheel: centre (100, 100), radius 90.
constexpr int kWheelId = 144;

// Turns an angle and a distance from the wheel's centre into a point in the control: 0 degrees is
// to the right and angles grow counter-clockwise, because y is subtracted. For example,
// OnWheel(120, 89) gives x = 100 + cos(120°)·89 = 55.5, rounded to 56, and y = 100 − 77.07 =
// 22.93, rounded to 23.
QPoint OnWheel(double degrees, double distance) {
    const double a = degrees * std::numbers::pi / 180.0;
    return QPoint(static_cast<int>(std::lround(100 + std::cos(a) * distance)),
                  static_cast<int>(std::lround(100 - std::sin(a) * distance)));
}

// The colours keep red in the low byte and blue in the high byte, the order that the pixel checks
// below take apart with & 0xFF and >> 16.
constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF;

// Each click must give exactly one colour-chosen report whose param is the colour, and GetColor
// must then return that same colour.
TEST_F(LumoTest, ColourWheelPicksTheColourUnderThePointer) {
    auto* wheel = Make<CirclePalette>("CirclePalette", kWheelId, {10, 10, 210, 210});
    struct Case {
        const char* rule;
        QPoint at;
        uint32_t colour;  // reported and kept
    } cases[] = {
        {"red at the rim to the right", OnWheel(0, 89), kRed},
        {"green a third of the way round, counter-clockwise", OnWheel(120, 89), kGreen},
        {"blue two thirds of the way round", OnWheel(240, 89), kBlue},
        {"white at the centre", {100, 100}, kWhite},
        {"half way out (full colour starts 2 pixels inside the rim): half the saturation",
         OnWheel(0, 44), 0x8080FF},
        {"just outside the rim still picks, at the rim", OnWheel(240, 95), kBlue},
        {"the same place again is chosen again", OnWheel(240, 95), kBlue},
    };
    // Clearing before each click keeps one case's reports out of the next. The half-way case
    // traces as 44 of an 88-pixel full-colour radius, which is half the saturation, so green and
    // blue come out near 255 / 2 = 0x80.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        dialog.notifications.clear();
        Click(wheel, Qt::LeftButton, c.at);
        EXPECT_EQ(Reports(dialog, kWheelId),
                  (std::vector<Report>{{kNotifyColourChosen, intptr_t{c.colour}}}));
        EXPECT_EQ(wheel->GetColor(), c.colour);
    }
    // A corner of the control is off the wheel.
    dialog.notifications.clear();
    // The point (3, 3) is about 137 pixels from the centre, far past the rim, so nothing is
    // reported and the blue from the last case stays.
    Click(wheel, Qt::LeftButton, {3, 3});
    EXPECT_TRUE(dialog.notifications.empty());
    EXPECT_EQ(wheel->GetColor(), kBlue);

    // A drag reports each new colour; past the rim it keeps to the rim.
    dialog.notifications.clear();
    // The press at the centre reports white. The move to the rim reports red. The move past the
    // rim gives red again and adds no report, so a drag reports only changes, while a repeated
    // click does report. The move at distance 120 keeps to the rim and gives green. The move after
    // the release must report nothing.
    QTest::mousePress(wheel->widget(), Qt::LeftButton, {}, {100, 100});
    QTest::mouseMove(wheel->widget(), OnWheel(0, 89));
    QTest::mouseMove(wheel->widget(), OnWheel(0, 99));  // beyond the rim: still red
    QTest::mouseMove(wheel->widget(), OnWheel(120, 120));
    QTest::mouseRelease(wheel->widget(), Qt::LeftButton, {}, OnWheel(120, 120));
    QTest::mouseMove(wheel->widget(), OnWheel(240, 89));  // released: no more picks
    EXPECT_EQ(Reports(dialog, kWheelId), (std::vector<Report>{{kNotifyColourChosen, kWhite},
                                                              {kNotifyColourChosen, kRed},
                                                              {kNotifyColourChosen, kGreen}}));
    EXPECT_EQ(wheel->GetColor(), kGreen);
}

// The marker sits at the centre, so every sample at radius 80 reads the painted wheel. Each
// channel of the grabbed pixel must be within 12 of the colour that a click at the same point
// picks.
TEST_F(LumoTest, ColourWheelDrawsEachColourWherePickingFindsIt) {
    auto* wheel = Make<CirclePalette>("CirclePalette", kWheelId, {10, 10, 210, 210});
    wheel->SetColor(kWhite);  // the marker sits at the centre, out of the way
    // The image is grabbed once before any click, so later picks are compared with the drawing as
    // it was when enabled.
    const QImage enabled = wheel->widget()->grab().toImage();
    for (double degrees : {0.0, 60.0, 120.0, 180.0, 240.0, 300.0}) {
        SCOPED_TRACE(degrees);
        const QPoint at = OnWheel(degrees, 80);
        Click(wheel, Qt::LeftButton, at);
        const uint32_t picked = wheel->GetColor();
        const QColor drawn = enabled.pixelColor(at);
        EXPECT_NEAR(drawn.red(), static_cast<int>(picked & 0xFF), 12);
        EXPECT_NEAR(drawn.green(), static_cast<int>((picked >> 8) & 0xFF), 12);
        EXPECT_NEAR(drawn.blue(), static_cast<int>((picked >> 16) & 0xFF), 12);
    }
    // Disabled: dimmed, and clicks leave the colour alone.
    wheel->SetColor(kWhite);
    wheel->SetEnabled(false);
    const QImage disabled = wheel->widget()->grab().toImage();
    const QPoint red = OnWheel(0, 80);
    // The pixel brightness must drop by more than 60 when the wheel is disabled.
    EXPECT_LT(disabled.pixelColor(red).value(), enabled.pixelColor(red).value() - 60);
    dialog.notifications.clear();
    Click(wheel, Qt::LeftButton, red);
    EXPECT_TRUE(dialog.notifications.empty());
    EXPECT_EQ(wheel->GetColor(), kWhite);
}

// SetColor must round-trip each value exactly, even colours that no wheel position shows, such as
// black and 0x123456.
TEST_F(LumoKeyboard, ColourWheelKeepsASetColourAndMovesItsMarkerByKeys) {
    auto* wheel = Make<CirclePalette>("CirclePalette", kWheelId, {10, 10, 210, 210});
    for (uint32_t colour : {0x123456u, 0x000000u, kWhite, kRed, 0x0080FFu}) {
        wheel->SetColor(colour);
        EXPECT_EQ(wheel->GetColor(), colour) << "exactly what was set";
    }
    // Traced from the expectations, an arrow turns the hue 5 degrees and Shift+arrow turns it 1.
    // Green at 120 goes to 125, and red at 0 going Left wraps to 355. Down moves 0.05 of the
    // radius inward. A dark colour takes the position of its full-brightness hue.
    struct Case {
        const char* rule;
        uint32_t set;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::vector<Report> reported;
    } cases[] = {
        {"Right turns the hue on from where the set colour is",
         kGreen,
         Qt::Key_Right,
         {},
         {{kNotifyColourChosen, CirclePalette::WheelColour(125, 1)}}},
        {"Left turns it back, across red",
         kRed,
         Qt::Key_Left,
         {},
         {{kNotifyColourChosen, CirclePalette::WheelColour(355, 1)}}},
        {"Shift turns it by a finer step",
         kBlue,
         Qt::Key_Right,
         Qt::ShiftModifier,
         {{kNotifyColourChosen, CirclePalette::WheelColour(241, 1)}}},
        {"Down moves towards the centre",
         kGreen,
         Qt::Key_Down,
         {},
         {{kNotifyColourChosen, CirclePalette::WheelColour(120, 0.95)}}},
        {"a dark colour sits where its full colour is",
         0x000080,
         Qt::Key_Down,
         {},
         {{kNotifyColourChosen, CirclePalette::WheelColour(0, 0.95)}}},
        {"Up at the rim goes nowhere", kGreen, Qt::Key_Up, {}, {}},
        {"Enter chooses the set colour again, exactly",
         0x123456,
         Qt::Key_Return,
         {},
         {{kNotifyColourChosen, 0x123456}}},
        {"other keys are not the wheel's", kGreen, Qt::Key_A, {}, {}},
    };
    // Focus is set again in every case because the previous key may have moved it. The ASSERT
    // stops the loop if the wheel cannot take focus, since the key would then go elsewhere.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        wheel->SetColor(c.set);
        wheel->widget()->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(wheel->widget()->hasFocus());
        dialog.notifications.clear();
        Press(c.key, c.modifiers);
        EXPECT_EQ(Reports(dialog, kWheelId), c.reported);
    }
    // A disabled wheel takes no keys.
    wheel->SetColor(kGreen);
    // Focus is given before disabling, so the check shows that the disabled wheel ignores the key
    // rather than never receiving it.
    wheel->widget()->setFocus(Qt::TabFocusReason);
    wheel->SetEnabled(false);
    dialog.notifications.clear();
    Press(Qt::Key_Right);
    EXPECT_TRUE(dialog.notifications.empty());
    EXPECT_EQ(wheel->GetColor(), kGreen);
}

// ---- the custom light picture ----

constexpr int kPictureId = 143;

// A 150 x 100 layout of six 50 x 50 keys, codes 1 2 3 over 4 5 6.
brevant::KeyboardLayout SixKeys() {
    // Key k sits at column (k − 1) % 3 and row (k − 1) / 3. Key 5, for example, covers x 50 to 100
    // and y 50 to 100, and it is named "K5".
    brevant::KeyboardLayout layout;
    layout.has_keyboard = true;
    layout.width = 150;
    layout.height = 100;
    for (int code = 1; code <= 6; ++code) {
        brevant::LayoutKey key;
        key.code = code;
        key.name = u"K" + std::u16string(1, char16_t(u'0' + code));
        key.rect.left = (code - 1) % 3 * 50;
        key.rect.top = (code - 1) / 3 * 50;
        key.rect.right = key.rect.left + 50;
        key.rect.bottom = key.rect.top + 50;
        layout.keys.push_back(key);
    }
    return layout;
}

// The light picture is made and loaded after the keyboard fixture has activated the dialog, so the
// keyboard tests can give it focus at once.
class LumoLight : public LumoKeyboard {
  protected:
    void SetUp() override {
        LumoKeyboard::SetUp();
        picture = Make<CustomLightMode>("CustomLightMode", kPictureId, {10, 10, 410, 210});
        picture->LoadLayout(SixKeys());
    }
    // A point of the layout in the control: the keys are scaled to fit inside the body's rim
    // (10 pixels) and centred.
    QPoint At(double x, double y) const {
        // For the 400 x 200 control the inner area is 380 x 180, and the scale is min(2.53, 1.8) =
        // 1.8. The origin is (200, 100) − (135, 90) = (65, 10), so At(75, 25) is (200, 55).
        // Negative x down to about −30 falls in the free band left of the keys.
        const QRectF inner = QRectF(picture->widget()->rect()).adjusted(10, 10, -10, -10);
        const double scale = std::min(inner.width() / 150, inner.height() / 100);
        const QPointF origin = inner.center() - QPointF(75 * scale, 50 * scale);
        return (origin + QPointF(x * scale, y * scale)).toPoint();
    }
    // Codes 1 to 6 are polled in order, so the result is sorted and can be compared with the
    // expected vectors directly.
    std::vector<int> Selected() const {
        std::vector<int> codes;
        for (int code = 1; code <= 6; ++code) {
            if (picture->GetKeySelected(code)) codes.push_back(code);
        }
        return codes;
    }
    // The move to the midpoint comes before the move to the end, so the control sees at least one
    // intermediate drag position. The modifiers are given only at the release, which is where the
    // Ctrl case expects them to count.
    void Drag(QPointF from, QPointF to, Qt::KeyboardModifiers atRelease = {}) {
        QTest::mousePress(picture->widget(), Qt::LeftButton, {}, At(from.x(), from.y()));
        QTest::mouseMove(picture->widget(), At((from.x() + to.x()) / 2, (from.y() + to.y()) / 2));
        QTest::mouseMove(picture->widget(), At(to.x(), to.y()));
        QTest::mouseRelease(picture->widget(), Qt::LeftButton, atRelease, At(to.x(), to.y()));
    }
    QColor Pixel(double x, double y) const {
        return picture->widget()->grab().toImage().pixelColor(At(x, y));
    }
    CustomLightMode* picture = nullptr;
};

// The cases run in order on one picture, so each one starts from the selection the previous one
// left. The select report's param matches the selected count afterwards, while the right-click
// report's param is the key code.
TEST_F(LumoLight, ClicksAndRectanglesSelectKeys) {
    struct Case {
        const char* rule;
        std::function<void()> act;
        std::vector<int> selected;
        std::vector<Report> reported;
    } cases[] = {
        {"a click on a key selects it",
         [&] { Click(picture, Qt::LeftButton, At(75, 25)); },
         {2},
         {{kNotifySelect, 1}}},
        {"a second click deselects it",
         [&] { Click(picture, Qt::LeftButton, At(75, 25)); },
         {},
         {{kNotifySelect, 0}}},
        {"a drag from one key to the next selects both",
         [&] {
             // Layout x 25 to 75 spans keys 1 and 2 in the top row only.
             Drag({25, 25}, {75, 30});
         },
         {1, 2},
         {{kNotifySelect, 2}}},
        {"a drag from the free band left of the keys selects every key it touches",
         [&] {
             // The rectangle from (−8, 10) to (60, 70) reaches into key 2's columns and key 4's
             // row, so it touches keys 1, 2, 4 and 5.
             Drag({-8, 10}, {60, 70});
         },
         {1, 2, 4, 5},
         {{kNotifySelect, 4}}},
        {"with Ctrl held at the release, the keys it touches are deselected",
         [&] {
             // This rectangle touches keys 1 and 2 and removes them, leaving 4 and 5, so the count
             // drops to 2.
             Drag({40, 20}, {60, 30}, Qt::ControlModifier);
         },
         {4, 5},
         {{kNotifySelect, 2}}},
        {"a rectangle that touches no key changes nothing",
         [&] {
             // Layout x −9 lies left of every key, so this rectangle touches none and sends no
             // report.
             Drag({-9, 5}, {-9, 95});
         },
         {4, 5},
         {}},
        {"a press on one key released on the free band is a rectangle, not a click",
         [&] {
             // The release at x 160 is past the layout's 150 width, so the gesture counts as a
             // rectangle that touches only key 6.
             Drag({125, 75}, {160, 90});
         },
         {4, 5, 6},
         {{kNotifySelect, 3}}},
        {"a right click reports the key and leaves the selection",
         [&] { Click(picture, Qt::RightButton, At(125, 25)); },
         {4, 5, 6},
         {{kNotifyRightClick, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        dialog.notifications.clear();
        c.act();
        EXPECT_EQ(Selected(), c.selected);
        EXPECT_EQ(picture->SelectedCount(), static_cast<int>(c.selected.size()));
        EXPECT_EQ(Reports(dialog, kPictureId), c.reported);
    }
}

// The sample point lies in the free band, where the rectangle's fill shows against the background.
// Being more red than blue is taken as the accent colour.
TEST_F(LumoLight, TheRectangleShowsWhileDragging) {
    const QColor before = Pixel(-6, 50);  // the free band left of the keys
    QTest::mousePress(picture->widget(), Qt::LeftButton, {}, At(-8, 10));
    QTest::mouseMove(picture->widget(), At(40, 90));
    const QColor during = Pixel(-6, 50);
    EXPECT_NE(during, before) << "the band is drawn over the free spot";
    EXPECT_GT(during.red() - during.blue(), before.red() - before.blue()) << "in the accent";
    QTest::mouseRelease(picture->widget(), Qt::LeftButton, {}, At(40, 90));
    EXPECT_EQ(Pixel(-6, 50), before) << "and goes with the release";
}

// Key 1 is made current first so that every arrow step has a known start. Each step's expected
// selection depends on all the steps before it.
TEST_F(LumoLight, KeysMoveToggleAndSelectAll) {
    picture->widget()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(picture->widget()->hasFocus());
    picture->SetCurKey(1);
    struct Step {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::vector<int> selected;
        std::vector<Report> reported;
    } steps[] = {
        {Qt::Key_Space, {}, {1}, {{kNotifySelect, 1}}},
        {Qt::Key_Right, {}, {1}, {}},  // moves the current key only
        {Qt::Key_Space, {}, {1, 2}, {{kNotifySelect, 2}}},
        {Qt::Key_Down, {}, {1, 2}, {}},
        {Qt::Key_Return, {}, {1, 2, 5}, {{kNotifySelect, 3}}},
        {Qt::Key_Space, {}, {1, 2}, {{kNotifySelect, 2}}},
        {Qt::Key_A, Qt::ControlModifier, {1, 2, 3, 4, 5, 6}, {{kNotifySelect, 6}}},
        {Qt::Key_A, Qt::ControlModifier, {1, 2, 3, 4, 5, 6}, {}},  // nothing changed
        {Qt::Key_A, {}, {1, 2, 3, 4, 5, 6}, {}},
    };
    for (const auto& s : steps) {
        // The trace records the current key before the press, so a failure shows where the move
        // started.
        SCOPED_TRACE(std::to_string(s.key) + " current " + std::to_string(picture->GetCurKey()));
        dialog.notifications.clear();
        Press(s.key, s.modifiers);
        EXPECT_EQ(Selected(), s.selected);
        EXPECT_EQ(Reports(dialog, kPictureId), s.reported);
    }
}

// The edit selects keys 2 and 6, and the selected effect and colour then apply to both. Key 4 gets
// breathing blue directly. Frame index i holds code i + 1 in this layout, so frame[3] is key 4.
TEST_F(LumoLight, EditsAndStepsReachTheFrameKeys) {
    picture->Edit([](brevant::CustomLightState& state) {
        state.SetKeySelected(2, true);
        state.SetKeySelected(6, true);
        state.SetSelectedEffect(static_cast<int>(brevant::KeyEffect::kStatic));
        state.SetSelectedColour(0x00FF00, false);
        state.SetKeyInfo(4, static_cast<int>(brevant::KeyEffect::kBreathing), 0x0000FF, 0, false);
    });
    const std::vector<brevant::FrameKey> frame = picture->FrameKeys();
    ASSERT_EQ(frame.size(), 6u);
    EXPECT_EQ(frame[1].code, 2);
    EXPECT_EQ(brevant::ShownColour(frame[1]), 0x00FF00u);
    EXPECT_EQ(brevant::ShownColour(frame[5]), 0x00FF00u);
    EXPECT_EQ(brevant::ShownColour(frame[0]), 0u) << "keys the edit did not touch stay off";
    EXPECT_EQ(picture->SelectedCount(), 2) << "selection made through Edit shows too";
    // Layout point (60, 40) lies inside key 2.
    EXPECT_GT(Pixel(60, 40).green(), 200) << "the picture shows the edited colour";

    // Each step advances the animation; the breathing key's level moves with it.
    EXPECT_EQ(picture->Snapshot().steps(), 0u);
    // The level is taken before the five steps, so a change shows that the breathing key animates.
    // The static key 2 must keep its colour.
    const int32_t level = picture->FrameKeys()[3].level;
    for (int i = 0; i < 5; ++i) picture->UpdateLightEffect();
    EXPECT_EQ(picture->Snapshot().steps(), 5u);
    EXPECT_NE(picture->FrameKeys()[3].level, level);
    EXPECT_EQ(brevant::ShownColour(picture->FrameKeys()[1]), 0x00FF00u) << "static stays";
}

// Brightness runs from 0 to 15 and is clamped at both ends. At 7 the drawn red must be near 255 ·
// 7 / 15, which is 119 in integer arithmetic. The frame keys keep the undimmed colour.
TEST_F(LumoLight, BrightnessScalesWhatIsDrawnOnly) {
    picture->Edit([](brevant::CustomLightState& state) {
        state.SetKeyInfo(1, static_cast<int>(brevant::KeyEffect::kStatic), 0x0000FF, 0, false);
    });
    // Low on the key, clear of the label and the top sheen.
    auto red = [&] { return Pixel(12, 42); };
    // Point (62, 42) is the same spot in unlit key 2 as (12, 42) in key 1, so it shows what a dark
    // key looks like there.
    const QColor unlit = Pixel(62, 42);  // key 2 is off
    const QColor full = red();
    EXPECT_GT(full.red(), 230);
    EXPECT_LT(full.green(), 25);
    picture->SetBrightNess(7);
    const QColor half = red();
    EXPECT_NEAR(half.red(), 255 * 7 / 15, 12);
    EXPECT_LT(half.green(), 25);
    picture->SetBrightNess(0);
    EXPECT_EQ(red(), unlit) << "at 0 a lit key looks like an unlit one";
    EXPECT_EQ(brevant::ShownColour(picture->FrameKeys()[0]), 0x0000FFu)
        << "the state is not dimmed";
    picture->SetBrightNess(99);
    EXPECT_EQ(picture->GetBrightNess(), 15);
    picture->SetBrightNess(-2);
    EXPECT_EQ(picture->GetBrightNess(), 0);
}

TEST_F(LumoLight, LabelsStayReadableAndSelectedKeysAreOutlined) {
    picture->Edit([](brevant::CustomLightState& state) {
        state.SetKeyInfo(1, static_cast<int>(brevant::KeyEffect::kStatic), 0xFFFFFF, 0, false);
        state.SetKeyInfo(2, static_cast<int>(brevant::KeyEffect::kStatic), 0x800000, 0, false);
    });
    // The label sits in the middle of the key: on white the darkest pixel there is dark ink, on
    // dark blue the lightest is light ink.
    auto extremes = [&](double x) {
        // The box spans layout x ± 10 and y 20 to 30 around the key's middle, where the label is.
        // It records the lowest and highest pixel value found.
        const QImage image = picture->widget()->grab().toImage();
        int darkest = 255, lightest = 0;
        for (QPoint p = At(x - 10, 20); p.x() <= At(x + 10, 30).x(); ++p.rx()) {
            for (p.ry() = At(x, 20).y(); p.y() <= At(x, 30).y(); ++p.ry()) {
                darkest = std::min(darkest, image.pixelColor(p).value());
                lightest = std::max(lightest, image.pixelColor(p).value());
            }
        }
        return std::pair(darkest, lightest);
    };
    EXPECT_LT(extremes(25).first, 90) << "dark ink on a white key";
    EXPECT_GT(extremes(75).second, 190) << "light ink on a dark blue key";

    // A selected key gets an accent outline along its edge.
    auto accentOnEdge = [&](double left) {
        const QImage image = picture->widget()->grab().toImage();
        // The scan runs along layout y 75 from x 50 to 56, which is the left edge of key 5.
        // Neither key 4 nor key 5 is selected before the edit, so no accent is expected there
        // until key 5 is selected.
        const int y = At(0, 75).y();
        for (int x = At(left, 0).x(); x <= At(left + 6, 0).x(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - theme::kAccent.red()) < 40 &&
                std::abs(c.green() - theme::kAccent.green()) < 40 &&
                std::abs(c.blue() - theme::kAccent.blue()) < 40)
                return true;
        }
        return false;
    };
    EXPECT_FALSE(accentOnEdge(50));
    picture->Edit([](brevant::CustomLightState& state) { state.SetKeySelected(5, true); });
    EXPECT_TRUE(accentOnEdge(50));
}

TEST_F(LumoLight, LoadLayoutGivesOneKeyPerLayoutKey) {
    const brevant::KeyboardLayout layout =
        brevant::LoadKeyboardLayout(brevant::test::SourceDataPath("KeyboardLayout.xml"));
    ASSERT_GT(layout.keys.size(), 100u);
    // Everything is selected before loading, so the zero count afterwards shows that LoadLayout
    // starts the selection over.
    picture->Edit([](brevant::CustomLightState& state) { state.SelectAll(true); });
    picture->LoadLayout(layout);
    EXPECT_EQ(picture->GetKeyCount(), static_cast<int>(layout.keys.size()));
    const std::vector<brevant::FrameKey> frame = picture->FrameKeys();
    ASSERT_EQ(frame.size(), layout.keys.size());
    // Both the frame keys and the key items must follow the layout file's key order, index by
    // index.
    for (size_t i = 0; i < frame.size(); ++i) {
        EXPECT_EQ(frame[i].code, layout.keys[i].code) << i;
        EXPECT_EQ(picture->GetKeyItems()[i].code, layout.keys[i].code) << i;
    }
    EXPECT_EQ(picture->SelectedCount(), 0) << "a new layout starts unselected";
    KeyItem esc;
    // The key with code 0x29 must exist and carry the name and rectangle that the layout file
    // gives it.
    ASSERT_TRUE(picture->GetKeyItem(0x29, &esc));
    EXPECT_EQ(esc.name, u"Esc");
    EXPECT_EQ(esc.rect, (Rect{15, 15, 63, 63}));
}

}  // namespace
}  // namespace lumo
