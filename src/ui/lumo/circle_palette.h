// A colour wheel: the hue runs round the circle (red at the right, then yellow, green, cyan, blue
// and magenta counter-clockwise), the saturation from white at the centre to the full colour at
// the rim, always at full value. A marker shows the colour's place.
//
// A left press or a drag on the wheel picks the colour under the pointer and reports
// kNotifyColourChosen with the colour: on the press, and on every move that changes the colour
// (a drag that leaves the wheel keeps to its rim). From the keyboard: Left and Right turn the
// hue, Up and Down move towards the rim and the centre (Shift: finer steps), each reporting the
// new colour; Enter or Space choose the shown colour again. A disabled wheel is drawn dimmed and
// takes no input.
#pragma once

#include <QImage>
#include <cstdint>

#include "ui/lumo/control.h"

namespace lumo {

class CirclePalette : public MControl {
  public:
    CirclePalette() : MControl("CirclePalette") {}

    // To assistive technology: a colour chooser whose value is the colour as "#RRGGBB".
    QAccessible::Role AccessibleRole() const override;
    QString AccessibleValue() const override;
    QStringList AccessibleActions() const override { return {}; }

    // Colours are 0x00BBGGRR. GetColor gives back exactly what was set or picked; the marker
    // goes to the colour's hue and saturation (a dark colour shows at the place of its full
    // value).
    void SetColor(uint32_t bgr);
    uint32_t GetColor() const;

    // The colour shown at a hue (degrees, any value) and saturation (0 to 1), 0x00BBGGRR.
    static uint32_t WheelColour(double hue, double saturation);

  protected:
    void Paint(QPainter& p, const QRect& r) override;
    void MousePress(QMouseEvent* e) override;
    void MouseMove(QMouseEvent* e) override;
    void MouseRelease(QMouseEvent* e) override;
    bool KeyPress(QKeyEvent* e) override;
    void Clicked() override {}  // a pick reports the colour instead
    bool TakesFocus() const override { return true; }
    int FocusRingRadius() const override;

  private:
    // The saturation at a distance from the centre of a wheel of that radius (full a little
    // inside the rim).
    static double SaturationAt(double distance, double radius);
    // The wheel's centre and radius in the control.
    QPointF Centre() const;
    double Radius() const;
    // Picks the colour at `at`; a point off the wheel is taken at the rim. Reports it when it
    // changed or when `always`.
    void PickAt(const QPointF& at, bool always);
    // Sets the marker and the colour from it; reports the colour when it changed.
    void MoveMarker(double hue, double saturation);
    void TellColour() const;
    // The wheel picture for a diameter in device pixels, made once per size (GUI thread).
    const QImage& WheelImage(int diameter, qreal pixelRatio);

    uint32_t colour_ = 0xFFFFFF;
    double hue_ = 0;         // degrees, 0 to 360
    double saturation_ = 0;  // 0 to 1
    bool dragging_ = false;  // GUI thread
    QImage wheel_;           // GUI thread
};

}  // namespace lumo
