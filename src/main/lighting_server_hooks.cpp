/*
 * Collects the keyboard windows that are open and wires the main window's lighting hooks to the
 * one SDK host. It also serves brevantctl requests that are handed over to the window program.
 * HandedOverServing::Take either starts the host or joins one already running, and it counts
 * askers. When the last asker's ended callback runs, the host stops unless the stored setting
 * keeps the server on.
 */
#include "main/lighting_server_hooks.h"

#include "app/keyboard_session.h"
#include "ui/keyboard/keyboard_dlg.h"

namespace brevant {

std::map<size_t, WindowKeyboard> OpenKeyboardWindows(ui::MainDlg* window, size_t entries) {
    std::map<size_t, WindowKeyboard> windows;
    // A null window ends the loop at once, so the map comes back empty.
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
    // The session pointer is read from the context once, here. The map is rebuilt on every call,
    // so each hook sees the windows open at that moment.
    const auto windows = [session, window] {
        return OpenKeyboardWindows(window(), session->catalogue().entries.size());
    };
    context.lighting_server_on = [&host] { return host.running(); };
    // Host and settings are captured by reference, so they must outlive the window, as the header
    // requires.
    context.set_lighting_server = [&host, &settings, windows, listen](bool on) {
        return host.Switch(on, listen, settings, windows());
    };
    context.keyboards_changed = [&host, windows] {
        // Refresh and HandOver run only while the server is running; otherwise the change is
        // ignored.
        if (host.running()) host.Refresh(windows());
    };
    context.before_keyboard_window = [&host, windows](size_t entry) {
        if (host.running()) host.HandOver(entry, windows());
    };
}

ForwardedReply HandedOverServing::Take(const ServeRequest& request, std::function<void()>* ended) {
    ForwardedReply reply;
    SdkListenAddress listen;
    // An empty listen text keeps the default SdkListenAddress.
    if (!request.listen.empty()) {
        auto parsed = ParseListenAddress(request.listen);
        if (!parsed) {
            // Only a bad address gives exit code 2; the other refusals below keep the reply's
            // default exit code.
            reply.exit_code = 2;
            reply.err = "brevantctl: " + parsed.reason() + "\n";
            return reply;
        }
        listen = *parsed;
    }
    if (host_.running()) {
        const SdkListenAddress now = host_.listening();
        // A port of 0 accepts whatever port is running. For example, asking for the running
        // address with port 0 is accepted, while asking for another port on that address is
        // refused.
        if (!request.listen.empty() &&
            (listen.address != now.address || (listen.port != 0 && listen.port != now.port))) {
            reply.err = "brevantctl: the window program serves the keyboards on " + now.Text() +
                        " already; it cannot serve on " + listen.Text() + " as well\n";
            return reply;
        }
    } else if (Status started = host_.Start(listen, windows_()); !started) {
        reply.err = "brevantctl: " + started.reason() + "\n";
        return reply;
    }
    // Each served asker adds one, and its ended callback removes one.
    ++askers_;
    reply.exit_code = 0;
    const size_t served = host_.served();
    reply.out = "the window program serves " + std::to_string(served) +
                (served == 1 ? " keyboard" : " keyboards") + " on " + host_.listening().Text() +
                " until brevantctl is interrupted\n";
    *ended = [this] {
        if (--askers_ == 0 && !ReadLightingServerSetting(settings_)) host_.Stop();
    };
    return reply;
}

}  // namespace brevant
