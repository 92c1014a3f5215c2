// What assistive technology sees of the keyboard window: every control the keyboard can reach
// has a role and a name, and the actions it offers do what the user's click would.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QWidget>
#include <string>
#include <vector>

#include "app/lighting_use_cases.h"
#include "ui/access_walk.h"
#include "ui/keyboard/control_ids.h"
#include "ui/keyboard/custom_key_dlg.h"
#include "ui/keyboard/keyboard_dlg.h"
#include "ui/keyboard/light_tab.h"
#include "ui/keyboard/light_mode_tab.h"
#include "ui/keyboard/custom_light_tab.h"
#include "ui/keyboard/settings_tab.h"
#include "ui/keyboard_rig.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/keyboard_ctrl.h"
#include "ui/lumo/menu_wnd.h"
#include <QCursor>
#include <QKeyEvent>
#include <QTest>

namespace brevant::ui {
namespace {

using namespace kb;

using access::TreeCount;
using access::WalkWidget;

TEST(Accessibility, EveryControlTheKeyboardReachesOnEveryTabHasARoleAndAName) {
    KeyboardRig rig;
    rig.parent.Show(lumo::kShowShow);
    lumo::MTabCtrl* tabs = rig.window->controls().tabs;
    for (const int language : {1033, 2052, 1028}) {
        rig.window->SetLanguage(language);
        for (int tab = 0; tab < tabs->GetItemCount(); ++tab) {
            SCOPED_TRACE(testing::Message() << "language " << language << ", tab " << tab);
            tabs->SetSelectItem(tab);
            QApplication::processEvents();
            const TreeCount count = WalkWidget(rig.parent.qwidget());
            EXPECT_GT(count.focusable, 10);
            for (const std::string& fault : count.faults) ADD_FAILURE() << fault;
        }
    }
}

TEST(Accessibility, TheKeyDialogOpenedFromTheKeyboardHoldsTheFocus) {
    KeyboardRig rig;
    rig.parent.Show(lumo::kShowShow);
    rig.parent.qwidget()->activateWindow();
    lumo::KeyboardCtrl* picture = rig.keys().controls().keyboard;
    picture->widget()->setFocus(Qt::TabFocusReason);
    rig.keys().OnKeyClicked(0x3A);  // F1
    bool checked = false;
    CustomKeyDlg::SetOnShown([&](CustomKeyDlg& dialog) {
        QApplication::processEvents();
        checked = true;
        EXPECT_EQ(QApplication::activeWindow(), dialog.qwidget());
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_TRUE(dialog.qwidget()->isAncestorOf(focus)) << "the focus stayed behind";
        // Tab moves among the dialog's own controls.
        QTest::keyClick(focus, Qt::Key_Tab);
        EXPECT_TRUE(dialog.qwidget()->isAncestorOf(QApplication::focusWidget()));
        dialog.DoCancel();
    });
    rig.keys().CustomiseKey();
    EXPECT_TRUE(checked);
}

// Where a widget comes in the Tab order of its window.
int FocusPosition(QWidget* window, QWidget* widget) {
    int position = 0;
    for (QWidget* w = window->nextInFocusChain(); w != window && position < 10000;
         w = w->nextInFocusChain(), ++position) {
        if (w == widget) return position;
    }
    return -1;
}

TEST(Accessibility, TabReachesTheMainButtonBeforeClear) {
    KeyboardRig rig;
    struct Pair {
        const char* tab;
        lumo::MControl* main;
        lumo::MControl* clear;
    } pairs[] = {
        {"custom lighting", rig.page<CustomLightTab>(kTabCustomLight).controls().apply,
         rig.page<CustomLightTab>(kTabCustomLight).controls().clear},
        {"light painting", rig.page<LightModeTab>(kTabCustomLightMode).controls().save,
         rig.page<LightModeTab>(kTabCustomLightMode).controls().clear},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.tab);
        QWidget* window = rig.parent.qwidget()->window();
        const int main = FocusPosition(window, p.main->widget());
        const int clear = FocusPosition(window, p.clear->widget());
        ASSERT_GE(main, 0);
        ASSERT_GE(clear, 0);
        EXPECT_LT(main, clear);
    }
}

TEST(Accessibility, EveryKindOfTheKeyDialogHasItsControlsNamed) {
    KeyboardRig rig;
    rig.parent.Show(lumo::kShowShow);
    rig.keys().OnKeyClicked(0x3A);  // F1
    int kinds = 0;
    CustomKeyDlg::SetOnShown([&](CustomKeyDlg& dialog) {
        EXPECT_EQ(QAccessible::queryAccessibleInterface(dialog.qwidget())->role(),
                  QAccessible::Dialog);
        lumo::MComboBox* combo = dialog.controls().kinds;
        kinds = combo->GetCount();
        for (int i = 0; i < combo->GetCount(); ++i) {
            combo->SetCurSel(i);
            dialog.SelectKind(static_cast<int>(combo->GetCurData()));
            QApplication::processEvents();
            SCOPED_TRACE(testing::Message() << "kind " << combo->GetCurData());
            const TreeCount count = WalkWidget(dialog.qwidget());
            EXPECT_GT(count.focusable, 2);
            for (const std::string& fault : count.faults) ADD_FAILURE() << fault;
        }
        dialog.DoCancel();
    });
    rig.keys().CustomiseKey();
    EXPECT_GT(kinds, 5);
}

// The side bar's position of a tab.
int PositionOf(lumo::MTabCtrl* tabs, int tab) {
    for (int i = 0; i < tabs->GetItemCount(); ++i) {
        if (tabs->GetItemId(i) == tab) return i;
    }
    return -1;
}

QAccessibleInterface* Of(lumo::MControl* control) {
    return QAccessible::queryAccessibleInterface(control->widget());
}

// Does an action as assistive technology asks for it: answered at once, carried out after.
void Act(QAccessibleInterface* node, const QString& action) {
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->actionInterface(), nullptr);
    ASSERT_TRUE(node->actionInterface()->actionNames().contains(action))
        << access::DescribeNode(node) << " has no action " << action.toStdString();
    node->actionInterface()->doAction(action);
    QApplication::processEvents();
}

TEST(Accessibility, ActionsDoWhatTheUsersClickDoes) {
    KeyboardRig rig;
    rig.parent.Show(lumo::kShowShow);
    rig.Drain();
    lumo::MTabCtrl* tabs = rig.window->controls().tabs;

    // A tab is chosen by pressing it.
    const int settingsPosition = PositionOf(tabs, kTabSettings);
    QAccessibleInterface* settingsTab = Of(tabs)->child(settingsPosition);
    ASSERT_NE(settingsTab, nullptr);
    EXPECT_EQ(settingsTab->role(), QAccessible::PageTab);
    Act(settingsTab, QAccessibleActionInterface::pressAction());
    EXPECT_EQ(tabs->GetSelectItem(), settingsPosition);
    EXPECT_TRUE(settingsTab->state().selected);

    // A switch is toggled, and the change is stored and sent.
    auto* game = rig.settings_controls().game_mode;
    const bool before = game->GetCheck();
    QAccessibleInterface* gameNode = Of(game);
    EXPECT_EQ(gameNode->role(), QAccessible::CheckBox);
    EXPECT_EQ(gameNode->state().checked, before);
    Act(gameNode, QAccessibleActionInterface::toggleAction());
    EXPECT_NE(game->GetCheck(), before);
    EXPECT_EQ(gameNode->state().checked, !before);
    EXPECT_EQ(rig.Config(u"gamemode"), before ? u"0" : u"1");
    rig.Drain();
    EXPECT_EQ(rig.keyboard->settings().game_mode(), !before);

    // A combo box keeps Qt's own interface, named by its caption.
    EXPECT_EQ(Of(rig.settings_controls().language)->text(QAccessible::Name),
              QString::fromStdU16String(rig.settings_controls().language_caption->GetTitle()));

    // A slider takes a value as a drag that settles on it does.
    tabs->SetSelectItem(PositionOf(tabs, kTabLight));
    rig.Drain();
    auto& light = rig.page<LightTab>(kTabLight);
    lumo::MSlider* speed = light.controls().speed;
    QAccessibleValueInterface* value = Of(speed)->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->maximumValue().toInt(), kMaxLightLevel);
    const int target = speed->GetProgress() == 3 ? 4 : 3;
    value->setCurrentValue(target);
    EXPECT_EQ(speed->GetProgress(), target);
    EXPECT_EQ(value->currentValue().toInt(), target);

    // A list row is chosen by pressing it, as a click chooses it.
    lumo::HFDListBox* effects = light.controls().effects;
    const int row = effects->GetCurSel() == 2 ? 3 : 2;
    QAccessibleInterface* item = Of(effects)->child(row);
    EXPECT_EQ(item->role(), QAccessible::ListItem);
    EXPECT_EQ(item->text(QAccessible::Name).toStdU16String(), effects->GetItemText(row));
    Act(item, QAccessibleActionInterface::pressAction());
    EXPECT_EQ(effects->GetCurSel(), row);
    EXPECT_TRUE(item->state().selected);
    const auto stored = ReadSelectedPresetEffect(rig.window->context());
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, static_cast<int>(effects->GetItemData(row)));
}

TEST(Accessibility, TheKeyboardPictureIsAListOfKeysWithWhatEachDoes) {
    KeyboardRig rig;
    rig.parent.Show(lumo::kShowShow);
    rig.Drain();
    lumo::KeyboardCtrl* picture = rig.keys().controls().keyboard;
    QAccessibleInterface* node = Of(picture);
    EXPECT_EQ(node->role(), QAccessible::List);
    EXPECT_EQ(node->childCount(), picture->GetKeyCount());
    constexpr int kF1 = 0x3A;
    int f1 = -1;
    for (int i = 0; i < node->childCount(); ++i) {
        if (node->child(i)->text(QAccessible::Name) == QStringLiteral("F1")) f1 = i;
    }
    ASSERT_GE(f1, 0);
    QAccessibleInterface* key = node->child(f1);
    EXPECT_FALSE(key->rect().isEmpty());
    EXPECT_TRUE(node->childAt(key->rect().center().x(), key->rect().center().y()) == key);
    // Its description says what it does now.
    picture->SetTipKey(kF1, u"Media", u"Play/Pause");
    EXPECT_EQ(key->text(QAccessible::Description), QStringLiteral("Media: Play/Pause"));
    // The key the keyboard is on is selected, and focused while the picture has the focus.
    picture->widget()->setFocus(Qt::TabFocusReason);
    picture->SetCurKey(kF1);
    EXPECT_TRUE(key->state().selected);
    EXPECT_TRUE(key->state().focused);
    EXPECT_EQ(node->focusChild(), key);
    // Pressing it reports the click the window answers (the key's tip and the quick list).
    int clicked = 0;
    picture->On(lumo::kNotifyClick, [&](intptr_t code) { clicked = static_cast<int>(code); });
    picture->SetCurKey(-1);
    Act(key, QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicked, kF1);
    EXPECT_EQ(picture->GetCurKey(), kF1);
    // Its menu opens below it when the pointer is elsewhere, as from the Menu key.
    lumo::MenuWnd::SetNextChoice(0);
    Act(key, QAccessibleActionInterface::showMenuAction());
    EXPECT_FALSE(lumo::MenuWnd::LastShownTexts().empty());
    QCursor::setPos(picture->widget()->mapToGlobal(QPoint(-50, -50)));
    const QRect f1Rect = picture->GetKeyDrawRect(kF1).toAlignedRect();
    const QPoint below = lumo::MenuPoint(picture);
    EXPECT_EQ(below.y(), picture->widget()->mapToGlobal(f1Rect.bottomLeft()).y() + 1);
    EXPECT_TRUE(below.x() >= picture->widget()->mapToGlobal(f1Rect.topLeft()).x() &&
                below.x() <= picture->widget()->mapToGlobal(f1Rect.topRight()).x());
    // With the pointer resting on the picture: a right click's menu opens at the pointer, the
    // keyboard's (Shift+F10) below the key all the same.
    const QPoint resting = picture->widget()->mapToGlobal(QPoint(5, 5));
    QCursor::setPos(resting);
    ASSERT_EQ(QCursor::pos(), resting);
    EXPECT_EQ(lumo::MenuPoint(picture), resting);
    QPoint fromKeyboard;
    picture->On(lumo::kNotifyRightClick,
                [&](intptr_t) { fromKeyboard = lumo::MenuPoint(picture); });
    lumo::MenuWnd::SetNextChoice(0);  // the key tab's menu closes at once
    QKeyEvent shiftF10(QEvent::KeyPress, Qt::Key_F10, Qt::ShiftModifier);
    QApplication::sendEvent(picture->widget(), &shiftF10);
    EXPECT_EQ(fromKeyboard, below);
}

}  // namespace
}  // namespace brevant::ui
