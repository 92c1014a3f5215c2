// The window program's lighting server: the main window's hooks for it, over one host. Each
// connected keyboard is served through its window's controller while its window is open, and
// through one of its own otherwise.
#pragma once

#include <cstddef>
#include <functional>
#include <map>

#include "app/instance_requests.h"

#include "openrgb/sdk_keyboard_host.h"
#include "ui/main_dlg.h"

namespace brevant {

class SettingsKeyStore;

// The keyboard windows open now, by catalogue entry; none while `window` is null.
std::map<size_t, WindowKeyboard> OpenKeyboardWindows(ui::MainDlg* window, size_t entries);

// Sets the main window's lighting hooks: the settings dialog's switch (serving on `listen`,
// the choice stored in `settings`), and the hand-overs when keyboards or their windows change.
// `window` gives the main window once it exists. host and settings outlive the window.
void ConnectLightingServer(ui::MainContext& context, SdkKeyboardHost& host,
                           const SettingsKeyStore& settings,
                           std::function<ui::MainDlg*()> window,
                           const SdkListenAddress& listen = SdkListenAddress{});

// brevantctl serve handed to the window program: it serves (starting the server when it does
// not run yet) for as long as any asker keeps its connection, then stops unless the setting
// keeps it on.
class HandedOverServing {
  public:
    using Windows = std::function<std::map<size_t, WindowKeyboard>()>;
    // host and settings outlive this.
    HandedOverServing(SdkKeyboardHost& host, const SettingsKeyStore& settings, Windows windows)
        : host_(host), settings_(settings), windows_(std::move(windows)) {}

    // The answer for brevantctl. When it serves, `ended` is set to what is to run once the
    // asker's connection has closed.
    ForwardedReply Take(const ServeRequest& request, std::function<void()>* ended);
    int askers() const { return askers_; }

  private:
    SdkKeyboardHost& host_;
    const SettingsKeyStore& settings_;
    Windows windows_;
    int askers_ = 0;
};

}  // namespace brevant
