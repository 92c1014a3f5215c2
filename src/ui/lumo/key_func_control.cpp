// The quick function list: titled groups of one-click functions, one row per item.
#include "ui/lumo/key_func_control.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>

#include "ui/lumo/theme.h"

namespace lumo {

void KeyFuncControl::AddGroup(const std::u16string& title) {
    groups_.push_back(title);
    Repaint();
}

int KeyFuncControl::AddItem(const KeyFuncItem& item) {
    int index;
    if (groups_.empty()) groups_.emplace_back();
    items_.push_back({item, static_cast<int>(groups_.size()) - 1});
    index = static_cast<int>(items_.size()) - 1;
    Repaint();
    return index;
}

void KeyFuncControl::ResetContent() {
    groups_.clear();
    items_.clear();
    current_ = checked_ = focus_ = hover_ = pressed_row_ = -1;
    top_ = 0;
    Repaint();
}

int KeyFuncControl::GetItemCount() const {
    return static_cast<int>(items_.size());
}

KeyFuncItem KeyFuncControl::GetItem(int index) const {
    return index >= 0 && index < static_cast<int>(items_.size()) ? items_[index].item
                                                                 : KeyFuncItem{};
}

void KeyFuncControl::SetItemTextByValue(int value, const std::u16string& text) {
    for (Entry& entry : items_) {
        if (entry.item.value == value) entry.item.text = text;
    }
    Repaint();
}

void KeyFuncControl::SetGroupTitle(int group, const std::u16string& title) {
    if (group < 0 || group >= static_cast<int>(groups_.size())) return;
    groups_[group] = title;
    Repaint();
}

// Looks for the first item whose three values all match and makes it the checked one. When all
// three values are zero nothing is looked up, so found stays -1 and the call just clears the
// check: (0, 0, 0) sets checked_ to -1 and returns false.
bool KeyFuncControl::SetItemCheckByItemData(int value, int value2, int value3) {
    int found = -1;
    {
        if (value != 0 || value2 != 0 || value3 != 0) {
            for (size_t i = 0; i < items_.size(); ++i) {
                const KeyFuncItem& item = items_[i].item;
                if (item.value == value && item.value2 == value2 && item.value3 == value3) {
                    found = static_cast<int>(i);
                    break;
                }
            }
        }
        checked_ = found;
    }
    if (found >= 0) {
        // ScrollToItem reads the widget's height through VisibleRows, so the scroll is handed to
        // OnGui rather than run here; the repaint below does not wait for it.
        OnGui([this, found] { ScrollToItem(found); });
    }
    Repaint();
    return found >= 0;
}

int KeyFuncControl::GetCheckedItem() const {
    return checked_;
}

// current_ is set only by ChooseItem and cleared by ResetContent, so this reports the last chosen
// item, not the keyboard focus row. Any null output pointer is skipped.
bool KeyFuncControl::GetCurItemData(int* value, int* value2, int* value3,
                                    std::u16string* text) const {
    if (current_ < 0 || current_ >= static_cast<int>(items_.size())) return false;
    const KeyFuncItem& item = items_[current_].item;
    if (value != nullptr) *value = item.value;
    if (value2 != nullptr) *value2 = item.value2;
    if (value3 != nullptr) *value3 = item.value3;
    if (text != nullptr) *text = item.text;
    return true;
}

// Choosing makes the item current, checked and focused at once, then reports kNotifySelect with
// its index in items_. Nothing here looks at the filter, so a hidden item can be chosen;
// ScrollToItem then finds no row for it and leaves top_ as it is.
void KeyFuncControl::ChooseItem(int index) {
    if (index < 0 || index >= static_cast<int>(items_.size())) return;
    current_ = checked_ = focus_ = index;
    OnGui([this, index] { ScrollToItem(index); });
    Repaint();
    Notify(kNotifySelect, index);
}

// Relies on items_ being in group order, which AddItem guarantees. With groups {"A", ""} and items
// a0, a1 in group 0 and b0 in group 1, the rows are (0,-1), (0,0), (0,1), (1,2): the untitled
// group gets no heading row.
std::vector<KeyFuncControl::Row> KeyFuncControl::Rows() const {
    std::vector<Row> rows;
    rows.reserve(items_.size() + groups_.size());
    // Items are added to the last group, so they come in group order; a titled group shows its
    // heading even before it has items (but not, under a filter, without an item shown).
    size_t next = 0;
    for (int g = 0; g < static_cast<int>(groups_.size()); ++g) {
        const size_t heading = rows.size();
        if (!groups_[g].empty()) rows.push_back({g, -1});
        bool any = false;
        for (; next < items_.size() && items_[next].group == g; ++next) {
            if (!ItemShown(static_cast<int>(next))) continue;
            rows.push_back({g, static_cast<int>(next)});
            any = true;
        }
        // Without a shown item, the heading is the only row this group can have added, so a size
        // above `heading` means it is there to remove. With no filter, a titled group keeps its
        // heading even while it has no items.
        if (!any && !filter_.isEmpty() && rows.size() > heading) rows.pop_back();
    }
    return rows;
}

// A case-insensitive substring match on the item's text; an empty filter shows every item.
bool KeyFuncControl::ItemShown(int index) const {
    if (index < 0 || index >= static_cast<int>(items_.size())) return false;
    return filter_.isEmpty() || ToQ(items_[index].item.text).contains(filter_, Qt::CaseInsensitive);
}

std::vector<int> KeyFuncControl::ShownItems() const {
    std::vector<int> shown;
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
        if (ItemShown(i)) shown.push_back(i);
    }
    return shown;
}

// The text is trimmed, so spaces alone clear the filter. An unchanged filter returns before the
// scroll is reset. A hidden focus row is dropped, but checked_ is kept even when the filter hides
// it.
void KeyFuncControl::SetFilter(const std::u16string& text) {
    const QString filter = ToQ(text).trimmed();
    if (filter == filter_) return;
    filter_ = filter;
    top_ = 0;
    if (focus_ >= 0 && !ItemShown(focus_)) focus_ = -1;
    Repaint();
}

// Maps a point to a row by integer division. With row_height_ 30, top_ 2 and y 65 the row is 2 + 2
// = 4. Gives -1 outside the widget or below the last row.
int KeyFuncControl::RowAt(const QPoint& at) const {
    QWidget* w = widget();
    if (w == nullptr || !w->rect().contains(at)) return -1;
    const int row = top_ + at.y() / row_height_;
    return row >= 0 && row < static_cast<int>(Rows().size()) ? row : -1;
}

int KeyFuncControl::VisibleRows() const {
    QWidget* w = widget();
    // At least one row, so scrolling and paging always have a row to move by, even in a tiny or
    // absent widget.
    return w == nullptr ? 1 : std::max(1, w->height() / row_height_);
}

// `index` is an item index, looked up among the rows. With 5 rows visible, top_ 0 and the item on
// row 7, top_ becomes 3. When the row above is the group's heading, the heading is kept in view
// too.
void KeyFuncControl::ScrollToItem(int index) {
    const int visible = VisibleRows();
    const std::vector<Row> rows = Rows();
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        if (rows[r].item != index) continue;
        // The group's heading comes into view with its first item.
        const int first = r > 0 && rows[r - 1].item < 0 ? r - 1 : r;
        if (first < top_) top_ = first;
        if (r >= top_ + visible) top_ = r - visible + 1;
        break;
    }
}

void KeyFuncControl::ScrollBy(int rows) {
    const int visible = VisibleRows();
    {
        // The top stops where the last page is full: 12 rows with 5 visible gives a highest top_
        // of 7.
        const int maxTop = std::max(0, static_cast<int>(Rows().size()) - visible);
        top_ = std::clamp(top_ + rows, 0, maxTop);
    }
    Repaint();
}

void KeyFuncControl::MoveFocus(int to) {
    if (items_.empty()) return;
    // `to` is an item index, clamped to the items that exist. The focus row is then scrolled into
    // view and reported to accessibility.
    focus_ = std::clamp(to, 0, static_cast<int>(items_.size()) - 1);
    to = focus_;
    ScrollToItem(to);
    Repaint();
    TellFocusRow();
}

void KeyFuncControl::TellFocusRow() const {
    if (widget() == nullptr || !widget()->hasFocus()) return;
    const std::vector<Row> rows = Rows();
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        // Each item appears in at most one row, so at most one Focus event goes out, carrying the
        // row position that accessibility uses as its index.
        if (rows[r].item == focus_ && focus_ >= 0) TellAccessible(QAccessible::Focus, r);
    }
}

QAccessible::Role KeyFuncControl::AccessibleRole() const {
    return QAccessible::List;
}

int KeyFuncControl::AccessibleItemCount() const {
    return static_cast<int>(Rows().size());
}

// `index` is a row position, not an item index. Headings are not selectable. Only rows inside the
// visible window get a rectangle, computed from top_ the same way Paint places them.
AccessItem KeyFuncControl::AccessibleItemAt(int index) const {
    const Row row = Rows()[index];
    AccessItem item;
    if (row.item < 0) {
        item.role = QAccessible::Heading;
        item.name = ToQ(groups_[row.group]);
    } else {
        item.name = ToQ(items_[row.item].item.text);
        item.selectable = item.checkable = true;
        item.selected = item.checked = row.item == checked_;
        item.current = row.item == focus_;
    }
    const QWidget* w = widget();
    if (w != nullptr && index >= top_ && index < top_ + VisibleRows()) {
        item.rect = QRect(0, (index - top_) * row_height_, w->width(), row_height_);
    }
    return item;
}

int KeyFuncControl::AccessibleCurrentItem() const {
    if (focus_ < 0) return -1;
    const std::vector<Row> rows = Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].item == focus_) return static_cast<int>(i);
    }
    return -1;
}

// Row positions and accessible indexes are the same numbering, so RowAt serves directly.
int KeyFuncControl::AccessibleItemAtPoint(const QPoint& at) const {
    return RowAt(at);
}

QStringList KeyFuncControl::AccessibleItemActions(int index) const {
    if (Rows()[index].item < 0) return {};
    return {QAccessibleActionInterface::pressAction()};
}

bool KeyFuncControl::DoAccessibleItemAction(int index, const QString& action) {
    const int item = Rows()[index].item;
    // Headings, and every action other than press, do nothing and report failure.
    if (item < 0 || action != QAccessibleActionInterface::pressAction()) return false;
    ChooseItem(item);
    return true;
}

void KeyFuncControl::MousePress(QMouseEvent* e) {
    const int row = RowAt(e->position().toPoint());
    // Only a left press records its row. The release compares against it, so a click counts only
    // when press and release land on the same row.
    pressed_row_ = e->button() == Qt::LeftButton ? row : -1;
}

void KeyFuncControl::MouseRelease(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const int row = RowAt(e->position().toPoint());
    int item = -1;
    {
        const bool same = row >= 0 && row == pressed_row_;
        // Every left release clears the press, so an old press can never pair with a later
        // release.
        pressed_row_ = -1;
        if (same) item = Rows()[row].item;
    }
    if (item >= 0 && IsEnabled()) ChooseItem(item);
}

void KeyFuncControl::MouseMove(QMouseEvent* e) {
    const int row = RowAt(e->position().toPoint());
    if (row == hover_) return;
    hover_ = row;
    Repaint();
}

void KeyFuncControl::Wheel(QWheelEvent* e) {
    const int delta = e->angleDelta().y();
    if (delta == 0) return;
    // Any upward wheel movement, however small, scrolls three rows up, and any downward movement
    // scrolls three rows down.
    ScrollBy(delta > 0 ? -3 : 3);
}

bool KeyFuncControl::KeyPress(QKeyEvent* e) {
    if (!IsEnabled()) return false;
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    // The keys move among the items shown: positions in that list.
    const std::vector<int> shown = ShownItems();
    const int count = static_cast<int>(shown.size());
    // The keys start from the focus row when it is shown, else from the checked item when shown,
    // else from nothing (-1). `at` is that item's position in `shown`.
    int focus = focus_ >= 0 && ItemShown(focus_) ? focus_ : ItemShown(checked_) ? checked_ : -1;
    const int at =
        focus < 0 ? -1
                  : static_cast<int>(std::find(shown.begin(), shown.end(), focus) - shown.begin());
    const int page = std::max(1, VisibleRows() - 1);
    // Only plain keys or Shift are handled; any other modifier leaves the key to the caller.
    if (mods != Qt::NoModifier && mods != Qt::ShiftModifier) return false;
    const auto moveTo = [&](int position) {
        if (count > 0) MoveFocus(shown[std::clamp(position, 0, count - 1)]);
    };
    switch (e->key()) {
        case Qt::Key_Up:
            // With no focus, Up goes to the last shown item and Down, through at + 1, to the
            // first. A page is one row less than the visible rows, so one row stays on screen.
            moveTo(at < 0 ? count - 1 : at - 1);
            return true;
        case Qt::Key_Down:
            moveTo(at + 1);
            return true;
        case Qt::Key_PageUp:
            moveTo(at - page);
            return true;
        case Qt::Key_PageDown:
            moveTo(at < 0 ? page : at + page);
            return true;
        case Qt::Key_Home:
            moveTo(0);
            return true;
        case Qt::Key_End:
            moveTo(count - 1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (!e->isAutoRepeat() && focus >= 0) ChooseItem(focus);
            return true;
        default:
            break;
    }
    // A letter or digit: the next item shown (after the focused one, round to the top) whose
    // text starts with it.
    const QString typed = e->text();
    // Letters and digits search round the shown items, starting after the focused one. With 4
    // items shown and at 2, positions 3, 0, 1, 2 are tried; with no focus, the search starts at
    // position 0. An empty list skips the loop.
    if (typed.size() != 1 || !typed[0].isLetterOrNumber()) return false;
    for (int step = 1; step <= count; ++step) {
        const int i = shown[((at < 0 ? -1 : at) + step) % count];
        if (ToQ(items_[i].item.text).startsWith(typed, Qt::CaseInsensitive)) {
            MoveFocus(i);
            break;
        }
    }
    return true;
}

void KeyFuncControl::Paint(QPainter& p, const QRect& r) {
    const bool enabled = VisualState() != theme::kDisabled;
    const bool focused = widget() != nullptr && widget()->hasFocus();
    // Until the keyboard moves it, the focus row is the checked item, where Up and Down start.
    const int focusItem = focus_ >= 0 ? focus_ : checked_;
    // The hover row is forgotten when the pointer has left or the control is disabled, so no stale
    // highlight is painted.
    if (!hovered() || !enabled) hover_ = -1;
    p.setPen(QPen(theme::kBorder, 1));
    p.setBrush(theme::kPanel);
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.setClipRect(r.adjusted(1, 1, -1, -1));

    const std::vector<Row> rows = Rows();
    const int count = static_cast<int>(rows.size());
    // One extra row covers the part row at the bottom; the clip set above trims it.
    const int shown = r.height() / row_height_ + 1;
    for (int i = top_; i < count && i < top_ + shown; ++i) {
        const QRect cell(r.left() + 4, r.top() + (i - top_) * row_height_, r.width() - 8,
                         row_height_);
        const Row& row = rows[i];
        if (row.item < 0) {  // a heading: small dim capitals with a rule after them
            QFont font = theme::Font(10, true);
            font.setCapitalization(QFont::AllUppercase);
            font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
            p.setFont(font);
            p.setPen(enabled ? theme::kTextDim : theme::kTextDisabled);
            const QRect text = cell.adjusted(8, 6, -8, 0);
            const QString title =
                p.fontMetrics().elidedText(ToQ(groups_[row.group]), Qt::ElideRight, text.width());
            p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, title);
            const int after = text.left() + p.fontMetrics().horizontalAdvance(title) + 8;
            if (after < text.right()) {
                p.setPen(QPen(theme::kBorder, 1));
                const qreal y = text.center().y() + 0.5;
                p.drawLine(QPointF(after, y), QPointF(text.right(), y));
            }
            continue;
        }
        const QRectF box = QRectF(cell).adjusted(0, 2, 0, -2);
        const bool checked = row.item == checked_;
        const bool hover = i == hover_;
        if (checked || hover) {
            p.setPen(Qt::NoPen);
            p.setBrush(checked ? theme::kSelection : theme::kPanelHover);
            if (checked && hover) p.setBrush(theme::kSelection.lighter(115));
            p.drawRoundedRect(box, 5, 5);
        }
        if (checked) {
            p.setBrush(enabled ? theme::kAccent : theme::kTextDisabled);
            p.drawRoundedRect(QRectF(box.left(), box.top() + 6, 3, box.height() - 12), 1.5, 1.5);
        }
        if (focused && row.item == focusItem) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(theme::kFocusRing, 1.2));
            p.drawRoundedRect(box.adjusted(0.6, 0.6, -0.6, -0.6), 5, 5);
        }
        QRectF text = box.adjusted(14, 0, -10, 0);
        if (checked) {  // a check mark at the right end
            // The mark is at most 12 pixels and shrinks with short rows. The text is then cut
            // short, so it ends 8 pixels before the mark.
            const qreal s = std::min<qreal>(12, box.height() - 12);
            const QRectF mark(box.right() - s - 12, box.center().y() - s / 2, s, s);
            QPainterPath tick;
            tick.moveTo(mark.left(), mark.top() + s * 0.55);
            tick.lineTo(mark.left() + s * 0.38, mark.bottom() - s * 0.1);
            tick.lineTo(mark.right(), mark.top() + s * 0.12);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(enabled ? theme::kAccent : theme::kTextDisabled, 1.8, Qt::SolidLine,
                          Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(tick);
            text.setRight(mark.left() - 8);
        }
        p.setFont(ControlFont(13, checked));
        p.setPen(!enabled ? theme::kTextDisabled : TextColour(theme::kText));
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(ToQ(items_[row.item].item.text), Qt::ElideRight,
                                              static_cast<int>(text.width())));
    }

    // The indicator counts only whole visible rows, the same figure RowAt's scrolling limits use.
    theme::DrawScrollIndicator(p, r, count, r.height() / row_height_, top_);
}

}  // namespace lumo
