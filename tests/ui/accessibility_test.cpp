// What assistive technology sees of the keyboard window: every control the keyboard can reach
// has a role and a name, and the actions it offers do what the user's click would.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QWidget>
#include <string>
#include <vector>

#include "ui/access_walk.h"
#include "ui/keyboard/control_ids.h"
#include "ui/keyboard/custom_key_dlg.h"
#include "ui/keyboard/keyboard_dlg.h"
#include "ui/keyboard/settings_tab.h"
#include "ui/keyboard_rig.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/keyboard_ctrl.h"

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

}  // namespace
}  // namespace brevant::ui
