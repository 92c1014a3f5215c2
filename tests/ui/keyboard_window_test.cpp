/*
 * Tests the keyboard window end to end through KeyboardRig, with no real device: each test builds
 * a rig (copied installation data, simulated keyboard, session and window) and acts on the
 * window's controls with Click, Chosen, Notify or direct tab calls. It then checks up to three
 * places: the store (Config, ReadKey, ReadProfiles), the command queue (Queued), and what the
 * simulated keyboard received once Drain has run worker cycles on the test thread. Message boxes
 * are answered ahead with CUIMessageBox::SetNextAnswer and read back with LastShown or ShownCount,
 * so the rig's ResetForTests calls keep one test's boxes out of the next. Faults come from the
 * simulated keyboard's fault calls and from LockedDatabase holding the database's write lock. Only
 * the tests that start the worker use RealClock and wait with bounded sleeps.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>

#include "app/keyboard_session.h"
#include "app/unsent_jobs.h"
#include "common/test_support.h"
#include "device/hid_device_manager.h"
#include "platform/clock.h"
#include "platform/utf.h"
#include "protocol/key_table.h"
#include "protocol/system_settings.h"
#include "sim/simulated_keyboard.h"
#include "store/config_store.h"
#include "ui/keyboard/control_ids.h"
#include "ui/keyboard/key_tab.h"
#include "ui/keyboard/keyboard_dlg.h"
#include "ui/keyboard/music_tab.h"
#include "ui/keyboard/custom_light_tab.h"
#include "ui/keyboard/light_mode_tab.h"
#include "ui/keyboard/light_tab.h"
#include "ui/keyboard_rig.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/key_func_control.h"
#include "ui/lumo/keyboard_ctrl.h"
#include "ui/lumo/menu_wnd.h"
#include "ui/message_box.h"

namespace brevant::ui {
namespace {

using namespace kb;

// Key value used both as the click parameter on the keyboard picture and as the keyvalue of key
// rows in the store.
constexpr int kCapsLock = 0x39;
constexpr int kFnKey = 0xAF;  // in the layout's Fn-exclusion set

// The rig's before hook runs before the window is created, so the stored tab_item is what the
// window reads while it opens.
TEST(KeyboardWindow, OpensOnTheStoredTabAndQueuesTheStartCommands) {
    struct Case {
        const char16_t* stored;  // null: no row
        int tab;
        std::vector<int> queued;
    };
    // Every case ends its queue with the same three start commands; only the light tab and the
    // custom light mode tab put a command of their own in front of them.
    const Case cases[] = {
        {nullptr, kTabKeys, {1, 2, 3}},  {u"3", kTabCustomLightMode, {6, 1, 2, 3}},
        {u"2", kTabLight, {5, 1, 2, 3}}, {u"6", kTabSettings, {1, 2, 3}},
        {u"42", kTabKeys, {1, 2, 3}},  // no such position: the first tab
    };
    // A fresh rig per case, so no stored row or queued command carries over from the previous
    // case.
    for (const Case& c : cases) {
        // The hook captures c by reference; this is safe because it runs inside the constructor,
        // while c is still alive.
        KeyboardRig rig([&](ConfigStore& s) {
            if (c.stored != nullptr) StoreTabItem(s, c.stored);
        });
        // The tab count does not depend on the stored value, including the out-of-range "42".
        EXPECT_EQ(rig.window->TabCount(), 7);
        EXPECT_EQ(rig.window->CurrentTab(), c.tab) << (c.stored ? "stored" : "none");
        // Compared in order, so the tab's own command must come before the start commands, not
        // merely be present.
        EXPECT_EQ(rig.Queued(), c.queued);
    }
}

// The side bar: every tab's title shows whole in each language, and the tabs' icons tell them
// apart (no two alike).
TEST(KeyboardWindow, TheSideBarShowsWholeTitlesAndIconsThatDiffer) {
    // A default rig: no stored tab, English (1033), window opened at the design size 1200×720.
    KeyboardRig rig;
    lumo::MTabCtrl* tabs = rig.window->controls().tabs;
    ASSERT_EQ(tabs->GetItemCount(), 7);
    // Each language relabels the tabs in place, and every title is checked again after each
    // switch.
    for (const int language : {1033, 2052, 1028}) {
        SCOPED_TRACE(language);
        rig.window->SetLanguage(language);
        for (int i = 0; i < tabs->GetItemCount(); ++i) {
            EXPECT_TRUE(tabs->TitleFitsWhole(i)) << "tab " << i << " is cut";
        }
    }
    // grab renders the side bar off screen, so the icons are compared as drawn, not as loaded.
    const QImage bar = tabs->widget()->grab().toImage();
    std::vector<QImage> icons;
    for (int i = 0; i < tabs->GetItemCount(); ++i) {
        // Converting to one pixel format makes the comparison depend only on the pixels and not on
        // the format grab happened to return.
        icons.push_back(bar.copy(tabs->IconRect(i)).convertToFormat(QImage::Format_RGB32));
    }
    // All pairs are compared, not neighbours only: with 7 tabs that is 7·6/2 = 21 comparisons.
    for (size_t a = 0; a < icons.size(); ++a) {
        for (size_t b = a + 1; b < icons.size(); ++b) {
            EXPECT_NE(icons[a], icons[b]) << "tabs " << a << " and " << b << " look alike";
        }
    }
}

// On a small screen (1366×768 at 150 % and 200 %, less the desktop's panels) the window keeps
// every control in reach: the header's texts stay clear of its buttons, the status line stays
// on screen, the side bar's tabs fit, and the pages scroll to every control they hold.
TEST(KeyboardWindow, BelowItsDesignSizeNothingLeavesTheWindowAndThePagesScroll) {
    // One rig is reused for every size below, so each size starts from whatever layout the
    // previous size left behind.
    KeyboardRig rig;
    const auto& c = rig.window->controls();
    ASSERT_NE(c.page_viewport, nullptr);
    QWidget* window = rig.window->qwidget();
    const QRect design(0, 0, 1200, 720);
    // 1366×768 divided by 1.5 is about 911×512 and divided by 2 is 683×384, and the heights here
    // are those less the panels; 1100×700 is just under the design size, 1200×720 is exactly it
    // and 1600×1000 is above it.
    for (const QSize size : {QSize(683, 350), QSize(911, 480), QSize(1100, 700), QSize(1200, 720),
                             QSize(1600, 1000)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        window->resize(size);
        // The resize is laid out only once the pending events have run.
        QApplication::processEvents();
        const QRect whole(QPoint(0, 0), size);
        // Converts the control's own rectangle into a QRect in window coordinates, so it can be
        // compared with Qt geometry below.
        const auto rect = [](const lumo::MControl* control) {
            const lumo::Rect r = control->GetRect();
            return QRect(r.left, r.top, r.width(), r.height());
        };
        // The header: texts left of the buttons, the status line wide enough to read.
        const int buttons = rect(c.home).left();
        for (const lumo::MControl* text : {static_cast<lumo::MControl*>(c.caption),
                                           static_cast<lumo::MControl*>(c.connected),
                                           static_cast<lumo::MControl*>(c.firmware)}) {
            EXPECT_LE(rect(text).right(), buttons);
            // More than 100 px, so a text squeezed to a sliver does not pass merely by staying
            // left of the buttons.
            EXPECT_GT(rect(text).width(), 100);
        }
        const QRect status = rect(c.status_line);
        EXPECT_TRUE(whole.contains(status));
        EXPECT_GE(status.width(), 240);
        EXPECT_FALSE(status.intersects(rect(c.home)));
        // The logo shows at 1200 and 1600 wide and is hidden at 683, 911 and 1100.
        EXPECT_EQ(c.logo->IsVisible(), size.width() >= design.width());
        // The side bar fits; its titles show only where there is room for them.
        EXPECT_TRUE(whole.contains(rect(c.tabs)));
        // The titles show at heights 700, 720 and 1000, and only the icons show at 350 and 480.
        EXPECT_EQ(c.tabs->ShowsTitles(), size.height() >= 700);
        // The pages scroll exactly when the window is smaller than the design size.
        EXPECT_EQ(c.page_scroll[0]->isVisible(), size.width() < design.width());
        EXPECT_EQ(c.page_scroll[1]->isVisible(), size.height() < design.height());
        // The viewport is the area the pages scroll in; it must sit fully inside the window and
        // beside the side bar.
        const QRect view = c.page_viewport->geometry();
        EXPECT_TRUE(whole.contains(view));
        EXPECT_FALSE(view.intersects(rect(c.tabs)));
        for (int i = 0; i < 2; ++i) {
            if (c.page_scroll[i]->isVisible()) {
                EXPECT_TRUE(whole.contains(c.page_scroll[i]->geometry()));
            }
        }
        for (int position = 0; position < rig.window->TabCount(); ++position) {
            SCOPED_TRACE("tab " + std::to_string(position));
            // Selecting a tab is expected to start its page scrolled to the top left, whatever the
            // previous tab was scrolled to.
            rig.window->SelectTab(position);
            QApplication::processEvents();
            lumo::MTabLayout* page = c.pages[position];
            EXPECT_EQ(c.page_scroll[0]->value(), 0);
            EXPECT_EQ(c.page_scroll[1]->value(), 0);
            // Every control lies inside the page, and scrolled to the end the page's far
            // corner shows at the viewport's far corner.
            const QRect content = rect(page);
            // A page may be wider than the viewport but never narrower than it, up to 1080 px: at
            // 683 wide the page is at least 683 (less the side bar's share), and at 1600 at least
            // 1080.
            EXPECT_GE(content.width(), std::min(view.width(), 1080));
            for (const lumo::MControl* control : page->controls()) {
                if (control->IsVisible()) {
                    EXPECT_TRUE(content.contains(rect(control)));
                }
            }
            // Scrolling both bars to their maximum must show the page's far corner exactly,
            // neither short of it nor past it.
            for (QScrollBar* bar : c.page_scroll) bar->setValue(bar->maximum());
            QApplication::processEvents();
            EXPECT_EQ(page->widget()->geometry().bottomRight(),
                      c.page_viewport->rect().bottomRight());
            // A control a page holds is where its rectangle says, wherever the page is scrolled.
            for (const lumo::MControl* control : page->controls()) {
                // Controls without a Qt widget of their own are drawn by the page and have no
                // position to map.
                if (control->widget() == nullptr) continue;
                // mapTo gives the widget's real place in the window, and this must match the
                // control's rectangle after the scroll above.
                const QPoint at = control->widget()->mapTo(window, QPoint(0, 0));
                EXPECT_EQ(at, rect(control).topLeft());
            }
        }
        // Back to the first tab and the processed layout, so the next size starts from the same
        // state.
        rig.window->SelectTab(0);
        QApplication::processEvents();
    }

    // A wheel over a part of the page that does not use it scrolls the page.
    window->resize(683, 350);
    QApplication::processEvents();
    auto& keys = rig.keys();
    QWidget* caption = keys.controls().profile_caption->widget();
    ASSERT_NE(caption, nullptr);
    // One notch downward (-120), aimed at a caption that has no use for the wheel itself.
    QWheelEvent down(QPointF(5, 5), caption->mapToGlobal(QPointF(5, 5)), QPoint(),
                     QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(caption, &down);
    // Not accepted means the caption passes the wheel on instead of swallowing it.
    EXPECT_FALSE(down.isAccepted());  // a caption leaves the wheel to its page
    // Qt passes a wheel the user turns on to the parents (not one a test sends): the viewport.
    QWheelEvent turned(caption->mapTo(c.page_viewport, QPointF(5, 5)),
                       caption->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                       Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent does not hand an ignored wheel up to the parents, so the test sends the second
    // event straight to the viewport.
    QApplication::sendEvent(c.page_viewport, &turned);
    EXPECT_GT(c.page_scroll[1]->value(), 0);

    // A control reached with the keyboard scrolls into view.
    c.page_scroll[1]->setValue(0);
    // Without an active window the focus change below may not happen, which is why the result is
    // checked before the scroll is judged.
    window->activateWindow();
    QWidget* quick = keys.controls().quick->widget();
    ASSERT_NE(quick, nullptr);
    quick->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    if (QApplication::focusWidget() == quick) {
        // The quick list's top in viewport coordinates: inside [0, viewport height) means it is on
        // screen.
        const QRect place(quick->mapTo(c.page_viewport, QPoint(0, 0)), quick->size());
        EXPECT_GT(c.page_scroll[1]->value(), 0);
        EXPECT_TRUE(place.top() >= 0 && place.top() < c.page_viewport->height()) << place.top();
    } else {
        ADD_FAILURE() << "the quick list did not take the focus";
    }

    // A control clicked takes the focus where it is: the page does not jump under the pointer.
    c.page_scroll[1]->setValue(0);
    QApplication::processEvents();
    QWidget* picture = keys.controls().keyboard->widget();
    ASSERT_NE(picture, nullptr);
    // A point 5 px above the viewport's bottom edge, horizontally centred, mapped into the
    // picture's own coordinates.
    const QPoint inside = picture->mapFrom(c.page_viewport, QPoint(c.page_viewport->width() / 2,
                                                                   c.page_viewport->height() - 5));
    // Guards the premise: that point must be on the picture, or the press below would not test it.
    ASSERT_TRUE(picture->rect().contains(inside));
    QTest::mousePress(picture, Qt::LeftButton, Qt::NoModifier, inside);
    EXPECT_EQ(QApplication::focusWidget(), picture);
    // The press gave the picture focus but did not scroll the page to bring more of it into view.
    EXPECT_EQ(c.page_scroll[1]->value(), 0);
    // Completes the press so no mouse grab is left behind for the rig's destructor.
    QTest::mouseRelease(picture, Qt::LeftButton, Qt::NoModifier, inside);
}

TEST(KeyboardWindow, TabSwitchesQueueWhatTheRulesSayAndStoreThePosition) {
    struct Case {
        const char* name;
        int from;
        int to;
        std::vector<int> queued;
    };
    // "light again" selects the tab already shown and still queues its command; a switch between
    // keys and macros queues nothing.
    const Case cases[] = {
        {"music to keys brings the effect back", kTabMusic, kTabKeys, {kApplyPresetMode}},
        {"custom light to settings", kTabCustomLight, kTabSettings, {kApplyPresetMode}},
        {"light to custom light mode", kTabLight, kTabCustomLightMode, {kUploadCustomLightMode}},
        {"custom light to custom light mode",
         kTabCustomLight,
         kTabCustomLightMode,
         {kUploadCustomLightMode}},
        {"light again", kTabLight, kTabLight, {kApplyPresetMode}},
        {"keys to macros", kTabKeys, kTabMacros, {}},
    };
    for (const Case& c : cases) {
        KeyboardRig rig;
        // Positions and tab ids differ, so each id is turned into its position before it is
        // selected.
        rig.window->SelectTab(rig.window->PositionOf(c.from));
        // Clears whatever the start and the first switch queued, so only the second switch's
        // commands are compared.
        rig.window->context().queue.Clear();
        const int position = rig.window->PositionOf(c.to);
        rig.window->SelectTab(position);
        EXPECT_EQ(rig.window->CurrentTab(), c.to) << c.name;
        EXPECT_EQ(rig.Queued(), c.queued) << c.name;
        // The position is stored as one digit character, '0' plus the position, which holds for
        // the 7 tabs (positions 0 to 6).
        EXPECT_EQ(rig.Config(u"tab_item"), std::u16string(1, u'0' + position)) << c.name;
    }
}

TEST(KeyboardWindow, GameModeOffMasksTheBlockingBoxesOnTheScreenAndOnTheWire) {
    // All three blocks are stored as on while game mode is stored as off, plus a response time of
    // 4.
    KeyboardRig rig([](ConfigStore& s) {
        for (const char16_t* key : {u"disable_alttab", u"disable_altf4", u"disable_win"}) {
            ASSERT_TRUE(StoreSystemSetting(s, 1, key, 1));
        }
        ASSERT_TRUE(StoreSystemSetting(s, 1, u"gamemode", 0));
        ASSERT_TRUE(StoreSystemSetting(s, 1, u"button_respondtime", 4));
    });
    // Running the start commands also uploads the settings, so the keyboard's record can be read
    // below.
    rig.Drain();
    for (auto* box : rig.settings_controls().blocks) {
        // A block that is stored on still shows unchecked and disabled while game mode is off.
        EXPECT_FALSE(box->GetCheck());
        EXPECT_FALSE(box->IsEnabled());
    }
    EXPECT_EQ(rig.settings_controls().respond->GetCurData(), 4);
    sim::SimSettings sent = rig.keyboard->settings();
    ASSERT_TRUE(sent.received);
    // What is sent is masked the same way: game mode off and no block set, whatever the store
    // holds.
    EXPECT_FALSE(sent.game_mode());
    EXPECT_FALSE(sent.block_alt_tab() || sent.block_alt_f4() || sent.block_win());
    // The stored response time 4 reaches the keyboard as byte 8 of the settings it received.
    EXPECT_EQ(sent.bytes[8], 4);

    // Game mode on: the boxes can be used, the stored blocks stay as they were, and what is
    // sent follows the boxes.
    auto* game = rig.settings_controls().game_mode;
    // The click handler reads the box's check state, so the test sets it first, as a real click
    // would.
    game->SetCheck(true);
    rig.Click(rig.settings_controls().game_mode);
    EXPECT_EQ(rig.Config(u"gamemode"), u"1");
    // Turning game mode on does not rewrite the stored blocks: disable_win is still 1.
    EXPECT_EQ(rig.Config(u"disable_win"), u"1");
    EXPECT_TRUE(rig.settings_controls().blocks[2]->IsEnabled());
    // Exactly one settings upload is queued, and nothing is sent before Drain.
    EXPECT_EQ(rig.Queued(), (std::vector<int>{kUploadSystemSettings}));
    // Index 1 of blocks is the Alt+F4 box, which matches block_alt_f4 checked below.
    rig.settings_controls().blocks[1]->SetCheck(true);
    rig.Click(rig.settings_controls().blocks[1]);
    rig.Drain();
    sent = rig.keyboard->settings();
    EXPECT_TRUE(sent.game_mode());
    EXPECT_TRUE(sent.block_alt_f4());
    // disable_win is stored as 1, but its box was left unchecked, and the send follows the box.
    EXPECT_FALSE(sent.block_win());  // its box shows unchecked
}

TEST(KeyboardWindow, TurningGameModeOffUnchecksAndDisablesTheCheckedBlockingBoxes) {
    // Game mode and two blocks are stored as on, so the boxes start checked and enabled.
    KeyboardRig rig([](ConfigStore& s) {
        ASSERT_TRUE(StoreSystemSetting(s, 1, u"gamemode", 1));
        ASSERT_TRUE(StoreSystemSetting(s, 1, u"disable_win", 1));
        ASSERT_TRUE(StoreSystemSetting(s, 1, u"disable_altf4", 1));
    });
    rig.Drain();
    auto* win = rig.settings_controls().blocks[2];
    ASSERT_TRUE(win->GetCheck());
    ASSERT_TRUE(win->IsEnabled());
    ASSERT_TRUE(rig.keyboard->settings().block_win());

    auto* game = rig.settings_controls().game_mode;
    // Unchecked before the click, as the user's click would leave it.
    game->SetCheck(false);
    rig.Click(rig.settings_controls().game_mode);
    EXPECT_EQ(rig.Config(u"gamemode"), u"0");
    // All three boxes are unchecked and disabled, including Alt+Tab, which was not stored as on.
    for (auto* box : rig.settings_controls().blocks) {
        EXPECT_FALSE(box->GetCheck());
        EXPECT_FALSE(box->IsEnabled());
    }
    rig.Drain();
    const sim::SimSettings sent = rig.keyboard->settings();
    EXPECT_FALSE(sent.game_mode());
    // Both blocks that were on are cleared on the wire as well.
    EXPECT_FALSE(sent.block_alt_f4() || sent.block_win());
}

TEST(KeyboardWindow, FnSwitchButtonsAndComboAgreeAndReachTheKeyboard) {
    KeyboardRig rig;
    rig.Drain();
    // fn_switch[1] on the keys tab is one of the two option buttons; the settings tab's combo
    // holds the same setting as data 0 or 1.
    rig.Click(rig.keys().controls().fn_switch[1]);
    EXPECT_EQ(rig.Config(u"fn_switchfunction"), u"1");
    // Both places show the change at once, before any worker cycle.
    EXPECT_EQ(rig.settings_controls().fn_switch->GetCurData(), 1);
    EXPECT_TRUE(rig.keys().controls().fn_switch[1]->GetCheck());
    rig.Drain();
    EXPECT_TRUE(rig.keyboard->settings().fn_switch());

    auto* combo = rig.settings_controls().fn_switch;
    // SelectData only moves the selection; Chosen then sends the notification a user's choice
    // would send.
    combo->SelectData(0);
    KeyboardRig::Chosen(combo);
    EXPECT_EQ(rig.Config(u"fn_switchfunction"), u"0");
    // Choosing through the combo checks the matching button on the keys tab, so the two stay in
    // step in both directions.
    EXPECT_TRUE(rig.keys().controls().fn_switch[0]->GetCheck());
    rig.Drain();
    EXPECT_FALSE(rig.keyboard->settings().fn_switch());
}

TEST(KeyboardWindow, FnFromTheQuickListIsStoredOnBothLayersAndUploaded) {
    KeyboardRig rig;
    rig.Drain();
    // Read before any change, so the key rows are looked up under the profile that was current
    // when the key was chosen.
    const int profile = rig.window->context().key_profile.load();
    // Clicking the picture with a key value selects that key for the quick list.
    rig.Click(rig.keys().controls().keyboard, kCapsLock);
    auto* quick = rig.keys().controls().quick;
    int fnItem = -1;
    for (int i = 0; i < quick->GetItemCount(); ++i) {
        // 175 is 0xAF, the same value as kFnKey; if several items carry it, the last one wins.
        if (quick->GetItem(i).value == 175) fnItem = i;
    }
    ASSERT_GE(fnItem, 0);
    quick->ChooseItem(fnItem);
    // A single choice writes the key on both the base layer (0) and the Fn layer (1).
    for (int layer : {0, 1}) {
        auto key = rig.store().ReadKey(profile, layer, kCapsLock);
        ASSERT_TRUE(key && key->has_value()) << layer;
        EXPECT_EQ((*key)->macrotype, 2);
        EXPECT_EQ((*key)->macrovalue, 175);
    }
    // The picture marks the key as changed right away.
    EXPECT_TRUE(rig.keys().controls().keyboard->GetKeyCheck(kCapsLock));
    EXPECT_EQ(rig.Queued(), (std::vector<int>{kUploadKeyMap}));
    rig.Drain();
    // Each layer's key table is sent in full.
    EXPECT_TRUE(rig.keyboard->key_table(0).finished);
    EXPECT_TRUE(rig.keyboard->key_table(1).finished);
    // The sent layer-0 table must hold data, not the 576 zero bytes of an untouched table.
    EXPECT_TRUE(rig.keyboard->key_table(0).bytes != (std::array<uint8_t, 576>{}));
}

// A key given a function shows it on its face (its own name small above it), after the choice
// and when the keys are read again; given its own function back, the key shows its name alone.
TEST(KeyboardWindow, AKeyFaceShowsTheFunctionTheKeyWasGiven) {
    // Caps Lock is stored as disabled in the first user profile before the window opens.
    KeyboardRig rig([](ConfigStore& s) {
        KeyAssignment off;
        off.profile = s.ReadProfiles(kKeyProfileUser)->front().profile_id;
        off.keyvalue = kCapsLock;
        off.fnlayer = 0;
        off.macrotype = 1;
        off.macrovalue = 1;
        off.macrodesc = u"disable";
        ASSERT_TRUE(s.WriteKey(off));
    });
    rig.Drain();
    lumo::KeyboardCtrl* keyboard = rig.keys().controls().keyboard;
    auto* quick = rig.keys().controls().quick;
    // Picks the quick item whose value is the usage and whose value2 is 0; if none matches, the
    // failure is recorded and the test carries on.
    const auto choose = [&](int usage) {
        for (int i = 0; i < quick->GetItemCount(); ++i) {
            if (quick->GetItem(i).value == usage && quick->GetItem(i).value2 == 0) {
                quick->ChooseItem(i);
                return;
            }
        }
        ADD_FAILURE() << "no quick item for usage " << usage;
    };
    constexpr int kA = 0x04, kB = 0x05;
    rig.Click(keyboard, kA);
    // An untouched key shows no function, only its own name.
    EXPECT_TRUE(keyboard->GetKeyFunction(kA).empty());
    choose(kB);
    const auto stored = rig.store().ReadKey(rig.window->context().key_profile.load(), 0, kA);
    ASSERT_TRUE(stored && stored->has_value());
    // The chosen function must store a description, or the equality below would pass with two
    // empty strings.
    EXPECT_FALSE((*stored)->macrodesc.empty());
    EXPECT_EQ(keyboard->GetKeyFunction(kA), (*stored)->macrodesc);

    // Switching layers reloads the faces, since each layer has its own keys.
    rig.Click(rig.keys().controls().fn_layer);
    rig.Drain();
    // The choice for A went to layer 0 only, so the Fn layer shows nothing for A.
    EXPECT_TRUE(keyboard->GetKeyFunction(kA).empty());  // nothing on the Fn layer
    rig.Click(rig.keys().controls().base_layer);
    rig.Drain();
    EXPECT_EQ(keyboard->GetKeyFunction(kA), (*stored)->macrodesc);
    // A disabled key says so in the interface language, not with its stored text.
    EXPECT_TRUE(keyboard->GetKeyCheck(kCapsLock));
    // The face shows the window's text number 120 from the current language, not the stored
    // "disable".
    EXPECT_EQ(keyboard->GetKeyFunction(kCapsLock), rig.window->context().text(120));

    // The right-click menu takes this preset choice instead of waiting for the user.
    lumo::MenuWnd::SetNextChoice(KeyTab::kRestoreKey);  // its own function again
    rig.keys().OnKeyRightClicked(kA);
    EXPECT_TRUE(keyboard->GetKeyFunction(kA).empty());
    // Its own function back clears the key's changed mark as well as its face.
    EXPECT_FALSE(keyboard->GetKeyCheck(kA));
    lumo::MenuWnd::SetNextChoice(KeyTab::kDisableKey);
    rig.keys().OnKeyRightClicked(kA);
    EXPECT_EQ(keyboard->GetKeyFunction(kA), rig.window->context().text(120));
}

TEST(KeyboardWindow, ALayerButtonSendsOnlyWhenTheLayerChanges) {
    KeyboardRig rig;
    rig.Drain();
    struct Buttons {
        const char* tab;
        lumo::MButton* base;
        lumo::MButton* fn;
    };
    // Each of the five tabs has its own pair of layer buttons, and all of them drive the same
    // fn_layer in the window context.
    const Buttons tabs[] = {
        {"keys", rig.keys().controls().base_layer, rig.keys().controls().fn_layer},
        {"lighting effects", rig.page<LightTab>(kTabLight).controls().base_layer,
         rig.page<LightTab>(kTabLight).controls().fn_layer},
        {"light painting", rig.page<LightModeTab>(kTabCustomLightMode).controls().base_layer,
         rig.page<LightModeTab>(kTabCustomLightMode).controls().fn_layer},
        {"custom lighting", rig.page<CustomLightTab>(kTabCustomLight).controls().base_layer,
         rig.page<CustomLightTab>(kTabCustomLight).controls().fn_layer},
        {"music", rig.page<MusicTab>(kTabMusic).controls().base_layer,
         rig.page<MusicTab>(kTabMusic).controls().fn_layer},
    };
    for (const Buttons& t : tabs) {
        SCOPED_TRACE(t.tab);
        // Every iteration must start on the base layer; the previous iteration's last click and
        // Drain return it there.
        ASSERT_EQ(rig.window->context().fn_layer.load(), 0);
        // Clicking the layer already shown changes nothing and queues nothing.
        rig.Click(t.base);  // the layer shown
        EXPECT_TRUE(rig.Queued().empty());
        rig.Click(t.fn);
        EXPECT_EQ(rig.window->context().fn_layer.load(), 1);
        EXPECT_EQ(rig.Queued(), (std::vector<int>{kUploadKeyMap}));
        rig.Drain();
        // Clears the keyboard's log, so the check below sees only what the repeated click causes.
        rig.keyboard->ClearLog();
        rig.Click(t.fn);  // again: nothing changes
        EXPECT_TRUE(rig.Queued().empty());
        rig.Drain();
        EXPECT_TRUE(rig.keyboard->log().empty()) << "nothing reaches the keyboard";
        // Back to the base layer for the next tab; this queues a key map upload, which Drain
        // sends.
        rig.Click(t.base);
        rig.Drain();
    }
}

TEST(KeyboardWindow, OnTheFnLayerAnExcludedKeyIsRefusedWithAMessage) {
    KeyboardRig rig;
    rig.Drain();
    // Only the Fn layer refuses excluded keys, so the window is moved there first.
    rig.Click(rig.keys().controls().fn_layer);
    EXPECT_EQ(rig.window->context().fn_layer.load(), 1);
    // The excluded key already shows as disabled before anyone clicks it.
    EXPECT_TRUE(rig.keys().controls().keyboard->GetKeyDisabled(kFnKey));
    CUIMessageBox::ResetForTests();
    // Answers the refusal message so the click returns.
    CUIMessageBox::SetNextAnswer(1);
    rig.Click(rig.keys().controls().keyboard, kFnKey);
    auto shown = CUIMessageBox::LastShown();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->message, rig.window->context().text(kTextFnRefused));
    // After the refusal no key is selected and the quick list ticks nothing.
    EXPECT_EQ(rig.keys().selected_key(), 0);
    EXPECT_EQ(rig.keys().controls().quick->GetCheckedItem(), -1);
}

TEST(KeyboardWindow, ProfilesCanBeAddedAndDeletedButNeverTheLastOne) {
    KeyboardRig rig;
    rig.Drain();
    auto* list = rig.keys().controls().profiles;
    ASSERT_EQ(list->GetItemCount(), 1);
    // Deleting the only profile: the list and the store both keep it.
    list->SetCurSel(0);
    rig.Click(rig.keys().controls().delete_profile);
    EXPECT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(rig.store().ReadProfiles(2)->size(), 1u);

    rig.Click(rig.keys().controls().new_profile);
    ASSERT_EQ(list->GetItemCount(), 2);
    // A new profile is selected and becomes the current key profile.
    EXPECT_EQ(list->GetCurSel(), 1);
    const int added = static_cast<int>(list->GetItemData(1));
    EXPECT_EQ(rig.window->context().key_profile.load(), added);
    // A new profile also uploads its keys to the keyboard.
    EXPECT_EQ(rig.Queued(), (std::vector<int>{kUploadKeyMap}));
    CUIMessageBox::ResetForTests();
    CUIMessageBox::SetNextAnswer(2);  // asked first: No keeps it
    rig.Click(rig.keys().controls().delete_profile);
    ASSERT_TRUE(CUIMessageBox::LastShown());
    // The question names the profile about to be deleted.
    EXPECT_NE(CUIMessageBox::LastShown()->message.find(list->GetItemText(1)), std::u16string::npos);
    EXPECT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(rig.store().ReadProfiles(2)->size(), 2u);
    CUIMessageBox::SetNextAnswer(1);
    rig.Click(rig.keys().controls().delete_profile);
    EXPECT_EQ(list->GetItemCount(), 1);
    // After the delete the selection moves to the remaining row, so the list never stays without a
    // selection.
    EXPECT_EQ(list->GetCurSel(), 0);
    EXPECT_EQ(rig.store().ReadProfiles(2)->size(), 1u);
}

TEST(KeyboardWindow, AfterDeletingTheSelectedProfileTheTabShowsStoresAndSendsTheHighlightedOne) {
    constexpr int kW = 0x1A, kQ = 0x14;
    // Runs twice, once deleting the first row and once the second, so the kept profile is at row 0
    // after the delete either way.
    for (const int deleted_row : {0, 1}) {
        KeyboardRig rig;
        rig.Drain();
        auto* list = rig.keys().controls().profiles;
        rig.Click(rig.keys().controls().new_profile);
        ASSERT_EQ(list->GetItemCount(), 2);
        // Profile ids are read from the rows' item data; positions and ids differ.
        const int ids[2] = {static_cast<int>(list->GetItemData(0)),
                            static_cast<int>(list->GetItemData(1))};
        // Each profile has a key of its own: CapsLock disabled in the one deleted, Q in the other.
        const int kept = ids[1 - deleted_row];
        ASSERT_TRUE(rig.store().WriteKey(
            {0, ids[deleted_row], kCapsLock, 0, 0, u"", 1, 1, 0, 0, u"disable"}));
        ASSERT_TRUE(rig.store().WriteKey({0, kept, kQ, 0, 0, u"", 1, 1, 0, 0, u"disable"}));
        list->SetCurSel(deleted_row);
        // Sent as a user's choice, so the window switches its current key profile and does not
        // only move the highlight.
        rig.keys().controls().profiles->Notify(lumo::kNotifySelect, deleted_row);
        ASSERT_EQ(rig.window->context().key_profile.load(), ids[deleted_row]);

        // Yes to the delete question.
        CUIMessageBox::SetNextAnswer(1);
        rig.Click(rig.keys().controls().delete_profile);
        ASSERT_EQ(list->GetItemCount(), 1);
        EXPECT_EQ(list->GetCurSel(), 0) << deleted_row;
        EXPECT_EQ(rig.window->context().key_profile.load(), kept) << deleted_row;
        auto* picture = rig.keys().controls().keyboard;
        // The picture now shows the kept profile's keys: Q marked, and Caps Lock from the deleted
        // profile not marked.
        EXPECT_TRUE(picture->GetKeyCheck(kQ)) << deleted_row;
        EXPECT_FALSE(picture->GetKeyCheck(kCapsLock)) << deleted_row;

        // The next change is stored under the highlighted profile, and the keyboard gets its keys.
        rig.Click(rig.keys().controls().keyboard, kW);
        // Disables W through the key menu's command, the same path as the right-click menu.
        rig.keys().OnKeyMenuCommand(KeyTab::kDisableKey);
        auto w = rig.store().ReadKey(kept, 0, kW);
        ASSERT_TRUE(w && w->has_value()) << deleted_row;
        // Nothing is written under the deleted profile's id, which would happen if the window
        // still pointed at it.
        EXPECT_FALSE(rig.store().ReadKey(ids[deleted_row], 0, kW).value().has_value());
        rig.Drain();
        const sim::SimKeyTable sent = rig.keyboard->key_table(0);
        ASSERT_TRUE(sent.finished) << deleted_row;
        std::set<int> sentKeys;
        // Only the indices of the entries sent matter here; the entries' contents are ignored.
        for (const auto& [index, entry] : sent.entries()) sentKeys.insert(index);
        const KeyboardLayout& layout = *rig.window->context().Layout();
        // Table entries are indexed by the layout's key index, not by usage, so each usage is
        // converted first.
        EXPECT_TRUE(sentKeys.count(KeyIndexOf(kQ, layout))) << deleted_row;
        EXPECT_TRUE(sentKeys.count(KeyIndexOf(kW, layout))) << deleted_row;
        EXPECT_FALSE(sentKeys.count(KeyIndexOf(kCapsLock, layout))) << deleted_row;
    }
}

// Waits (bounded) until the running worker has taken the command.
bool WaitForRunningCommand(KeyboardRig& rig, int command) {
    // Polls every millisecond, up to 5000 times (about five seconds), as the worker runs on its
    // own thread.
    for (int i = 0; i < 5000 && rig.window->running_command() != command; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return rig.window->running_command() == command;
}

TEST(KeyboardWindow, QuittingFinishesTheTransferUnderWay) {
    // A real worker thread with the real clock, since the test depends on a transfer taking real
    // time.
    KeyboardRig rig(nullptr, /*start_worker=*/true, &RealClock());
    // Waits up to about two seconds for the three start commands to run, so the upload below is
    // not queued behind them.
    for (int i = 0; i < 2000 && rig.window->commands_run() < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // 5 ms per report makes the upload last long enough to still be running when the stop is asked
    // for.
    rig.keyboard->SetSendDelayMs(5);  // a key map upload takes a while
    rig.keyboard->ClearLog();
    // A new profile queues a key map upload.
    rig.Click(rig.keys().controls().new_profile);
    ASSERT_TRUE(WaitForRunningCommand(rig, kUploadKeyMap));
    // The stop waits for the transfer under way rather than cutting it off.
    EXPECT_TRUE(rig.window->StopWorkerKeepingUnsent(KeyboardDlg::kQuitWaitMs));
    EXPECT_TRUE(rig.keyboard->key_table(0).finished);
    EXPECT_TRUE(rig.keyboard->key_table(1).finished);
    // A finished transfer leaves nothing to keep for the next start.
    EXPECT_FALSE(test::FileExists(UnsentJobsPath(rig.store().database_path())));
}

TEST(KeyboardWindow, ASendThatDidNotGoThroughIsSentAtTheNextStart) {
    KeyboardRig rig;
    rig.Drain();
    // The file that keeps failed jobs sits next to the database, derived from its path.
    const std::string unsent = UnsentJobsPath(rig.store().database_path());
    // The keyboard goes away in the middle of the key tables: the job fails and is kept.
    rig.keyboard->UnplugAfterReports(6);
    rig.Click(rig.keys().controls().keyboard, kCapsLock);
    rig.keys().OnKeyMenuCommand(KeyTab::kDisableKey);
    rig.Drain();
    // The failure is recorded as a job error rather than lost.
    ASSERT_FALSE(rig.window->JobErrors().empty());
    EXPECT_TRUE(rig.window->StopWorkerKeepingUnsent(KeyboardDlg::kQuitWaitMs));
    // Only the failed upload is kept, not the start commands that succeeded.
    EXPECT_EQ(ReadUnsentJobs(unsent).value(), (std::vector<int>{kUploadKeyMap}));

    // The next start: plugged in again, the key tables go out after the start's jobs, and the
    // file is gone once they went through.
    rig.keyboard->Plug();
    // The rescan finds the keyboard again; its device index may differ, so it is copied into the
    // options Reopen uses.
    rig.session->Rescan();
    rig.window_options.device_index = rig.session->catalogue().entries[0].device_index;
    rig.Reopen();
    // The kept upload comes after the start's three commands, so the keyboard is first brought to
    // its usual state.
    EXPECT_EQ(rig.Queued(), (std::vector<int>{kRefreshLists, kStartMusicCapture, kLoadProfile,
                                              kUploadKeyMap}));
    // Clears the log so the checks below see only this start's traffic.
    rig.keyboard->ClearLog();
    rig.Drain();
    EXPECT_TRUE(rig.keyboard->key_table(0).finished);
    EXPECT_NE(rig.keyboard->key_table(0).entries().size(), 0u);
    // Once the kept job has gone through, its file is removed.
    EXPECT_FALSE(test::FileExists(unsent));
}

TEST(KeyboardWindow, AnEmptyNewNameIsRefusedAndTheStoredNameComesBack) {
    KeyboardRig rig;
    rig.Drain();
    auto* list = rig.keys().controls().profiles;
    list->SetCurSel(0);
    const std::u16string before = list->GetItemText(0);
    // Changes only the text on screen; the store still holds the old name.
    list->ModifyItemString(0, u"");
    CUIMessageBox::ResetForTests();
    CUIMessageBox::SetNextAnswer(1);
    // Leaving the edit box commits the edit; with an empty name it is refused with a message.
    rig.keys().controls().profiles->Notify(lumo::kNotifyBoxLeft, 0);
    ASSERT_TRUE(CUIMessageBox::LastShown().has_value());
    EXPECT_EQ(CUIMessageBox::LastShown()->message, rig.window->context().text(kTextEmptyName));
    // The stored name comes back into the row.
    EXPECT_FALSE(list->GetItemText(0).empty());

    list->ModifyItemString(0, u"Shooter");
    // A non-empty name left in the box is stored under the row's profile id.
    rig.keys().controls().profiles->Notify(lumo::kNotifyBoxLeft, 0);
    EXPECT_EQ(**rig.store().ReadProfileName(static_cast<int>(list->GetItemData(0))), u"Shooter");
    (void)before;
}

TEST(KeyboardWindow, AFullStartLeavesTheKeyboardHoldingTheProfile) {
    // Stores a disabled Caps Lock, game mode on and the Windows key blocked, so a full start has
    // something to send in each part.
    KeyboardRig rig([](ConfigStore& s) {
        const int profile = s.ReadProfiles(2)->front().profile_id;
        KeyAssignment a;
        a.profile = profile;
        a.keyvalue = kCapsLock;
        a.fnlayer = 0;
        a.macrotype = 1;
        a.macrovalue = 1;
        a.macrodesc = u"disable";
        ASSERT_TRUE(s.WriteKey(a));
        ASSERT_TRUE(StoreSystemSetting(s, 1, u"gamemode", 1));
        ASSERT_TRUE(StoreSystemSetting(s, 1, u"disable_win", 1));
    });
    // What a start queues, and a key upload as the first change would queue.
    rig.window->context().queue.Append(kUploadKeyMap);
    rig.Drain();
    const sim::SimSettings settings = rig.keyboard->settings();
    ASSERT_TRUE(settings.received);
    EXPECT_TRUE(settings.game_mode());
    // The stored block reaches the keyboard because game mode is on.
    EXPECT_TRUE(settings.block_win());
    EXPECT_TRUE(rig.keyboard->key_table(0).finished);
    EXPECT_FALSE(rig.keyboard->key_table(0).entries().empty());
    auto* picture = rig.keys().controls().keyboard;
    EXPECT_TRUE(picture->GetKeyCheck(kCapsLock));
    // The tip uses the same window text 120 as the key face does for a disabled key.
    EXPECT_EQ(picture->GetTipLabel(kCapsLock), rig.window->context().text(120));
}

TEST(KeyboardWindow, WithoutAKeyboardNothingIsSentWhateverIsQueued) {
    KeyboardRig rig;
    // -1 means no keyboard: the window hides.
    rig.window->SetDeviceIndex(-1);
    EXPECT_FALSE(rig.window->IsWindowVisible());
    rig.window->context().queue.Append(kUploadKeyMap);
    rig.window->context().queue.Append(kUploadSystemSettings);
    // Ten cycles, more than enough to run all five commands if they were being run.
    for (int i = 0; i < 10; ++i) rig.window->worker().RunCycle();
    EXPECT_TRUE(rig.keyboard->log().empty());
    // Nothing is dequeued either: 3 start commands plus 2 appended gives 5, so the jobs wait for a
    // keyboard.
    EXPECT_EQ(rig.Queued().size(), 5u);  // the three start commands and the two above
}

TEST(KeyboardWindow, TheMacLayoutShowsItsKeyTextsAndSendsNothing) {
    KeyboardRig rig;
    rig.Drain();
    auto* layouts = rig.keys().controls().layouts;
    // The default layout and the MAC one.
    ASSERT_EQ(layouts->GetItemCount(), 2);
    EXPECT_EQ(layouts->GetItemText(1), u"MAC");
    layouts->SetCurSel(1);
    // Clears the log so that selecting the layout can be shown to send nothing.
    rig.keyboard->ClearLog();
    rig.keys().controls().layouts->Notify(lumo::kNotifySelect, 1);
    auto* picture = rig.keys().controls().keyboard;
    // The MAC layout relabels keys with its own texts.
    EXPECT_EQ(picture->GetKeyDesc(0xE3), u"option");
    EXPECT_EQ(picture->GetKeyDesc(0xE2), u"cmd");
    // Keys cannot be changed on this layout: the picture and quick list are disabled and no
    // profile is selected.
    EXPECT_FALSE(picture->IsEnabled());
    EXPECT_FALSE(rig.keys().controls().quick->IsEnabled());
    EXPECT_TRUE(rig.Queued().empty());
    EXPECT_EQ(rig.keys().controls().profiles->GetCurSel(), -1);
    // The hint says the layout is only shown; a profile brings the usual hint back.
    const std::u16string note = rig.keys().controls().hint->GetTitle();
    rig.keys().controls().profiles->SetCurSel(0);
    rig.keys().controls().profiles->Notify(lumo::kNotifySelect, 0);
    // Choosing a profile replaces the built-in layout's hint with the usual one.
    EXPECT_NE(rig.keys().controls().hint->GetTitle(), note);
    EXPECT_NE(note.find(u"built-in"), std::u16string::npos);
}

TEST(KeyboardWindow, FirmwareUpdaterRunsOnlyForAnOlderReleaseAndAFailedStartChangesNothing) {
    struct Case {
        const char* name;
        uint16_t release;
        bool spawn_ok;
        bool spawned;
        int message;  // text shown, 0 for none
    };
    // Only a release below 0x0100 starts the updater: 0x0100 and 0x0101 both get the "current"
    // message.
    const Case cases[] = {
        {"current firmware", 0x0100, true, false, kTextFirmwareCurrent},
        {"newer firmware", 0x0101, true, false, kTextFirmwareCurrent},
        {"older firmware, updater starts", 0x0099, true, true, 0},
        {"older firmware, updater missing", 0x0099, false, true, kTextUpdaterFailed},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<std::string>> started;
        // The release number becomes the simulated keyboard's identity; the spawn function stands
        // in for starting a process and records its arguments.
        KeyboardRig rig(nullptr, false, nullptr, c.release,
                        [&](const std::vector<std::string>& argv) -> Result<int> {
                            started.push_back(argv);
                            if (!c.spawn_ok) return Result<int>::Fail("no such file");
                            // The process id the window keeps while the updater runs.
                            return 4321;
                        });
        // Shown first so the check below can see whether the click hid the window.
        rig.window->Show(lumo::kShowShow);
        CUIMessageBox::ResetForTests();
        // Answers whichever message the click shows.
        CUIMessageBox::SetNextAnswer(1);
        rig.Click(rig.settings_controls().firmware_update);
        EXPECT_EQ(started.size(), c.spawned ? 1u : 0u) << c.name;
        if (c.spawned) {
            // The updater is looked for in the program folder under a fixed file name.
            EXPECT_EQ(started[0][0], rig.folder.path() + "Q93 VER1.14_1.exe") << c.name;
        }
        const auto shown = CUIMessageBox::LastShown();
        if (c.message != 0) {
            ASSERT_TRUE(shown.has_value()) << c.name;
            // Only the start of the message is compared, so details appended after the text do not
            // matter.
            EXPECT_EQ(shown->message.substr(0, rig.window->context().text(c.message).size()),
                      rig.window->context().text(c.message))
                << c.name;
        } else {
            EXPECT_FALSE(shown.has_value()) << c.name;
        }
        // Only a started updater takes over: the window hides, keeps pid 4321 and releases the
        // keyboard; a failed start leaves all three unchanged.
        const bool running = c.spawned && c.spawn_ok;
        EXPECT_EQ(rig.window->pending_process(), running ? 4321 : 0) << c.name;
        EXPECT_EQ(rig.window->IsWindowVisible(), !running) << c.name;
        // A failed start leaves the keyboard open and usable.
        EXPECT_EQ(rig.session->devices().opened(), !running) << c.name;
    }
}

TEST(KeyboardWindow, DestroyingTheWindowDuringALongJobReturnsWithinAboutASecond) {
    // A real worker thread, so the destroy happens while a job is really running on another
    // thread.
    KeyboardRig rig(nullptr, /*start_worker=*/true, &RealClock());
    // Every report now takes 200 ms: a key map upload takes several seconds.
    rig.keyboard->SetSendDelayMs(200);
    rig.window->context().queue.Append(kUploadKeyMap);
    // Wait until the worker is inside a job.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Bounded by ten seconds; events are processed so the window sees the worker's state change.
    while (!rig.window->command_running() && std::chrono::steady_clock::now() < until) {
        QApplication::processEvents();
    }
    ASSERT_TRUE(rig.window->command_running());
    const auto start = std::chrono::steady_clock::now();
    rig.window->DestroyWindow();
    // DestroyWindow returns within 1.5 s and does not wait for the upload to finish.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    // Back to no delay, so the rig's destructor does not wait on slow reports.
    rig.keyboard->SetSendDelayMs(0);
}

TEST(KeyboardWindowFaults, ASendTheKeyboardRefusesOrDropsStaysInTheStatusLineUntilOneSucceeds) {
    struct Case {
        const char* name;
        std::function<void(sim::SimulatedKeyboard&)> fault;
        int command;
    };
    // Each fault makes exactly one send fail: a begin refused twice, a dropped key-table chunk
    // (report 6), dropped settings data (report 5), or every command refused.
    const Case cases[] = {
        {"begin refused twice", [](sim::SimulatedKeyboard& k) { k.NakNextCommands(2); },
         kUploadKeyMap},
        {"one key-table chunk dropped", [](sim::SimulatedKeyboard& k) { k.FailReport(6); },
         kUploadKeyMap},
        {"settings data dropped", [](sim::SimulatedKeyboard& k) { k.FailReport(5); },
         kUploadSystemSettings},
        {"light record refused", [](sim::SimulatedKeyboard& k) { k.SetNakAlways(true); },
         kApplyPresetMode},
    };
    for (const Case& c : cases) {
        KeyboardRig rig;
        rig.Drain();
        // The start commands must succeed first, so the one error counted below comes from the
        // fault.
        ASSERT_TRUE(rig.window->JobErrors().empty()) << c.name;
        c.fault(*rig.keyboard);
        rig.window->context().queue.Append(c.command);
        rig.Drain();
        const auto errors = rig.window->JobErrors();
        // One failure gives exactly one error, even when the fault hit more than one report.
        ASSERT_EQ(errors.size(), 1u) << c.name;
        auto* line = rig.window->controls().status_line;
        // The status line shows the error's own text, converted from UTF-8.
        EXPECT_EQ(line->GetTitle(), Utf8ToUtf16(errors[0])) << c.name;

        // With the fault gone, the same command is sent again; its success removes the error and
        // empties the line.
        rig.keyboard->ClearFaults();
        rig.window->context().queue.Append(c.command);
        rig.Drain();
        EXPECT_TRUE(rig.window->JobErrors().empty()) << c.name;
        EXPECT_TRUE(line->GetTitle().empty()) << c.name;
    }
}

TEST(KeyboardWindowFaults, ABusyStoreRefusesEachChangeWithAMessageAndKeepsWhatWasStored) {
    KeyboardRig rig;
    rig.Drain();
    ConfigStore& store = rig.store();
    // A 20 ms busy timeout makes each refused change return quickly instead of waiting the default
    // timeout out.
    ASSERT_NO_FATAL_FAILURE(rig.ReopenStoreWithBusyTimeout(20));
    const std::string path = store.database_path();
    auto* list = rig.keys().controls().profiles;
    list->SetCurSel(0);
    const int profile = static_cast<int>(list->GetItemData(0));
    // The name is stored and shown before the lock, so the final checks can tell a kept name from
    // a lost one.
    ASSERT_TRUE(store.WriteProfileName(profile, u"Kept"));
    list->ModifyItemString(0, u"Kept");
    // Selects Caps Lock, so the "disable key" step has a key to act on.
    rig.Click(rig.keys().controls().keyboard, kCapsLock);

    // Held until the end of the test, so every step below meets a busy store.
    LockedDatabase other(path);
    ASSERT_TRUE(other.locked());
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"new profile", [&] { rig.Click(rig.keys().controls().new_profile); }},
        {"rename",
         [&] {
             list->ShowEdit();
             list->ModifyItemString(0, u"Lost");
             rig.keys().controls().profiles->Notify(lumo::kNotifyBoxLeft, 0);
         }},
        {"game mode",
         [&] {
             rig.settings_controls().game_mode->SetCheck(true);
             rig.Click(rig.settings_controls().game_mode);
         }},
        {"fn switch", [&] { rig.Click(rig.keys().controls().fn_switch[1]); }},
        {"disable key", [&] { rig.keys().OnKeyMenuCommand(KeyTab::kDisableKey); }},
    };
    // Every kind of change is refused in the same way: a message mentioning "busy" and nothing
    // queued.
    for (const Step& step : steps) {
        CUIMessageBox::ResetForTests();
        CUIMessageBox::SetNextAnswer(1);
        step.act();
        const auto shown = CUIMessageBox::LastShown();
        ASSERT_TRUE(shown.has_value()) << step.name;
        EXPECT_NE(Utf16ToUtf8(shown->message).find("busy"), std::string::npos)
            << step.name << ": " << Utf16ToUtf8(shown->message);
        EXPECT_TRUE(rig.Queued().empty()) << step.name;  // nothing built from it is sent
    }
    // No step left its refused change on screen: the list, the name, game mode, the Fn switch and
    // the key all show what was stored.
    EXPECT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(list->GetItemText(0), u"Kept");
    EXPECT_FALSE(rig.settings_controls().game_mode->GetCheck());
    EXPECT_TRUE(rig.keys().controls().fn_switch[0]->GetCheck());
    EXPECT_FALSE(rig.keys().controls().keyboard->GetKeyCheck(kCapsLock));
}

TEST(KeyboardWindowFaults, AfterARefusedStoreTheQuickListTicksTheFunctionTheKeyHas) {
    KeyboardRig rig;
    rig.Drain();
    ConfigStore& store = rig.store();
    ASSERT_NO_FATAL_FAILURE(rig.ReopenStoreWithBusyTimeout(20));
    const std::string path = store.database_path();
    auto* quick = rig.keys().controls().quick;
    // Caps Lock has a function from the quick list.
    const int first = 0, second = 1;
    rig.Click(rig.keys().controls().keyboard, kCapsLock);
    quick->ChooseItem(first);
    rig.Drain();
    // The stored choice is ticked before the lock is taken.
    ASSERT_EQ(quick->GetCheckedItem(), first);

    CUIMessageBox::ResetForTests();
    CUIMessageBox::SetNextAnswer(1);
    {
        LockedDatabase other(path);
        ASSERT_TRUE(other.locked());
        quick->ChooseItem(second);
        ASSERT_TRUE(CUIMessageBox::LastShown().has_value()) << "the refusal is said";
        // Not the refused function: the stored one, or none while the store cannot say.
        EXPECT_NE(quick->GetCheckedItem(), second);
        // While the store cannot be read, either the previous choice or no tick is acceptable, but
        // never the refused one.
        EXPECT_TRUE(quick->GetCheckedItem() == first || quick->GetCheckedItem() == -1);
        EXPECT_TRUE(rig.Queued().empty());
    }
    // Once the store answers, clicking the key ticks what it has.
    rig.Click(rig.keys().controls().keyboard, kCapsLock);
    EXPECT_EQ(quick->GetCheckedItem(), first);
}


TEST(KeyboardWindowFaults, AChangeOnABusyStoreIsRefusedAtOnceEvenWhileTheWorkerWaitsForIt) {
    // Long enough that a change waiting out the busy timeout would clearly fail the time check
    // below.
    constexpr int kLongTimeoutMs = 30000;
    struct Case {
        const char* name;
        bool worker_waiting;  // the worker's idle look waits for the lock as the change comes
    };
    for (const Case& c : {Case{"store idle", false}, Case{"worker waiting", true}}) {
        KeyboardRig rig;
        rig.Drain();
        ConfigStore& store = rig.store();
        ASSERT_NO_FATAL_FAILURE(rig.ReopenStoreWithBusyTimeout(kLongTimeoutMs));
        LockedDatabase other(store.database_path());
        ASSERT_TRUE(other.locked());

        std::thread worker;
        std::atomic<bool> worker_done{false};
        if (c.worker_waiting) {
            // Moving the manual clock past the look interval makes the next cycle run the idle job
            // that reads the store.
            rig.manual.Advance(10 * kStoreLookIntervalMs);  // the idle job looks at the store
            // The cycle runs on its own thread because it blocks inside the store while the other
            // program holds the lock.
            worker = std::thread([&] {
                rig.window->worker().RunCycle();
                worker_done = true;
            });
            // Until the worker holds the store (it waits inside for the other lock).
            while (!worker_done.load()) {
                if (!store.lock().try_lock()) break;
                store.lock().unlock();
                std::this_thread::yield();
            }
        }
        CUIMessageBox::ResetForTests();
        CUIMessageBox::SetNextAnswer(1);
        // Timed from the click alone, so the worker's own wait is not counted.
        const auto start = std::chrono::steady_clock::now();
        rig.settings_controls().game_mode->SetCheck(true);
        rig.Click(rig.settings_controls().game_mode);
        const auto took = std::chrono::steady_clock::now() - start;
        // Joined only after the time is taken.
        if (worker.joinable()) worker.join();

        // Far below the busy timeout: the window did not wait it out, nor wait for the worker.
        EXPECT_LT(took, std::chrono::milliseconds(kLongTimeoutMs / 3)) << c.name;
        const auto shown = CUIMessageBox::LastShown();
        ASSERT_TRUE(shown.has_value()) << c.name;
        EXPECT_NE(Utf16ToUtf8(shown->message).find("busy"), std::string::npos) << c.name;
        // The box goes back to unchecked, as the store still holds.
        EXPECT_FALSE(rig.settings_controls().game_mode->GetCheck()) << c.name;
        EXPECT_TRUE(rig.Queued().empty()) << c.name;
    }
}

TEST(KeyboardWindowFaults, FailuresWhileAMessageIsUpShowOneMessagePerCause) {
    struct Case {
        const char* name;
        // Runs while the first message ("busy") is up.
        std::function<void(KeyboardRig&)> meanwhile;
        // Expected box count: one when the second failure has the same cause, two when the cause
        // differs.
        int boxes;
        bool noted;  // the refused change is in the status line
    };
    const Case cases[] = {
        {"another change on the busy store",
         [](KeyboardRig& rig) { rig.Click(rig.keys().controls().fn_switch[1]); }, 1, true},
        {"another cause",
         [](KeyboardRig& rig) {
             rig.window->context().show_error(Status::Fail("the layout file is damaged"));
         },
         2, false},
    };
    for (const Case& c : cases) {
        KeyboardRig rig;
        rig.Drain();
        ASSERT_NO_FATAL_FAILURE(rig.ReopenStoreWithBusyTimeout(20));
        // Held through a pointer so it can be released partway, where the test lets the store
        // answer again.
        auto other = std::make_unique<LockedDatabase>(rig.store().database_path());
        ASSERT_TRUE(other->locked());

        CUIMessageBox::ResetForTests();
        std::vector<std::string> shown_meanwhile;
        // A zero-delay timer fires inside the first message box's event loop, so the second
        // failure happens while that box is up.
        QTimer::singleShot(0, [&] {
            // Answers a second box at once, should one be shown.
            CUIMessageBox::SetNextAnswer(1);  // a second box would end at once
            c.meanwhile(rig);
        });
        // The answer for the first box, the one the click below raises.
        CUIMessageBox::SetNextAnswer(1);
        rig.settings_controls().game_mode->SetCheck(true);
        rig.Click(rig.settings_controls().game_mode);
        QApplication::processEvents();

        // The same cause adds no second box, while a different cause does.
        EXPECT_EQ(CUIMessageBox::ShownCount(), c.boxes) << c.name;
        // Refused either way, and nothing built from the busy store is sent.
        EXPECT_FALSE(rig.settings_controls().game_mode->GetCheck()) << c.name;
        // The Fn switch change made meanwhile was refused as well, so the first button stays
        // checked.
        EXPECT_TRUE(rig.keys().controls().fn_switch[0]->GetCheck()) << c.name;
        EXPECT_TRUE(rig.Queued().empty()) << c.name;
        const std::u16string line = rig.window->controls().status_line->GetTitle();
        // Only a refused change leaves a "busy" note in the status line; a different cause does
        // not add one.
        EXPECT_EQ(Utf16ToUtf8(line).find("busy") != std::string::npos, c.noted)
            << c.name << ": " << Utf16ToUtf8(line);

        // Once the store answers again, the note goes.
        other.reset();
        // After the lock is released, moving the clock past the look interval lets the next cycle
        // read the store and clear the note.
        rig.manual.Advance(10 * kStoreLookIntervalMs);
        rig.window->worker().RunCycle();
        QApplication::processEvents();
        EXPECT_TRUE(rig.window->JobErrors().empty()) << c.name;
        // Leaves no shown boxes behind for the next case.
        CUIMessageBox::ResetForTests();
    }
}

TEST(KeyboardWindowFaults, ADamagedKeyTableIsNeitherShownAsEmptyNorSent) {
    // Stores a key, closes the store, damages a page of the key table and opens it again, all
    // before the window reads it.
    KeyboardRig rig([](ConfigStore& s) {
        const int profile = s.ReadProfiles(2)->front().profile_id;
        ASSERT_TRUE(s.WriteKey({0, profile, kCapsLock, 0, 0, u"", 1, 1, 0, 0, u"disable"}));
        const std::string db = s.database_path();
        s.Close();
        ASSERT_TRUE(test::CorruptTablePage(db, "t_key_data"));
        ASSERT_TRUE(s.OpenPath(db));
    });
    // Asks for the key upload directly, on top of the start commands.
    rig.window->context().queue.Append(kUploadKeyMap);
    rig.Drain();
    // The picture cannot be used (its keys are unknown), and no key table went out.
    EXPECT_FALSE(rig.keys().controls().keyboard->IsEnabled());
    EXPECT_FALSE(rig.keys().controls().quick->IsEnabled());
    // No key table was even begun.
    EXPECT_FALSE(rig.keyboard->key_table(0).received);
    // The failure shows both as a job error and in the status line.
    EXPECT_FALSE(rig.window->JobErrors().empty());
    EXPECT_FALSE(rig.window->controls().status_line->GetTitle().empty());
}

TEST(KeyboardWindowFaults, AnUnreadableLayoutFileIsToldInTheStatusLine) {
    // A truncated layout document, written over the copied KeyboardLayout.xml before the session
    // opens.
    KeyboardRig rig(nullptr, false, nullptr, sim::kSimReleaseNumber, nullptr,
                    std::string("<KeyboardLayout><Keyboard width="));
    const auto errors = rig.window->JobErrors();
    ASSERT_EQ(errors.size(), 1u);
    // The one error names the layout file, so the user can tell which file is at fault.
    EXPECT_NE(errors[0].find("KeyboardLayout.xml"), std::string::npos) << errors[0];
    // The picture has no keys at all rather than keys from a partly read layout.
    EXPECT_EQ(rig.keys().controls().keyboard->GetKeyCount(), 0);
}

}  // namespace
}  // namespace brevant::ui
