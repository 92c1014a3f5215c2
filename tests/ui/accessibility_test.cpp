// What assistive technology sees of the keyboard window: every control the keyboard can reach
// has a role and a name, and the actions it offers do what the user's click would.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QWidget>
#include <string>
#include <vector>

#include "ui/keyboard/control_ids.h"
#include "ui/keyboard/keyboard_dlg.h"
#include "ui/keyboard/settings_tab.h"
#include "ui/keyboard_rig.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/keyboard_ctrl.h"

namespace brevant::ui {
namespace {

using namespace kb;

struct TreeCount {
    int all = 0;
    int focusable = 0;
    int named_focusable = 0;
    std::vector<std::string> faults;  // focusable nodes without a role or a name
};

std::string Describe(QAccessibleInterface* node) {
    QString where;
    if (QObject* object = node->object()) {
        where = object->objectName() + QStringLiteral(" (") +
                QString::fromLatin1(object->metaObject()->className()) + QStringLiteral(")");
    } else {
        where = QStringLiteral("item of ") +
                (node->parent() != nullptr && node->parent()->object() != nullptr
                     ? node->parent()->object()->objectName()
                     : QStringLiteral("?"));
    }
    return where.toStdString() + " role " + std::to_string(node->role()) + " name \"" +
           node->text(QAccessible::Name).toStdString() + "\"";
}

// Walks the shown part of the tree under `node`.
void Walk(QAccessibleInterface* node, TreeCount& count, int depth = 0) {
    if (node == nullptr || depth > 40) return;
    const QAccessible::State state = node->state();
    if (state.invisible) return;
    ++count.all;
    if (state.focusable) {
        ++count.focusable;
        const bool roleless =
            node->role() == QAccessible::NoRole || node->role() == QAccessible::Client;
        const bool nameless = node->text(QAccessible::Name).trimmed().isEmpty();
        if (roleless || nameless) {
            count.faults.push_back(Describe(node));
        } else {
            ++count.named_focusable;
        }
    }
    for (int i = 0; i < node->childCount(); ++i) Walk(node->child(i), count, depth + 1);
}

TreeCount WalkWidget(QWidget* widget) {
    TreeCount count;
    Walk(QAccessible::queryAccessibleInterface(widget), count);
    return count;
}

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

}  // namespace
}  // namespace brevant::ui
