// The toolkit's contract: which notification a user action on each control class reports, and
// that controls keep their state when called from another thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <cmath>
#include <QComboBox>
#include <QDir>
#include <QEnterEvent>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>
#include <functional>
#include <tuple>
#include <thread>

#include "common/test_support.h"
#include "lumo_fixture.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/key_func_control.h"
#include "ui/lumo/keyboard_ctrl.h"
#include "ui/lumo/menu_wnd.h"
#include "ui/lumo/theme.h"
#include "ui/lumo/window.h"

namespace lumo {
namespace {

// Each case builds a fresh control of the named class and clicks it once with the given button. It
// expects exactly one notification carrying that control's id and the case's code. The same
// control is then disabled and clicked again to show that it reports nothing.
TEST_F(LumoTest, UserActionsReportTheirNotificationCodes) {
    struct Case {
        const char* cls;
        Qt::MouseButton button;
        int code;
    } cases[] = {
        {"MButton", Qt::LeftButton, kNotifyClick},
        {"MButton", Qt::RightButton, kNotifyRightClick},
        {"CImageButton", Qt::LeftButton, kNotifyClick},
        {"UpgradeButton", Qt::LeftButton, kNotifyClick},
        {"DownloadButton", Qt::LeftButton, kNotifyClick},
        {"MText", Qt::LeftButton, kNotifyClick},
        {"CCheckButton", Qt::LeftButton, kNotifyClick},
        {"CSwitchButton", Qt::LeftButton, kNotifyClick},
        {"KeyLayerButton", Qt::LeftButton, kNotifyClick},
        {"CRadioButton", Qt::LeftButton, kNotifyClick},
        {"CColorButton", Qt::LeftButton, kNotifyClick},
        {"CDeviceCtrl", Qt::LeftButton, kNotifyClick},
        {"CDeviceCtrl", Qt::RightButton, kNotifyRightClick},
    };
    // Pre-incremented before each use, so the first control gets 101 and every control in the
    // test, the non-clickable ones included, has its own id to match against a notification.
    int id = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cls) + (c.button == Qt::LeftButton ? " left" : " right"));
        // The class is picked by its name string and handled through the MControl base, so one
        // loop body serves every row of the table.
        auto* control = Make<MControl>(c.cls, ++id);
        // Cleared before each click so only this click's notifications are counted.
        dialog.notifications.clear();
        Click(control, c.button);
        // ASSERT rather than EXPECT ends the case before notifications[0] is read when the click
        // reported nothing.
        ASSERT_EQ(dialog.notifications.size(), 1u);
        EXPECT_EQ(dialog.notifications[0].id, id);
        EXPECT_EQ(dialog.notifications[0].code, c.code);
        // A disabled control reports nothing.
        control->SetEnabled(false);
        dialog.notifications.clear();
        Click(control, c.button);
        EXPECT_TRUE(dialog.notifications.empty());
    }
    // Pictures, areas and progress bars are not clickable.
    for (const char* cls : {"MPicture", "CArea", "MProgress"}) {
        SCOPED_TRACE(cls);
        auto* control = Make<MControl>(cls, ++id);
        dialog.notifications.clear();
        // Clicked with the default button; nothing may be reported.
        Click(control);
        EXPECT_TRUE(dialog.notifications.empty());
    }
}

TEST_F(LumoTest, CheckBoxesToggleAndGroupsKeepOneChecked) {
    auto* box = Make<CCheckButton>("CCheckButton", 1);
    Click(box);
    EXPECT_TRUE(box->GetCheck());
    Click(box);
    EXPECT_FALSE(box->GetCheck());

    // The three radios sit at y 60–90, 100–130 and 140–170, stacked without overlap so a click
    // reaches only the intended one; all share one group name.
    std::vector<CRadioButton*> radios;
    for (int i = 0; i < 3; ++i) {
        radios.push_back(
            Make<CRadioButton>("CRadioButton", 10 + i, {10, 60 + 40 * i, 200, 90 + 40 * i}));
        radios.back()->SetGroupName("GROUP_LIGHT_DIRECTION");
    }
    // A fourth radio at x 300–500 goes in a different group and is checked before any click, so
    // changes inside the first group can be seen not to reach it.
    auto* other = Make<CRadioButton>("CRadioButton", 20, {300, 60, 500, 90});
    other->SetGroupName("GROUP_LIGHT_SLEEPTIME");
    other->SetCheck(true);
    Click(radios[1]);
    Click(radios[1]);  // a grouped button stays checked when clicked again
    EXPECT_FALSE(radios[0]->GetCheck());
    EXPECT_TRUE(radios[1]->GetCheck());
    // Checking from code keeps the group to one checked button just as a click does: checking
    // radios[2] unchecks radios[1].
    radios[2]->SetCheck(true);
    EXPECT_FALSE(radios[1]->GetCheck());
    EXPECT_TRUE(other->GetCheck()) << "another group is left alone";

    auto* colour = Make<CColorButton>("CColorButton", 30);
    colour->SetColor(0x00FF8000);  // 0x00BBGGRR
    // The value comes back unchanged, in the same byte order it was given.
    EXPECT_EQ(colour->GetColor(), 0x00FF8000u);
}

TEST_F(LumoTest, ListBoxSelectionEditingAndItems) {
    auto* list = Make<HFDListBox>("HFDListBox", 65, {10, 10, 310, 210});
    // With 30-pixel rows, row r spans y 30r to 30r + 29, so the click at y 45 below lands in row 1
    // (45 / 30 = 1) and the clicks at y 15 land in row 0.
    list->SetItemHeight(30);
    EXPECT_EQ(list->GetCurSel(), -1);
    // AddString returns the new row's index; the second argument is the row's data, read back by
    // GetItemData and matched by SetCurData.
    EXPECT_EQ(list->AddString(u"Default", 1), 0);
    EXPECT_EQ(list->AddString(u"Game", 2), 1);
    // Inserting at 1 pushes Game down, leaving Default (data 1), Work (data 3) and Game (data 2)
    // at indices 0, 1 and 2.
    EXPECT_EQ(list->InsertString(1, u"Work", 3), 1);
    EXPECT_EQ(list->GetItemText(2), u"Game");
    dialog.notifications.clear();
    Click(list, Qt::LeftButton, QPoint(50, 45));  // second row
    ASSERT_EQ(dialog.notifications.size(), 1u);
    EXPECT_EQ(dialog.notifications[0].code, kNotifySelect);
    // The select notification's param is the index of the row clicked.
    EXPECT_EQ(dialog.notifications[0].param, 1);
    EXPECT_EQ(list->GetCurSel(), 1);
    // Row 1 is now Work, whose data is 3.
    EXPECT_EQ(list->GetItemData(list->GetCurSel()), 3);

    // In-place editing: the text typed replaces the item, and leaving the box reports 29.
    dialog.notifications.clear();
    // ShowEdit opens the editor on the selected row, row 1 here, even though this list has not
    // been made editable, unlike the double click and F2 further down.
    list->ShowEdit();
    ASSERT_TRUE(list->IsEditing());
    // The editor is a QLineEdit child of the list's widget. This one pointer is used for every
    // later edit, so the test relies on the list keeping a single editor.
    auto* editor = list->widget()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // Selecting everything first makes the typed text replace the row's text instead of being
    // added to it.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Office"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(list->IsEditing());
    EXPECT_EQ(list->GetItemText(1), u"Office");
    ASSERT_FALSE(dialog.notifications.empty());
    EXPECT_EQ(dialog.notifications.back().code, kNotifyBoxLeft);
    // Escape gives the old text back.
    list->ShowEdit();
    // There is no select-all here, so the letters are added to the current text; Escape must throw
    // them away.
    QTest::keyClicks(editor, QStringLiteral("zzz"));
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(list->GetItemText(1), u"Office");

    // Swapping rows 0 and 1 gives Office, Default, Game. The selection was on Office in row 1 and
    // moves with it to row 0.
    EXPECT_TRUE(list->SwapItem(0, 1));
    EXPECT_EQ(list->GetCurSel(), 0) << "the selection follows its item";
    EXPECT_EQ(list->GetItemText(0), u"Office");
    // Game holds data 2 and sits at index 2, so selecting by data gives selection 2.
    EXPECT_TRUE(list->SetCurData(2));
    EXPECT_EQ(list->GetCurSel(), 2);
    // Deleting the selected row leaves no selection.
    EXPECT_TRUE(list->DeleteItem(2));
    EXPECT_EQ(list->GetCurSel(), -1);
    // Index 7 is past the end of a two-row list, so DeleteItem fails and the count stays at 2
    // (Office, Default).
    EXPECT_FALSE(list->DeleteItem(7));
    EXPECT_EQ(list->GetItemCount(), 2);
    dialog.notifications.clear();
    Click(list, Qt::RightButton, QPoint(50, 15));
    ASSERT_FALSE(dialog.notifications.empty());
    EXPECT_EQ(dialog.notifications.back().code, kNotifyRightClick);
    // The menu key and Shift+F10 open the same menu from the keyboard.
    for (auto [key, modifiers] : {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()},
                                  std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
        dialog.notifications.clear();
        QTest::keyClick(list->widget(), key, modifiers);
        ASSERT_FALSE(dialog.notifications.empty()) << key;
        EXPECT_EQ(dialog.notifications.back().code, kNotifyRightClick) << key;
    }

    // A double click or F2 opens the editor only on an editable list.
    list->SetCurSel(0);
    // The list is not yet editable, so this double click must not open the editor.
    QTest::mouseDClick(list->widget(), Qt::LeftButton, {}, QPoint(50, 15));
    EXPECT_FALSE(list->IsEditing());
    list->SetEditable(true);
    QTest::mouseDClick(list->widget(), Qt::LeftButton, {}, QPoint(50, 15));
    EXPECT_TRUE(list->IsEditing());
    QTest::keyClick(editor, Qt::Key_Escape);
    // The list's widget takes the focus back from the closed editor before F2 is sent to it.
    list->widget()->setFocus();
    QTest::keyClick(list->widget(), Qt::Key_F2);
    EXPECT_TRUE(list->IsEditing());
    QTest::keyClick(editor, Qt::Key_Escape);
    // Both Escapes closed their editors without changing the row.
    EXPECT_EQ(list->GetItemText(0), u"Office");
}

TEST_F(LumoTest, EditComboSliderAndTabs) {
    // The box starts with the text 255, so the changed text can be told apart from it.
    auto* edit = Make<MEdit>("MEdit", 83, {10, 10, 110, 40}, u"255");
    // The box's own handlers hear its key events as kNotifyKey; the dialog does not.
    std::vector<std::pair<uint32_t, uint32_t>> keys;
    // The handler registered on the box itself unpacks each kNotifyKey param into a message number
    // and a key code, kept in arrival order in keys.
    edit->On(kNotifyKey, [&keys](intptr_t param) {
        keys.emplace_back(EditKeyMessage(param), EditKeyCode(param));
    });
    dialog.notifications.clear();
    // Both recorders are cleared, since this part checks notifications and raw messages
    // separately.
    dialog.messages.clear();
    edit->lineEdit()->setFocus();
    // Selecting everything makes the single key press replace 255 with 1.
    edit->lineEdit()->selectAll();
    QTest::keyClick(edit->lineEdit(), Qt::Key_1);
    EXPECT_EQ(edit->GetEditText(), u"1");
    // Taking the focus reports the box entered, typing the text changed.
    ASSERT_EQ(dialog.notifications.size(), 2u);
    EXPECT_EQ(dialog.notifications[0].code, kNotifyBoxEntered);
    EXPECT_EQ(dialog.notifications[1].code, kNotifyTextChanged);
    // Key events reach the dialog as message 1654: key down 256, key up 257, virtual key '1'.
    ASSERT_EQ(dialog.messages.size(), 2u);
    EXPECT_EQ(dialog.messages[0], std::make_tuple(kMsgEditKey, uintptr_t{256}, intptr_t{'1'}));
    EXPECT_EQ(dialog.messages[1], std::make_tuple(kMsgEditKey, uintptr_t{257}, intptr_t{'1'}));
    dialog.messages.clear();
    // Alt+F4 is clicked with Alt held. The press can also record entries for the Alt key itself,
    // so the messages are filtered below.
    QTest::keyClick(edit->lineEdit(), Qt::Key_F4, Qt::AltModifier);
    std::vector<uintptr_t> f4;
    // Each recorded message is a (message, wParam, lParam) tuple. Only the wParam of entries whose
    // lParam is 0x73 is kept, in arrival order.
    for (const auto& [m, w, l] : dialog.messages) {
        if (l == 0x73) f4.push_back(w);
    }
    EXPECT_EQ(f4, (std::vector<uintptr_t>{260, 261})) << "with Alt held: 260 down, 261 up";
    std::vector<std::pair<uint32_t, uint32_t>> heard;
    // The same filter is applied to what the box's own handler heard, keeping its key-1 and 0x73
    // pairs in order.
    for (const auto& key : keys) {
        if (key.second == '1' || key.second == 0x73) heard.push_back(key);
    }
    EXPECT_EQ(heard, (std::vector<std::pair<uint32_t, uint32_t>>{
                         {256, '1'}, {257, '1'}, {260, 0x73}, {261, 0x73}}));
    // kNotifyKey goes only to handlers on the box and never appears among the dialog's
    // notifications.
    for (const auto& n : dialog.notifications) EXPECT_NE(n.code, kNotifyKey);
    // Leaving the box reports 29.
    dialog.notifications.clear();
    // Takes the focus away from the inner line edit.
    edit->lineEdit()->clearFocus();
    ASSERT_EQ(dialog.notifications.size(), 1u);
    EXPECT_EQ(dialog.notifications[0].code, kNotifyBoxLeft);

    auto* combo = Make<MComboBox>("MComboBox", 90, {10, 60, 210, 90});
    // Items "1" to "5" carry data 1 to 5, so an item's data is its index plus one.
    for (int n = 1; n <= 5; ++n) combo->AddItem(std::u16string(1, char16_t(u'0' + n)), n);
    // SelectData finds data 2 at index 1 and moves both the control's selection and the inner
    // QComboBox's current index there.
    EXPECT_TRUE(combo->SelectData(2));
    EXPECT_EQ(combo->GetCurSel(), 1);
    EXPECT_EQ(combo->comboBox()->currentIndex(), 1);
    // No item carries 9, so SelectData fails.
    EXPECT_FALSE(combo->SelectData(9));
    dialog.notifications.clear();
    combo->comboBox()->activated(3);  // what the pop-up list reports when the user picks item 3
    ASSERT_EQ(dialog.notifications.size(), 1u);
    EXPECT_EQ(dialog.notifications[0].code, kNotifySelect);
    // Index 3 carries data 4, so the current data follows the activated item.
    EXPECT_EQ(combo->GetCurData(), 4);

    // The control is 200 by 30. Its track starts at x 9, where a click gives the minimum value.
    auto* slider = Make<MSlider>("MSlider", 106, {10, 100, 210, 130});
    slider->SetRange(0, 15);
    // Starting at the maximum makes the click at the left end a real change, from 15 to 0.
    slider->SetProgress(15);
    dialog.notifications.clear();
    Click(slider, Qt::LeftButton, QPoint(9, 15));
    // A click on a new value first reports kNotifySelect as the value is previewed, then
    // kNotifyClick at the release; both carry the new value 0.
    ASSERT_EQ(dialog.notifications.size(), 2u);
    EXPECT_EQ(dialog.notifications[0].code, kNotifySelect);
    EXPECT_EQ(dialog.notifications[0].param, 0);
    EXPECT_EQ(dialog.notifications[1].code, kNotifyClick) << "the release commits the value";
    EXPECT_EQ(dialog.notifications[1].param, 0);
    EXPECT_EQ(slider->GetProgress(), 0);

    // The tab strip sits at x 0–60, and both pages share one rectangle to its right, so only the
    // page of the selected tab may be visible.
    auto* tabs = Make<MTabCtrl>("MTabCtrl", 50, {0, 150, 60, 370});
    auto* page1 = Make<MTabLayout>("MTabLayout", 51, {100, 150, 500, 370});
    auto* page2 = Make<MTabLayout>("MTabLayout", 52, {100, 150, 500, 370});
    auto* onPage2 = Make<MButton>("MButton", 58, {120, 170, 220, 200});
    // The button's rectangle is given in dialog coordinates before it is put onto page2.
    page2->AddControl(onPage2);
    tabs->InsertItem(1, u"Keys", "icon\\tab_customkey.png", page1);
    // After these two inserts, tab index 1 is the tab added second, carrying page2, as the
    // SetSelectItem(1) below shows.
    tabs->InsertItem(3, u"Light", "icon\\tab_light.png", page2);
    dialog.notifications.clear();
    // Selecting a tab from code also reports it: one notification from the tab control, id 50,
    // with the tab index as param.
    tabs->SetSelectItem(1);
    ASSERT_EQ(dialog.notifications.size(), 1u);
    EXPECT_EQ(dialog.notifications[0].id, 50);
    EXPECT_EQ(dialog.notifications[0].param, 1);
    EXPECT_TRUE(page2->widget()->isVisible());
    EXPECT_FALSE(page1->widget()->isVisible());
    // A control on a page keeps its rectangle in dialog coordinates.
    EXPECT_EQ(onPage2->widget()->mapTo(dialog.qwidget(), QPoint(0, 0)), QPoint(120, 170));
    dialog.notifications.clear();
    // (30, 30) is in the tab control's own coordinates, near its top, where the first tab is.
    Click(tabs, Qt::LeftButton, QPoint(30, 30));  // the first tab
    ASSERT_EQ(dialog.notifications.size(), 1u);
    EXPECT_EQ(dialog.notifications[0].param, 0);
    EXPECT_EQ(tabs->GetSelectItem(), 0);
    EXPECT_TRUE(page1->widget()->isVisible());
    // The button is hidden along with its page.
    EXPECT_FALSE(onPage2->widget()->isVisible());
}

TEST_F(LumoTest, ModalLoopEndCodesTimersAndMessages) {
    RecordingDialog child;
    ASSERT_TRUE(child.Create(&dialog, "Child", kStylePopup, kExStyleToolWindow, {0, 0, 200, 100}));
    // A zero-delay timer fires only once the modal loop below is running, so DoOK ends that loop
    // from inside it and ShowModal returns 1.
    QTimer::singleShot(0, [&] { child.DoOK(); });
    EXPECT_EQ(child.ShowModal(1), 1);
    QTimer::singleShot(0, [&] { child.DoCancel(); });
    // DoCancel ends the loop with 2.
    EXPECT_EQ(child.ShowModal(1), 2);
    child.EndModal(7);  // ended before the loop starts: the loop returns at once
    EXPECT_EQ(child.ShowModal(1), 7);

    // A message posted from another thread arrives on the GUI thread, in order.
    std::thread([&] {
        dialog.PostMessage(1147, 1, 2);
        dialog.PostMessage(2022, 100, 1033);
    }).join();
    // Delivers the queued messages to the dialog on this thread.
    QApplication::processEvents();
    ASSERT_EQ(dialog.messages.size(), 2u);
    // The second entry is the second post, so posting order was kept.
    EXPECT_EQ(dialog.messages[1], std::make_tuple(2022u, uintptr_t{100}, intptr_t{1033}));

    // A menu's choice reaches the owner as its message with the command in wParam.
    dialog.messages.clear();
    MenuWnd menu;
    // The third argument is the message sent to the owner when an item is chosen. Each AddMenu
    // pairs a text with the command number returned for it.
    menu.Create(&dialog, QPoint(10, 10), 1826, "img_menubkg.png");
    menu.AddMenu(u"Delete", 605);
    menu.AddMenu(u"Rename", 606);
    // SetNextChoice is static and sets the command the next ShowModal returns, so no clicks in the
    // menu are needed.
    MenuWnd::SetNextChoice(606);
    // ShowModal returns the chosen command and also sends 1826 to the dialog, with 606 in wParam
    // and 0 in lParam.
    EXPECT_EQ(menu.ShowModal(), 606);
    ASSERT_EQ(dialog.messages.size(), 1u);
    EXPECT_EQ(dialog.messages[0], std::make_tuple(1826u, uintptr_t{606}, intptr_t{0}));
    // LastShownTexts is static and holds the item texts of the menu last shown, in the order they
    // were added.
    EXPECT_EQ(MenuWnd::LastShownTexts(), (std::vector<std::u16string>{u"Delete", u"Rename"}));
    // Without a message the choice is only returned.
    dialog.messages.clear();
    // The same menu object is created again, this time with 0 as its message.
    menu.Create(&dialog, QPoint(10, 10), 0, "img_menubkg.png");
    menu.AddMenu(u"Delete", 605);
    MenuWnd::SetNextChoice(605);
    EXPECT_EQ(menu.ShowModal(), 605);
    EXPECT_TRUE(dialog.messages.empty());
    // The child dialog is destroyed before it goes out of scope.
    child.DestroyWindow();
}

// A 150 x 100 layout of six 50 x 50 keys, codes 1 2 3 over 4 5 6, in a control of another
// shape, so that the keys are scaled and centred.
KeyboardCtrl* MakeKeyboard(MWindow& owner, int id, Rect r) {
    // CreateControl returns a base pointer; the cast relies on the class name KeyboardCtrl having
    // built a KeyboardCtrl.
    auto* keyboard = static_cast<KeyboardCtrl*>(owner.CreateControl("KeyboardCtrl", id, r, u""));
    // The layout is 150 by 100 whatever the control's own size, and key rectangles are given in
    // these units.
    keyboard->SetWidthAndHeight(150, 100);
    for (int code = 1; code <= 6; ++code) {
        // For codes 1 to 6 the column is (code − 1) % 3 and the row (code − 1) / 3, each 50 units.
        // Code 5 gives left 50, top 50 and the rectangle {50, 50, 100, 100}.
        const int left = (code - 1) % 3 * 50;
        const int top = (code - 1) / 3 * 50;
        // Each key gets the name K plus its digit, an empty second text and an empty last string.
        keyboard->AddKeyItem({code,
                              u"K" + std::u16string(1, char16_t(u'0' + code)),
                              u"",
                              {left, top, left + 50, top + 50},
                              ""});
    }
    // Shown so the control paints and receives mouse events.
    keyboard->widget()->show();
    return keyboard;
}

// Where a point of that layout lands in the control: scaled to fit, centred.
QPoint LayoutPoint(MControl* c, double x, double y) {
    const QSize size = c->widget()->size();
    // The smaller of the two ratios keeps the whole layout inside the control. A 400 x 200 control
    // gives min(2.67, 2) = 2, so the keys take 300 x 200 with a 50-pixel band on each side.
    const double scale = std::min(size.width() / 150.0, size.height() / 100.0);
    // The layout centre (75, 50) maps to the control centre. At scale 2 in a 400 x 200 control,
    // (75, 25) lands at (200, 50) and (−20, 50) at (10, 100), inside the left band. The casts drop
    // fractions.
    return QPoint(static_cast<int>(size.width() / 2.0 + (x - 75) * scale),
                  static_cast<int>(size.height() / 2.0 + (y - 50) * scale));
}

TEST_F(LumoTest, KeyboardPictureReportsTheKeyUnderAClick) {
    // 400 x 200 against the 150 x 100 layout gives scale 2, with 50-pixel bands at the left and
    // right.
    auto* keyboard = MakeKeyboard(dialog, 70, {10, 10, 410, 210});  // wider than the layout
    struct Case {
        const char* rule;
        Qt::MouseButton button;
        QPointF at;  // in layout coordinates
        int code;    // 0: nothing reported
        int current;
    } cases[] = {
        {"a left click reports the key and makes it current", Qt::LeftButton, {75, 25}, 2, 2},
        {"the keys are centred, not drawn from the left edge", Qt::LeftButton, {125, 75}, 6, 6},
        {"a right click reports 5 and also makes the key current", Qt::RightButton, {25, 75}, 4, 4},
        {"the band left of the centred keys is no key", Qt::LeftButton, {-20, 50}, 0, 4},
    };
    // The cases run in order on one control and the current key is never reset, so the last case,
    // which hits no key, expects key 4 left over from the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        dialog.notifications.clear();
        Click(keyboard, c.button, LayoutPoint(keyboard, c.at.x(), c.at.y()));
        if (c.code == 0) {
            EXPECT_TRUE(dialog.notifications.empty());
        } else {
            ASSERT_EQ(dialog.notifications.size(), 1u);
            EXPECT_EQ(dialog.notifications[0].id, 70);
            // Left clicks report kNotifyClick and right clicks kNotifyRightClick; param is always
            // the key's code.
            EXPECT_EQ(dialog.notifications[0].code,
                      c.button == Qt::LeftButton ? kNotifyClick : kNotifyRightClick);
            EXPECT_EQ(dialog.notifications[0].param, c.code);
        }
        EXPECT_EQ(keyboard->GetCurKey(), c.current);
    }
    // A press on one key released over another is no click.
    dialog.notifications.clear();
    // Pressed on key 1 at (25, 25), released on key 3 at (125, 25).
    QTest::mousePress(keyboard->widget(), Qt::LeftButton, {}, LayoutPoint(keyboard, 25, 25));
    QTest::mouseRelease(keyboard->widget(), Qt::LeftButton, {}, LayoutPoint(keyboard, 125, 25));
    EXPECT_TRUE(dialog.notifications.empty());
    // The current key is still 4, so neither the press nor the release over another key made a key
    // current.
    EXPECT_EQ(keyboard->GetCurKey(), 4);
    // A key that takes no function still reports its clicks.
    keyboard->SetKeyDisabled(1, true);
    Click(keyboard, Qt::LeftButton, LayoutPoint(keyboard, 25, 25));
    ASSERT_EQ(dialog.notifications.size(), 1u);
    EXPECT_EQ(dialog.notifications[0].param, 1);
}

TEST_F(LumoTest, KeyboardPictureKeepsMarksPerKeyUntilCleared) {
    auto* keyboard = MakeKeyboard(dialog, 71, {10, 10, 310, 210});
    // Each mark is kept per key code: a check on 2, a label and text on 3, text only on 5, a
    // description on 1, and key 6 marked as taking no function.
    keyboard->SetKeyCheck(2, true);
    keyboard->SetTipKey(3, u"Macro", u"Burst");
    keyboard->SetTipKey(5, u"", u"Volume up");
    keyboard->SetKeyDesc(1, u"cmd");
    keyboard->SetKeyDisabled(6, true);
    keyboard->SetKeyCheck(99, true);  // no such key: nothing happens
    // Asking about code 99 answers false and leaves the count at six.
    EXPECT_EQ(keyboard->GetKeyCount(), 6);
    EXPECT_TRUE(keyboard->GetKeyCheck(2));
    EXPECT_FALSE(keyboard->GetKeyCheck(1));
    EXPECT_FALSE(keyboard->GetKeyCheck(99));
    EXPECT_EQ(keyboard->GetTipLabel(3), u"Macro");
    EXPECT_EQ(keyboard->GetTipText(3), u"Burst");
    EXPECT_EQ(keyboard->GetKeyDesc(1), u"cmd");
    EXPECT_TRUE(keyboard->GetKeyDisabled(6));
    KeyItem item;
    ASSERT_TRUE(keyboard->GetKeyItem(5, &item));
    // Key 5's rectangle is the one MakeKeyboard computed, in layout units rather than control
    // pixels.
    EXPECT_EQ(item.rect, (Rect{50, 50, 100, 100}));
    // GetKeyItem fails for a code that no key has.
    EXPECT_FALSE(keyboard->GetKeyItem(99, &item));

    // Hovering shows the tip, or the key's name when it has none.
    struct Hover {
        QPointF at;
        QString tip;
    } hovers[] = {{{125, 25}, "Macro: Burst"}, {{75, 75}, "Volume up"}, {{25, 75}, "K4"}};
    for (const auto& h : hovers) {
        SCOPED_TRACE(h.tip.toStdString());
        // Moving the pointer over a key sets the tooltip of the control's widget to that key's
        // tip.
        QTest::mouseMove(keyboard->widget(), LayoutPoint(keyboard, h.at.x(), h.at.y()));
        EXPECT_EQ(keyboard->widget()->toolTip(), h.tip);
    }
    // ClearTips drops the labels and texts from every key.
    keyboard->ClearTips();
    EXPECT_TRUE(keyboard->GetTipLabel(3).empty());

    // Colours: unlit, then the static colour on every key, a key's own colour over it.
    auto colours = [&] {
        std::vector<uint32_t> out;
        for (const KEY_INFO& info : keyboard->GetKeyItems()) out.push_back(info.colour);
        return out;
    };
    // Before any colour is set, all six are 0.
    EXPECT_EQ(colours(), std::vector<uint32_t>(6, 0));
    keyboard->SetStaticModeColor(0x123456);
    // The static colour goes to every key, and key 4's own colour replaces it there, at index 3.
    keyboard->SetCustomModeColor(4, 0x00FF00);
    EXPECT_EQ(colours(),
              (std::vector<uint32_t>{0x123456, 0x123456, 0x123456, 0x00FF00, 0x123456, 0x123456}));
    EXPECT_EQ(keyboard->GetKeyItems()[3].code, 4) << "in the order the keys were added";
    // ClearColors drops both the static and the per-key colours, back to six zeros.
    keyboard->ClearColors();
    EXPECT_EQ(colours(), std::vector<uint32_t>(6, 0));

    // Clearing the keys takes everything that belonged to them.
    keyboard->SetCurKey(2);
    keyboard->SetCustomModeColor(2, 0x0000FF);
    keyboard->ClearItem();
    EXPECT_EQ(keyboard->GetKeyCount(), 0);
    EXPECT_EQ(keyboard->GetCurKey(), -1);
    // A key with code 2 added again starts without the check, colour or current state the old key
    // 2 had. The marks on codes 1 and 6 are gone too, though no such keys exist now.
    keyboard->AddKeyItem({2, u"K2", u"", {50, 0, 100, 50}, ""});
    EXPECT_FALSE(keyboard->GetKeyCheck(2));
    EXPECT_TRUE(keyboard->GetKeyDesc(1).empty());
    EXPECT_FALSE(keyboard->GetKeyDisabled(6));
    ASSERT_EQ(keyboard->GetKeyItems().size(), 1u);
    EXPECT_EQ(keyboard->GetKeyItems()[0].colour, 0u) << "the key's old colour went with it";
    EXPECT_EQ(keyboard->GetCurKey(), -1);
}

// The hue in the middle of a key, where its light shows.
QColor KeyMiddle(MControl* c, QPointF at) {
    // grab renders the widget as it is now; the pixel is read at the control position of the
    // layout point.
    return c->widget()->grab().toImage().pixelColor(LayoutPoint(c, at.x(), at.y()));
}

TEST_F(LumoTest, KeyboardPictureLightsKeysInTheirColours) {
    auto* keyboard = MakeKeyboard(dialog, 72, {10, 10, 310, 210});
    // A one-blank description replaces each key's name, so nothing is drawn over the middle of the
    // key where the colour is read.
    for (int code = 1; code <= 6; ++code) keyboard->SetKeyDesc(code, u" ");  // no label
    const QColor unlit = KeyMiddle(keyboard, {25, 25});
    // Red and blue within 24 of each other count as grey here.
    EXPECT_LT(std::abs(unlit.red() - unlit.blue()), 24) << "an unlit key is grey";
    // 0x00BBGGRR: blue in the high byte.
    keyboard->SetStaticModeColor(0xFF0000);
    // In the same byte order, 0x0000FF is red, given to key 2 only.
    keyboard->SetCustomModeColor(2, 0x0000FF);
    // Key 1 at (25, 25) shows the static colour, and key 2 at (75, 25) shows its own.
    const QColor blue = KeyMiddle(keyboard, {25, 25});
    const QColor red = KeyMiddle(keyboard, {75, 25});
    // A lead of more than 60 in the expected channel tells the two colours apart.
    EXPECT_GT(blue.blue(), blue.red() + 60);
    EXPECT_GT(red.red(), red.blue() + 60);
    keyboard->ClearColors();
    // After ClearColors the key reads exactly the colour it had before any was set.
    EXPECT_EQ(KeyMiddle(keyboard, {25, 25}), unlit);
}

// The lit picture keeps its keys drawn apart from their lights: every other change must still
// show, over lights that stay where they were.
TEST_F(LumoTest, KeyboardPictureShowsEveryChangeBesideItsLights) {
    auto* keyboard = MakeKeyboard(dialog, 73, {10, 10, 310, 210});
    // In 0x00BBGGRR order this lights every key red.
    keyboard->SetStaticModeColor(0x0000FF);
    // Crops key 1's area out of a fresh grab of the whole control, with the area as GetKeyDrawRect
    // gives it in widget pixels; toAlignedRect rounds it out to whole pixels.
    const auto key1 = [&] {
        const QImage all = keyboard->widget()->grab().toImage();
        const QRectF r = keyboard->GetKeyDrawRect(1);
        return all.copy(r.toAlignedRect());
    };
    struct Change {
        const char* what;
        std::function<void()> make;
    } changes[] = {
        {"a check", [&] { keyboard->SetKeyCheck(1, true); }},
        {"a text in place of the name", [&] { keyboard->SetKeyDesc(1, u"Fn"); }},
        {"not assignable", [&] { keyboard->SetKeyDisabled(1, true); }},
        {"the current key", [&] { keyboard->SetCurKey(1); }},
        {"the control disabled", [&] { keyboard->SetEnabled(false); }},
    };
    // The changes are not undone between cases, so each is compared with the picture left by the
    // changes before it.
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        const QImage before = key1();
        change.make();
        EXPECT_NE(key1(), before);
    }
    // Undoes the two changes that dim the keys, and blanks key 2's name so its middle shows only
    // its light.
    keyboard->SetEnabled(true);
    keyboard->SetKeyDisabled(1, false);
    keyboard->SetKeyDesc(2, u" ");
    // Key 2 still shows the red static colour after being drawn again.
    const QColor red = KeyMiddle(keyboard, {75, 25});
    EXPECT_GT(red.red(), red.blue() + 60) << "the lights stay over the keys drawn again";
    // Key 2's own colour, blue in this byte order, must replace the static red.
    keyboard->SetCustomModeColor(2, 0xFF0000);
    const QColor blue = KeyMiddle(keyboard, {75, 25});
    EXPECT_GT(blue.blue(), blue.red() + 60);
}

// A press on an empty area of the window moves the window only once the pointer moves with the
// button held: a short click (press and release in place) starts no move that could stick.
TEST_F(LumoTest, AWindowMovesOnlyWhenDraggedNotOnAShortClick) {
    // The events go straight to the dialog's widget, not to any control.
    QWidget* w = dialog.qwidget();
    // Builds a mouse event at a point in widget coordinates, with its screen position mapped from
    // that point. The left button is the event's button and held is the set of buttons still down.
    // sendEvent delivers it at once.
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton, held, {});
        QApplication::sendEvent(w, &e);
    };
    const QPoint at(300, 300);
    // Two pixels past the platform's drag distance to the right, so a move there counts as a drag.
    const QPoint far = at + QPoint(QApplication::startDragDistance() + 2, 0);
    struct Case {
        const char* what;
        std::vector<std::tuple<QEvent::Type, QPoint, Qt::MouseButtons>> events;
        int moves;
    } cases[] = {
        {"a short click", {{QEvent::MouseButtonPress, at, Qt::LeftButton},
                           {QEvent::MouseButtonRelease, at, Qt::NoButton}}, 0},
        {"a wobble inside the drag distance", {{QEvent::MouseButtonPress, at, Qt::LeftButton},
                                               {QEvent::MouseMove, at + QPoint(1, 1), Qt::LeftButton},
                                               {QEvent::MouseButtonRelease, at, Qt::NoButton}}, 0},
        {"a move after the release", {{QEvent::MouseButtonPress, at, Qt::LeftButton},
                                      {QEvent::MouseButtonRelease, at, Qt::NoButton},
                                      {QEvent::MouseMove, far, Qt::NoButton}}, 0},
        {"a drag", {{QEvent::MouseButtonPress, at, Qt::LeftButton},
                    {QEvent::MouseMove, far, Qt::LeftButton},
                    {QEvent::MouseMove, far + QPoint(20, 0), Qt::LeftButton}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Counts how many window moves this case's events started.
        const int before = dialog.moves_started();
        for (const auto& [type, point, held] : c.events) send(type, point, held);
        EXPECT_EQ(dialog.moves_started() - before, c.moves);
        // A release after every case, so a case that ends with the button still down (the drag)
        // leaves no press open for the next one; for the other cases it is a second release.
        send(QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
}

// Four items in two groups; rows of 30 pixels: heading, Enter, Space, heading, Play, Mute.
KeyFuncControl* MakeFunctionList(MWindow& owner, int id) {
    // The control is 250 x 300, room for ten 30-pixel rows, of which six are filled.
    auto* list = static_cast<KeyFuncControl*>(
        owner.CreateControl("KeyFuncControl", id, {10, 10, 260, 310}, u""));
    // Headings take rows but are not items. Item indices 0 to 3 are Enter, Space, Play and Mute,
    // while their rows are 1, 2, 4 and 5.
    list->AddGroup(u"Keys");
    // Each item carries three values and a text, which GetCurItemData hands back in that order.
    list->AddItem({1, 0x28, 0, u"Enter"});
    list->AddItem({1, 0x2C, 0, u"Space"});
    list->AddGroup(u"Media");
    list->AddItem({3, 0xCD, 0, u"Play"});
    list->AddItem({3, 0xE2, 0, u"Mute"});
    list->widget()->show();
    return list;
}

// A filter shows the items whose text holds it and the headings of their groups; the keys move
// among the items shown, and a click lands on what is shown.
TEST_F(LumoTest, QuickFunctionListShowsWhatTheFilterFinds) {
    auto* list = MakeFunctionList(dialog, 76);  // Keys: Enter, Space; Media: Play, Mute
    struct Case {
        const char16_t* filter;
        std::vector<int> shown;
    } cases[] = {
        {u"", {0, 1, 2, 3}},
        {u"p", {1, 2}},      // Space, Play
        {u"  MU ", {3}},     // any case, blanks around ignored
        {u"volume", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToQ(c.filter).toStdString());
        list->SetFilter(c.filter);
        std::vector<int> shown;
        // ItemShown is asked per item index, so headings are never counted. Under "p" both Space
        // and Play show, the second only because case is ignored.
        for (int i = 0; i < list->GetItemCount(); ++i) {
            if (list->ItemShown(i)) shown.push_back(i);
        }
        EXPECT_EQ(shown, c.shown);
    }
    // "mu": the Media heading in row 0, Mute in row 1; a click on row 1 chooses Mute.
    list->SetFilter(u"mu");
    dialog.notifications.clear();
    // Under "mu" only the Media heading and Mute are shown, so the row at y 45 is row 1, Mute.
    Click(list, Qt::LeftButton, QPoint(60, 1 * 30 + 15));
    // The current item's three values and text are written through these pointers.
    int v1 = 0, v2 = 0, v3 = 0;
    std::u16string text;
    ASSERT_TRUE(list->GetCurItemData(&v1, &v2, &v3, &text));
    EXPECT_EQ(text, u"Mute");
    // "p": Down from nothing goes to Space, again to Play, and no further.
    list->SetFilter(u"p");
    // TabFocusReason gives the list the focus as the keyboard would.
    list->widget()->setFocus(Qt::TabFocusReason);
    // Of the three Downs, the first reaches Space and the second Play; the third has nowhere to go
    // and stays there.
    for (int i = 0; i < 3; ++i) QTest::keyClick(list->widget(), Qt::Key_Down);
    QTest::keyClick(list->widget(), Qt::Key_Return);
    ASSERT_TRUE(list->GetCurItemData(&v1, &v2, &v3, &text));
    EXPECT_EQ(text, u"Play");
}

TEST_F(LumoTest, QuickFunctionListChoosesAndChecksItems) {
    auto* list = MakeFunctionList(dialog, 75);
    // Starts at −1 so any write would show; the call returns false while nothing has been chosen.
    int v1 = -1, v2 = -1, v3 = -1;
    std::u16string text;
    EXPECT_FALSE(list->GetCurItemData(&v1, &v2, &v3, &text)) << "nothing chosen yet";

    dialog.notifications.clear();
    // Row 4 at y 135 is Play, which is item 2 because the two headings do not count.
    Click(list, Qt::LeftButton, QPoint(60, 4 * 30 + 15));  // "Play", below the second heading
    ASSERT_EQ(dialog.notifications.size(), 1u);
    EXPECT_EQ(dialog.notifications[0].code, kNotifySelect);
    EXPECT_EQ(dialog.notifications[0].param, 2);
    ASSERT_TRUE(list->GetCurItemData(&v1, &v2, &v3, &text));
    EXPECT_EQ(std::make_tuple(v1, v2, v3, text),
              std::make_tuple(3, 0xCD, 0, std::u16string(u"Play")));
    // A click makes the item both current and checked.
    EXPECT_EQ(list->GetCheckedItem(), 2);
    dialog.notifications.clear();
    // Row 3 at y 105 is the Media heading.
    Click(list, Qt::LeftButton, QPoint(60, 3 * 30 + 15));  // a heading is no item
    // Row 8 at y 255 lies inside the 300-pixel control but below the sixth and last row.
    Click(list, Qt::LeftButton, QPoint(60, 8 * 30 + 15));  // below the last row
    EXPECT_TRUE(dialog.notifications.empty());
    // Neither click reported anything or moved the check off Play.
    EXPECT_EQ(list->GetCheckedItem(), 2);

    list->AddItem({0, 0, 0, u"None"});  // an item with three zeros: (0, 0, 0) still checks none
    struct Check {
        const char* rule;
        int value, value2, value3;
        bool found;
        int checked;
    } checks[] = {
        {"all three values must match", 1, 0x2C, 0, true, 1},
        {"an item of another group", 3, 0xE2, 0, true, 3},
        {"values no item has uncheck all", 1, 0x2C, 7, false, -1},
        {"the checked item can change again", 1, 0x28, 0, true, 0},
        {"zeros uncheck all", 0, 0, 0, false, -1},
    };
    // The cases run in order on one list, each starting from the check the previous case left. The
    // list checks the item whose three values all match and returns true, or checks none and
    // returns false.
    for (const auto& c : checks) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(list->SetItemCheckByItemData(c.value, c.value2, c.value3), c.found);
        EXPECT_EQ(list->GetCheckedItem(), c.checked);
    }
    // Checking by values moved the checked item several times, but the current item is still Play,
    // set by the click.
    ASSERT_TRUE(list->GetCurItemData(&v1, &v2, &v3, &text));
    EXPECT_EQ(text, u"Play") << "checking by values leaves the current item";
    EXPECT_TRUE(dialog.notifications.empty()) << "and reports nothing";

    // Every item whose first value is 3 is renamed: Play and Mute, items 2 and 3. Enter, whose
    // first value is 1, keeps its text.
    list->SetItemTextByValue(3, u"Media key");
    EXPECT_EQ(list->GetItem(2).text, u"Media key");
    EXPECT_EQ(list->GetItem(3).text, u"Media key");
    EXPECT_EQ(list->GetItem(0).text, u"Enter");

    // A disabled list ignores clicks.
    list->SetEnabled(false);
    Click(list, Qt::LeftButton, QPoint(60, 1 * 30 + 15));
    EXPECT_TRUE(dialog.notifications.empty());
    EXPECT_EQ(list->GetCheckedItem(), -1);
    list->SetEnabled(true);

    // ChooseItem from code reports a select with the item index, like a click, and checks the
    // item.
    list->ChooseItem(1);
    ASSERT_EQ(dialog.notifications.size(), 1u);
    EXPECT_EQ(dialog.notifications[0].param, 1);
    EXPECT_EQ(list->GetCheckedItem(), 1);
    // ResetContent drops the items, the check and the current item together.
    list->ResetContent();
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_EQ(list->GetCheckedItem(), -1);
    EXPECT_FALSE(list->GetCurItemData(&v1, &v2, &v3, &text));
}

TEST_F(LumoKeyboard, TabAndShiftTabVisitTheFocusableControlsInOrder) {
    // Twenty controls of these classes get ids 1 to 20, each 20 pixels wide and 25 apart in one
    // row. Id 1 is at x 35–55 and id 2 at 60–80, so both position and creation order follow the
    // id.
    const char* classes[] = {"MText",          "MButton",      "MPicture",      "CImageButton",
                             "CCheckButton",   "MButton",      "MEdit",         "MComboBox",
                             "MSlider",        "HFDListBox",   "CDeviceCtrl",   "CSwitchButton",
                             "CRadioButton",   "CArea",        "MProgress",     "MTabCtrl",
                             "KeyLayerButton", "CColorButton", "UpgradeButton", "DownloadButton"};
    int id = 0;
    for (const char* cls : classes) {
        ++id;
        Make<MControl>(cls, id, {10 + 25 * id, 10, 30 + 25 * id, 40});
    }
    // Control 6 is the second MButton.
    dialog.GetControl(6)->SetEnabled(false);   // a disabled button is passed over
    // Control 12 is the CSwitchButton.
    dialog.GetControl(12)->SetVisible(false);  // so is a hidden switch
    // Starting from MButton2, the round skips MText1, MPicture3, CArea14 and MProgress15 as well
    // as the disabled and hidden controls. It comes back to MButton2 after fourteen Tabs.
    const QStringList round = {
        "CImageButton4",  "CCheckButton5",   "MEdit7",           "MComboBox8", "MSlider9",
        "HFDListBox10",   "CDeviceCtrl11",   "CRadioButton13",   "MTabCtrl16", "KeyLayerButton17",
        "CColorButton18", "UpgradeButton19", "DownloadButton20", "MButton2"};
    // The tour starts with MButton2 focused; Focused names the focus holder as class plus id.
    dialog.GetControl(2)->widget()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(Focused(), "MButton2");
    QStringList forward;
    for (int i = 0; i < round.size(); ++i) {
        Press(Qt::Key_Tab);
        forward << Focused();
    }
    EXPECT_EQ(forward, round);
    QStringList backward;
    for (int i = 0; i < round.size(); ++i) {
        Press(Qt::Key_Tab, Qt::ShiftModifier);
        backward << Focused();
    }
    // Shift+Tab from MButton2 walks the round backwards. The reversed round minus its last entry,
    // MButton2 itself, runs from DownloadButton20 down to CImageButton4, and the fourteenth press
    // returns to MButton2.
    QStringList expected(round.rbegin() + 1, round.rend());
    expected << round.back();
    EXPECT_EQ(backward, expected);
}

// Each case makes a fresh control, gives it the focus as the keyboard would and presses one key.
// Cases naming a then code expect a second notification with the same param.
TEST_F(LumoKeyboard, KeysPressOrMoveTheFocusedControl) {
    struct Case {
        const char* cls;
        int key;
        int code;  // 0: nothing reported
        intptr_t param;
        // Left out of the shorter rows of the table, so it defaults to 0.
        int then = 0;  // a second notification with the same param, 0: none
    } cases[] = {
        {"MButton", Qt::Key_Return, kNotifyClick, 0},
        {"MButton", Qt::Key_Enter, kNotifyClick, 0},
        {"MButton", Qt::Key_Space, kNotifyClick, 0},
        {"CImageButton", Qt::Key_Return, kNotifyClick, 0},
        {"UpgradeButton", Qt::Key_Space, kNotifyClick, 0},
        {"CDeviceCtrl", Qt::Key_Return, kNotifyClick, 0},
        {"CCheckButton", Qt::Key_Space, kNotifyClick, 0},
        {"CSwitchButton", Qt::Key_Return, kNotifyClick, 0},
        {"CRadioButton", Qt::Key_Space, kNotifyClick, 0},
        {"MButton", Qt::Key_A, 0, 0},
        {"MSlider", Qt::Key_Right, kNotifySelect, 6, kNotifyClick},
        {"MSlider", Qt::Key_Home, kNotifySelect, 0, kNotifyClick},
        {"MSlider", Qt::Key_End, kNotifySelect, 15, kNotifyClick},
        {"MSlider", Qt::Key_PageUp, kNotifySelect, 6, kNotifyClick},
        {"MSlider", Qt::Key_PageDown, kNotifySelect, 4, kNotifyClick},
        {"MSlider", Qt::Key_Return, 0, 0},
        {"HFDListBox", Qt::Key_Down, kNotifySelect, 0},
        {"HFDListBox", Qt::Key_Return, 0, 0},
        {"MTabCtrl", Qt::Key_Down, kNotifySelect, 1},
    };
    int id = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cls) + " key " + std::to_string(c.key));
        auto* control = Make<MControl>(c.cls, ++id);
        // A slider starts at 5 of 0 to 15: Right and PageUp give 6, PageDown 4, Home 0 and End 15.
        if (auto* slider = dynamic_cast<MSlider*>(control)) {
            slider->SetRange(0, 15);
            slider->SetProgress(5);
        } else if (auto* list = dynamic_cast<HFDListBox*>(control)) {
            // Two rows and no selection, so Down selects row 0.
            list->AddString(u"one");
            list->AddString(u"two");
        } else if (auto* tabs = dynamic_cast<MTabCtrl*>(control)) {
            tabs->InsertItem(1, u"Keys", "", nullptr);
            tabs->InsertItem(2, u"Light", "", nullptr);
            // Tab 0 is selected before the notifications are cleared, so that report is not
            // counted and Down moves to tab 1.
            tabs->SetSelectItem(0);
        }
        control->widget()->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->widget()->hasFocus());
        // Any notification from the setup or the focus change is dropped here.
        dialog.notifications.clear();
        Press(c.key);
        if (c.code == 0) {
            EXPECT_TRUE(dialog.notifications.empty());
            continue;
        }
        ASSERT_EQ(dialog.notifications.size(), c.then != 0 ? 2u : 1u);
        EXPECT_EQ(dialog.notifications[0].id, id);
        EXPECT_EQ(dialog.notifications[0].code, c.code);
        EXPECT_EQ(dialog.notifications[0].param, c.param);
        if (c.then != 0) {
            EXPECT_EQ(dialog.notifications[1].code, c.then);
            EXPECT_EQ(dialog.notifications[1].param, c.param);
        }
        // Any control derived from CheckableControl must be left checked by the key press, as a
        // click would leave it.
        if (auto* check = dynamic_cast<CheckableControl*>(control)) {
            EXPECT_TRUE(check->GetCheck()) << "pressed like a click: it is checked";
        }
    }
}

TEST_F(LumoKeyboard, ASliderThatShowsItsValueKeepsItsTrackBesideTheNumber) {
    // The control is 200 pixels wide.
    auto* slider = Make<MSlider>("MSlider", 106, {10, 100, 210, 130});
    slider->SetRange(0, 15);
    // Showing the value reserves a strip kValueWidth wide at the right end for the number, and the
    // track ends before it.
    slider->SetShowValue(true);
    // The track ends where the number begins: its right end is the maximum.
    Click(slider, Qt::LeftButton, QPoint(200 - MSlider::kValueWidth - 9, 15));
    EXPECT_EQ(slider->GetProgress(), 15);
    Click(slider, Qt::LeftButton, QPoint(9, 15));
    EXPECT_EQ(slider->GetProgress(), 0);
    // The number follows the value.
    auto numberArea = [&] {
        const QImage image = slider->widget()->grab().toImage();
        // The strip kValueWidth wide at the right end, at the full height of 30.
        return image.copy(200 - MSlider::kValueWidth, 0, MSlider::kValueWidth, 30);
    };
    const QImage zero = numberArea();
    slider->SetProgress(12);
    EXPECT_NE(numberArea(), zero);
    // Both pictures below are taken with the number hidden, at values 12 and 3.
    slider->SetShowValue(false);
    const QImage none = numberArea();
    slider->SetProgress(3);
    EXPECT_EQ(numberArea(), none) << "without the number the area is the track's";
}

TEST_F(LumoKeyboard, SliderCommitsTheValueOnceADragEndsAndAfterEveryStep) {
    // 0 to 15 over 200 pixels: value v sits at x = 9 + v * 182 / 15.
    auto* slider = Make<MSlider>("MSlider", 106, {10, 100, 210, 130});
    slider->SetRange(0, 15);
    // Integer division truncates: at(5) = 9 + 910 / 15 = 69, at(8) = 106, at(12) = 9 + 2184 / 15 =
    // 154, and at(15) = 191, the track's right end.
    auto at = [](int value) { return QPoint(9 + value * 182 / 15, 15); };
    // Sends one wheel event over the value-8 point. A delta of 120 is one notch; in the cases
    // below, a positive notch raises the value by one and a negative notch lowers it by one.
    auto wheel = [&](int delta) {
        QWheelEvent e(QPointF(at(8)), slider->widget()->mapToGlobal(QPointF(at(8))), QPoint(),
                      QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider->widget(), &e);
    };
    using N = std::pair<int, intptr_t>;
    constexpr int S = kNotifySelect, C = kNotifyClick;
    struct Case {
        const char* rule;
        int start;
        std::function<void()> act;
        std::vector<N> reported;
        int value;
    } cases[] = {
        {"a drag previews every value and commits the last one once",
         2,
         [&] {
             // Starting at 2, the press at 5 previews 5, the moves preview 9 and 12, and only the
             // release commits 12.
             QTest::mousePress(slider->widget(), Qt::LeftButton, {}, at(5));
             QTest::mouseMove(slider->widget(), at(9));
             QTest::mouseMove(slider->widget(), at(12));
             QTest::mouseRelease(slider->widget(), Qt::LeftButton, {}, at(12));
         },
         {{S, 5}, {S, 9}, {S, 12}, {C, 12}},
         12},
        {"a drag back to where it began commits nothing",
         7,
         [&] {
             // Starting at 7, the press previews 10 and the move previews 7. The release at 7, the
             // value the drag began from, commits nothing.
             QTest::mousePress(slider->widget(), Qt::LeftButton, {}, at(10));
             QTest::mouseMove(slider->widget(), at(7));
             QTest::mouseRelease(slider->widget(), Qt::LeftButton, {}, at(7));
         },
         {{S, 10}, {S, 7}},
         7},
        {"a click on the value it has reports nothing",
         4,
         [&] { QTest::mouseClick(slider->widget(), Qt::LeftButton, {}, at(4)); },
         {},
         4},
        {"a right click is no drag",
         4,
         [&] { QTest::mouseClick(slider->widget(), Qt::RightButton, {}, at(11)); },
         {},
         4},
        {"each wheel step is previewed and committed",
         8,
         [&] {
             // From 8: up to 9, then down to 8 and 7, each step previewed and committed at once.
             wheel(120);
             wheel(-120);
             wheel(-120);
         },
         {{S, 9}, {C, 9}, {S, 8}, {C, 8}, {S, 7}, {C, 7}},
         7},
        {"a wheel step past the end changes and reports nothing", 15, [&] { wheel(120); }, {}, 15},
        {"each arrow key is previewed and committed",
         3,
         [&] {
             // From 3, Right and Up each add one and Down and Left each take one away: 4, 5, 4, 3,
             // 2.
             Press(Qt::Key_Right);
             Press(Qt::Key_Up);
             Press(Qt::Key_Down);
             Press(Qt::Key_Left);
             Press(Qt::Key_Left);
         },
         {{S, 4}, {C, 4}, {S, 5}, {C, 5}, {S, 4}, {C, 4}, {S, 3}, {C, 3}, {S, 2}, {C, 2}},
         2},
        {"an arrow key at the start reports nothing", 0, [&] { Press(Qt::Key_Left); }, {}, 0},
    };
    // The cases share one slider. Each case sets its start value, gives the slider the focus for
    // the key cases, and only then clears the notifications, so setting the start value is never
    // counted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        slider->SetProgress(c.start);
        slider->widget()->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(slider->widget()->hasFocus());
        dialog.notifications.clear();
        c.act();
        std::vector<N> reported;
        for (const auto& n : dialog.notifications) {
            // Every notification must come from the slider, id 106.
            EXPECT_EQ(n.id, 106);
            reported.emplace_back(n.code, n.param);
        }
        EXPECT_EQ(reported, c.reported);
        EXPECT_EQ(slider->GetProgress(), c.value);
    }
}

TEST_F(LumoKeyboard, KeyboardPictureMovesAndClicksTheCurrentKeyFromTheKeyboard) {
    // Keys of unequal widths: A B C over W and a wide D; B lies over both, its centre nearer to
    // D's, so "below" is decided by centres.
    auto* keyboard = static_cast<KeyboardCtrl*>(
        dialog.CreateControl("KeyboardCtrl", 80, {10, 10, 410, 210}, u""));
    // The 400 x 200 control draws this 150 x 100 layout at scale 2.
    keyboard->SetWidthAndHeight(150, 100);
    keyboard->AddKeyItem({1, u"A", u"", {0, 0, 50, 50}, ""});
    keyboard->AddKeyItem({2, u"B", u"", {50, 0, 100, 50}, ""});
    keyboard->AddKeyItem({3, u"C", u"", {100, 0, 150, 50}, ""});
    // W is 60 wide and D 90 wide, so the bottom row does not line up with A, B and C.
    keyboard->AddKeyItem({4, u"W", u"", {0, 50, 60, 100}, ""});
    keyboard->AddKeyItem({5, u"D", u"", {60, 50, 150, 100}, ""});
    keyboard->widget()->show();
    keyboard->widget()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(keyboard->widget()->hasFocus());
    struct Move {
        int from;
        int key;
        int to;
    } moves[] = {
        {1, Qt::Key_Right, 2},
        {2, Qt::Key_Down, 5},
        {1, Qt::Key_Down, 4},
        {5, Qt::Key_Left, 4},
        {4, Qt::Key_Right, 5},
        {5, Qt::Key_Up, 3},
        {4, Qt::Key_Up, 1},
        // Nothing ahead: the current key stays; Left and Right keep to the row.
        {3, Qt::Key_Right, 3},
        {1, Qt::Key_Up, 1},
        {4, Qt::Key_Left, 4},
    };
    // Centres decide Up and Down. B's centre at x 75 is 30 from D's at 105 and 45 from W's at 30,
    // so Down from B gives D. Up from D picks C (centre 125, 20 away) over B (30 away). W's centre
    // is 5 from A's.
    for (const auto& m : moves) {
        SCOPED_TRACE("from " + std::to_string(m.from) + " key " + std::to_string(m.key));
        // Each move starts from the key named in from, set in code.
        keyboard->SetCurKey(m.from);
        dialog.notifications.clear();
        Press(m.key);
        EXPECT_EQ(keyboard->GetCurKey(), m.to);
        EXPECT_TRUE(dialog.notifications.empty()) << "moving is no click";
    }

    struct Act {
        int key;
        Qt::KeyboardModifiers modifiers;
        int code;
    } acts[] = {
        {Qt::Key_Return, {}, kNotifyClick},
        {Qt::Key_Space, {}, kNotifyClick},
        {Qt::Key_Menu, {}, kNotifyRightClick},
        {Qt::Key_F10, Qt::ShiftModifier, kNotifyRightClick},
        {Qt::Key_F10, {}, 0},
    };
    for (const auto& a : acts) {
        SCOPED_TRACE(a.key);
        // D, code 5, is made current before each action, so every report carries param 5.
        keyboard->SetCurKey(5);
        dialog.notifications.clear();
        Press(a.key, a.modifiers);
        if (a.code == 0) {
            EXPECT_TRUE(dialog.notifications.empty());
            continue;
        }
        ASSERT_EQ(dialog.notifications.size(), 1u);
        EXPECT_EQ(dialog.notifications[0].code, a.code);
        EXPECT_EQ(dialog.notifications[0].param, 5);
    }
    // Without a current key Enter clicks nothing; an arrow then picks a key to start from.
    keyboard->SetCurKey(-1);
    dialog.notifications.clear();
    Press(Qt::Key_Return);
    EXPECT_TRUE(dialog.notifications.empty());
    Press(Qt::Key_Right);
    // The arrow picks some key; which one is not checked.
    EXPECT_NE(keyboard->GetCurKey(), -1);
}

TEST_F(LumoKeyboard, QuickFunctionListMovesByArrowsAndLetters) {
    struct Case {
        const char* typed;  // letters, 'v' / '^' for Down / Up; then Enter
        int chosen;         // -1: Enter chooses nothing
    } cases[] = {
        {"p", 0},
        {"pp", 1},
        {"ppp", 3} /* any case, past Mute */,
        {"pppp", 0} /* round to the top */,
        {"n", 4},
        {"vv", 1},
        {"m^", 1},
        {"x", -1} /* no item starts with it */,
    };
    // Each case gets a new list, with ids starting at 82.
    int id = 81;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto* list = static_cast<KeyFuncControl*>(
            dialog.CreateControl("KeyFuncControl", ++id, {10, 10, 260, 110}, u""));
        // Five items in one group: Play 0, Pause 1, Mute 2, previous 3, Next 4.
        list->AddGroup(u"Media");
        for (auto* name : {u"Play", u"Pause", u"Mute", u"previous", u"Next"})
            list->AddItem({3, 0, 0, name});
        list->widget()->show();
        list->widget()->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(list->widget()->hasFocus());
        // A letter moves to the next item starting with it, ignoring case and wrapping to the top:
        // p gives Play, pp Pause, ppp previous (past Mute), pppp Play again. vv goes Down from
        // nothing to Play and then Pause; m^ goes to Mute and then Up to Pause.
        for (const char* k = c.typed; *k != 0; ++k) {
            if (*k == 'v' || *k == '^') {
                Press(*k == 'v' ? Qt::Key_Down : Qt::Key_Up);
            } else {
                // Letters go to the window holding the focus, as typing would, and reach the list
                // through it.
                QTest::keyClick(QGuiApplication::focusWindow(), *k);
            }
        }
        dialog.notifications.clear();
        Press(Qt::Key_Return);
        if (c.chosen < 0) {
            EXPECT_TRUE(dialog.notifications.empty());
        } else {
            ASSERT_EQ(dialog.notifications.size(), 1u);
            EXPECT_EQ(dialog.notifications[0].code, kNotifySelect);
            EXPECT_EQ(dialog.notifications[0].param, c.chosen);
            // Enter checks the chosen item as well as reporting it.
            EXPECT_EQ(list->GetCheckedItem(), c.chosen);
        }
        // The finished list shares its rectangle with the next case's list, so it is hidden first.
        list->SetVisible(false);
    }
}

// The colour at the left edge of a control, where the focus ring runs.
QColor LeftEdge(MControl* control) {
    // The pixel at x 1, halfway down, lies on the ring's path along the left edge.
    const QImage image = control->widget()->grab().toImage();
    return image.pixelColor(1, image.height() / 2);
}

TEST_F(LumoKeyboard, AFocusRingShowsTheKeyboardFocus) {
    for (const char* cls : {"MButton", "CCheckButton", "CDeviceCtrl", "HFDListBox"}) {
        SCOPED_TRACE(cls);
        auto* first = Make<MControl>(cls, 1, {10, 10, 210, 60});
        auto* second = Make<MControl>(cls, 2, {10, 80, 210, 130});
        // The second control's edge, read before it ever has the focus, is the reference for "no
        // ring".
        const QColor unfocused = LeftEdge(second);
        EXPECT_NE(unfocused, theme::kFocusRing);
        first->widget()->setFocus(Qt::TabFocusReason);
        // Tab moves the focus from the first control to the second, a keyboard focus change, which
        // draws the ring.
        Press(Qt::Key_Tab);
        ASSERT_TRUE(second->widget()->hasFocus());
        EXPECT_EQ(LeftEdge(second), theme::kFocusRing);
        // A click gives the focus without a ring; the keyboard brings it back.
        Click(first);
        ASSERT_TRUE(first->widget()->hasFocus());
        EXPECT_NE(LeftEdge(first), theme::kFocusRing);
        EXPECT_EQ(LeftEdge(second), unfocused) << "the ring leaves with the focus";
        // A Left arrow on the focused first control is enough to bring its ring back.
        Press(Qt::Key_Left);
        EXPECT_EQ(LeftEdge(first), theme::kFocusRing);
        // The dialog is destroyed and the fixture set up again, so the next class starts in a
        // fresh dialog where ids 1 and 2 are free.
        dialog.DestroyWindow();
        SetUp();
    }
}

// The contrast ratio of two colours (WCAG), 1 to 21.
double Contrast(const QColor& a, const QColor& b) {
    // Each channel is scaled to 0–1, then made linear: values up to 0.03928 are divided by 12.92,
    // and larger ones go through the 2.4 power curve. The channels are then weighted 0.2126,
    // 0.7152 and 0.0722 for red, green and blue.
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) {
            v /= 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) +
               0.0722 * channel(c.blue());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter luminance is divided by the darker, each plus 0.05. White (1.0) against black
    // (0) gives 1.05 / 0.05 = 21, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(LumoKeyboard, TheFocusRingStandsOutOnAccentButtonsAndOnPlainOnes) {
    for (const bool primary : {false, true}) {
        SCOPED_TRACE(primary ? "accent button" : "plain button");
        auto* button = Make<MButton>("MButton", 1, {10, 10, 210, 60});
        // True gives the accent look and false the plain one.
        button->SetPrimary(primary);
        const QImage plain = button->widget()->grab().toImage();
        // The fill is read before focus at x 14, mid-height, inward of the six columns scanned for
        // the ring.
        const QColor fill = plain.pixelColor(14, plain.height() / 2);
        button->widget()->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->widget()->hasFocus());
        const QImage ringed = button->widget()->grab().toImage();
        // Across the ring, from the edge inwards, some line stands out from the button's fill
        // at least 4.5 : 1.
        double best = 0;
        // Columns 0 to 5 at mid-height cover the ring; only the best contrast among them has to
        // reach 4.5.
        for (int x = 0; x < 6; ++x) {
            best = std::max(best, Contrast(ringed.pixelColor(x, ringed.height() / 2), fill));
        }
        EXPECT_GE(best, 4.5);
        // Reset so the next pass's button gets id 1 in a fresh dialog.
        dialog.DestroyWindow();
        SetUp();
    }
}

// Each case opens a modal child with one focused control, or none, and presses Escape once the
// loop runs. ShowModal must return 2, the code DoCancel gave in the modal-loop test.
TEST_F(LumoKeyboard, EscapeClosesADialogButNotAnEditInProgress) {
    struct Case {
        const char* focus;  // class of the focused control, nullptr: none has the focus
        int code;
    } cases[] = {{nullptr, 2}, {"MButton", 2}, {"MEdit", 2}, {"MComboBox", 2}, {"HFDListBox", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.focus != nullptr ? c.focus : "no control");
        RecordingDialog child;
        ASSERT_TRUE(
            child.Create(&dialog, "Child", kStylePopup, kExStyleToolWindow, {0, 0, 300, 200}));
        if (c.focus != nullptr) {
            auto* control = child.CreateControl(c.focus, 1, {10, 10, 200, 40}, u"x");
            // The combo box gets one item so it has something to show.
            if (auto* combo = dynamic_cast<MComboBox*>(control)) combo->AddItem(u"one", 1);
            control->widget()->setFocus(Qt::TabFocusReason);
        }
        // Runs inside the modal loop. GetsTheKeyboard must hold before Escape is sent.
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(GetsTheKeyboard(child.qwidget()));
            Press(Qt::Key_Escape);
        });
        QTimer guard;  // a dialog that ignores Escape fails here instead of waiting forever
        // If Escape is ignored, the guard ends the loop with 99 after 10 seconds and the
        // comparison with 2 fails.
        QObject::connect(&guard, &QTimer::timeout, [&] { child.EndModal(99); });
        guard.start(10000);
        EXPECT_EQ(child.ShowModal(1), c.code);
        child.DestroyWindow();
    }

    // Escape in a list's in-place editor gives the old text back and leaves the dialog open.
    RecordingDialog child;
    ASSERT_TRUE(child.Create(&dialog, "Child", kStylePopup, kExStyleToolWindow, {0, 0, 300, 200}));
    auto* list =
        static_cast<HFDListBox*>(child.CreateControl("HFDListBox", 1, {10, 10, 200, 150}, u""));
    list->AddString(u"Default");
    list->SetCurSel(0);
    // Inside the modal loop, the editor is opened and filled with zzz, and Escape goes to it. On a
    // later turn of the loop, EndModal(7) ends the dialog.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(GetsTheKeyboard(child.qwidget()));
        list->ShowEdit();
        // After ShowEdit the editor holds the focus, so typing into the focus widget reaches it.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("zzz"));
        Press(Qt::Key_Escape);
        QTimer::singleShot(0, [&] { child.EndModal(7); });
    });
    // 7 rather than 2 shows that the editor took the Escape and the dialog stayed open.
    EXPECT_EQ(child.ShowModal(1), 7);
    EXPECT_EQ(list->GetItemText(0), u"Default");
    child.DestroyWindow();
}

TEST_F(LumoKeyboard, MenusAnswerEnterAndEscape) {
    struct Case {
        int key;
        int chosen;
    } cases[] = {{Qt::Key_Escape, 0}, {Qt::Key_Return, 605}, {Qt::Key_Down, 606}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        dialog.messages.clear();
        MenuWnd menu;
        // The menu's position is given in screen coordinates, mapped from the dialog.
        menu.Create(&dialog, dialog.qwidget()->mapToGlobal(QPoint(20, 20)), 1826, "");
        menu.AddMenu(u"Delete", 605);
        menu.AddMenu(u"Rename", 606);
        // The key is copied into the lambda, which runs once the menu's loop has made it the
        // active pop-up.
        QTimer::singleShot(0, [key = c.key] {
            QWidget* popup = QApplication::activePopupWidget();
            ASSERT_NE(popup, nullptr);
            QTest::keyClick(popup, static_cast<Qt::Key>(key));
            if (key == Qt::Key_Down) QTest::keyClick(popup, Qt::Key_Return);
        });
        QTimer guard;
        // A menu that never closes is closed by the guard after 10 seconds.
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        });
        guard.start(10000);
        EXPECT_EQ(menu.ShowModal(), c.chosen);
        // The owner gets message 1826 only when an item was chosen.
        EXPECT_EQ(dialog.messages.size(), c.chosen != 0 ? 1u : 0u);
    }
}

TEST_F(LumoKeyboard, TooltipsUseTheDarkTheme) {
    auto* button = Make<MButton>("MButton", 1);
    // SetTooltip stores the text; the tip is then shown directly with QToolTip at a point inside
    // the button, since no hover is simulated.
    button->SetTooltip(u"Close");
    QToolTip::showText(button->widget()->mapToGlobal(QPoint(5, 5)), QStringLiteral("Close"),
                       button->widget());
    QWidget* tip = nullptr;
    // The shown tip is found among the top-level widgets by Qt's internal class name QTipLabel,
    // keeping one that is visible.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->inherits("QTipLabel") && top->isVisible()) tip = top;
    }
    ASSERT_NE(tip, nullptr);
    const QImage image = tip->grab().toImage();
    // Read 4 pixels in from the right edge at mid-height, clear of the text.
    const QColor inside = image.pixelColor(image.width() - 4, image.height() / 2);
    EXPECT_LT(inside.lightness(), 80) << "a dark background";
    EXPECT_GT(tip->palette().color(QPalette::ToolTipText).lightness(), 180) << "light text";
    QToolTip::hideText();
}

// Records into storage that outlives it, so that a call after its end shows.
class SinkDialog : public MDialog {
  public:
    // The sink is not owned and must outlive the dialog.
    explicit SinkDialog(std::vector<int>* sink) : sink_(sink) {}

  protected:
    // Records every window message number and reports it as handled.
    bool OnWindowMessage(uint32_t m, uintptr_t, intptr_t, intptr_t*) override {
        sink_->push_back(static_cast<int>(m));
        return true;
    }
    // Records the id carried by each notification.
    void OnMessage(int id, int, intptr_t) override { sink_->push_back(id); }

  private:
    std::vector<int>* sink_;
};

TEST(LumoWindow, MessagesAndWorkQueuedForADestroyedWindowAreDropped) {
    std::vector<int> received;
    auto window = std::make_unique<SinkDialog>(&received);
    ASSERT_TRUE(window->Create(nullptr, "Gone", kStylePopup, 0, {0, 0, 100, 100}));
    // A message and a piece of work are queued before the window is destroyed, while the event
    // loop has not yet run.
    window->PostMessage(1147, 0, 0);
    window->Post([&received] { received.push_back(7); });
    window->DestroyWindow();
    // Nothing is taken once the window is destroyed.
    window->Post([&received] { received.push_back(8); });
    // Deletes the dialog, leaving received as the only object the queued work could still reach.
    window.reset();
    // Events are processed twice so that any delivery still pending gets its chance.
    QApplication::processEvents();
    QApplication::processEvents();
    // Neither 1147, nor 7, nor 8 reached the vector.
    EXPECT_TRUE(received.empty());
}

}  // namespace
}  // namespace lumo

namespace lumo {
namespace {

// A skin strip of four solid frames (normal, hover, pressed, disabled) is drawn frame by state.
TEST(LumoSkin, FourStateStripsFollowTheButtonState) {
    // A temporary folder that serves as the program folder for this test.
    brevant::test::TempDir program;
    QDir().mkpath(QString::fromStdString(program / "skins/default"));
    const QColor frames[] = {Qt::red, Qt::green, Qt::blue, Qt::gray};
    // In the 40 x 10 strip, frame f covers x 10f to 10f + 9.
    QImage strip(40, 10, QImage::Format_RGB32);
    for (int f = 0; f < 4; ++f) {
        for (int x = 0; x < 10; ++x) {
            for (int y = 0; y < 10; ++y) strip.setPixelColor(f * 10 + x, y, frames[f]);
        }
    }
    // Saved as skins/default/btn_test.png under the temporary folder, where the button is expected
    // to find it by name once the program folder points there.
    ASSERT_TRUE(strip.save(QString::fromStdString(program / "skins/default/btn_test.png")));
    // The old program folder is saved and restored at the end, since the setting outlives this
    // test.
    const std::string before = Manager::ProgramFolder();
    Manager::SetProgramFolder(program.path());

    RecordingDialog dialog;
    // kStyleVisible shows the dialog.
    ASSERT_TRUE(dialog.Create(nullptr, "Skin", kStylePopup | kStyleVisible, 0, {0, 0, 200, 100}));
    auto* button = static_cast<MButton*>(dialog.CreateControl("MButton", 1, {10, 10, 90, 50}, u""));
    // 4 is the number of frames in the strip.
    button->SetImage("btn_test.png", 4);
    // The pixel at (5, 5) of the button's current picture.
    auto centre = [&] { return button->widget()->grab().toImage().pixelColor(5, 5); };
    EXPECT_EQ(centre(), QColor(Qt::red));
    // Entering the widget moves it to the hover frame.
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
    QApplication::sendEvent(button->widget(), &enter);
    EXPECT_EQ(centre(), QColor(Qt::green));
    // While pressed, the button shows the pressed frame; it is released before being disabled.
    QTest::mousePress(button->widget(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(centre(), QColor(Qt::blue));
    QTest::mouseRelease(button->widget(), Qt::LeftButton, {}, QPoint(5, 5));
    button->SetEnabled(false);
    EXPECT_EQ(centre(), QColor(Qt::gray));
    // Without the file the button draws itself.
    button->SetImage("missing.png", 4);
    button->SetEnabled(true);
    EXPECT_NE(centre(), QColor(Qt::red));
    dialog.DestroyWindow();
    Manager::SetProgramFolder(before);
}

}  // namespace
}  // namespace lumo

namespace lumo {
namespace {

TEST(LumoText, WrappedTextShowsWholeLinesAndEndsInAnEllipsisWhenItDoesNotFit) {
    const QFont font = theme::Font(14);
    const QFontMetrics metrics(font);
    // One line's height; a box lines_high lines tall gets 4 pixels more.
    const int line = metrics.lineSpacing();
    const QString longText = QStringLiteral(
        "The keyboard did not answer the last send: it was unplugged, or another program holds "
        "it, so the profile will be sent again at the next start");
    struct Case {
        const char* name;
        QString text;
        int lines_high;
        int lines;  // lines shown
        bool elided;
    } cases[] = {
        {"short", QStringLiteral("Saved"), 2, 1, false},
        {"long, two lines high", longText, 2, 2, true},
        {"long, one line high", longText, 1, 1, true},
        {"long, room for all", longText, 20, -1, false},
        {"no spaces", QString(60, QChar(0x952E)), 2, 2, true},
    };
    // The no-space case is sixty copies of one character, so the wrapping has to break inside a
    // run without blanks and still keep each line within 260 pixels.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // FitWrapped breaks the text into lines at most 260 pixels wide, joined by newlines,
        // within a height of lines_high lines plus 4.
        const QString shown = MText::FitWrapped(c.text, font, 260, c.lines_high * line + 4);
        const QStringList lines = shown.split(QLatin1Char('\n'));
        // −1 in lines leaves the count unchecked, for the case where all of the text fits.
        if (c.lines > 0) EXPECT_EQ(lines.size(), c.lines);
        EXPECT_LE(lines.size(), c.lines_high);
        for (const QString& l : lines) EXPECT_LE(metrics.horizontalAdvance(l), 260) << l.toStdString();
        // U+2026 is the ellipsis; it ends the text only when something was cut.
        EXPECT_EQ(shown.endsWith(QChar(0x2026)), c.elided) << shown.toStdString();
        if (!c.elided) {
            // Spaces are removed from both sides, since wrapping may turn them into line breaks;
            // what is left must match exactly.
            EXPECT_EQ(QString(shown).remove(QLatin1Char('\n')).remove(QLatin1Char(' ')),
                      QString(c.text).remove(QLatin1Char(' ')))
                << "nothing is lost when it fits";
        }
    }
}

}  // namespace
}  // namespace lumo
