// Key profiles for applications: a user profile may name an application (its `app` text); while a
// window of that application has the focus, the keyboard gets that profile's key tables, and the
// profile the user chose when the focus goes elsewhere. What is stored changes only when the user
// names or clears an application; switching sends the key tables and nothing else.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/focus_source.h"
#include "platform/result.h"
#include "store/config_records.h"

namespace brevant {

class ConfigStore;

// The t_configdata key of the on/off setting ("1" on; a missing row is off).
inline constexpr std::u16string_view kAppProfilesKey = u"app_profiles";

// Whether switching is on, as stored; a failed read is an error, not "off".
Result<bool> ReadAppProfilesOn(ConfigStore& store, int config_profile);
Status WriteAppProfilesOn(ConfigStore& store, int config_profile, bool on);

// Stores the application a user profile is for (spaces around it dropped; empty: none). A
// built-in layout or a missing profile is refused: only user profiles follow the focus.
Status StoreProfileApp(ConfigStore& store, int profile, std::u16string_view app);

// Whether a profile's app text names the window: an absolute path names the executable exactly
// (or the file it leads to, when it is a link);
// any other text names the executable's file name or the window class, ignoring case. An empty
// text names nothing.
bool AppNamesWindow(std::u16string_view app, const FocusedWindow& window);

// The application as a list of profiles names it: a path's file name, any other text as it is.
std::u16string AppShortName(std::u16string_view app);

// The user profile whose app names the window (the first in list order), if any.
std::optional<int> ProfileForWindow(const std::vector<KeyProfile>& profiles,
                                    const FocusedWindow& window);

// Decides, as the focus moves, which profile's key tables the keyboard should hold. It starts
// with the chosen profile on the keyboard.
class AppProfileSwitcher {
  public:
    explicit AppProfileSwitcher(int chosen) : chosen_(chosen), on_keyboard_(chosen) {}

    // The focus moved to `window`: the profile to upload, or nothing when the keyboard already
    // holds the right one.
    std::optional<int> OnFocus(const std::vector<KeyProfile>& profiles, const FocusedWindow& window);
    // The user chose another profile on the key tab (the key tab uploads it itself).
    void OnChosen(int chosen);
    // The keyboard holds `profile` now (an upload went through); a failed upload leaves the
    // switcher trying again at the next focus change.
    void Uploaded(int profile) { on_keyboard_ = profile; }
    // Switching turned off: the chosen profile, if the keyboard holds another.
    std::optional<int> Off();

    int on_keyboard() const { return on_keyboard_; }
    int chosen() const { return chosen_; }

  private:
    int chosen_;
    int on_keyboard_;
};

// The switcher with what it decides from: the focused window, told by the focus source's
// thread, and the stored profiles, read by the keyboard's worker when it follows the focus.
class AppProfileFollower {
  public:
    // Sends one profile's key tables to the keyboard.
    using Upload = std::function<Status(int profile)>;

    explicit AppProfileFollower(int chosen = 0) : switcher_(chosen) {}

    // Any thread: the focus moved. False when it is the window already known.
    bool SetFocus(const FocusedWindow& window);
    FocusedWindow focus() const;

    // Worker: the keyboard gets the key tables the focused window asks for (switching on) or
    // the chosen profile's (switching off), when it does not hold them. A failed read of the
    // profiles sends nothing; a failed upload is retried at the next call.
    Status Follow(ConfigStore& store, bool on, const Upload& upload);
    // Worker: the chosen profile's key tables went to the keyboard.
    void Chosen(int profile) { switcher_.OnChosen(profile); }
    int on_keyboard() const { return switcher_.on_keyboard(); }

  private:
    mutable std::mutex mutex_;
    FocusedWindow focus_;
    AppProfileSwitcher switcher_;
};

}  // namespace brevant
