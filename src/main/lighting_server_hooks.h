// The window program's lighting server: the main window's hooks for it, over one host. Each
// connected keyboard is served through its window's controller while its window is open, and
// through one of its own otherwise.
#pragma once

#include <cstddef>
#include <functional>
#include <map>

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

}  // namespace brevant
