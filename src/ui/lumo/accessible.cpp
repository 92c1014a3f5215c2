/*
 * Supplies the accessibility interfaces that assistive technology sees for the toolkit's painted
 * controls, its windows and its drop-down lists. Factory picks one per widget, and
 * InstallAccessibility installs that factory with Qt once. ControlAccessible puts a control's
 * items first as ItemAccessible children, then its real child widgets. It caches each item
 * interface by index, and each item asks the control again on every query. Actions requested by
 * assistive technology run through RunAfterAnswer on a zero-delay timer, so a modal dialog the
 * action opens cannot hold back the reply.
 */
#include "ui/lumo/accessible.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <map>
#include <mutex>

#include "ui/lumo/control.h"
#include "ui/lumo/window.h"

namespace lumo {
namespace {

// Runs an action asked for by assistive technology once the request has been answered: an
// action may open a modal dialog, whose event loop must not hold the answer back.
void RunAfterAnswer(QWidget* widget, std::function<void(MControl&)> action) {
    // Because the widget is the timer's context object, Qt drops the call if the widget is
    // destroyed first. The QPointer and the lookup of the control cover the case where the widget
    // survives but no longer has a control.
    QTimer::singleShot(0, widget, [widget = QPointer<QWidget>(widget), action] {
        MControl* control = widget ? ControlOfWidget(widget) : nullptr;
        // A widget that has been disabled since the request was made does not run the action.
        if (control != nullptr && widget->isEnabled()) action(*control);
    });
}

// One item of a control. It asks the control each time, so that it always tells what the
// control shows now; an index past the control's items is no longer valid.
class ItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    ItemAccessible(QWidget* widget, int index) : widget_(widget), index_(index) {}

    bool isValid() const override {
        const MControl* control = Control();
        // There is no lower-bound check because ControlAccessible::child creates items only for
        // indices of 0 or more. An index that was valid stops being valid once the control has
        // fewer items.
        return control != nullptr && index_ < control->AccessibleItemCount();
    }
    // A null object is what ControlAccessible::indexOfChild uses to tell an item apart from a
    // child widget's interface.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return widget_ ? widget_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return widget_ ? QAccessible::queryAccessibleInterface(widget_) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        const AccessItem item = Item();
        switch (t) {
            case QAccessible::Name:
                return item.name;
            case QAccessible::Description:
                return item.description;
            case QAccessible::Value:
                return item.value;
            default:
                return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const AccessItem item = Item();
        if (!widget_ || item.rect.isEmpty()) return {};
        // The control reports item rectangles in widget coordinates, and they are mapped to screen
        // coordinates here. An empty rectangle stays empty and is also reported as offscreen in
        // `state`.
        return QRect(widget_->mapToGlobal(item.rect.topLeft()), item.rect.size());
    }
    QAccessible::Role role() const override { return Item().role; }
    QAccessible::State state() const override {
        QAccessible::State s;
        const AccessItem item = Item();
        const MControl* control = Control();
        if (control == nullptr) {
            s.invalid = true;
            return s;
        }
        s.selectable = item.selectable;
        s.selected = item.selected;
        s.checkable = item.checkable;
        s.checked = item.checked;
        // An item counts as disabled when it is disabled itself or its whole widget is.
        s.disabled = item.disabled || !widget_->isEnabled();
        s.invisible = !widget_->isVisible();
        s.offscreen = item.rect.isEmpty();
        s.focusable = widget_->focusPolicy() != Qt::NoFocus;
        // Only the control's current item is reported as focused, and only while the widget has
        // keyboard focus. The current item is reported as active even without focus.
        s.focused = item.current && widget_->hasFocus();
        s.active = item.current;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface) {
            return static_cast<QAccessibleActionInterface*>(this);
        }
        return nullptr;
    }

    QStringList actionNames() const override {
        MControl* control = Control();
        return control != nullptr ? control->AccessibleItemActions(index_) : QStringList();
    }
    void doAction(const QString& action) override {
        if (!widget_ || !actionNames().contains(action)) return;
        // The index is checked again when the action runs, because the control may have lost items
        // before the timer fired.
        RunAfterAnswer(widget_, [index = index_, action](MControl& control) {
            if (index < control.AccessibleItemCount())
                control.DoAccessibleItemAction(index, action);
        });
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    int index() const { return index_; }
    QWidget* widget() const { return widget_; }

  private:
    MControl* Control() const { return widget_ ? ControlOfWidget(widget_) : nullptr; }
    AccessItem Item() const {
        const MControl* control = Control();
        // A missing control or a stale index gives a default item, which leaves the name, value
        // and description empty.
        if (control == nullptr || index_ >= control->AccessibleItemCount()) return {};
        return control->AccessibleItemAt(index_);
    }

    QPointer<QWidget> widget_;
    int index_;
};

// A painted control: what it says of itself, its items first, then any widgets inside it (a
// page's controls, a list's in-place editor).
class ControlAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit ControlAccessible(QWidget* widget) : QAccessibleWidget(widget) {}
    ~ControlAccessible() override {
        // These interfaces were registered with Qt in `child` and are deleted by their IDs here.
        for (const auto& [index, id] : items_) QAccessible::deleteAccessibleInterface(id);
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) {
            MControl* control = Control();
            // Passing null asks the control only whether it has a range. Controls without one
            // offer no value interface.
            if (control != nullptr && control->AccessibleRange(nullptr)) {
                return static_cast<QAccessibleValueInterface*>(this);
            }
            return nullptr;
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::Role role() const override {
        const MControl* control = Control();
        return control != nullptr ? control->AccessibleRole() : QAccessible::Client;
    }
    QString text(QAccessible::Text t) const override {
        const MControl* control = Control();
        if (control == nullptr) return QAccessibleWidget::text(t);
        switch (t) {
            case QAccessible::Name:
                return control->AccessibleName();
            case QAccessible::Description:
                return control->AccessibleDescription();
            case QAccessible::Value:
                return control->AccessibleValue();
            default:
                return QAccessibleWidget::text(t);
        }
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (const MControl* control = Control()) control->AddAccessibleState(&s);
        return s;
    }

    int childCount() const override { return ItemCount() + QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override {
        const int items = ItemCount();
        if (index < 0) return nullptr;
        // Indices past the items refer to real child widgets. For example, with 3 items, child 4
        // is the base class's child 1.
        if (index >= items) return QAccessibleWidget::child(index - items);
        auto found = items_.find(index);
        if (found != items_.end()) return QAccessible::accessibleInterface(found->second);
        auto* item = new ItemAccessible(widget(), index);
        // The interface is created on first request and registered, and later requests for the
        // same index return it. `items_` is mutable because `child` is const.
        items_[index] = QAccessible::registerAccessibleInterface(item);
        return item;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr) return -1;
        // Only item interfaces have no object, so they are found by looking them up in the cache.
        // A cached item past the current count answers -1.
        if (child->object() == nullptr) {
            for (const auto& [index, id] : items_) {
                if (QAccessible::accessibleInterface(id) == child) {
                    return index < ItemCount() ? index : -1;
                }
            }
            return -1;
        }
        const int inner = QAccessibleWidget::indexOfChild(child);
        // Child widget positions are shifted past the items, matching the numbering in `child`.
        return inner < 0 ? -1 : inner + ItemCount();
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const int items = ItemCount();
        if (items > 0 && widget() != nullptr) {
            // A non-zero item count means Control() is not null here. The point arrives in screen
            // coordinates and the control takes widget coordinates.
            const int item =
                Control()->AccessibleItemAtPoint(widget()->mapFromGlobal(QPoint(x, y)));
            if (item >= 0 && item < items) return child(item);
        }
        return QAccessibleWidget::childAt(x, y);
    }
    QAccessibleInterface* focusChild() const override {
        const int items = ItemCount();
        if (items > 0 && widget() != nullptr && widget()->hasFocus()) {
            const int item = Control()->AccessibleCurrentItem();
            if (item >= 0 && item < items) return child(item);
        }
        return QAccessibleWidget::focusChild();
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (MControl* control = Control()) {
            for (const QString& name : control->AccessibleActions()) {
                // Each control action missing from the base list is prepended, so added actions
                // come first in reverse order. For example, control actions `a` and `b` on base
                // list `[f]` give `[b, a, f]`.
                if (!names.contains(name)) names.prepend(name);
            }
        }
        return names;
    }
    void doAction(const QString& action) override {
        MControl* control = Control();
        // Only actions the control lists go to the control, after the answer. All others go to the
        // base class at once.
        if (control != nullptr && control->AccessibleActions().contains(action)) {
            RunAfterAnswer(widget(), [action](MControl& c) { c.DoAccessibleAction(action); });
            return;
        }
        QAccessibleWidget::doAction(action);
    }

    QVariant currentValue() const override { return Range().value; }
    void setCurrentValue(const QVariant& value) override {
        MControl* control = Control();
        // Values are set only on an enabled widget and are converted to int.
        if (control != nullptr && widget()->isEnabled()) control->SetAccessibleValue(value.toInt());
    }
    QVariant maximumValue() const override { return Range().maximum; }
    QVariant minimumValue() const override { return Range().minimum; }
    QVariant minimumStepSize() const override { return Range().step; }

  private:
    MControl* Control() const { return ControlOfWidget(widget()); }
    int ItemCount() const {
        const MControl* control = Control();
        return control != nullptr ? control->AccessibleItemCount() : 0;
    }
    AccessRange Range() const {
        AccessRange range;
        if (const MControl* control = Control()) control->AccessibleRange(&range);
        return range;
    }

    mutable std::map<int, QAccessible::Id> items_;
};

// A window: a frame for the main window, a dialog, an alert for a message box, a panel for a
// window inside another; its name is its title.
class WindowAccessible : public QAccessibleWidget {
  public:
    explicit WindowAccessible(QWidget* widget) : QAccessibleWidget(widget) {}
    QAccessible::Role role() const override {
        const MWindow* window = WindowOfWidget(widget());
        return window != nullptr ? window->AccessibleRole() : QAccessible::Client;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const MWindow* window = WindowOfWidget(widget());
            // A window is named by its title, converted with ToQ.
            if (window != nullptr) return ToQ(window->GetWindowTitle());
        }
        return QAccessibleWidget::text(t);
    }
};

// A drop-down list of the toolkit: named by its caption (Qt's own names a drop-down by its
// shown text on Linux), its value the chosen item, its list the child.
class ComboAccessible : public QAccessibleWidget {
  public:
    explicit ComboAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }

    QString text(QAccessible::Text t) const override {
        switch (t) {
            case QAccessible::Name:
                // An empty accessible name falls back to the shown text, the same string that
                // Value returns.
                return combo()->accessibleName().isEmpty() ? combo()->currentText()
                                                           : combo()->accessibleName();
            case QAccessible::Value:
                return combo()->currentText();
            default:
                return QAccessibleWidget::text(t);
        }
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        // The list is reported as expanded while its pop-up view is visible.
        s.expanded = combo()->view()->isVisible();
        return s;
    }
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        // The one child is the pop-up's list view.
        return index == 0 ? QAccessible::queryAccessibleInterface(combo()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && child->object() == combo()->view() ? 0 : -1;
    }
    QStringList actionNames() const override {
        return {QAccessibleActionInterface::showMenuAction(),
                QAccessibleActionInterface::pressAction(),
                QAccessibleActionInterface::setFocusAction()};
    }
    void doAction(const QString& action) override {
        if (action == QAccessibleActionInterface::setFocusAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (action != QAccessibleActionInterface::showMenuAction() &&
            action != QAccessibleActionInterface::pressAction()) {
            return;
        }
        // The pop-up opens after the answer, like RunAfterAnswer does, and only if the combo still
        // exists and is enabled.
        QTimer::singleShot(0, combo(), [combo = QPointer<QComboBox>(combo())] {
            if (combo && combo->isEnabled()) combo->showPopup();
        });
    }
};

QAccessibleInterface* Factory(const QString&, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    // Only combos that carry the toolkit's property get this interface. This check comes before
    // the control lookup.
    if (auto* combo = qobject_cast<QComboBox*>(object);
        combo != nullptr && combo->property(kToolkitComboProperty).toBool()) {
        return new ComboAccessible(combo);
    }
    if (ControlOfWidget(object) != nullptr) return new ControlAccessible(widget);
    if (WindowOfWidget(object) != nullptr) return new WindowAccessible(widget);
    // Returning null for any other object leaves it to Qt's own interfaces.
    return nullptr;
}

}  // namespace

void InstallAccessibility() {
    static std::once_flag once;
    // `call_once` installs the factory only on the first call, even when calls come from several
    // threads.
    std::call_once(once, [] { QAccessible::installFactory(&Factory); });
}

}  // namespace lumo
