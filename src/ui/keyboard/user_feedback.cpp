#include "ui/keyboard/user_feedback.h"

#include "platform/utf.h"
#include "ui/keyboard/control_ids.h"
#include "ui/message_box.h"

namespace brevant::ui {

namespace {

// The text `number` with its "%s" replaced by the name.
std::u16string WithName(const KeyboardContext& context, int number, const std::u16string& name) {
    std::u16string text = context.text(number);
    if (const size_t at = text.find(u"%s"); at != std::u16string::npos) text.replace(at, 2, name);
    return text;
}

}  // namespace

std::u16string LightsControlledBy(const KeyboardContext& context, const std::string& client) {
    if (client.empty()) return u"";
    // A program names itself: its name is shown as given, cut to a length the line keeps whole.
    constexpr size_t kShownNameLength = 40;
    std::u16string name = Utf8ToUtf16(client);
    if (name.size() > kShownNameLength) {
        size_t cut = kShownNameLength;
        if (name[cut - 1] >= 0xD800 && name[cut - 1] <= 0xDBFF) --cut;  // not half a character
        name = name.substr(0, cut) + u"…";
    }
    return WithName(context, kb::kTextLightsControlledBy, name);
}

bool ConfirmDeletion(KeyboardContext& context, const std::u16string& name) {
    lumo::MWindow* owner = context.main_window != nullptr ? context.main_window : context.window;
    return ShowMessageBox(owner, context.text(kb::kTextDelete),
                          WithName(context, kb::kTextDeleteQuestion, name), kMessageBoxYesNo,
                          context.language.load()) == 1;
}

void TellSaved(KeyboardContext& context, const std::u16string& name) {
    if (context.show_notice) context.show_notice(WithName(context, kb::kTextSavedName, name));
}

}  // namespace brevant::ui
