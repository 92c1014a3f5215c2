#include "keys/app_profiles.h"

#include <algorithm>
#include <cctype>

#include "platform/utf.h"

namespace brevant {
namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view FileName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool AppNamesWindow(std::u16string_view app, const FocusedWindow& window) {
    const std::string text = Utf16ToUtf8(app);
    if (text.empty()) return false;
    if (text.front() == '/') return !window.executable.empty() && text == window.executable;
    return (!window.executable.empty() && SameIgnoringCase(text, FileName(window.executable))) ||
           (!window.window_class.empty() && SameIgnoringCase(text, window.window_class));
}

std::optional<int> ProfileForWindow(const std::vector<KeyProfile>& profiles,
                                    const FocusedWindow& window) {
    for (const KeyProfile& profile : profiles) {
        if (profile.type == kKeyProfileUser && AppNamesWindow(profile.app, window)) {
            return profile.profile_id;
        }
    }
    return std::nullopt;
}

std::optional<int> AppProfileSwitcher::OnFocus(const std::vector<KeyProfile>& profiles,
                                               const FocusedWindow& window) {
    const int wanted = ProfileForWindow(profiles, window).value_or(chosen_);
    if (wanted == on_keyboard_) return std::nullopt;
    return wanted;
}

void AppProfileSwitcher::OnChosen(int chosen) {
    chosen_ = chosen;
    on_keyboard_ = chosen;
}

std::optional<int> AppProfileSwitcher::Off() {
    if (on_keyboard_ == chosen_) return std::nullopt;
    return chosen_;
}

}  // namespace brevant
