// Edit boxes, combo boxes and sliders.
#include <QAbstractItemView>
#include <QComboBox>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QStyledItemDelegate>
#include <QWheelEvent>

#include "platform/evdev_keys.h"
#include "ui/lumo/accessible.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/theme.h"
#include "ui/lumo/window.h"

namespace lumo {
namespace {

// Adapts three controls to Qt. MEdit wraps a QLineEdit, and an EditKeyFilter reports that box's
// key events to the owner and the handlers. MComboBox wraps a QComboBox that draws its own
// chevron, and MSlider is painted and driven by hand. Each widget-backed control keeps its own
// copy of its state (text_, items_, current_, flags), and SyncWidget copies that state into the
// widget, so the setters change only the copy and ask for an update. User edits flow the other
// way: Qt signals write into the copy and go out as Notify calls. The slider separates live
// changes (kNotifySelect for every value it shows) from commits (kNotifyClick once per step, key
// or finished drag).
constexpr uint32_t kKeyDown = 256, kKeyUp = 257, kSysKeyDown = 260, kSysKeyUp = 261;

// Style of every edit box; its focus border and selection use the same accent colour as the combo
// box.
const char* kEditStyle =
    "QLineEdit { background: #1B1D22; color: #E6E6E6; border: 1px solid #3A3F4A;"
    " border-radius: 5px; padding: 0 6px; selection-background-color: #FF5A36; }"
    "QLineEdit:focus { border: 1px solid #FF5A36; }"
    "QLineEdit:disabled { color: #5E636D; background: #202228; }";

const char* kComboStyle =
    // The list drops below the box (not over it), its rows as tall as the window's list rows.
    "QComboBox { background: #2C3039; color: #E6E6E6; border: 1px solid #3A3F4A;"
    " border-radius: 5px; padding: 0 8px; combobox-popup: 0; }"
    "QComboBox:hover { background: #363B46; }"
    "QComboBox:focus { border: 1px solid #FF5A36; }"
    "QComboBox:disabled { color: #5E636D; background: #22252C; }"
    "QComboBox::drop-down { border: none; width: 22px; }"
    "QComboBox::down-arrow { image: none; width: 0; height: 0; }"
    "QComboBox QAbstractItemView { background: #22252C; color: #E6E6E6; border: 1px solid #3A3F4A;"
    " selection-background-color: #FF5A36; outline: none; padding: 4px 0; }"
    "QComboBox QAbstractItemView::item { min-height: 28px; padding-left: 8px; color: #E6E6E6;"
    " background: #22252C; }"
    "QComboBox QAbstractItemView::item:selected { background: #FF5A36; color: #FFFFFF;"
    " padding-left: 8px; }";

// Windows virtual-key code of a Qt key event: from the evdev scan code when the platform gives
// one, else from the Qt key.
uint8_t VirtualKeyOf(const QKeyEvent* e) {
    // Native scan codes of 8 or less are not looked up, and larger ones are shifted down by 8
    // before the evdev lookup. A lookup result of 0 means no mapping, so the Qt key is tried
    // instead.
    if (e->nativeScanCode() > 8) {
        if (uint8_t vk =
                brevant::EvdevToVirtualKey(static_cast<uint16_t>(e->nativeScanCode() - 8))) {
            return vk;
        }
    }
    const int key = e->key();
    // Letters and digits map to their upper-case ASCII codes, e.g. Qt::Key_C gives 'A' + 2 = 'C'.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<uint8_t>('A' + key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<uint8_t>('0' + key - Qt::Key_0);
    // F1 to F24 are numbered on from 0x70, so F3 gives 0x72.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return static_cast<uint8_t>(0x70 + key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Shift:
            return 0xA0;
        case Qt::Key_Control:
            return 0xA2;
        case Qt::Key_Alt:
            return 0xA4;
        case Qt::Key_Meta:
            return 0x5B;
        case Qt::Key_Escape:
            return 0x1B;
        case Qt::Key_Tab:
            return 0x09;
        case Qt::Key_Backspace:
            return 0x08;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 0x0D;
        case Qt::Key_Space:
            return 0x20;
        case Qt::Key_Insert:
            return 0x2D;
        case Qt::Key_Delete:
            return 0x2E;
        case Qt::Key_Home:
            return 0x24;
        case Qt::Key_End:
            return 0x23;
        case Qt::Key_PageUp:
            return 0x21;
        case Qt::Key_PageDown:
            return 0x22;
        case Qt::Key_Left:
            return 0x25;
        case Qt::Key_Up:
            return 0x26;
        case Qt::Key_Right:
            return 0x27;
        case Qt::Key_Down:
            return 0x28;
        case Qt::Key_Pause:
            return 0x13;
        case Qt::Key_Print:
            return 0x2C;
        case Qt::Key_CapsLock:
            return 0x14;
        case Qt::Key_NumLock:
            return 0x90;
        case Qt::Key_ScrollLock:
            return 0x91;
        case Qt::Key_Menu:
            return 0x5D;
        case Qt::Key_Minus:
            return 0xBD;
        case Qt::Key_Equal:
            return 0xBB;
        case Qt::Key_BracketLeft:
            return 0xDB;
        case Qt::Key_BracketRight:
            return 0xDD;
        case Qt::Key_Backslash:
            return 0xDC;
        case Qt::Key_Semicolon:
            return 0xBA;
        case Qt::Key_Apostrophe:
            return 0xDE;
        case Qt::Key_QuoteLeft:
            return 0xC0;
        case Qt::Key_Comma:
            return 0xBC;
        case Qt::Key_Period:
            return 0xBE;
        case Qt::Key_Slash:
            return 0xBF;
        default:
            // 0 means no virtual key, and the key filter then sends nothing for the event.
            return 0;
    }
}

// A combo box that draws its own chevron (style sheets cannot draw one without an image file).
class ChevronComboBox : public QComboBox {
  public:
    using QComboBox::QComboBox;

  protected:
    // The base class paints the box and its text first. The chevron goes on top, because the style
    // sheet hides the arrow by giving it zero size.
    void paintEvent(QPaintEvent* e) override {
        QComboBox::paintEvent(e);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(isEnabled() ? theme::kTextDim : theme::kTextDisabled, 1.6, Qt::SolidLine,
                      Qt::RoundCap, Qt::RoundJoin));
        // The chevron is centred 14.5 px from the right edge, inside the 22 px drop-down area. It
        // is an open V 8 px wide and 4 px tall.
        const QPointF c(width() - 14.5, height() / 2.0);
        p.drawPolyline(QPolygonF({c + QPointF(-4, -2), c + QPointF(0, 2), c + QPointF(4, -2)}));
    }
};

}  // namespace

// Forwards key events of an edit box to its owner as message 1654 and to the box's handlers
// (kNotifyKey).
class EditKeyFilter : public QObject {
  public:
    // Holds a reference, so the filter must not outlive the MEdit; it is parented to the line edit
    // and is destroyed with it.
    explicit EditKeyFilter(MEdit& edit, QObject* parent) : QObject(parent), edit_(edit) {}

  protected:
    // Focus entering reports kNotifyBoxEntered and lets the event through. For key presses and
    // releases it sends the key to the owner and runs the kNotifyKey handlers, then returns the
    // capture flag. In capture mode the line edit therefore never sees the key, and typing does
    // not change the text.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            edit_.Notify(kNotifyBoxEntered);
            return false;
        }
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease &&
            event->type() != QEvent::ShortcutOverride) {
            return false;
        }
        bool capture;
        // The flag is read on every event, so SetCaptureKeys takes effect without rebuilding the
        // widget.
        capture = edit_.capture_keys_;
        auto* key = static_cast<QKeyEvent*>(event);
        if (event->type() == QEvent::ShortcutOverride) {
            // In capture mode every key belongs to the box, shortcuts included.
            if (capture) event->accept();
            // Accepting ShortcutOverride makes Qt deliver the key as a normal key press instead of
            // firing a shortcut. Returning false lets that press reach this filter.
            return false;
        }
        const uint8_t vk = VirtualKeyOf(key);
        // Auto-repeated presses, keys without a virtual key and boxes without an owner send
        // nothing, but the capture flag still decides whether the key is swallowed.
        if (vk != 0 && !key->isAutoRepeat() && edit_.GetOwner() != nullptr) {
            const bool alt = key->modifiers() & Qt::AltModifier;
            const bool down = event->type() == QEvent::KeyPress;
            // Holding Alt picks the kSys variants: Alt+F pressed gives kSysKeyDown, and F released
            // without Alt gives kKeyUp.
            const uint32_t message =
                down ? (alt ? kSysKeyDown : kKeyDown) : (alt ? kSysKeyUp : kKeyUp);
            edit_.GetOwner()->SendMessage(kMsgEditKey, message, vk);
            edit_.RunHandlers(kNotifyKey, EditKeyParam(message, vk));
        }
        // Tab and Shift+Tab still move the focus out of a box that captures keys.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) return false;
        return capture;
    }

  private:
    MEdit& edit_;
};

// Builds the line edit and wires it: user edits update text_ and notify kNotifyTextChanged, and
// Return or losing focus notifies kNotifyBoxLeft. textEdited fires only for user edits, not for
// setText, so SyncWidget writing the text back does not notify again.
QWidget* MEdit::CreateWidget(QWidget* parent) {
    auto* line = new QLineEdit(parent);
    line->setStyleSheet(kEditStyle);
    // Hints are dim text on the box's dark ground, whatever palette the platform gives.
    QPalette palette = line->palette();
    palette.setColor(QPalette::PlaceholderText, theme::kTextDim);
    line->setPalette(palette);
    line->installEventFilter(new EditKeyFilter(*this, line));
    QObject::connect(line, &QLineEdit::textEdited, line, [this](const QString& text) {
        text_ = FromQ(text);
        Notify(kNotifyTextChanged);
    });
    QObject::connect(line, &QLineEdit::editingFinished, line, [this] { Notify(kNotifyBoxLeft); });
    // The box starts with the control's title as its text.
    text_ = GetTitle();
    return line;
}

// Copies the control's state into the line edit; does nothing before the widget exists.
void MEdit::SyncWidget() {
    auto* line = lineEdit();
    if (line == nullptr) return;
    line->setFont(ControlFont(14));
    // The text is set only when it differs, because setText would move the cursor to the end and
    // drop the selection while the user types.
    if (FromQ(line->text()) != text_) line->setText(ToQ(text_));
    line->setReadOnly(read_only_);
    line->setPlaceholderText(ToQ(placeholder_));
    line->setAccessibleName(AccessibleName());
    line->setMaxLength(max_length_);
    // The validator is added once and removed when numeric mode ends; a numeric box accepts only
    // whole numbers from 0 to 999999.
    if (numeric_ && line->validator() == nullptr) {
        line->setValidator(new QIntValidator(0, 999999, line));
    } else if (!numeric_ && line->validator() != nullptr) {
        line->setValidator(nullptr);
    }
    // kAlignCentre centres the text; any other alignment is left aligned and vertically centred.
    line->setAlignment(Align() & kAlignCentre ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
}

QLineEdit* MEdit::lineEdit() const {
    return qobject_cast<QLineEdit*>(widget());
}

std::u16string MEdit::GetEditText() const {
    return text_;
}

// The setters change only the stored state and ask for an update; the widget picks the change up
// in SyncWidget.
void MEdit::SetEditText(const std::u16string& text) {
    text_ = text;
    UpdateControl();
}

void MEdit::SetPlaceholder(const std::u16string& text) {
    placeholder_ = text;
    UpdateControl();
}

void MEdit::SetReadOnly(bool readOnly) {
    read_only_ = readOnly;
    UpdateControl();
}

void MEdit::SetMaxLength(int length) {
    max_length_ = length;
    UpdateControl();
}

void MEdit::SetNumeric(bool numeric) {
    numeric_ = numeric;
    UpdateControl();
}

// No update is needed, because the key filter reads capture_keys_ for each event.
void MEdit::SetCaptureKeys(bool capture) {
    capture_keys_ = capture;
}

// Builds the combo box. activated fires only when the user picks a row, so a SetCurSel from code
// never sends kNotifySelect.
QWidget* MComboBox::CreateWidget(QWidget* parent) {
    auto* combo = new ChevronComboBox(parent);
    combo->setProperty(kToolkitComboProperty, true);
    combo->setStyleSheet(kComboStyle);
    combo->setView(new QListView(combo));
    // The styled delegate paints the rows by the style sheet's item rule (height and padding).
    combo->setItemDelegate(new QStyledItemDelegate(combo));
    QObject::connect(combo, &QComboBox::activated, combo, [this](int index) {
        current_ = index;
        Notify(kNotifySelect, index);
    });
    return combo;
}

QComboBox* MComboBox::comboBox() const {
    return qobject_cast<QComboBox*>(widget());
}

// When the number of rows matches items_, the texts are rewritten in place, which keeps the list
// and its current row. Any other count clears the box and refills it. A current_ of -1 leaves the
// box showing no row.
void MComboBox::Rebuild() {
    QComboBox* combo = comboBox();
    if (combo == nullptr) return;
    combo->setFont(ControlFont(14));
    combo->view()->setFont(ControlFont(14));
    if (combo->count() != static_cast<int>(items_.size())) {
        combo->clear();
        for (const auto& item : items_) combo->addItem(ToQ(item.text));
    } else {
        for (int i = 0; i < combo->count(); ++i) combo->setItemText(i, ToQ(items_[i].text));
    }
    combo->setCurrentIndex(current_);
}

void MComboBox::SyncWidget() {
    Rebuild();
    if (QComboBox* combo = comboBox()) combo->setAccessibleName(AccessibleName());
}

// Returns the new item's index, which is always the last one.
int MComboBox::AddItem(const std::u16string& text, intptr_t data) {
    int index;
    items_.push_back({text, data});
    index = static_cast<int>(items_.size()) - 1;
    UpdateControl();
    return index;
}

void MComboBox::SetItemText(int index, const std::u16string& text) {
    if (index < 0 || index >= static_cast<int>(items_.size())) return;
    items_[index].text = text;
    UpdateControl();
}

// Clears the items and the selection together.
void MComboBox::ResetContent() {
    items_.clear();
    current_ = -1;
    UpdateControl();
}

// An out-of-range index, including a negative one, clears the selection rather than being ignored.
void MComboBox::SetCurSel(int index) {
    current_ = index >= 0 && index < static_cast<int>(items_.size()) ? index : -1;
    UpdateControl();
}

int MComboBox::GetCurSel() const {
    return current_;
}

// -1 when nothing is selected.
intptr_t MComboBox::GetCurData() const {
    return current_ >= 0 ? items_[current_].data : -1;
}

// False when no item carries the data, and the selection is then unchanged.
bool MComboBox::SelectData(intptr_t data) {
    int found;
    found = IndexOfData(items_, data);
    if (found < 0) return false;
    SetCurSel(found);
    return true;
}

int MComboBox::GetCount() const {
    return static_cast<int>(items_.size());
}

// A maximum below the minimum is raised to it, and a step below 1 becomes 1, e.g. SetRange(10, 5,
// 0) gives 10..10 with step 1. The value is clamped into the new range without notifying anyone.
void MSlider::SetRange(int minimum, int maximum, int step) {
    minimum_ = minimum;
    maximum_ = std::max(minimum, maximum);
    step_ = std::max(1, step);
    value_ = std::clamp(value_, minimum_, maximum_);
    Repaint();
}

// A set from code: no kNotifySelect or kNotifyClick is sent, only an accessibility report of a
// real change, queued through OnGui.
void MSlider::SetProgress(int value) {
    const bool changed = std::clamp(value, minimum_, maximum_) != value_;
    value_ = std::clamp(value, minimum_, maximum_);
    Repaint();
    if (changed) OnGui([this] { TellValue(); });
}

int MSlider::GetProgress() const {
    return value_;
}

// Reports the value to assistive technology, but only when a widget exists and accessibility is
// active.
void MSlider::TellValue() const {
    if (widget() == nullptr || !QAccessible::isActive()) return;
    QAccessibleValueChangeEvent report(widget(), value_);
    QAccessible::updateAccessibility(&report);
}

void MSlider::SetShowValue(bool show) {
    show_value_ = show;
    Repaint();
}

// Showing the value reserves kValueWidth on the right for its number; at least 1 px is left for
// the track.
int MSlider::TrackWidth(int width) const {
    return std::max(1, width - (show_value_ ? kValueWidth : 0));
}

// Maps an x position to a value rounded to the nearest step. With range 0..100, step 5, a 200 px
// widget and no value text, span is 200 - 18 = 182. Then x = 102 gives t = 93/182 ≈ 0.511, raw 51,
// and (51 + 2) / 5 * 5 = 50. Positions left of the margin give the minimum, and positions right of
// the track give the maximum.
int MSlider::ValueAt(int x) const {
    const QWidget* w = widget();
    const int margin = 9;
    const int span = std::max(1, TrackWidth(w ? w->width() : 1) - 2 * margin);
    const double t = std::clamp((x - margin) / static_cast<double>(span), 0.0, 1.0);
    const int raw = minimum_ + static_cast<int>(std::lround(t * (maximum_ - minimum_)));
    const int stepped = minimum_ + (raw - minimum_ + step_ / 2) / step_ * step_;
    return std::clamp(stepped, minimum_, maximum_);
}

// The path for user input: clamps the value, and on a change repaints, reports it and sends
// kNotifySelect. It returns whether the value moved, so callers can decide whether to commit.
bool MSlider::SetFromUser(int value) {
    bool changed;
    value = std::clamp(value, minimum_, maximum_);
    changed = value != value_;
    value_ = value;
    if (changed) {
        Repaint();
        TellValue();
        Notify(kNotifySelect, value);
    }
    return changed;
}

// steps counts whole step_ units, e.g. -1 with step 5 lowers the value by 5, clamped at the ends.
void MSlider::StepFromUser(int steps) {
    int value;
    value = value_ + steps * step_;
    // A step is a whole change at once: it is committed as soon as it is shown.
    if (SetFromUser(value)) Notify(kNotifyClick, GetProgress());
}

// Copies the state first so that one pass draws a consistent value. The track runs from the margin
// to the track width less the margin and is filled with the accent up to the knob. An empty range
// puts the knob at the left.
void MSlider::Paint(QPainter& p, const QRect& r) {
    int minimum, maximum, value;
    minimum = minimum_, maximum = maximum_, value = value_;
    const int state = VisualState();
    const int margin = 9;
    const qreal cy = r.center().y() + 0.5;
    const qreal t =
        maximum > minimum ? (value - minimum) / static_cast<qreal>(maximum - minimum) : 0;
    const int track = TrackWidth(r.width());
    const qreal x = margin + t * (track - 2 * margin);
    if (show_value_) {
        p.setPen(state == theme::kDisabled ? theme::kTextDisabled : theme::kText);
        p.setFont(ControlFont(13));
        p.drawText(QRect(r.left() + track, r.top(), r.width() - track, r.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(value));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(theme::kPanelRaised);
    p.drawRoundedRect(QRectF(margin, cy - 2.5, track - 2 * margin, 5), 2.5, 2.5);
    p.setBrush(state == theme::kDisabled ? theme::kTextDisabled : theme::kAccent);
    p.drawRoundedRect(QRectF(margin, cy - 2.5, x - margin, 5), 2.5, 2.5);
    p.setBrush(state == theme::kDisabled ? theme::kTextDisabled : QColor(0xF4, 0xF4, 0xF4));
    // The knob grows from a 7 to an 8 px radius on hover or while dragging.
    const qreal knob = state == theme::kHover || dragging_ ? 8 : 7;
    p.drawEllipse(QPointF(x, cy), knob, knob);
}

// Only the left button starts a drag. The value at the press is kept so the release can tell
// whether anything changed, and the slider jumps to the pressed position at once.
void MSlider::MousePress(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    dragging_ = true;
    press_value_ = GetProgress();
    SetFromUser(ValueAt(e->position().toPoint().x()));
}

void MSlider::MouseMove(QMouseEvent* e) {
    if (dragging_) SetFromUser(ValueAt(e->position().toPoint().x()));
}

void MSlider::MouseRelease(QMouseEvent* e) {
    // A release that does not end a drag this slider started is ignored.
    if (e->button() != Qt::LeftButton || !dragging_) return;
    dragging_ = false;
    Repaint();
    // The drag ends: the value it leaves is committed once, unless it is where it started.
    const int value = GetProgress();
    if (value != press_value_) Notify(kNotifyClick, value);
}

void MSlider::Wheel(QWheelEvent* e) {
    // Each wheel event moves one step whatever its size; turning upward increases the value.
    if (e->angleDelta().y() == 0) return;
    StepFromUser(e->angleDelta().y() > 0 ? 1 : -1);
}

// Returns true for the keys the slider handles; Left and Down lower the value, Right and Up raise
// it.
bool MSlider::KeyPress(QKeyEvent* e) {
    if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Down) {
        StepFromUser(-1);
        return true;
    }
    if (e->key() == Qt::Key_Right || e->key() == Qt::Key_Up) {
        StepFromUser(1);
        return true;
    }
    // Home and End: the ends of the range; Page Up and Page Down: a tenth of it at a time.
    const int span = maximum_ - minimum_;
    // The page is a tenth of the range and at least 1: range 0..100 pages by 10, range 0..5 by 1.
    const int page = std::max(1, span / 10);
    int to;
    switch (e->key()) {
        case Qt::Key_Home: to = minimum_; break;
        case Qt::Key_End: to = maximum_; break;
        case Qt::Key_PageDown: to = value_ - page; break;
        case Qt::Key_PageUp: to = value_ + page; break;
        default: return false;
    }
    // Home when already at the minimum changes and commits nothing, but the key is still consumed.
    if (SetFromUser(to)) Notify(kNotifyClick, GetProgress());
    return true;
}

}  // namespace lumo
