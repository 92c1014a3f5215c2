// Our widget toolkit over Qt Widgets: dialogs built by hooks, controls created by class name and
// numeric id, window messages and control notifications with fixed numbers.
#pragma once

#include <cstdint>
#include <string>

namespace lumo {

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

// Notification codes a control reports to its dialog's OnMessage.
enum Notification : int {
    kNotifySelect = 1,
    kNotifyClick = 2,
    kNotifyRightClick = 5,
    kNotifyTextChanged = 26,
    kNotifyColourChosen = 27,
    kNotifyBoxLeft = 29,
    kNotifyBoxEntered = 30,
    // An edit box's key event, to the box's connected handlers only; param is EditKeyParam.
    kNotifyKey = 31,
};

// kNotifyKey's param: the key message (256/257, or 260/261 with Alt held) and the virtual-key
// code, as the edit box also forwards them in message 1654.
inline constexpr intptr_t EditKeyParam(uint32_t message, uint32_t vk) {
    return static_cast<intptr_t>((uintptr_t{message} << 16) | (vk & 0xFFFF));
}
inline constexpr uint32_t EditKeyMessage(intptr_t param) {
    return static_cast<uint32_t>(static_cast<uintptr_t>(param) >> 16);
}
inline constexpr uint32_t EditKeyCode(intptr_t param) {
    return static_cast<uint32_t>(param & 0xFFFF);
}

// Window messages the toolkit itself sends.
inline constexpr uint32_t kMsgEditKey = 1654;  // an edit box forwards its key events

// Window style bits understood by MWindow::Create.
inline constexpr uint32_t kStylePopup = 0x80000000;
inline constexpr uint32_t kStyleChild = 0x40000000;
inline constexpr uint32_t kStyleVisible = 0x10000000;
inline constexpr uint32_t kExStyleToolWindow = 0x80;

// Show commands for MWindow::Show.
enum ShowCommand : int {
    kShowHide = 0,
    kShowNormal = 1,
    kShowMinimized = 2,
    kShowMaximized = 3,
    kShowShow = 5,
    kShowMinimize = 6,
    kShowRestore = 9,
};

// Colours are 0xAARRGGBB; an alpha of 0 means opaque (texts are often given as 0x00RRGGBB).
using Argb = uint32_t;

// Text alignment flags for MText.
enum Align : int {
    kAlignLeft = 0,
    kAlignCentre = 1,
    kAlignRight = 2,
    kAlignVCentre = 4,
};

}  // namespace lumo
