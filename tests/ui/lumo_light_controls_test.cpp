// The lighting controls: the colour wheel's picks by mouse and keyboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <cmath>
#include <numbers>
#include <vector>

#include "lumo_fixture.h"
#include "ui/lumo/circle_palette.h"

namespace lumo {
namespace {

using Report = std::pair<int, intptr_t>;  // notification code, param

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

QPoint OnWheel(double degrees, double distance) {
    const double a = degrees * std::numbers::pi / 180.0;
    return QPoint(static_cast<int>(std::lround(100 + std::cos(a) * distance)),
                  static_cast<int>(std::lround(100 - std::sin(a) * distance)));
}

constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF;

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
    Click(wheel, Qt::LeftButton, {3, 3});
    EXPECT_TRUE(dialog.notifications.empty());
    EXPECT_EQ(wheel->GetColor(), kBlue);

    // A drag reports each new colour; past the rim it keeps to the rim.
    dialog.notifications.clear();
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

TEST_F(LumoTest, ColourWheelDrawsEachColourWherePickingFindsIt) {
    auto* wheel = Make<CirclePalette>("CirclePalette", kWheelId, {10, 10, 210, 210});
    wheel->SetColor(kWhite);  // the marker sits at the centre, out of the way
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
    EXPECT_LT(disabled.pixelColor(red).value(), enabled.pixelColor(red).value() - 60);
    dialog.notifications.clear();
    Click(wheel, Qt::LeftButton, red);
    EXPECT_TRUE(dialog.notifications.empty());
    EXPECT_EQ(wheel->GetColor(), kWhite);
}

TEST_F(LumoKeyboard, ColourWheelKeepsASetColourAndMovesItsMarkerByKeys) {
    auto* wheel = Make<CirclePalette>("CirclePalette", kWheelId, {10, 10, 210, 210});
    for (uint32_t colour : {0x123456u, 0x000000u, kWhite, kRed, 0x0080FFu}) {
        wheel->SetColor(colour);
        EXPECT_EQ(wheel->GetColor(), colour) << "exactly what was set";
    }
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
    wheel->widget()->setFocus(Qt::TabFocusReason);
    wheel->SetEnabled(false);
    dialog.notifications.clear();
    Press(Qt::Key_Right);
    EXPECT_TRUE(dialog.notifications.empty());
    EXPECT_EQ(wheel->GetColor(), kGreen);
}

}  // namespace
}  // namespace lumo
