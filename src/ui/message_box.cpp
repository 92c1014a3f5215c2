/*
 * Implements the modal message box and ShowMessageBox, which builds the box, runs it and records
 * what it showed. InitUI lays out the wrapped message and one or two buttons; the first button
 * ends with DoOK, and the second button and the close request end with DoCancel. ShowMessageBox
 * also feeds test hooks kept in file-level state under one mutex. These hooks are a count of
 * boxes, the last box shown with its result, and a one-shot preset answer that ends the next box
 * as soon as it runs.
 */
#include "ui/message_box.h"

#include <QTimer>
#include <mutex>

#include "ui/dialog_header.h"
#include "ui/lumo/controls.h"

namespace brevant::ui {
namespace {

// OnInitDialog gives the focus to kFirstButtonId, and OnMessage maps the two button ids to OK and
// cancel.
constexpr int kMessageId = 32, kFirstButtonId = 33, kSecondButtonId = 34;

// Every read or write of the three test globals below takes this lock.
std::mutex g_mutex;
std::optional<CUIMessageBox::Shown> g_last;
// One-shot: ShowMessageBox swaps it out, so a preset answers only the next box shown.
std::optional<int> g_next_answer;
int g_shown_count = 0;

}  // namespace

CUIMessageBox::CUIMessageBox(std::u16string title, std::u16string message, int buttons,
                             int languageNumber)
    : title_(std::move(title)),
      message_(std::move(message)),
      buttons_(buttons),
      language_(languageNumber) {}

std::optional<CUIMessageBox::Shown> CUIMessageBox::LastShown() {
    std::lock_guard lock(g_mutex);
    return g_last;
}

int CUIMessageBox::ShownCount() {
    std::lock_guard lock(g_mutex);
    return g_shown_count;
}

void CUIMessageBox::ResetForTests() {
    std::lock_guard lock(g_mutex);
    g_last.reset();
    g_shown_count = 0;
    g_next_answer.reset();
}

void CUIMessageBox::SetNextAnswer(int code) {
    std::lock_guard lock(g_mutex);
    g_next_answer = code;
}

void CUIMessageBox::InitUI() {
    const lumo::Rect client = GetClientRect();
    const int w = client.width(), h = client.height();
    AddDialogHeader(*this, title_);

    auto* message = static_cast<lumo::MText*>(CreateControl(
        "MText", kMessageId, {20, kDialogHeaderHeight + 8, w - 20, h - 50}, message_));
    message->SetFontSize(14);
    message->SetTextColor(0xFFB4B4B4);
    // Long messages are wrapped and centred vertically; shorter ones stay centred on top, and
    // still wrap rather than lose words when they do not fit one line.
    message->SetWrap(true);
    // The length counts UTF-16 code units. For example, a 250-unit message is centred both ways,
    // while a 40-unit one is centred only horizontally.
    message->SetAlign(message_.size() >= kMessageBoxWrapFrom
                          ? lumo::kAlignCentre | lumo::kAlignVCentre
                          : lumo::kAlignCentre);

    // Only 2052 gets Chinese captions; every other language number shows English.
    const bool chinese = language_ == 2052;
    auto addButton = [&](int id, const lumo::Rect& r, const std::u16string& text) {
        auto* button = static_cast<lumo::MButton*>(CreateControl("MButton", id, r, text));
        button->SetImage("btn_apply.png", 4);
        button->SetTooltip(u"");
        return button;
    };
    const int m = w / 2;
    // A buttons value other than the two constants creates no buttons, so OnInitDialog has nothing
    // to focus.
    if (buttons_ == kMessageBoxOk) {
        addButton(kFirstButtonId, {60, h - 40, w - 60, h - 10}, chinese ? u"确定" : u"OK")
            ->SetPrimary(true);
    } else if (buttons_ == kMessageBoxYesNo) {
        addButton(kFirstButtonId, {m - 120, h - 40, m - 20, h - 10}, chinese ? u"是" : u"YES")
            ->SetPrimary(true);
        addButton(kSecondButtonId, {m + 20, h - 40, m + 120, h - 10}, chinese ? u"否" : u"NO");
    }
}

void CUIMessageBox::UISize(int, int, int, int) {}

void CUIMessageBox::OnInitDialog() {
    // Topmost, so the box is not hidden behind its parent or other windows while it waits.
    SetTopmost(true);
    // The alert event lets assistive technology announce the box; it is skipped when none is
    // active.
    if (QAccessible::isActive() && qwidget() != nullptr) {
        QAccessibleEvent alert(qwidget(), QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
    if (auto* first = GetControl(kFirstButtonId)) first->widget()->setFocus(Qt::TabFocusReason);
}

void CUIMessageBox::OnMessage(int id, int code, intptr_t) {
    if (code != lumo::kNotifyClick) return;
    if (id == kFirstButtonId) DoOK();
    if (id == kSecondButtonId) DoCancel();
}

int ShowMessageBox(lumo::MWindow* parent, const std::u16string& title,
                   const std::u16string& message, int buttons, int languageNumber) {
    CUIMessageBox box(title, message, buttons, languageNumber);
    box.LoadBKImage("bk_prompt.png");
    if (!box.Create(parent, "MessageBox", 0x96000000, lumo::kExStyleToolWindow, {0, 0, 380, 200})) {
        // When the window cannot be made, 2 is returned as if NO were chosen, and nothing is
        // counted or recorded.
        return 2;
    }
    box.SetBackMode(1, 30);
    box.SetWindowTitle(title);
    box.CenterWindow();

    CUIMessageBox::Shown shown{title, message, buttons, {}, message.size() >= kMessageBoxWrapFrom,
                               0};
    // Captions are read after Create, from whichever buttons exist; a box with only OK records one
    // text.
    for (int id : {kFirstButtonId, kSecondButtonId}) {
        if (auto* button = box.GetControl(id)) shown.button_texts.push_back(button->GetTitle());
    }
    std::optional<int> preset;
    {
        std::lock_guard lock(g_mutex);
        // The swap takes the preset and clears the global in one step under the lock, so only one
        // box ever takes a given preset.
        preset.swap(g_next_answer);
        ++g_shown_count;
    }
    if (preset) {
        // The zero-delay timer fires from inside the modal loop started below, so the box is fully
        // built and shown before EndModal ends it with the preset code.
        QTimer::singleShot(0, box.qwidget(), [&box, code = *preset] { box.EndModal(code); });
    }
    const int result = box.ShowModal(1);
    box.DestroyWindow();
    shown.result = result;
    {
        std::lock_guard lock(g_mutex);
        // g_last is written only after the box has closed, so a test reading LastShown sees the
        // final result.
        g_last = shown;
    }
    return result;
}

}  // namespace brevant::ui
