/*
 * Builds a pop-up menu from added items and either shows it with QMenu or answers it from a
 * process-wide preset choice without showing anything. Create resets the items and stores the
 * owner, position and message; AddMenu appends items and records which commands are disabled.
 * ShowModal records the texts offered, then takes the preset or runs the QMenu, and finally sends
 * the owner the chosen command. The preset and the last-shown texts are shared by every MenuWnd
 * under one mutex.
 */
#include "ui/lumo/menu_wnd.h"

#include <QMenu>
#include <algorithm>
#include <mutex>
#include <optional>

#include "ui/lumo/control.h"
#include "ui/lumo/theme.h"
#include "ui/lumo/window.h"

namespace lumo {
namespace {

// Guards g_next_choice and g_last_texts, which all MenuWnd objects share.
std::mutex g_mutex;
// Set by SetNextChoice and consumed by the next ShowModal, so a preset answers one menu only.
std::optional<int> g_next_choice;
std::vector<std::u16string> g_last_texts;

}  // namespace

void MenuWnd::Create(MWindow* owner, const QPoint& point, uint32_t message,
                     const std::string& background) {
    owner_ = owner;
    point_ = point;
    message_ = message;
    background_ = background;
    // Clearing lets one MenuWnd be reused: items and disabled commands from an earlier Create
    // don't carry over.
    items_.clear();
    disabled_.clear();
}

void MenuWnd::AddMenu(const std::u16string& text, int command, bool enabled) {
    items_.emplace_back(text, command);
    if (!enabled) disabled_.push_back(command);
}

// A command is enabled unless AddMenu recorded it disabled; with duplicate ids, one disabled entry
// disables every item with that id.
bool MenuWnd::IsEnabled(int command) const {
    return std::find(disabled_.begin(), disabled_.end(), command) == disabled_.end();
}

void MenuWnd::SetNextChoice(int command) {
    std::lock_guard lock(g_mutex);
    g_next_choice = command;
}

std::vector<std::u16string> MenuWnd::LastShownTexts() {
    std::lock_guard lock(g_mutex);
    return g_last_texts;
}

int MenuWnd::ShowModal() {
    std::optional<int> preset;
    {
        std::lock_guard lock(g_mutex);
        g_last_texts.clear();
        for (const auto& [text, command] : items_) g_last_texts.push_back(text);
        // swap moves the preset out and leaves g_next_choice empty, so the next menu is shown
        // normally.
        preset.swap(g_next_choice);
    }
    int chosen = 0;
    if (preset) {
        // A disabled command gives 0, as if dismissed; the preset is not checked against the
        // items, so an id absent from the menu is still returned.
        chosen = IsEnabled(*preset) ? *preset : 0;
    } else {
        QMenu menu(owner_ != nullptr ? owner_->qwidget() : nullptr);
        menu.setStyleSheet(
            "QMenu { background: #22252C; color: #E6E6E6; border: 1px solid #3A3F4A;"
            " border-radius: 6px; padding: 4px; }"
            "QMenu::item { padding: 7px 28px 7px 14px; border-radius: 4px; }"
            "QMenu::item:selected { background: #FF5A36; color: white; }");
        menu.setFont(theme::Font(14));
        for (const auto& [text, command] : items_) {
            QAction* action = menu.addAction(ToQ(text));
            action->setData(command);
            action->setEnabled(IsEnabled(command));
        }
        // The first enabled item starts highlighted: Enter takes it, the arrows move, Escape
        // dismisses.
        for (QAction* action : menu.actions()) {
            if (!action->isEnabled()) continue;
            menu.setActiveAction(action);
            break;
        }
        // exec blocks in its own event loop; a dismissal returns null and chosen stays 0. Each
        // action's data carries its command id.
        if (QAction* action = menu.exec(point_)) chosen = action->data().toInt();
    }
    // 0 stands for nothing chosen, so a dismissal sends no message, and an item with command 0
    // behaves like a dismissal.
    if (chosen != 0 && message_ != 0 && owner_ != nullptr) {
        owner_->SendMessage(message_, chosen, 0);
    }
    return chosen;
}

}  // namespace lumo
