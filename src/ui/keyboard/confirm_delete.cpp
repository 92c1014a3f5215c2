/*
 * Asks a yes/no question before a deletion, with the name put in place of the first %s; only a
 * return of 1 counts as yes.
 */
#include "ui/keyboard/confirm_delete.h"

#include "ui/keyboard/control_ids.h"
#include "ui/message_box.h"

namespace brevant::ui {

bool ConfirmDeletion(KeyboardContext& context, const std::u16string& name) {
    std::u16string question = context.text(kb::kTextDeleteQuestion);
    if (const size_t at = question.find(u"%s"); at != std::u16string::npos) {
        question.replace(at, 2, name);
    }
    // The main window owns the box when set, else the context's window.
    lumo::MWindow* owner = context.main_window != nullptr ? context.main_window : context.window;
    return ShowMessageBox(owner, context.text(kb::kTextDelete), question, kMessageBoxYesNo,
                          context.language.load()) == 1;
}

}  // namespace brevant::ui
