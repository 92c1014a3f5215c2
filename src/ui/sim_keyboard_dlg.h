// The simulated keyboard's own window: the keyboard drawn from the layout with every key lit as
// its LED shows now, refreshed at the pace of a light stream, and a line saying what the keyboard
// is doing. A click on a key presses it on the keyboard. Its close button and Esc hide it; it
// comes back when asked.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "files/keyboard_layout.h"
#include "sim/simulated_keyboard.h"
#include "ui/lumo/window.h"

namespace brevant::ui {

// How often the window looks at the LEDs while it is shown.
inline constexpr int kSimRefreshMs = 30;

// Where the window goes beside the main window: to its right when the screen has room for both
// side by side, else below it, else into the screen's bottom right corner (over the main
// window). Beside the main window it shrinks to the room there, keeping its shape, but not below
// `minimum`; the main window moves so that the pair is centred on the screen.
struct SimWindowPlacement {
    QPoint main;  // the main window's new top left corner
    QRect window;
};
SimWindowPlacement PlaceBeside(const QRect& main, const QSize& window, const QSize& minimum,
                               const QRect& screen);

// What the keyboard is doing, in a few words: "Unplugged", "Streamed colour frames, 120 so far",
// "Per-key colour map", "Preset effect 11 (Wave): colourful, brightness 16, speed 11, left".
// effectName gives an effect's name by its number (empty when there is none).
std::u16string DescribeShownLeds(const sim::SimShownLeds& shown, const sim::SimLighting& lighting,
                                 const std::function<std::u16string(int)>& effectName);

class SimKeyboardDlg : public lumo::MDialog {
  public:
    enum ControlId { kTitleId = 31, kCloseId = 32, kKeyboardId = 33, kStatusId = 34 };
    static constexpr int kWidth = 720;
    static constexpr int kHeight = 304;
    static constexpr int kMinimumWidth = kWidth / 2;
    static constexpr int kMinimumHeight = kHeight / 2;

    // effectName: a preset effect's name in the interface language, by effect number.
    SimKeyboardDlg(std::shared_ptr<sim::SimKeyboardAccess> keyboard, const KeyboardLayout& layout,
                   std::function<std::u16string(int)> effectName);

    // Creates the window, hidden, owned by `owner`.
    bool Create(lumo::MWindow* owner);
    // Shows and raises the window (without taking the focus) and starts looking at the LEDs.
    void Open();
    // Hides the window; the LEDs are no longer looked at.
    void Close();
    // Looks at the LEDs: the keys take the colours their LEDs show, the status line says what
    // the keyboard does. True when anything differed from the last look (and is repainted).
    // The window's timer calls it every kSimRefreshMs while the window is shown.
    bool Refresh();
    // The status line again, for a new interface language.
    void ReloadTexts();
    std::u16string StatusText() const;
    // A click on a key of the picture: the keyboard takes the key press (a key whose function
    // the computer carries out sends its action report). The Fn key is held until the next
    // key, which is then pressed on the Fn layer. Returns what the status line then says.
    std::u16string PressKey(int code);
    static constexpr int kFnKeyCode = 0xAF;

  protected:
    void InitUI() override;
    void UISize(int left, int top, int right, int bottom) override;
    void OnMessage(int id, int code, intptr_t param) override;
    void OnTimer(int id) override;
    void OnCloseRequest() override { Close(); }
    void PaintBackground(QPainter& painter, const QRect& rect) override;

  private:
    void UpdateStatus(const sim::SimShownLeds& shown);

    std::shared_ptr<sim::SimKeyboardAccess> keyboard_;
    KeyboardLayout layout_;
    std::function<std::u16string(int)> effect_name_;
    std::vector<std::pair<int, int>> lit_keys_;  // key code, LED
    bool looked_ = false;                        // a look has been taken since the window opened
    std::array<uint8_t, 576> image_{};
    uint64_t changes_ = 0;
    sim::SimLightSource source_ = sim::SimLightSource::kPreset;
    bool plugged_ = true;
    bool fn_held_ = false;
};

}  // namespace brevant::ui
