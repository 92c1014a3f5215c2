/*
 * Checks ShowMessageBox's result, button texts, title and wrapping against what
 * CUIMessageBox::LastShown records. Each case answers the box before the blocking ShowMessageBox
 * call. It either schedules a zero-delay timer that finds the visible "MessageBox" window and
 * clicks or types into it, or calls CUIMessageBox::SetNextAnswer so that no input is needed. The
 * keyboard cases also start a ten-second timer that closes any box still open, so a box that
 * ignores the keys cannot hang the run.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "ui/message_box.h"

namespace brevant::ui {
namespace {

// Clicks the button with the given control id of the open message box.
void ClickWhenShown(int controlId) {
    // A zero-delay single shot runs only once an event loop processes events, so it has to be
    // queued before ShowMessageBox blocks, and it then finds the box already on screen.
    QTimer::singleShot(0, [controlId] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            // Only a visible window named "MessageBox" counts, so a hidden top-level widget with
            // that name is passed over.
            if (top->objectName() != QStringLiteral("MessageBox") || !top->isVisible()) continue;
            // Buttons are looked up by object name, for example control id 34 gives "MButton34".
            auto* button = top->findChild<QWidget*>(QStringLiteral("MButton%1").arg(controlId));
            // Inside this lambda, a failing ASSERT returns from the lambda only, not from the
            // test.
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            return;
        }
        // Reached only when no visible message box was found among the top-level widgets.
        ADD_FAILURE() << "no message box on screen";
    });
}

// Each row pairs the clicked control id with the expected return value: clicking 34 gives 2 and
// clicking 33 gives 1, whatever the language and button set.
TEST(MessageBox, ButtonsPerLanguageAndResults) {
    struct Case {
        int language;
        int buttons;
        int click;  // control id to click, 0: none (the box is answered by the test seam)
        std::vector<std::u16string> texts;
        int result;
    } cases[] = {
        {1033, kMessageBoxYesNo, 34, {u"YES", u"NO"}, 2},
        {1033, kMessageBoxYesNo, 33, {u"YES", u"NO"}, 1},
        {1028, kMessageBoxYesNo, 34, {u"YES", u"NO"}, 2},
        {2052, kMessageBoxYesNo, 33, {u"是", u"否"}, 1},
        {2052, kMessageBoxOk, 33, {u"确定"}, 1},
        {1033, kMessageBoxOk, 33, {u"OK"}, 1},
        {1033, 1, 0, {}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.language) + " buttons " + std::to_string(c.buttons));
        if (c.click != 0) {
            ClickWhenShown(c.click);
        } else {
            // With no click scheduled, the seam supplies 2 as the answer, and the row expects an
            // empty button text list.
            CUIMessageBox::SetNextAnswer(2);
        }
        EXPECT_EQ(ShowMessageBox(nullptr, u"Title", u"Message", c.buttons, c.language), c.result);
        // LastShown stays set after the box closes, so it can be read once ShowMessageBox has
        // returned.
        const auto shown = CUIMessageBox::LastShown();
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(shown->button_texts, c.texts);
        EXPECT_EQ(shown->title, u"Title");
    }
}

TEST(MessageBox, KeyboardAnswers) {
    struct Case {
        const char* name;
        int buttons;
        std::vector<int> keys;
        int result;
    } cases[] = {
        {"Enter takes the focused first button", kMessageBoxYesNo, {Qt::Key_Return}, 1},
        {"Space too", kMessageBoxOk, {Qt::Key_Space}, 1},
        {"Tab moves to NO", kMessageBoxYesNo, {Qt::Key_Tab, Qt::Key_Return}, 2},
        {"Escape closes the box", kMessageBoxYesNo, {Qt::Key_Escape}, 2},
        {"Escape closes an OK box", kMessageBoxOk, {Qt::Key_Escape}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTimer::singleShot(0, [&] {
            QWidget* box = nullptr;
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->objectName() == QStringLiteral("MessageBox") && top->isVisible())
                    box = top;
            }
            ASSERT_NE(box, nullptr);
            // Key clicks go to the focus window, so the lambda waits until the box's own window
            // has focus before sending any keys.
            ASSERT_TRUE(QTest::qWaitFor(
                [box] { return QGuiApplication::focusWindow() == box->windowHandle(); }));
            for (int key : c.keys) {
                QTest::keyClick(QGuiApplication::focusWindow(), static_cast<Qt::Key>(key));
            }
        });
        QTimer guard;  // a box that ignores the keys fails here instead of waiting forever
        QObject::connect(&guard, &QTimer::timeout, [] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->objectName() == QStringLiteral("MessageBox")) top->close();
            }
        });
        // After 10000 ms the guard closes every box, whether it is visible or not, which ends the
        // blocking call.
        guard.start(10000);
        EXPECT_EQ(ShowMessageBox(nullptr, u"Title", u"Message", c.buttons, 1033), c.result);
    }
}

// The lengths straddle the threshold: 199 characters stay unwrapped, while 200 and 250 are
// wrapped.
TEST(MessageBox, LongMessagesWrapFrom200Characters) {
    for (size_t length : {199u, 200u, 250u}) {
        SCOPED_TRACE(length);
        // A preset answer lets each box return without any input.
        CUIMessageBox::SetNextAnswer(1);
        ShowMessageBox(nullptr, u"T", std::u16string(length, u'x'), kMessageBoxOk, 1033);
        EXPECT_EQ(CUIMessageBox::LastShown()->wrapped, length >= 200);
    }
}

}  // namespace
}  // namespace brevant::ui
