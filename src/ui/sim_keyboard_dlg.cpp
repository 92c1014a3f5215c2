/*
 * Shows the simulated keyboard's lights in a resizable popup beside the main window and lets
 * clicks press its keys. The constructor pairs each layout key with its LED through LightIndexMap.
 * Open starts a timer whose ticks call Refresh, which pulls ShownLeds from the shared keyboard
 * access. Refresh repaints key colours only when the LED image changed, and rewrites the status
 * line only when the change count, source or plug state moved. PressKey keeps an Fn latch and
 * reports in the status line how the keyboard took the key. PlaceBeside and DescribeShownLeds are
 * free helpers for the window's placement and its status text.
 */
#include "ui/sim_keyboard_dlg.h"

#include <QPainter>
#include <algorithm>
#include <cstdio>

#include "lighting/preset_effects.h"
#include "platform/utf.h"
#include "protocol/light_index.h"
#include "protocol/light_mode.h"
#include "sim/led_render.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/keyboard_ctrl.h"
#include "ui/lumo/theme.h"

namespace brevant::ui {
namespace {

constexpr int kRefreshTimerId = 1;
constexpr int kGap = 16;           // between the main window and this one, and to the screen edge
constexpr int kMargin = 14;        // around the content, beyond the resize border
constexpr int kHeaderHeight = 44;  // the title and the close button
constexpr int kStatusHeight = 30;

// Each LED has four bytes starting at led * 4. Byte 0 is skipped, and bytes 1, 2 and 3 become the
// low, middle and high bytes of the result; for example, led 5 reads bytes 21, 22 and 23. The
// constructor keeps only LEDs from 1 up to below sim::kLedCount.
uint32_t BgrOf(const std::array<uint8_t, 576>& image, int led) {
    const uint8_t* e = image.data() + led * 4;
    return uint32_t(e[1]) | uint32_t(e[2]) << 8 | uint32_t(e[3]) << 16;
}

// Lists only what this effect offers, in a fixed order: colour (or "colourful"), brightness,
// speed, direction. For example, an effect offering colour and speed, with red 255, green 0, blue
// 128 and speed 3, gives "colour #FF0080, speed 3".
std::string PresetSettings(const sim::SimLightRecord& record) {
    const PresetEffectSettings offers = PresetEffectOffers(record.effect());
    std::vector<std::string> parts;
    if (offers.colour) {
        char colour[16];
        std::snprintf(colour, sizeof(colour), "colour #%02X%02X%02X", record.red(), record.green(),
                      record.blue());
        parts.push_back(record.colourful() ? "colourful" : colour);
    }
    if (offers.brightness) parts.push_back("brightness " + std::to_string(record.brightness()));
    if (offers.speed) parts.push_back("speed " + std::to_string(record.speed()));
    if (offers.direction_mask != 0) parts.push_back(DirectionName(record.direction()));
    std::string text;
    // Puts ", " between parts; with no parts the result is empty, and DescribeShownLeds then
    // leaves the settings out.
    for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

}  // namespace

SimWindowPlacement PlaceBeside(const QRect& main, const QSize& window, const QSize& minimum,
                               const QRect& screen) {
    // Starts with the main window where it is and this window at its wanted size, then picks one
    // of three arrangements.
    SimWindowPlacement placed{main.topLeft(), QRect(QPoint(), window)};
    // Room beside the main window, with a gap between them and at the screen's edges.
    const int roomRight = screen.width() - main.width() - 3 * kGap;
    const int roomBelow = screen.height() - main.height() - 3 * kGap;
    // Beside the main window is preferred. For example, with screen 1920, main 800 and kGap 16,
    // roomRight is 1072, so a 1200x400 window becomes 1072 wide and (400*1072+600)/1200 = 357
    // high, keeping its shape with rounding.
    if (roomRight >= minimum.width()) {
        const int w = std::min(window.width(), roomRight);
        placed.window.setSize(
            QSize(w, (window.height() * w + window.width() / 2) / window.width()));
        // The pair is centred across the screen by splitting the leftover width in half. With the
        // numbers above, that is (1920-800-16-1072)/2 = 16, so the main window moves to x 16.
        const int left = screen.left() + (screen.width() - main.width() - kGap - w) / 2;
        placed.main.setX(left);
        placed.window.moveTopLeft(QPoint(left + main.width() + kGap, main.top()));
    } else if (roomBelow >= minimum.height()) {
        const int h = std::min(window.height(), roomBelow);
        placed.window.setSize(
            QSize((window.width() * h + window.height() / 2) / window.height(), h));
        const int top = screen.top() + (screen.height() - main.height() - kGap - h) / 2;
        placed.main.setY(top);
        placed.window.moveTopLeft(QPoint(main.left() + (main.width() - placed.window.width()) / 2,
                                         top + main.height() + kGap));
    } else {
        // When neither fits the minimum, the main window stays put and this window keeps its
        // wanted size at the screen's bottom right, kGap in from each edge.
        placed.window.moveBottomRight(screen.bottomRight() - QPoint(kGap, kGap));
    }
    return placed;
}

std::u16string DescribeShownLeds(const sim::SimShownLeds& shown, const sim::SimLighting& lighting,
                                 const std::function<std::u16string(int)>& effectName) {
    // Unplugged comes before any light source. Stream, colour map and fixed image have set texts,
    // and only a preset goes on to describe the effect record.
    if (!shown.plugged) return u"Unplugged";
    switch (shown.source) {
        case sim::SimLightSource::kStream:
            return Utf8ToUtf16("Streamed colour frames, " +
                               std::to_string(lighting.frames_received) + " so far");
        case sim::SimLightSource::kColourMap:
            return u"Per-key colour map";
        case sim::SimLightSource::kFixed:
            return u"A test image";
        case sim::SimLightSource::kPreset:
            break;
    }
    const int effect = lighting.record.effect();
    // Lights off has no name or settings to show.
    if (effect == kLightsOffEffect) return u"Lights off";
    std::u16string text = Utf8ToUtf16("Preset effect " + std::to_string(effect));
    // The name is added only when a lookup exists and returns text. For example, effect 3 named
    // "Wave" that offers only speed, at speed 2, gives "Preset effect 3 (Wave): speed 2".
    if (const std::u16string name = effectName ? effectName(effect) : u""; !name.empty()) {
        text += u" (" + name + u")";
    }
    if (const std::string settings = PresetSettings(lighting.record); !settings.empty()) {
        text += u": " + Utf8ToUtf16(settings);
    }
    return text;
}

SimKeyboardDlg::SimKeyboardDlg(std::shared_ptr<sim::SimKeyboardAccess> keyboard,
                               const KeyboardLayout& layout,
                               std::function<std::u16string(int)> effectName)
    : keyboard_(std::move(keyboard)), layout_(layout), effect_name_(std::move(effectName)) {
    const LightIndexMap lights = LightIndexMap::FromLayout(layout_);
    for (const LayoutKey& key : layout_.keys) {
        // Keys the map does not list get 0. Keeping only LEDs from 1 up to below sim::kLedCount
        // means those keys, and out-of-range numbers, are never coloured.
        const int led = lights.Lists(key.code) ? lights.Of(key.code) : 0;
        if (led > 0 && led < sim::kLedCount) lit_keys_.emplace_back(key.code, led);
    }
}

bool SimKeyboardDlg::Create(lumo::MWindow* owner) {
    if (!lumo::MDialog::Create(owner, "SimKeyboard", lumo::kStylePopup, 0,
                               {0, 0, kWidth, kHeight})) {
        return false;
    }
    // Any size down to a small one; the keyboard keeps its shape inside.
    qwidget()->setMinimumSize(kMinimumWidth, kMinimumHeight);
    SetWindowTitle(u"Simulated keyboard");
    qwidget()->setAttribute(Qt::WA_ShowWithoutActivating);
    // Like an on-screen keyboard it never takes the focus: a key clicked here whose action
    // types a text types it into the window the user works in.
    qwidget()->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    // Lets the user resize from the edges; PaintBackground draws a grip in the corner to show it.
    EnableWndResize(true);
    return true;
}

void SimKeyboardDlg::InitUI() {
    // Controls start with empty rectangles; UISize places them on every resize.
    auto* title = static_cast<lumo::MText*>(CreateControl("MText", kTitleId, {}, u""));
    title->SetTitle(u"Simulated keyboard");
    title->SetFontSize(15);
    title->SetTextColor(0xFFE6E6E6);
    auto* close = CreateControl("CImageButton", kCloseId, {}, u"");
    close->SetImage("main_sysbtn_close.png", 4);
    close->SetTooltip(u"Close (Esc)");
    auto* keyboard =
        static_cast<lumo::KeyboardCtrl*>(CreateControl("KeyboardCtrl", kKeyboardId, {}, u""));
    keyboard->SetLightLook(lumo::KeyLightLook::kLed);
    // The layout's type and size are given before its keys are added.
    keyboard->SetKeyboardType(layout_.type);
    keyboard->SetWidthAndHeight(layout_.width, layout_.height);
    for (const LayoutKey& key : layout_.keys) {
        // Keys are added without colours; Refresh supplies them through SetCustomModeColors.
        keyboard->AddKeyItem({key.code,
                              key.name,
                              key.desc,
                              {key.rect.left, key.rect.top, key.rect.right, key.rect.bottom},
                              ""});
    }
    // A click on a key presses it on the keyboard; the picture takes no focus.
    keyboard->widget()->setFocusPolicy(Qt::NoFocus);
    auto* status = static_cast<lumo::MText*>(CreateControl("MText", kStatusId, {}, u""));
    status->SetFontSize(13);
    status->SetTextColor(lumo::theme::ToArgb(lumo::theme::kTextDim));
}

void SimKeyboardDlg::UISize(int left, int top, int right, int bottom) {
    // Ids that have no control are skipped.
    auto place = [this](int id, lumo::Rect r) {
        if (auto* c = GetControl(id)) c->SetRect(r);
    };
    place(kTitleId, {left + kMargin + 4, top + 8, right - 60, top + kHeaderHeight});
    place(kCloseId, {right - 46, top + 11, right - kMargin, top + 11 + 30});
    // The keyboard fills everything between the header and the status line; for example, a window
    // 1000 high with top 0 gives it 44 to 962.
    place(kKeyboardId,
          {left + kMargin, top + kHeaderHeight, right - kMargin, bottom - kStatusHeight - 8});
    place(kStatusId,
          {left + kMargin + 4, bottom - kStatusHeight - 8, right - 40, bottom - kMargin + 4});
}

void SimKeyboardDlg::PaintBackground(QPainter& p, const QRect& rect) {
    lumo::MDialog::PaintBackground(p, rect);
    // A grip in the bottom right corner says the window can be resized.
    p.setPen(QPen(lumo::theme::kBorder.lighter(140), 1.2));
    // Three diagonal strokes, 4, 8 and 12 pixels long on each axis, from a point 4 pixels in from
    // the corner.
    const QPointF corner = QPointF(rect.bottomRight()) - QPointF(4, 4);
    for (int i = 1; i <= 3; ++i) {
        p.drawLine(corner - QPointF(i * 4, 0), corner - QPointF(0, i * 4));
    }
}

void SimKeyboardDlg::Open() {
    // Clears looked_, so Refresh repaints colours and status even if nothing changed while the
    // window was hidden.
    looked_ = false;
    Refresh();
    // Raised, but the focus stays where the user works (the main window, at start).
    if (IsMinimized()) qwidget()->showNormal();
    Show(lumo::kShowShow);
    // The timer runs only while the window is open; Close kills it, so a hidden window does not
    // poll.
    SetTimer(kRefreshTimerId, kSimRefreshMs);
}

void SimKeyboardDlg::Close() {
    KillTimer(kRefreshTimerId);
    Show(lumo::kShowHide);
}

void SimKeyboardDlg::OnTimer(int id) {
    if (id == kRefreshTimerId) Refresh();
}

void SimKeyboardDlg::OnMessage(int id, int code, intptr_t param) {
    if (id == kCloseId && code == lumo::kNotifyClick) Close();
    // The keyboard control's click carries the key code in param.
    if (id == kKeyboardId && code == lumo::kNotifyClick) PressKey(static_cast<int>(param));
}

std::u16string SimKeyboardDlg::PressKey(int code) {
    const LayoutKey* key = nullptr;
    // No break, so when the layout repeats a code, the last key with that code wins.
    for (const LayoutKey& k : layout_.keys) {
        if (k.code == code) key = &k;
    }
    // Codes not in the layout do nothing and leave the status line as it was.
    if (key == nullptr) return {};
    std::u16string said;
    // Fn is a latch: one click holds it, and the next key click is pressed on layer 1 and releases
    // Fn. For example, Fn then F1 presses F1 on layer 1, and a second F1 goes on layer 0.
    if (code == kFnKeyCode) {
        fn_held_ = !fn_held_;
        said = fn_held_ ? u"Fn held: the next key is pressed on the Fn layer" : u"Fn let go";
    } else {
        const int layer = fn_held_ ? 1 : 0;
        fn_held_ = false;
        const std::u16string name = (layer == 1 ? u"Fn + " : u"") + key->name;
        // A key with key_index 0 or below is not sent to the keyboard, but it still releases Fn.
        if (key->key_index <= 0) {
            said = name + u": the keyboard does not report this key";
        } else if (keyboard_->PressKey(key->key_index, layer)) {
            said = name + u": the keyboard reported its action to the computer";
        } else {
            said = name + u": the key does its function in the keyboard";
        }
    }
    GetControl(kStatusId)->SetTitle(said);
    // The text is also returned, so callers get it without reading the control.
    return said;
}

bool SimKeyboardDlg::Refresh() {
    const sim::SimShownLeds shown = keyboard_->ShownLeds();
    bool changed = false;
    // On the first look, or when the image changed, every lit key is recoloured; image_ is then
    // updated, so the next tick compares against what is on screen.
    if (!looked_ || shown.image != image_) {
        std::vector<lumo::KEY_INFO> colours;
        colours.reserve(lit_keys_.size());
        for (const auto& [code, led] : lit_keys_)
            colours.push_back({code, BgrOf(shown.image, led)});
        GetControlAs<lumo::KeyboardCtrl>(kKeyboardId)->SetCustomModeColors(colours);
        image_ = shown.image;
        changed = true;
    }
    // The status depends on the change count, source and plug state rather than the pixels, so
    // ticks that change only colours skip it.
    if (!looked_ || shown.changes != changes_ || shown.source != source_ ||
        shown.plugged != plugged_) {
        UpdateStatus(shown);
        changed = true;
    }
    // From here on only differences cause work; changed tells the caller whether this call redrew
    // anything.
    looked_ = true;
    return changed;
}

void SimKeyboardDlg::UpdateStatus(const sim::SimShownLeds& shown) {
    // The compared fields are saved here, so a call from ReloadTexts also updates them.
    changes_ = shown.changes;
    source_ = shown.source;
    plugged_ = shown.plugged;
    GetControl(kStatusId)->SetTitle(DescribeShownLeds(shown, keyboard_->lighting(), effect_name_));
}

void SimKeyboardDlg::ReloadTexts() {
    // Rebuilds the status text from the current state without waiting for a change.
    UpdateStatus(keyboard_->ShownLeds());
}

std::u16string SimKeyboardDlg::StatusText() const {
    return GetControl(kStatusId)->GetTitle();
}

}  // namespace brevant::ui
