// The keyboard picture: every key of the layout drawn at its place, scaled to the control. A key
// can be checked (it has an assignment), carry a tip (label and text shown when hovered),
// show a text instead of its name, be marked as not assignable, and be lit in one static colour
// or in its own colour. A left click on a key makes it the current key and reports
// kNotifyClick with the key code; a right click reports kNotifyRightClick. From the keyboard:
// the arrow keys move the current key, Enter or Space click it, the menu key or Shift+F10
// right-click it.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/lumo/control.h"

namespace brevant {
struct KeyboardLayout;
}

namespace lumo {

// One key as the picture receives it; the rectangle is in the layout's coordinate space
// (SetWidthAndHeight), right and bottom exclusive.
struct KeyItem {
    int code = 0;
    std::u16string name;  // the label drawn on the key
    std::u16string desc;
    Rect rect;
    std::string icon;  // skin image drawn instead of the name when present
};

// What GetKeyItems reports per key, in the order the keys were added.
struct KEY_INFO {
    int code = 0;
    uint32_t colour = 0;  // 0x00BBGGRR: the key's own colour, else the static colour
};

// How a lit key shows its colour.
enum class KeyLightLook {
    kGlow = 1,  // a dark cap the colour glows through (a picture to choose keys on)
    kLed,       // the cap lit in the colour itself, spilling onto the body around it, the label
                // in an ink that reads on it (a picture of what the LEDs show)
};

class KeyboardCtrl : public MControl {
  public:
    KeyboardCtrl() : MControl("KeyboardCtrl") {}
    explicit KeyboardCtrl(std::string className) : MControl(std::move(className)) {}

    // To assistive technology the picture is a list of keys: each named by its label, described
    // by its function (its tip) or its colour, the current key selected; pressing a key or
    // asking for its menu acts as a left or right click on it.
    QAccessible::Role AccessibleRole() const override;
    QString AccessibleName() const override;
    QString AccessibleDescription() const override;
    QStringList AccessibleActions() const override { return {}; }
    int AccessibleItemCount() const override;
    AccessItem AccessibleItemAt(int index) const override;
    int AccessibleCurrentItem() const override { return CurrentIndex(); }
    int AccessibleItemAtPoint(const QPoint& at) const override { return IndexAt(at); }
    QStringList AccessibleItemActions(int index) const override;
    bool DoAccessibleItemAction(int index, const QString& action) override;

    // A skin image drawn as the keyboard's body; a drawn body when the file is missing.
    void SetKeyboardImage(const std::string& file);
    void SetKeyboardType(int type);
    int GetKeyboardType() const;
    // The layout's coordinate space; the keys are scaled from it into the control, keeping the
    // aspect ratio, centred.
    void SetWidthAndHeight(int width, int height);
    void AddKeyItem(const KeyItem& item);
    // Removes every key (and with them checks, tips, texts, marks and colours).
    void ClearItem();
    int GetKeyCount() const;
    std::vector<KEY_INFO> GetKeyItems() const;
    // The layout data of a key; false when the picture has no key with that code.
    bool GetKeyItem(int code, KeyItem* item) const;

    // Checked keys are drawn with the accent (a key with its own function).
    void SetKeyCheck(int code, bool checked);
    bool GetKeyCheck(int code) const;
    // Unchecks every key and takes the functions off their faces.
    void ClearKeyChecks();
    // The function a key was given, drawn on its face with the key's own name small in the
    // corner above it; empty: the name alone.
    void SetKeyFunction(int code, const std::u16string& text);
    std::u16string GetKeyFunction(int code) const;
    // The tip of a key: a label (the kind of function) and a text; both empty clears it.
    void SetTipKey(int code, const std::u16string& label, const std::u16string& desc);
    std::u16string GetTipLabel(int code) const;
    std::u16string GetTipText(int code) const;
    void ClearTips();
    // A text drawn on the key instead of its name (a built-in layout's "option", "cmd");
    // empty: the name again.
    void SetKeyDesc(int code, const std::u16string& text);
    std::u16string GetKeyDesc(int code) const;
    // Keys that cannot take a function here are drawn hatched and dimmed; clicks still report.
    void SetKeyDisabled(int code, bool disabled);
    bool GetKeyDisabled(int code) const;

    // Colours, 0x00BBGGRR. The static colour lights every key; SetCustomModeColor gives one key
    // its own colour (over the static one). ClearColors turns both off (keys drawn unlit).
    void SetStaticModeColor(uint32_t bgr);
    void SetCustomModeColor(int code, uint32_t bgr);
    // Several keys' own colours at once, with one repaint (codes without a key are skipped).
    void SetCustomModeColors(const std::vector<KEY_INFO>& colours);
    void ClearColors();
    void SetLightLook(KeyLightLook look);

    // Where a key is drawn in the control now (widget pixels); empty when there is no such key.
    QRectF GetKeyDrawRect(int code) const;

    // The key last clicked (or moved to with the arrow keys); -1 for none.
    int GetCurKey() const;
    void SetCurKey(int code);

  protected:
    // One key as it is drawn, so that pictures over other key state draw the same caps. Taken
    // under the lock; painting from it needs none.
    struct KeyShape {
        int code = 0;
        QRectF cell;       // the key's whole place in the control
        QRectF cap;        // the cap inside it, empty when too small to draw
        qreal radius = 0;  // the cap's corner radius
        QString label;     // the key's name, or the text shown in its place
        QString corner;    // the key's name, small, when its function is the label
        QPixmap icon;      // drawn instead of the label (only when no text replaces the name)
    };
    // Every key's shape in `area`, in key order.
    std::vector<KeyShape> KeyShapes(const QRect& area) const;
    // The keyboard's body under the keys: the skin image, or a drawn slab around them.
    void PaintBody(QPainter& p, const QRect& r) const;
    // A cap in `face`, with a darker lip under it for depth.
    static void PaintCap(QPainter& p, const KeyShape& key, const QColor& face);
    // The key's icon, or its label in `ink` at the largest size that fits the cap.
    static void PaintLabel(QPainter& p, const KeyShape& key, const QColor& ink);
    // The mark of the current key: a light ring just outside the cap.
    static void PaintCurrentMark(QPainter& p, const KeyShape& key);
    // A key's light in the glow look, laid over its unlit cap: the cap tinted by the light, the
    // light glowing from its centre and a bright strip near its lower edge.
    static void PaintGlow(QPainter& p, const KeyShape& key, const QColor& light);

    // The key under a point of the control, -1 for none.
    int IndexAt(const QPoint& at) const;
    // Moves the current key to the nearest one in a direction (arrow keys).
    void MoveCurrent(int dx, int dy);
    // Tells assistive technology which key is current (GUI thread).
    void TellCurrentKey() const;
    // Indices into the key order; -1 for none.
    int CurrentIndex() const;
    void SetCurrentIndex(int index);
    int HoverIndex() const;

    void Paint(QPainter& p, const QRect& r) override;
    void MousePress(QMouseEvent* e) override;
    void MouseRelease(QMouseEvent* e) override;
    void MouseMove(QMouseEvent* e) override;
    bool KeyPress(QKeyEvent* e) override;
    bool TakesFocus() const override { return true; }
    void Clicked() override {}  // a click on a key reports with the key code instead

  private:
    struct Key {
        KeyItem item;
        bool checked = false;
        bool disabled = false;
        std::u16string tip_label;
        std::u16string tip_text;
        std::u16string desc_text;
        std::u16string function_text;
        bool has_colour = false;
        uint32_t colour = 0;
        QPixmap icon_image;
    };
    // The layout's coordinate space (the keys' extent when no size was given).
    QSizeF LayoutSize() const;
    // Where the layout lands in `area`: scaled to fit, centred.
    QRectF LayoutRect(const QRect& area) const;
    QRectF KeyRect(const Key& key, const QRect& area) const;
    int IndexOf(int code) const;
    void UpdateTooltip();

    // Parts of PaintKeys: the caps, and what lies over them (hatching, edges, labels, marks).
    static constexpr int kPaintCaps = 1;
    static constexpr int kPaintMarks = 2;
    void PaintKeys(QPainter& p, const std::vector<KeyShape>& shapes, int parts, bool enabled);
    // The glow look from its layers, drawing them again when anything but the lights changed.
    void DrawLayers(QPainter& p, const QRect& r, bool enabled);
    // A hash of what the layers are drawn from.
    size_t LooksKey(const QRect& r, qreal dpr, bool enabled, const QFont& font) const;
    struct Layers {
        size_t key = 0;
        std::vector<KeyShape> shapes;
        QPixmap under;
        QPixmap over;
        struct Glow {
            QImage shape;  // coverage of the key's light, in device pixels
            QPoint origin;
        };
        std::vector<Glow> glows;  // per key, in key order
        QImage scratch;           // a light coloured for drawing
    };
    std::unique_ptr<Layers> layers_;

    std::vector<Key> keys_;
    int type_ = 0;
    int width_ = 0;
    int height_ = 0;
    int current_ = -1;  // index into keys_
    int hover_ = -1;
    int pressed_key_ = -1;  // the key a button went down on
    bool has_static_colour_ = false;
    uint32_t static_colour_ = 0;
    KeyLightLook look_ = KeyLightLook::kGlow;
};

// Replaces the picture's keys with the layout's: its size, then one key per layout key in layout
// order (name, text, rectangle and icon).
void AddLayoutKeys(KeyboardCtrl& picture, const brevant::KeyboardLayout& layout);

}  // namespace lumo
