// List boxes with in-place editing, the record list, tabs and pages.
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <cmath>
#include <string_view>

#include "ui/lumo/controls.h"
#include "ui/lumo/theme.h"
#include "ui/lumo/window.h"

namespace lumo {
namespace {

// Calls back when Escape is pressed in the watched widget.
class EscapeFilter : public QObject {
  public:
    // Provides list-style controls painted by hand. HFDListBox keeps its rows in items_, the
    // selected row in current_ and the first shown row in top_, and all its hit testing, scrolling
    // and painting divide or multiply by item_height_. A QLineEdit, made on first use and laid
    // over the selected row, edits the row's text in place, and EscapeFilter cancels such an edit.
    // CRecordList::PaintItem draws the same Item rows numbered and with a drawn press, release or
    // pause mark. MTabCtrl lays its tabs along the longer side of its widget, shows the selected
    // tab's page and hides the others, and draws line icons or letters when the skin gives no
    // picture; MTabLayout collects the controls of one page.
    EscapeFilter(std::function<void()> onEscape, QObject* parent)
        : QObject(parent), on_escape_(std::move(onEscape)) {}

  protected:
    // Consumes only an Escape press; every other event, including the release of Escape, goes on
    // to the widget.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            on_escape_();
            return true;
        }
        return false;
    }

  private:
    std::function<void()> on_escape_;
};

}  // namespace

int HFDListBox::AddString(const std::u16string& text, intptr_t data, const std::string& icon) {
    // An index of -1 makes InsertString append at the end.
    return InsertString(-1, text, data, icon);
}

// A negative or too large index appends. The selection keeps pointing at the same item: with
// current_ 2, inserting at 1 or at 2 moves it to 3, while inserting at 3 leaves it alone. The skin
// image is loaded once, here.
int HFDListBox::InsertString(int index, const std::u16string& text, intptr_t data,
                             const std::string& icon) {
    Item item{text, data, {}, icon, Manager::LoadSkinImage(icon)};
    int at;
    {
        const int count = static_cast<int>(items_.size());
        at = index < 0 || index > count ? count : index;
        items_.insert(items_.begin() + at, std::move(item));
        if (current_ >= at) ++current_;
    }
    Repaint();
    return at;
}

// False for an index out of range. Deleting the selected item clears the selection, and deleting
// one above it shifts the selection up by one so it stays on the same item. top_ is kept within
// the remaining rows.
bool HFDListBox::DeleteItem(int index) {
    if (index < 0 || index >= static_cast<int>(items_.size())) return false;
    items_.erase(items_.begin() + index);
    if (current_ == index) {
        current_ = -1;
    } else if (current_ > index) {
        --current_;
    }
    top_ = std::clamp(top_, 0, std::max(0, static_cast<int>(items_.size()) - 1));
    Repaint();
    return true;
}

void HFDListBox::ResetContent() {
    items_.clear();
    current_ = -1;
    top_ = 0;
    Repaint();
}

int HFDListBox::GetItemCount() const {
    return static_cast<int>(items_.size());
}

int HFDListBox::GetCurSel() const {
    return current_;
}

// An out-of-range index clears the selection. Scrolling, repainting and the accessibility report
// are queued through OnGui. No kNotifySelect is sent, so a caller that wants handlers to hear of
// the change notifies them itself, as KeyPress does.
void HFDListBox::SetCurSel(int index) {
    current_ = index >= 0 && index < static_cast<int>(items_.size()) ? index : -1;
    OnGui([this] {
        ScrollTo(GetCurSel());
        if (widget()) widget()->update();
        TellCurrent();
    });
}

// False when no item carries the data, and the selection is then unchanged.
bool HFDListBox::SetCurData(intptr_t data) {
    int found;
    found = IndexOfData(items_, data);
    if (found < 0) return false;
    SetCurSel(found);
    return true;
}

// 0 for an index out of range, unlike the -1 of MComboBox::GetCurData.
intptr_t HFDListBox::GetItemData(int index) const {
    return index >= 0 && index < static_cast<int>(items_.size()) ? items_[index].data : 0;
}

std::u16string HFDListBox::GetItemText(int index) const {
    return index >= 0 && index < static_cast<int>(items_.size()) ? items_[index].text
                                                                 : std::u16string();
}

bool HFDListBox::ModifyItemString(int index, const std::u16string& text) {
    if (index < 0 || index >= static_cast<int>(items_.size())) return false;
    items_[index].text = text;
    Repaint();
    return true;
}

bool HFDListBox::SetItemDetail(int index, const std::u16string& detail) {
    if (index < 0 || index >= static_cast<int>(items_.size())) return false;
    items_[index].detail = detail;
    Repaint();
    return true;
}

std::u16string HFDListBox::GetItemDetail(int index) const {
    return index >= 0 && index < static_cast<int>(items_.size()) ? items_[index].detail
                                                                 : std::u16string();
}

// The selection follows the item it was on, so moving a selected row up or down keeps it selected.
// Swapping an item with itself changes nothing.
bool HFDListBox::SwapItem(int a, int b) {
    {
        const int count = static_cast<int>(items_.size());
        if (a < 0 || b < 0 || a >= count || b >= count) return false;
        std::swap(items_[a], items_[b]);
        if (current_ == a) {
            current_ = b;
        } else if (current_ == b) {
            current_ = a;
        }
    }
    Repaint();
    return true;
}

void HFDListBox::SetItemHeight(int pixels) {
    // Rows are at least 16 px tall; the editor is inset 3 px from the top and bottom of a row.
    item_height_ = std::max(16, pixels);
    Repaint();
}

// Turns editing on as well. When the image does not load, a pencil line is drawn in its place on
// the selected row.
void HFDListBox::SetSelectedIcon(const std::string& icon) {
    SetEditable(true);  // the edit mark says the names can be edited
    QPixmap image = Manager::LoadSkinImage(icon);
    selected_icon_ = icon;
    selected_icon_image_ = image;
    Repaint();
}

// The editor is hidden rather than deleted after each edit, so its visibility is what marks an
// edit in progress.
bool HFDListBox::IsEditing() const {
    return editor_ != nullptr && editor_->isVisible();
}

// Queued through OnGui; does nothing without a widget or a selected row. The editor is made once,
// as a child of the list's widget, and reused. Its geometry follows the row on screen: with
// item_height_ 32, top_ 3 and index 5, rowTop is 64, so the editor sits at y 67, 26 px tall and 4
// px in from each side.
void HFDListBox::ShowEdit() {
    OnGui([this] {
        QWidget* w = widget();
        const int index = GetCurSel();
        if (w == nullptr || index < 0) return;
        // Scrolls first so the row is visible before its position is computed.
        ScrollTo(index);
        if (editor_ == nullptr) {
            editor_ = new QLineEdit(w);
            editor_->setStyleSheet(
                "QLineEdit { background: #1B1D22; color: #E6E6E6; border: 1px solid #FF5A36;"
                " border-radius: 4px; padding: 0 6px; }");
            // editingFinished fires on Return and on loss of focus, and both keep the text; Escape
            // cancels through the filter.
            QObject::connect(editor_, &QLineEdit::editingFinished, editor_,
                             [this] { FinishEdit(true); });
            editor_->installEventFilter(new EscapeFilter([this] { FinishEdit(false); }, editor_));
        }
        int rowTop, height;
        edit_index_ = index;
        // The text before editing is kept so a cancel can restore it, and handlers can read it
        // through GetEditOriginal.
        edit_original_ = items_[index].text;
        rowTop = (index - top_) * item_height_;
        height = item_height_;
        editor_->setText(ToQ(items_[index].text));
        editor_->setFont(ControlFont(14));
        editor_->setGeometry(4, rowTop + 3, w->width() - 8, height - 6);
        editor_->show();
        editor_->setFocus();
        editor_->selectAll();
        Notify(kNotifyBoxEntered, index);
    });
}

std::u16string HFDListBox::GetEditOriginal() const {
    return edit_original_;
}

// keep false restores the text saved by ShowEdit. The visibility check makes any later finish for
// the same edit do nothing. kNotifyBoxLeft carries the edited index even though edit_index_ is
// reset first. If the index is no longer in range, the text is not written, but the notification
// is still sent.
void HFDListBox::FinishEdit(bool keep) {
    if (editor_ == nullptr || !editor_->isVisible()) return;
    const std::u16string text = FromQ(editor_->text());
    int index;
    index = edit_index_;
    if (index >= 0 && index < static_cast<int>(items_.size())) {
        items_[index].text = keep ? text : edit_original_;
    }
    edit_index_ = -1;
    editor_->hide();
    if (widget()) widget()->update();
    Notify(kNotifyBoxLeft, index);
}

// Nothing is reported without a selection; the focus event is sent only when the list has keyboard
// focus.
void HFDListBox::TellCurrent() const {
    if (current_ < 0 || widget() == nullptr) return;
    TellAccessible(QAccessible::SelectionAdd, current_);
    if (widget()->hasFocus()) TellAccessible(QAccessible::Focus, current_);
}

int HFDListBox::IndexAt(int y) const {
    // Gives the row under a y position in widget pixels, or -1 past the last item: with
    // item_height_ 32 and top_ 2, y 70 gives 2 + 2 = 4.
    const int index = top_ + y / item_height_;
    return index >= 0 && index < static_cast<int>(items_.size()) ? index : -1;
}

// Scrolls as little as needed: an index above the view becomes the top row, and one below it
// becomes the bottom row. With 5 visible rows and top_ 0, index 7 sets top_ to 3.
void HFDListBox::ScrollTo(int index) {
    QWidget* w = widget();
    if (w == nullptr || index < 0) return;
    const int visible = std::max(1, w->height() / item_height_);
    if (index < top_) top_ = index;
    if (index >= top_ + visible) top_ = index - visible + 1;
}

// Draws the frame, then only the rows from top_ that fit, plus one for a partly shown last row,
// clipped inside the border. Hover is found from the cursor position, because painting has no
// mouse event.
void HFDListBox::Paint(QPainter& p, const QRect& r) {
    p.setPen(QPen(theme::kBorder, 1));
    p.setBrush(theme::kPanel);
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.setClipRect(r.adjusted(1, 1, -1, -1));
    const int visible = r.height() / item_height_ + 1;
    const QPoint mouse = widget() ? widget()->mapFromGlobal(QCursor::pos()) : QPoint(-1, -1);
    for (int i = top_; i < static_cast<int>(items_.size()) && i < top_ + visible; ++i) {
        const QRect row(r.left() + 4, r.top() + (i - top_) * item_height_ + 2, r.width() - 8,
                        item_height_ - 4);
        PaintItem(p, row, items_[i], i, i == current_, hovered() && row.contains(mouse));
    }
    const int count = static_cast<int>(items_.size());
    // The scroll indicator is given the number of whole rows that fit as its page size.
    theme::DrawScrollIndicator(p, r, count, r.height() / item_height_, top_);
}

// Lays a row out from both ends: the item's icon at the left and the selected-row icon at the
// right, then the detail right aligned, and the name in whatever remains, elided at its end.
void HFDListBox::PaintItem(QPainter& p, const QRect& row, const Item& item, int /*index*/,
                           bool selected, bool hovered) {
    const bool enabled = VisualState() != theme::kDisabled;
    if (selected || hovered) {
        p.setPen(Qt::NoPen);
        p.setBrush(selected ? theme::kSelection : theme::kPanelHover);
        p.drawRoundedRect(QRectF(row), 5, 5);
        if (selected) {
            p.setBrush(theme::kAccent);
            p.drawRoundedRect(QRectF(row.left(), row.top() + 6, 3, row.height() - 12), 1.5, 1.5);
        }
    }
    QRect text = row.adjusted(12, 0, -8, 0);
    if (!item.icon_image.isNull()) {
        // Icons are square and sit 5 px from the top and bottom of the row.
        const int s = row.height() - 10;
        p.drawPixmap(QRect(row.left() + 10, row.top() + 5, s, s), item.icon_image);
        text.setLeft(row.left() + 16 + s);
    }
    if (selected && !selected_icon_.empty()) {
        const int s = row.height() - 14;
        const QRect iconRect(row.right() - s - 8, row.top() + 7, s, s);
        if (!selected_icon_image_.isNull()) {
            p.drawPixmap(iconRect, selected_icon_image_);
        } else {  // a small pencil: this entry can be renamed
            p.setPen(QPen(theme::kTextDim, 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(iconRect.bottomLeft() + QPoint(2, -2), iconRect.topRight() + QPoint(-2, 2));
        }
        text.setRight(iconRect.left() - 6);
    }
    if (!item.detail.empty()) {
        // The name comes first: the detail takes what the name leaves, but at least a quarter.
        p.setFont(ControlFont(14, selected));
        const int name = p.fontMetrics().horizontalAdvance(ToQ(item.text));
        p.setFont(ControlFont(12));
        // For example, a 200 px text area and a 150 px name leave max(42, 50) = 50 px for the
        // detail, which is elided in its middle.
        const int room = std::max(text.width() - name - 8, text.width() / 4);
        const QString detail = p.fontMetrics().elidedText(ToQ(item.detail), Qt::ElideMiddle, room);
        const int width = p.fontMetrics().horizontalAdvance(detail);
        p.setPen(enabled ? theme::kTextDim : theme::kTextDisabled);
        p.drawText(QRect(text.right() - width, text.top(), width, text.height()),
                   Qt::AlignRight | Qt::AlignVCenter, detail);
        text.setRight(text.right() - width - 8);
    }
    // Unselected rows take their colour from TextColour; selected rows use the plain text colour.
    p.setPen(!enabled ? theme::kTextDisabled : selected ? theme::kText : TextColour(theme::kText));
    p.setFont(ControlFont(14, selected));
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(ToQ(item.text), Qt::ElideRight, text.width()));
}

// An edit in progress is finished, keeping its text, before the press is handled. Left and right
// presses on a row select it, but only the left button sends kNotifySelect, and a press below the
// last row keeps the selection. The list takes focus on any press.
void HFDListBox::MousePress(QMouseEvent* e) {
    if (IsEditing()) FinishEdit(true);
    const int index = IndexAt(e->position().toPoint().y());
    if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton) {
        if (index >= 0) {
            current_ = index;
            if (widget()) widget()->update();
            TellCurrent();
            if (e->button() == Qt::LeftButton) Notify(kNotifySelect, index);
        }
    }
    if (widget()) widget()->setFocus(Qt::MouseFocusReason);
}

void HFDListBox::MouseRelease(QMouseEvent* e) {
    // The index is -1 when the button is released below the rows.
    if (e->button() == Qt::RightButton)
        Notify(kNotifyRightClick, IndexAt(e->position().toPoint().y()));
}

void HFDListBox::MouseDoubleClick(QMouseEvent* e) {
    // Editing starts only on a double click on the selected row, which the first press of the
    // click has just made current.
    if (e->button() == Qt::LeftButton && IsEditable() && GetCurSel() >= 0 &&
        IndexAt(e->position().toPoint().y()) == GetCurSel()) {
        ShowEdit();
    }
}

void HFDListBox::SetEditable(bool editable) {
    editable_ = editable;
}

bool HFDListBox::IsEditable() const {
    return editable_;
}

// Scrolls one row per wheel event. The top row stays between 0 and the last top row that still
// fills the view, e.g. 10 items with 4 visible give 0..6.
void HFDListBox::Wheel(QWheelEvent* e) {
    QWidget* w = widget();
    if (w == nullptr) return;
    {
        const int visible = std::max(1, w->height() / item_height_);
        const int maxTop = std::max(0, static_cast<int>(items_.size()) - visible);
        top_ = std::clamp(top_ + (e->angleDelta().y() > 0 ? -1 : 1), 0, maxTop);
    }
    w->update();
}

// Up and Down move the selection and notify; from no selection in a filled list, both pick the
// first row. Escape cancels an edit, and F2 starts one on the selected row. Unhandled keys return
// false.
bool HFDListBox::KeyPress(QKeyEvent* e) {
    const int count = GetItemCount();
    int index = GetCurSel();
    if (e->key() == Qt::Key_Up) {
        index = std::max(0, index - 1);
    } else if (e->key() == Qt::Key_Down) {
        index = std::min(count - 1, index + 1);
    } else if (e->key() == Qt::Key_Escape && IsEditing()) {
        FinishEdit(false);
        return true;
    } else if (e->key() == Qt::Key_F2 && IsEditable() && index >= 0) {
        ShowEdit();
        return true;
    } else if (e->key() == Qt::Key_Menu ||
               (e->key() == Qt::Key_F10 && (e->modifiers() & Qt::ShiftModifier))) {
        // The list's menu from the keyboard, as a right click opens it.
        NotifyMenuFromKeyboard(index);
        return true;
    } else {
        return false;
    }
    if (index >= 0 && index != GetCurSel()) {
        SetCurSel(index);
        Notify(kNotifySelect, index);
    }
    return true;
}

// A row shows a 1-based number right aligned in a 30 px column, then the item's skin picture or,
// failing that, a mark drawn from its icon name, then the text elided at its end. A row without an
// icon name starts its text right after the number.
void CRecordList::PaintItem(QPainter& p, const QRect& row, const Item& item, int index,
                            bool selected, bool hovered) {
    if (selected || hovered) {
        p.setPen(Qt::NoPen);
        p.setBrush(selected ? theme::kSelection : theme::kPanelHover);
        p.drawRoundedRect(QRectF(row), 4, 4);
    }
    p.setFont(theme::Font(12));
    p.setPen(theme::kTextDim);
    const QRect number(row.left() + 6, row.top(), 30, row.height());
    p.drawText(number, Qt::AlignRight | Qt::AlignVCenter, QString::number(index + 1));
    int x = number.right() + 10;
    const int s = row.height() - 10;
    const QRectF mark(x, row.top() + 5, s, s);
    if (!item.icon_image.isNull()) {
        p.drawPixmap(mark.toRect(), item.icon_image);
        x += s + 8;
    } else if (!item.icon.empty()) {
        // Without the skin picture: a drawn mark for a press, a release or a pause.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c = mark.center();
        const qreal r = s * 0.32;
        // An icon name containing "delay" draws a clock face. Otherwise a name containing "down"
        // draws an accent triangle pointing down, and any other name a dim one pointing up; d
        // flips the triangle's points.
        if (item.icon.find("delay") != std::string::npos) {
            p.setPen(QPen(theme::kTextDim, 1.6));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(c, r, r);
            p.drawLine(c, c + QPointF(0, -r * 0.7));
            p.drawLine(c, c + QPointF(r * 0.55, 0));
        } else {
            const bool down = item.icon.find("down") != std::string::npos;
            p.setPen(Qt::NoPen);
            p.setBrush(down ? theme::kAccent : theme::kTextDim);
            const qreal d = down ? 1 : -1;
            p.drawPolygon(QPolygonF({c + QPointF(-r, -d * r * 0.6), c + QPointF(r, -d * r * 0.6),
                                     c + QPointF(0, d * r * 0.8)}));
        }
        p.restore();
        x += s + 8;
    }
    p.setFont(ControlFont(14));
    p.setPen(VisualState() == theme::kDisabled ? theme::kTextDisabled : theme::kText);
    const QRect text(x, row.top(), row.right() - x - 6, row.height());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(ToQ(item.text), Qt::ElideRight, text.width()));
}

// Appends the tab and returns its position. Its page stays hidden until the tab is selected, and
// the current tab does not change.
int MTabCtrl::InsertItem(int id, const std::u16string& text, const std::string& icon,
                         MTabLayout* page) {
    int position;
    tabs_.push_back({id, text, icon, Manager::LoadSkinImage(icon), page});
    position = static_cast<int>(tabs_.size()) - 1;
    if (page != nullptr) page->SetVisible(false);
    Repaint();
    return position;
}

void MTabCtrl::SetItemText(int position, const std::u16string& text) {
    if (position < 0 || position >= static_cast<int>(tabs_.size())) return;
    tabs_[position].text = text;
    Repaint();
}

void MTabCtrl::SetItemSize(int width, int height) {
    item_width_ = width;
    item_height_ = height;
    Repaint();
}

int MTabCtrl::GetSelectItem() const {
    return current_;
}

int MTabCtrl::GetItemCount() const {
    return static_cast<int>(tabs_.size());
}

int MTabCtrl::GetItemId(int position) const {
    // -1 for a position out of range.
    return position >= 0 && position < static_cast<int>(tabs_.size()) ? tabs_[position].id : -1;
}

// Out-of-range positions are ignored. Selecting a different tab hides every other page first and
// then shows the new one. Selecting the current tab again leaves the pages alone but still
// repaints, reports and sends kNotifySelect.
void MTabCtrl::Select(int position) {
    std::vector<MTabLayout*> hide;
    MTabLayout* show = nullptr;
    if (position < 0 || position >= static_cast<int>(tabs_.size())) return;
    if (position != current_) {
        for (int i = 0; i < static_cast<int>(tabs_.size()); ++i) {
            if (i != position && tabs_[i].page != nullptr) hide.push_back(tabs_[i].page);
        }
        show = tabs_[position].page;
    }
    current_ = position;
    for (auto* page : hide) page->SetVisible(false);
    if (show != nullptr) show->SetVisible(true);
    Repaint();
    // position is captured by value, so the report names the tab chosen here.
    OnGui([this, position] {
        TellAccessible(QAccessible::SelectionAdd, position);
        if (widget()->hasFocus()) TellAccessible(QAccessible::Focus, position);
    });
    Notify(kNotifySelect, position);
}

void MTabCtrl::SetSelectItem(int position) {
    Select(position);
}

bool MTabCtrl::ShowsTitles() const {
    // Tabs at least kTitledTabHeight tall show titles under their icons.
    return item_height_ >= kTitledTabHeight;
}

QRect MTabCtrl::IconRect(int position) const {
    // The 24 px icon is centred across the tab. With titles it sits 8 px below the tab's 3 px
    // inset; otherwise it is centred down the tab.
    const QRect r = TabRect(position).adjusted(3, 3, -3, -3);
    // A tab too short for its title shows its icon in the middle.
    const int top = ShowsTitles() ? r.top() + 8 : r.center().y() - 11;
    return QRect(r.center().x() - 12, top, 24, 24);
}

QRect MTabCtrl::TitleRect(int position) const {
    // The title fills the tab from 2 px below the icon to the bottom of the inset, 2 px in from
    // each side; the rect is empty when titles are not shown.
    if (!ShowsTitles()) return {};
    const QRect r = TabRect(position).adjusted(3, 3, -3, -3);
    const QRect icon = IconRect(position);
    return QRect(r.left() + 2, icon.bottom() + 2, r.width() - 4, r.bottom() - icon.bottom() - 2);
}

QRect MTabCtrl::TabRect(int position) const {
    const QWidget* w = widget();
    // A widget taller than wide stacks the tabs top to bottom, otherwise left to right, each
    // item_width_ by item_height_. With no widget they run left to right.
    const bool vertical = w != nullptr && w->height() > w->width();
    return vertical ? QRect(0, position * item_height_, item_width_, item_height_)
                    : QRect(position * item_width_, 0, item_width_, item_height_);
}

// Left or Up and Right or Down move one tab; at either end the key is still consumed but nothing
// changes.
bool MTabCtrl::KeyPress(QKeyEvent* e) {
    int step;
    if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Up) {
        step = -1;
    } else if (e->key() == Qt::Key_Right || e->key() == Qt::Key_Down) {
        step = 1;
    } else {
        return false;
    }
    const int next = GetSelectItem() + step;
    if (next >= 0 && next < GetItemCount()) Select(next);
    return true;
}

int MTabCtrl::PositionAt(const QPoint& at) const {
    const int count = GetItemCount();
    for (int i = 0; i < count; ++i) {
        if (TabRect(i).contains(at)) return i;
    }
    // -1 when the point is on no tab.
    return -1;
}

void MTabCtrl::MouseMove(QMouseEvent* e) {
    const int hover = PositionAt(e->position().toPoint());
    // Repaints only when the tab under the mouse changes.
    if (hover != hover_) {
        hover_ = hover;
        if (widget()) {
            // Tabs that show only their icons name themselves in a tool tip.
            widget()->setToolTip(!ShowsTitles() && hover >= 0 && hover < GetItemCount()
                                     ? ToQ(tabs_[hover].text)
                                     : QString());
            widget()->update();
        }
    }
}

void MTabCtrl::MouseRelease(QMouseEvent* e) {
    const bool wasPressed = pressed();
    MControl::MouseRelease(e);  // keeps the pressed look right; its click is not used
    // A tab is chosen on release, and only when a left press began on this control and ends over a
    // tab.
    if (e->button() != Qt::LeftButton || !wasPressed) return;
    const int position = PositionAt(e->position().toPoint());
    if (position >= 0) Select(position);
}

namespace {

// The file name of an icon path without its folder and extension: "tab_music".
std::string IconStem(const std::string& path) {
    // For example, "skin/tabs/tab_music.png" gives "tab_music". The folder is cut off first, so a
    // dot in a folder name is not taken for the extension.
    const size_t slash = path.find_last_of("/\\");
    std::string stem = slash == std::string::npos ? path : path.substr(slash + 1);
    if (const size_t dot = stem.rfind('.'); dot != std::string::npos) stem.resize(dot);
    return stem;
}

// A line icon for each of the keyboard window's tabs, drawn in `ink` inside `box` (24 x 24 at
// 100 %), when the skin has no picture for it; false for an icon name it does not know.
bool DrawTabIcon(QPainter& p, const QRectF& box, std::string_view stem, const QColor& ink) {
    // The painter is moved and scaled so that every drawing below uses a 24 by 24 grid whatever
    // the box size, and the pen width scales with it. Saving and restoring keeps the transform,
    // pen and brush from leaking to the caller.
    p.save();
    p.translate(box.topLeft());
    p.scale(box.width() / 24.0, box.height() / 24.0);
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    bool known = true;
    if (stem == "tab_customkey") {  // a keyboard
        p.drawRoundedRect(QRectF(2, 6, 20, 13), 2.5, 2.5);
        for (int row = 0; row < 2; ++row) {
            for (int col = 0; col < 5; ++col) p.drawPoint(QPointF(5.5 + col * 3.25, 9.5 + row * 3));
        }
        p.drawLine(QPointF(8, 15.5), QPointF(16, 15.5));
    } else if (stem == "tab_macro") {  // steps played one after another
        QPainterPath play;
        play.moveTo(3, 6);
        play.lineTo(9, 9.5);
        play.lineTo(3, 13);
        play.closeSubpath();
        p.drawPath(play);
        p.drawLine(QPointF(12, 7), QPointF(21, 7));
        p.drawLine(QPointF(12, 12), QPointF(18, 12));
        p.drawLine(QPointF(3, 17.5), QPointF(21, 17.5));
    } else if (stem == "tab_light") {  // a sun
        p.drawEllipse(QPointF(12, 12), 4, 4);
        for (int ray = 0; ray < 8; ++ray) {
            const double a = ray * M_PI / 4;
            p.drawLine(QPointF(12 + 6.5 * std::cos(a), 12 + 6.5 * std::sin(a)),
                       QPointF(12 + 9 * std::cos(a), 12 + 9 * std::sin(a)));
        }
    } else if (stem == "tab_customlightmode") {  // a brush painting
        p.drawLine(QPointF(20, 3.5), QPointF(11, 12.5));
        QPainterPath tip;
        tip.moveTo(11.5, 12);
        tip.cubicTo(9, 11, 6, 13, 6, 16);
        tip.cubicTo(6, 18, 5, 19.5, 3.5, 20.5);
        tip.cubicTo(8, 21, 12, 19, 12, 15.5);
        tip.closeSubpath();
        p.drawPath(tip);
    } else if (stem == "tab_customlight") {  // sparkles: lights that move
        const auto star = [&p](QPointF c, double r) {
            QPainterPath path;
            path.moveTo(c.x(), c.y() - r);
            path.quadTo(c, QPointF(c.x() + r, c.y()));
            path.quadTo(c, QPointF(c.x(), c.y() + r));
            path.quadTo(c, QPointF(c.x() - r, c.y()));
            path.quadTo(c, QPointF(c.x(), c.y() - r));
            p.drawPath(path);
        };
        star(QPointF(10, 13), 8);
        star(QPointF(19, 6), 3.5);
    } else if (stem == "tab_music") {  // two beamed notes
        p.drawLine(QPointF(9, 17), QPointF(9, 5));
        p.drawLine(QPointF(19, 15), QPointF(19, 3));
        p.drawLine(QPointF(9, 5), QPointF(19, 3));
        p.setBrush(ink);
        p.drawEllipse(QPointF(6.5, 17.5), 2.6, 2.1);
        p.drawEllipse(QPointF(16.5, 15.5), 2.6, 2.1);
    } else if (stem == "tab_config") {  // a gear
        QPainterPath gear;
        // Eight teeth, one every 45°. Each tooth runs along the 7 px root circle, rises to 9.5 px,
        // crosses a narrower top and falls back, so the path traces the whole outline.
        for (int tooth = 0; tooth < 8; ++tooth) {
            const double a = tooth * M_PI / 4;
            const double half = M_PI / 14;
            const auto at = [](double r, double angle) {
                return QPointF(12 + r * std::cos(angle), 12 + r * std::sin(angle));
            };
            if (tooth == 0) gear.moveTo(at(7, a - 2 * half));
            gear.lineTo(at(7, a - half));
            gear.lineTo(at(9.5, a - half * 0.6));
            gear.lineTo(at(9.5, a + half * 0.6));
            gear.lineTo(at(7, a + half));
            gear.lineTo(at(7, a + M_PI / 4 - 2 * half + 0.0));
        }
        gear.closeSubpath();
        p.drawPath(gear);
        p.drawEllipse(QPointF(12, 12), 3, 3);
    } else {
        known = false;
    }
    p.restore();
    return known;
}

// Centred, top aligned and wrapped at spaces; the same flags both measure and draw titles, so the
// two agree.
constexpr int kTabTitleFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;

// The largest font from 11 down to 8 pixels with which the title fits the label, broken at
// spaces; 0 when even 8 pixels do not fit.
int FitTabTitle(const QRect& label, const QString& title, bool bold) {
    // Tries 11, 10, 9 and 8 px in turn; the first size whose wrapped bounding box fits both the
    // width and the height wins.
    for (int pixels = 11; pixels >= 8; --pixels) {
        const QRect need =
            QFontMetrics(theme::Font(pixels, bold)).boundingRect(label, kTabTitleFlags, title);
        if (need.width() <= label.width() && need.height() <= label.height()) return pixels;
    }
    return 0;
}

// The title at the size that fits; elided at 8 pixels when none does.
void DrawTabTitle(QPainter& p, const QRect& label, const QString& title, bool bold) {
    // When no size fits, the text is elided to twice the label width less 8, e.g. 120 px for a 64
    // px label, and word wrap can then spread it over more than one line.
    const int pixels = FitTabTitle(label, title, bold);
    p.setFont(theme::Font(pixels > 0 ? pixels : 8, bold));
    p.drawText(label, kTabTitleFlags,
               pixels > 0
                   ? title
                   : p.fontMetrics().elidedText(title, Qt::ElideRight, label.width() * 2 - 8));
}

}  // namespace

bool MTabCtrl::TitleFitsWhole(int position) const {
    // False for a position out of range.
    if (position < 0 || position >= static_cast<int>(tabs_.size())) return false;
    // The selected tab's title is bold: the wider of the two must fit.
    return FitTabTitle(TitleRect(position), ToQ(tabs_[position].text), true) > 0;
}

// Paints from copies of the tabs and the current position. hover_ is cleared when the mouse has
// left, since no move event reports that. Each icon falls back in turn: the skin picture, then a
// drawn icon for a known name, then a rounded box with the title's first letter in upper case.
void MTabCtrl::Paint(QPainter& p, const QRect&) {
    std::vector<Tab> tabs;
    int current;
    tabs = tabs_;
    current = current_;
    const bool enabled = VisualState() != theme::kDisabled;
    if (!hovered()) hover_ = -1;
    for (int i = 0; i < static_cast<int>(tabs.size()); ++i) {
        const QRect r = TabRect(i).adjusted(3, 3, -3, -3);
        const bool selected = i == current;
        if (selected || i == hover_) {
            p.setPen(Qt::NoPen);
            p.setBrush(selected ? theme::kSelection : theme::kPanelHover);
            p.drawRoundedRect(QRectF(r), 8, 8);
        }
        if (selected) {
            p.setBrush(theme::kAccent);
            p.drawRoundedRect(QRectF(r.left(), r.top() + 10, 3, r.height() - 20), 1.5, 1.5);
        }
        const QColor ink = !enabled   ? theme::kTextDisabled
                           : selected ? theme::kText
                                      : theme::kTextDim;
        const QRect iconRect = IconRect(i);
        if (!tabs[i].icon_image.isNull()) {
            p.drawPixmap(iconRect, tabs[i].icon_image);
        } else if (DrawTabIcon(p, QRectF(iconRect), IconStem(tabs[i].icon),
                               selected ? theme::kAccent : ink)) {
        } else {
            // The first letters of the title stand in for a missing icon.
            p.setPen(QPen(selected ? theme::kAccent : ink, 1.6));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(iconRect).adjusted(2, 2, -2, -2), 5, 5);
            p.setFont(theme::Font(11, true));
            p.drawText(iconRect, Qt::AlignCenter, ToQ(tabs[i].text).left(1).toUpper());
        }
        p.setPen(ink);
        if (ShowsTitles()) DrawTabTitle(p, TitleRect(i), ToQ(tabs[i].text), selected);
    }
}

void MTabLayout::AddControl(MControl* control) {
    // Null controls are ignored. The control is recorded at once. Moving it onto this page,
    // placing it and setting its visibility are queued through OnGui, and are skipped when either
    // widget does not exist yet.
    if (control == nullptr) return;
    controls_.push_back(control);
    OnGui([this, control] {
        if (widget() == nullptr || control->widget() == nullptr) return;
        control->widget()->setParent(widget());
        control->ApplyGeometry();
        control->widget()->setVisible(control->IsVisible());
    });
}

// The page draws nothing of its own; its controls paint themselves.
void MTabLayout::Paint(QPainter&, const QRect&) {}

}  // namespace lumo
