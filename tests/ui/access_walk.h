// Walks what assistive technology sees of a window (Qt's accessibility tree, as AT-SPI serves it)
// and lists the nodes the keyboard can reach that have no role or no name.
#pragma once

#include <QAccessible>
#include <QWidget>
#include <string>
#include <vector>

namespace brevant::ui::access {

struct TreeCount {
    int all = 0;
    int focusable = 0;
    int named_focusable = 0;
    std::vector<std::string> faults;  // focusable nodes without a role or a name
};

inline std::string DescribeNode(QAccessibleInterface* node) {
    QString where;
    if (QObject* object = node->object()) {
        where = object->objectName() + QStringLiteral(" (") +
                QString::fromLatin1(object->metaObject()->className()) + QStringLiteral(")");
    } else {
        QAccessibleInterface* parent = node->parent();
        where = QStringLiteral("item of ") + (parent != nullptr && parent->object() != nullptr
                                                  ? parent->object()->objectName()
                                                  : QStringLiteral("?"));
    }
    return where.toStdString() + " role " + std::to_string(node->role()) + " name \"" +
           node->text(QAccessible::Name).toStdString() + "\"";
}

// Counts the shown part of the tree under `node`.
inline void WalkAccessible(QAccessibleInterface* node, TreeCount& count, int depth = 0) {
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
            count.faults.push_back(DescribeNode(node));
        } else {
            ++count.named_focusable;
        }
    }
    for (int i = 0; i < node->childCount(); ++i) WalkAccessible(node->child(i), count, depth + 1);
}

inline TreeCount WalkWidget(QWidget* widget) {
    TreeCount count;
    WalkAccessible(QAccessible::queryAccessibleInterface(widget), count);
    return count;
}

}  // namespace brevant::ui::access
