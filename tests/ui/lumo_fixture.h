// A dialog that records what its controls report, and the fixtures that drive controls in it by
// mouse and by keyboard (offscreen).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWindow>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "ui/lumo/window.h"

namespace lumo {

struct Recorded {
    int id;
    int code;
    intptr_t param;
};

class RecordingDialog : public MDialog {
  public:
    std::vector<Recorded> notifications;
    std::vector<std::tuple<uint32_t, uintptr_t, intptr_t>> messages;

  protected:
    void OnMessage(int id, int code, intptr_t param) override {
        notifications.push_back({id, code, param});
    }
    bool OnWindowMessage(uint32_t m, uintptr_t w, intptr_t l, intptr_t*) override {
        messages.emplace_back(m, w, l);
        return true;
    }
};

class LumoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(
            dialog.Create(nullptr, "TestDialog", kStylePopup | kStyleVisible, 0, {0, 0, 600, 400}));
        QApplication::processEvents();
    }
    void TearDown() override { dialog.DestroyWindow(); }
    template <class T>
    T* Make(const char* cls, int id, Rect r = {10, 10, 210, 50}, std::u16string text = u"Item") {
        auto* c = dynamic_cast<T*>(dialog.CreateControl(cls, id, r, text));
        EXPECT_NE(c, nullptr) << cls;
        c->widget()->show();
        return c;
    }
    void Click(MControl* c, Qt::MouseButton button = Qt::LeftButton, QPoint at = {}) {
        if (at.isNull()) at = c->widget()->rect().center();
        QTest::mouseClick(c->widget(), button, {}, at);
    }
    RecordingDialog dialog;
};

// The keyboard alone: Tab and Shift+Tab visit the focusable controls, Enter and Space press
// them, the arrows move within them, Escape closes dialogs and menus.
class LumoKeyboard : public LumoTest {
  protected:
    void SetUp() override {
        LumoTest::SetUp();
        dialog.qwidget()->activateWindow();
        ASSERT_TRUE(GetsTheKeyboard(dialog.qwidget()));
    }
    // Waits until the platform gives the window's keys to this window.
    static bool GetsTheKeyboard(QWidget* window) {
        return QTest::qWaitFor(
            [window] { return QGuiApplication::focusWindow() == window->windowHandle(); });
    }
    static QString Focused() {
        QWidget* w = QApplication::focusWidget();
        return w != nullptr ? w->objectName() : QString();
    }
    static void Press(int key, Qt::KeyboardModifiers modifiers = {}) {
        // Through the window with the focus, as the platform delivers keys.
        QWindow* target = QGuiApplication::focusWindow();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    }
};

}  // namespace lumo
