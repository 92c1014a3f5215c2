/*
 * Matches the application text of user profiles against the focused window and decides which
 * profile's key tables the keyboard should hold. ProfileForWindow picks the first user profile
 * whose text names the window. AppProfileSwitcher compares that pick, or the chosen profile when
 * none matches, with what the keyboard holds. AppProfileFollower::Follow uploads the result and
 * records it only when the upload succeeds. The focused window is kept under a mutex because
 * SetFocus may be called from another thread than Follow.
 */
#include "keys/app_profiles.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/utf.h"
#include "store/config_store.h"

namespace brevant {
namespace {

// Folds ASCII case byte by byte; the lengths must match first, so a prefix never matches.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Returns the text after the last '/', or the whole path when there is none.
std::string_view FileName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool AppNamesWindow(std::u16string_view app, const FocusedWindow& window) {
    const std::string text = Utf16ToUtf8(app);
    if (text.empty()) return false;
    if (text.front() == '/') {
        if (window.executable.empty()) return false;
        if (text == window.executable) return true;
        // A link to the program (what a file chooser often gives, e.g. /usr/bin/firefox) names
        // the file it leads to, which is what a running process reports.
        std::error_code error;
        // The error_code overload reports a missing or unreadable path instead of throwing, and
        // any error means no match.
        const std::filesystem::path resolved = std::filesystem::canonical(text, error);
        return !error && resolved == window.executable;
    }
    // Plain text such as "firefox" matches an executable /usr/lib/firefox/firefox by its file name
    // or a window class "Firefox"; empty window fields never match.
    return (!window.executable.empty() && SameIgnoringCase(text, FileName(window.executable))) ||
           (!window.window_class.empty() && SameIgnoringCase(text, window.window_class));
}

std::u16string AppShortName(std::u16string_view app) {
    const size_t slash = app.find_last_of(u'/');
    // A path ending in '/' is returned whole, since its file name would be empty.
    if (slash == std::u16string_view::npos || slash + 1 == app.size()) return std::u16string(app);
    return std::u16string(app.substr(slash + 1));
}

std::optional<int> ProfileForWindow(const std::vector<KeyProfile>& profiles,
                                    const FocusedWindow& window) {
    for (const KeyProfile& profile : profiles) {
        // Built-in layouts are skipped even if they carry app text; list order decides between
        // several matches.
        if (profile.type == kKeyProfileUser && AppNamesWindow(profile.app, window)) {
            return profile.profile_id;
        }
    }
    return std::nullopt;
}

std::optional<int> AppProfileSwitcher::OnFocus(const std::vector<KeyProfile>& profiles,
                                               const FocusedWindow& window) {
    // Example: chosen is 2 and the keyboard holds 5 from an application; the focus moves to a
    // window no profile names, so wanted becomes 2 and is returned. Had the keyboard held 2
    // already, nothing would be returned.
    const int wanted = ProfileForWindow(profiles, window).value_or(chosen_);
    if (wanted == on_keyboard_) return std::nullopt;
    return wanted;
}

void AppProfileSwitcher::OnChosen(int chosen) {
    // Both change together because the key tab has already uploaded the chosen profile.
    chosen_ = chosen;
    on_keyboard_ = chosen;
}

std::optional<int> AppProfileSwitcher::Off() {
    if (on_keyboard_ == chosen_) return std::nullopt;
    return chosen_;
}

Result<bool> ReadAppProfilesOn(ConfigStore& store, int config_profile) {
    auto stored = store.ReadConfigValue(config_profile, kAppProfilesKey);
    if (!stored) return Result<bool>::Fail(stored.status());
    // A missing row or any value other than "1" reads as off; only a failed read is an error.
    return stored->has_value() && **stored == u"1";
}

Status WriteAppProfilesOn(ConfigStore& store, int config_profile, bool on) {
    return store.WriteConfigValueAdding(config_profile, kAppProfilesKey, on ? u"1" : u"0");
}

Status StoreProfileApp(ConfigStore& store, int profile, std::u16string_view app) {
    const auto users = store.ReadProfiles(kKeyProfileUser);
    if (!users) return users.status();
    // The profile must be among the user profiles; a built-in layout's id is refused like an
    // unknown one.
    const bool user = std::any_of(users->begin(), users->end(),
                                  [&](const KeyProfile& p) { return p.profile_id == profile; });
    if (!user) {
        return Status::Fail(ErrorCode::kInvalidArgument,
                            "there is no user profile " + std::to_string(profile) +
                                " (built-in layouts have no application)");
    }
    // Only spaces and tabs are trimmed, so "  firefox " is stored as "firefox" and all-blank text
    // becomes empty.
    const auto space = [](char16_t c) { return c == u' ' || c == u'\t'; };
    while (!app.empty() && space(app.front())) app.remove_prefix(1);
    while (!app.empty() && space(app.back())) app.remove_suffix(1);
    return store.WriteProfileApp(profile, app);
}

bool AppProfileFollower::SetFocus(const FocusedWindow& window) {
    std::lock_guard lock(mutex_);
    // The comparison and the copy happen under the lock that focus() also takes.
    if (window == focus_) return false;
    focus_ = window;
    return true;
}

FocusedWindow AppProfileFollower::focus() const {
    std::lock_guard lock(mutex_);
    return focus_;
}

Status AppProfileFollower::Follow(ConfigStore& store, bool on, const Upload& upload) {
    std::optional<int> wanted;
    if (on) {
        auto profiles = store.ReadProfiles(kKeyProfileUser);
        if (!profiles) {
            return profiles.status().WithContext(
                "the profile for the focused application is not known");
        }
        // focus() returns a copy, so the lock is not held while the switcher decides.
        wanted = switcher_.OnFocus(*profiles, focus());
    } else {
        wanted = switcher_.Off();
    }
    if (!wanted) return Status::Ok();
    Status sent = upload(*wanted);
    if (!sent) {
        return sent.WithContext("the key tables of profile " + std::to_string(*wanted) +
                                " for the focused application did not reach the keyboard");
    }
    // Recorded only after a successful upload; a failed upload leaves on_keyboard unchanged, so
    // the next call tries again.
    switcher_.Uploaded(*wanted);
    return Status::Ok();
}

}  // namespace brevant
