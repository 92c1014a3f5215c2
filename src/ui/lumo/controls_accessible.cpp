// What each of the toolkit's controls tells assistive technology (see MControl's Accessible*
// methods): its role, its value, its state and its items.
#include <QWidget>

#include "ui/lumo/controls.h"

namespace lumo {
namespace {

// Packs of this shape hold red in the low byte, green in bits 8–15 and blue in bits 16–23, and any
// bits above are ignored. The result is "#RRGGBB" in upper-case hex; for example 0x00FF8000 gives
// red 0x00, green 0x80 and blue 0xFF, so "#0080FF".
QString ColourText(uint32_t bgr) {
    return QStringLiteral("#%1%2%3")
        .arg(bgr & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((bgr >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((bgr >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

}  // namespace

// Gives code outside this file the same colour text that the colour button reports as its value.
QString AccessibleColourText(uint32_t bgr) {
    return ColourText(bgr);
}

QAccessible::Role MText::AccessibleRole() const {
    return QAccessible::StaticText;
}

QAccessible::Role MPicture::AccessibleRole() const {
    return QAccessible::Graphic;
}

QString DownloadButton::AccessibleValue() const {
    // A negative progress means no download is running, so no value is reported; 42 reads "42 %".
    return progress_ >= 0 ? QStringLiteral("%1 %").arg(progress_) : QString();
}

QAccessible::Role MProgress::AccessibleRole() const {
    return QAccessible::ProgressBar;
}

QString MProgress::AccessibleValue() const {
    return QStringLiteral("%1 %").arg(progress_);
}

bool MProgress::AccessibleRange(AccessRange* range) const {
    // Filled in the same order the slider uses (value, minimum, maximum, step), with a fixed 0–100
    // range and a step of 1. A null pointer only skips the fill, and the call still reports that a
    // range exists.
    if (range != nullptr) *range = {progress_, 0, 100, 1};
    return true;
}

QAccessible::Role CheckableControl::AccessibleRole() const {
    // The role follows the group name: an ungrouped control is a check box and a grouped one is a
    // radio button, which matches how a click treats it.
    return group_.empty() ? QAccessible::CheckBox : QAccessible::RadioButton;
}

void CheckableControl::AddAccessibleState(QAccessible::State* state) const {
    // Only sets the checkable and checked bits on the caller's state, and leaves the other bits as
    // they are.
    state->checkable = true;
    state->checked = checked_;
}

QStringList CheckableControl::AccessibleActions() const {
    // A check box toggles; a radio button (one of a group) is pressed to choose it.
    return {group_.empty() ? QAccessibleActionInterface::toggleAction()
                           : QAccessibleActionInterface::pressAction()};
}

QString CColorButton::AccessibleName() const {
    // A colour button with no name of its own is named by its colour, so it never reads as blank.
    const QString name = MControl::AccessibleName();
    return name.isEmpty() ? ColourText(colour_) : name;
}

QString CColorButton::AccessibleValue() const {
    return ColourText(colour_);
}

// The name is chosen in this order: the explicitly set name, then the placeholder text, then the
// tooltip. An edit with none of these gets an empty name.
QString MEdit::AccessibleName() const {
    if (!ExplicitAccessibleName().empty()) return ToQ(ExplicitAccessibleName());
    if (!placeholder_.empty()) return ToQ(placeholder_);
    return ToQ(GetTooltip());
}

QAccessible::Role MSlider::AccessibleRole() const {
    return QAccessible::Slider;
}

QString MSlider::AccessibleValue() const {
    return QString::number(value_);
}

bool MSlider::AccessibleRange(AccessRange* range) const {
    if (range != nullptr) *range = {value_, minimum_, maximum_, step_};
    return true;
}

bool MSlider::SetAccessibleValue(int value) {
    // As a drag that settles on the value: the change, then the value settled on.
    if (SetFromUser(value)) Notify(kNotifyClick, GetProgress());
    // Reports success even when SetFromUser rejected the value or left it unchanged.
    return true;
}

QStringList MSlider::AccessibleActions() const {
    return {QAccessibleActionInterface::increaseAction(),
            QAccessibleActionInterface::decreaseAction()};
}

// Each step goes through StepFromUser with +1 or -1; an action that isn't listed returns false.
bool MSlider::DoAccessibleAction(const QString& action) {
    if (action == QAccessibleActionInterface::increaseAction()) {
        StepFromUser(1);
    } else if (action == QAccessibleActionInterface::decreaseAction()) {
        StepFromUser(-1);
    } else {
        return false;
    }
    return true;
}

QAccessible::Role HFDListBox::AccessibleRole() const {
    return QAccessible::List;
}

int HFDListBox::AccessibleItemCount() const {
    return static_cast<int>(items_.size());
}

// The index is not range-checked, so callers must pass 0 to AccessibleItemCount()-1.
AccessItem HFDListBox::AccessibleItemAt(int index) const {
    AccessItem item;
    item.name = ToQ(items_[index].text);
    item.description = ToQ(items_[index].detail);
    item.selectable = true;
    item.selected = item.current = index == current_;
    const QWidget* w = widget();
    // The number of whole rows the widget shows; for example, height 100 with item_height_ 20
    // gives 5.
    const int visible = w != nullptr ? w->height() / item_height_ : 0;
    // Only rows on screen get a rectangle. With top_ 3 and 5 visible rows, index 5 gets y =
    // (5-3)*20+2 = 42, height 16, and a 4-px inset at each side.
    if (w != nullptr && index >= top_ && index < top_ + visible) {
        item.rect = QRect(4, (index - top_) * item_height_ + 2, w->width() - 8, item_height_ - 4);
    }
    return item;
}

int HFDListBox::AccessibleCurrentItem() const {
    // A current_ of -1, or one past the end, is reported as no current item.
    return current_ >= 0 && current_ < static_cast<int>(items_.size()) ? current_ : -1;
}

int HFDListBox::AccessibleItemAtPoint(const QPoint& at) const {
    const QWidget* w = widget();
    // The point is in widget coordinates; a point outside the widget, or a missing widget, gives
    // -1.
    return w != nullptr && w->rect().contains(at) ? IndexAt(at.y()) : -1;
}

// Every row offers the same actions; Rename is listed only while the list is editable.
QStringList HFDListBox::AccessibleItemActions(int) const {
    QStringList actions{QAccessibleActionInterface::pressAction(),
                        QAccessibleActionInterface::showMenuAction()};
    if (IsEditable()) actions.append(QStringLiteral("Rename"));
    return actions;
}

bool HFDListBox::DoAccessibleItemAction(int index, const QString& action) {
    if (action == QAccessibleActionInterface::pressAction()) {
        // As a click on the row.
        if (IsEditing()) FinishEdit(true);
        SetCurSel(index);
        Notify(kNotifySelect, index);
    } else if (action == QAccessibleActionInterface::showMenuAction()) {
        SetCurSel(index);
        NotifyMenuFromKeyboard(index);
    } else if (action == QStringLiteral("Rename") && IsEditable()) {
        SetCurSel(index);
        ShowEdit();
    } else {
        return false;
    }
    return true;
}

QAccessible::Role MTabCtrl::AccessibleRole() const {
    return QAccessible::PageTabList;
}

int MTabCtrl::AccessibleItemCount() const {
    return static_cast<int>(tabs_.size());
}

AccessItem MTabCtrl::AccessibleItemAt(int index) const {
    AccessItem item;
    item.role = QAccessible::PageTab;
    item.name = ToQ(tabs_[index].text);
    item.selectable = true;
    item.selected = item.current = index == current_;
    // The tab's rectangle comes straight from TabRect, whether the tab is visible or not.
    item.rect = TabRect(index);
    return item;
}

QStringList MTabCtrl::AccessibleItemActions(int) const {
    return {QAccessibleActionInterface::pressAction()};
}

bool MTabCtrl::DoAccessibleItemAction(int index, const QString& action) {
    // Pressing a tab is the only action; anything else is refused before Select runs.
    if (action != QAccessibleActionInterface::pressAction()) return false;
    Select(index);
    return true;
}

QString CDeviceCtrl::AccessibleDescription() const {
    // Only status 1 counts as connected; any other status gives the disconnected text.
    return ToQ(status_ == 1 ? connected_text_ : disconnected_text_);
}

}  // namespace lumo
