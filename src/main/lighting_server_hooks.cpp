#include "main/lighting_server_hooks.h"

#include "app/keyboard_session.h"
#include "ui/keyboard/keyboard_dlg.h"

namespace brevant {

std::map<size_t, WindowKeyboard> OpenKeyboardWindows(ui::MainDlg* window, size_t entries) {
    std::map<size_t, WindowKeyboard> windows;
    for (size_t entry = 0; window != nullptr && entry < entries; ++entry) {
        if (ui::KeyboardDlg* keyboard = window->KeyboardWindow(entry)) {
            windows[entry] = WindowKeyboard{&keyboard->controller(), &keyboard->context()};
        }
    }
    return windows;
}

void ConnectLightingServer(ui::MainContext& context, SdkKeyboardHost& host,
                           const SettingsKeyStore& settings,
                           std::function<ui::MainDlg*()> window, const SdkListenAddress& listen) {
    KeyboardSession* session = context.session;
    const auto windows = [session, window] {
        return OpenKeyboardWindows(window(), session->catalogue().entries.size());
    };
    context.lighting_server_on = [&host] { return host.running(); };
    context.set_lighting_server = [&host, &settings, windows, listen](bool on) {
        return host.Switch(on, listen, settings, windows());
    };
    context.keyboards_changed = [&host, windows] {
        if (host.running()) host.Refresh(windows());
    };
    context.before_keyboard_window = [&host, windows](size_t entry) {
        if (host.running()) host.HandOver(entry, windows());
    };
}

}  // namespace brevant
