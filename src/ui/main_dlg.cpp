/*
 * Runs the program's main window: a header of skin buttons over a background picture, a grid of
 * device tiles filled from the keyboard session's catalogue, and a status line and footer. A
 * hidraw monitor's socket notifier turns device plug events into kMsgDeviceChange messages; a
 * matching event starts a rescan timer, and the rescan refreshes the tiles and tells each open
 * keyboard window its device's new index. Clicking a connected keyboard's tile opens a KeyboardDlg
 * over the whole window and takes keyboard focus away from the tiles beneath it. Tray, menus,
 * update checks and language changes also arrive as window messages in OnWindowMessage. Closing
 * hides the window to the tray; only EndProgram ends the process.
 */
#include "ui/main_dlg.h"

#include <ctime>

#include <unistd.h>

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <cstdio>

#include "app/keyboard_session.h"
#include "app/language_number.h"
#include "app/paths.h"
#include "app/text_numbers.h"
#include "files/keyboard_layout.h"
#include "platform/autostart.h"
#include "platform/brevant_version.h"
#include "platform/shell_open.h"
#include "platform/utf.h"
#include "sim/simulated_keyboard.h"
#include "ui/keyboard/keyboard_dlg.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/menu_wnd.h"
#include "ui/lumo/theme.h"
#include "ui/main_sys_set_dlg.h"
#include "ui/message_box.h"
#include "ui/qt_texts.h"
#include "ui/sim_keyboard_dlg.h"
#include "ui/software_update_dlg.h"
#include "ui/update_checker.h"

namespace brevant::ui {
namespace {

// Control ids passed to CreateControl in InitUI and switched on in OnMessage; tiles use
// kFirstTileId onwards.
enum ControlId {
    kHeaderId = 30,
    kBackgroundId = 31,
    kLogoId = 32,
    kTitleId = 33,
    kCloseId = 34,
    kMinimiseId = 35,
    kMenuId = kMenuButtonId,
    kSettingsId = 37,
    kStoreId = 40,
    kWebsiteId = 41,
    kFooterId = 53,
    kStatusLineId = 62,
    kSimulatorId = kSimulatorButtonId,
};

// Numbers looked up in the MAIN.DIALOG section of the language texts through Text.
enum TextNumber {
    kTextTitle = 1,
    kTextClose = 2,
    kTextMinimise = 3,
    kTextSettings = 5,
    kTextExit = 7,
    kTextMenu = 60,
    kTextCannotOpen = 61,
    kTextStore = 8,
    kTextWebsite = 9,
    kTextConnected = 10,
    kTextNotConnected = 11,
    kTextUpdateServerUnreachable = 55,
    kTextNoAccess = 110,
    kTextNoAccessAdvice = 111,
};

// Id of the one-shot timer that delays a rescan after a relevant device event.
constexpr int kRescanTimerId = 1147;
constexpr char16_t kFooterText[] = u"Brevant Driver for Linux";
// The tray constants go through SendMessage as kMsgTrayCallback's wParam and lParam, and
// OnWindowMessage compares lParam against the last three.
constexpr int kTrayIconId = 109;
constexpr intptr_t kTrayLeftDown = 513, kTrayDoubleClick = 515, kTrayRightUp = 517;

// The background when the skin has no picture: a dark field with a soft glow under the header.
void PaintDefaultBackground(QPainter& p, const QRect& r) {
    // Example: for a rect 800 wide the glow's radius is 440 and its centre sits 40 pixels below
    // the top, tinted with the theme accent at alpha 38 of 255.
    QLinearGradient base(r.topLeft(), r.bottomLeft());
    base.setColorAt(0, QColor(0x1C, 0x1F, 0x25));
    base.setColorAt(1, QColor(0x12, 0x13, 0x17));
    p.fillRect(r, base);
    QRadialGradient glow(QPointF(r.center().x(), r.top() + 40), r.width() * 0.55);
    QColor accent = lumo::theme::kAccent;
    accent.setAlpha(38);
    glow.setColorAt(0, accent);
    glow.setColorAt(1, Qt::transparent);
    p.fillRect(r, glow);
}

// The skin's icon when it loads; otherwise an icon drawn at 64 pixels, so the window and tray
// always get one.
QPixmap AppIcon() {
    QPixmap icon = lumo::Manager::LoadSkinImage("Tolvane.ico");
    return icon.isNull() ? lumo::theme::DrawnAppIcon(64) : icon;
}

}  // namespace

// Each hook the caller left empty gets a default here, so the rest of the class calls them without
// checks.
MainDlg::MainDlg(MainContext context)
    : context_(std::move(context)),
      texts_(context_.env->program_folder, context_.env->language_number),
      tile_entries_(kTileCount, -1) {
    // _exit skips stdio flushing and static destructors, so every output stream is flushed first.
    if (!context_.exit_process) {
        context_.exit_process = [](int code) {
            std::fflush(nullptr);
            ::_exit(code);
        };
    }
    if (!context_.open_address) context_.open_address = TryShellOpen;
    if (!context_.wall_seconds) {
        context_.wall_seconds = [] { return static_cast<int64_t>(std::time(nullptr)); };
    }
}

// The tray goes first because it is a child of the window's widget and may not outlive it.
MainDlg::~MainDlg() {
    RemoveTray();
    updates_.reset();  // waits for a running check, whose message then goes nowhere
}

// An empty string when the number has no text; LoadTexts relies on that for the title fallback.
std::u16string MainDlg::Text(int number) const {
    return texts_.Lookup("MAIN.DIALOG", number);
}

// Every control is created here before LoadTexts runs, because LoadTexts and later handlers look
// controls up by id and use them without null checks.
void MainDlg::InitUI() {
    // The casts take it that CreateControl returns an object of the named class.
    auto* header = static_cast<lumo::CArea*>(CreateControl("CArea", kHeaderId, {}, u""));
    header->SetTransparent(true, 0x141414);
    auto* background =
        static_cast<lumo::MPicture*>(CreateControl("MPicture", kBackgroundId, {}, u""));
    background->SetImage("main_bkg.png");
    background->SetFallback(PaintDefaultBackground);
    background->widget()->lower();  // the background stays behind everything
    auto* logo = static_cast<lumo::MPicture*>(CreateControl("MPicture", kLogoId, {}, u""));
    logo->SetImage("logo//logo.png");
    logo->SetFallback(lumo::theme::PaintDrawnLogo);  // the logo when the skin has none
    auto* title = static_cast<lumo::MText*>(CreateControl("MText", kTitleId, {}, u""));
    title->SetTextColor(0xFFE6E6E6);
    title->SetAlign(lumo::kAlignCentre | lumo::kAlignVCentre);
    title->SetFontSize(18);
    CreateControl("CImageButton", kCloseId, {}, u"")->SetImage("main_sysbtn_close.png", 4);
    CreateControl("CImageButton", kMinimiseId, {}, u"")->SetImage("main_sysbtn_min.png", 4);
    CreateControl("CImageButton", kMenuId, {}, u"")->SetImage("main_sysbtn_menu.png", 4);
    CreateControl("UpgradeButton", kSettingsId, {}, u"")->SetImage("main_sysbtn_set.png", 4);
    CreateControl("CImageButton", kStoreId, {}, u"")->SetImage("main_sysbtn_store.png", 4);
    CreateControl("CImageButton", kWebsiteId, {}, u"")->SetImage("main_sysbtn_website.png", 4);
    // Tiles start hidden; RefreshTiles shows one per catalogue entry.
    for (int i = 0; i < kTileCount; ++i) {
        CreateControl("CDeviceCtrl", kFirstTileId + i, {}, u"")->SetVisible(false);
    }
    // The version text and the footer share kFooterId; footer_ keeps the pointer to the second.
    auto* version = static_cast<lumo::MText*>(
        CreateControl("MText", kFooterId, {}, u"ver: " + Utf8ToUtf16(kProgramVersion)));
    version->SetTextColor(0xFEB4B4B4);
    version->SetFontSize(12);
    footer_ = static_cast<lumo::MText*>(CreateControl("MText", kFooterId, {}, kFooterText));
    footer_->SetTextColor(0xFEB4B4B4);
    footer_->SetFontSize(12);
    footer_->SetAlign(lumo::kAlignCentre | lumo::kAlignVCentre);

    // The warning shows only when the context carries one; the tooltip holds its full text when
    // the wrapped line is cut short.
    auto* status = static_cast<lumo::MText*>(
        CreateControl("MText", kStatusLineId, {}, Utf8ToUtf16(context_.program_warning)));
    status->SetTextColor(0xFFFF8A65);
    status->SetWrap(true);
    status->SetAlign(lumo::kAlignRight | lumo::kAlignVCentre);
    status->SetTooltip(Utf8ToUtf16(context_.program_warning));
    status->SetVisible(!context_.program_warning.empty());

    // The simulator's button and its shortcut exist only with a simulated keyboard, so
    // GetControl(kSimulatorId) can be null otherwise.
    if (context_.simulated) {
        auto* simulator = static_cast<lumo::MButton*>(
            CreateControl("MButton", kSimulatorId, {}, u"Simulated keyboard \u25BE"));
        simulator->SetTooltip(
            u"Unplug or plug in the simulated keyboard (Ctrl+Shift+U), show its lights");
        auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+U")), qwidget());
        QObject::connect(shortcut, &QShortcut::activated, qwidget(),
                         [this] { ToggleSimulatedPlug(); });
    }
    // Ends the program like the exit of the tray menu, which some desktops do not have.
    auto* quit = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Q")), qwidget());
    QObject::connect(quit, &QShortcut::activated, qwidget(), [this] { EndProgram(); });
    // Tab follows the reading order: the header's buttons, the tiles, the footer's button.
    SetTabOrder({kWebsiteId, kStoreId, kSettingsId, kMenuId, kMinimiseId, kCloseId, kFirstTileId,
                 kFirstTileId + 1, kFirstTileId + 2, kFirstTileId + 3, kSimulatorId});
    // Texts come last so that every control they touch exists.
    LoadTexts();
}

void MainDlg::LoadTexts() {
    // Runs before the lookups so Qt's own texts follow the same language number.
    UseQtTexts(context_.env->language_number);
    // An empty title text falls back to the application name, so the window never has an empty
    // title.
    SetWindowTitle(Text(kTextTitle).empty() ? std::u16string(kApplicationNameU) : Text(kTextTitle));
    GetControl(kTitleId)->SetTitle(Text(kTextTitle));
    GetControl(kCloseId)->SetTooltip(Text(kTextClose));
    GetControl(kMinimiseId)->SetTooltip(Text(kTextMinimise));
    GetControl(kMenuId)->SetTooltip(Text(kTextMenu));
    GetControl(kSettingsId)->SetTooltip(Text(kTextSettings));
    GetControl(kStoreId)->SetTooltip(Text(kTextStore));
    GetControl(kWebsiteId)->SetTooltip(Text(kTextWebsite));
    // Each tile gets both status texts; RefreshTiles later replaces the second for tiles whose
    // device is denied.
    for (int i = 0; i < kTileCount; ++i) {
        GetControlAs<lumo::CDeviceCtrl>(kFirstTileId + i)
            ->SetStatusText(Text(kTextConnected), Text(kTextNotConnected));
    }
}

// Places every control from the client rectangle; the header buttons hang off the right edge and
// the title and footer centre on cx.
void MainDlg::UISize(int left, int top, int right, int bottom) {
    // Example: for a client area 1000 wide, cx is 500, the title spans 245 to 755 and the close
    // button 950 to 980.
    const int cx = (right - left) / 2;
    // place skips ids without a control, such as the simulator's button when there is no simulated
    // keyboard.
    auto place = [this](int id, lumo::Rect r) {
        if (auto* c = GetControl(id)) c->SetRect(r);
    };
    place(kHeaderId, {1, 1, right - 1, 61});
    place(kBackgroundId, {left, top, right, bottom});
    place(kLogoId, {10, 5, 139, 55});
    place(kTitleId, {cx - 255, 15, cx + 255, 45});
    place(kCloseId, {right - 50, 15, right - 20, 45});
    place(kMinimiseId, {right - 90, 15, right - 60, 45});
    // The menu, settings, store and website buttons line up left of the window buttons.
    place(kMenuId, {right - 140, 15, right - 110, 45});
    place(kSettingsId, {right - 180, 15, right - 150, 45});
    place(kStoreId, {right - 220, 15, right - 190, 45});
    place(kWebsiteId, {right - 260, 15, right - 230, 45});
    place(kStatusLineId, {cx - 200, 64, right - 20, 110});
    place(kFooterId, {10, bottom - 35, 130, bottom - 5});
    // footer_ is placed separately because it is the control most recently given kFooterId.
    if (footer_ != nullptr) footer_->SetRect({cx - 300, bottom - 35, cx + 300, bottom - 5});
    place(kSimulatorId, {right - 250, bottom - 36, right - 20, bottom - 8});
    // The tiles keep 60 pixels on each side, 160 above and 100 below; LayoutTiles divides this
    // area.
    tile_area_ = {60, 160, right - 60, bottom - 100};
    LayoutTiles();
    // A keyboard window fills the main window at every size, so that nothing of the device list
    // shows beside or below it.
    for (auto& [entry, window] : keyboards_) {
        // A window whose widget is gone is skipped rather than resized.
        if (window != nullptr && window->qwidget() != nullptr) {
            window->qwidget()->setGeometry(left, top, right - left, bottom - top);
        }
    }
}

// Lays out only visible tiles, in tile order, in columns divided by a 24-pixel gap.
void MainDlg::LayoutTiles() {
    // One tile takes the whole area; several share it in a row (two rows for four).
    std::vector<lumo::MControl*> shown;
    for (int i = 0; i < kTileCount; ++i) {
        auto* tile = GetControl(kFirstTileId + i);
        if (tile != nullptr && tile->IsVisible()) shown.push_back(tile);
    }
    // With no tile shown there is nothing to divide, and the column count would be zero.
    if (shown.empty()) return;
    const int gap = 24;
    // Four tiles make a 2 by 2 grid; any other count is one row.
    const int columns = shown.size() == 4 ? 2 : static_cast<int>(shown.size());
    const int rows = shown.size() == 4 ? 2 : 1;
    // Example: three tiles in an area 900 by 400 are each (900 - 48) / 3 = 284 wide and 400 high,
    // at x offsets 0, 308 and 616.
    const int w = (tile_area_.width() - gap * (columns - 1)) / columns;
    const int h = (tile_area_.height() - gap * (rows - 1)) / rows;
    for (size_t i = 0; i < shown.size(); ++i) {
        // Row-major order: with two columns, tile index 3 lands at column 1, row 1.
        const int col = static_cast<int>(i) % columns, row = static_cast<int>(i) / columns;
        const int x = tile_area_.left + col * (w + gap), y = tile_area_.top + row * (h + gap);
        shown[i]->SetRect({x, y, x + w, y + h});
    }
}

// Runs once after InitUI and UISize, when the controls exist and have their places.
void MainDlg::OnInitDialog() {
    CenterWindow();
    SetWindowIcon(AppIcon());
    CreateTray();
    // Without a working monitor there is no notifier, and plug events reach the window only from
    // the simulator or kMsgRescan.
    monitor_ = std::make_unique<HidrawMonitor>();
    if (monitor_->ok()) {
        // The notifier is a child of the window's widget, so it is deleted with the widget; each
        // wake-up hands every read event to DeliverDeviceChange.
        notifier_ = new QSocketNotifier(monitor_->fd(), QSocketNotifier::Read, qwidget());
        QObject::connect(notifier_, &QSocketNotifier::activated, qwidget(), [this] {
            for (const auto& event : monitor_->ReadEvents()) DeliverDeviceChange(event);
        });
    }
    // The session has read the catalogue, wanted its keyboards and scanned once already.
    const DeviceCatalogue& list = catalogue();
    // A catalogue entry that was not found leaves its button's visibility as created.
    if (list.website.found) GetControl(kWebsiteId)->SetVisible(list.website.visible);
    if (list.store.found) GetControl(kStoreId)->SetVisible(list.store.visible);
    // Fills the tiles before the focus step below, which needs to know whether the first tile is
    // visible.
    Rescan();
    if (context_.background_update_check) {
        // At most once a day; the moment is remembered before the check, so a check that never
        // ends is not tried again at every start.
        const int64_t now = context_.wall_seconds();
        // No settings means no record of the last check, so no background check is made.
        if (context_.settings != nullptr &&
            UpdateCheckDue(ReadLastUpdateCheck(*context_.settings), now)) {
            RecordUpdateCheck(*context_.settings, now);
            StartUpdateCheck(false);
        }
    }
    // The keyboard starts on the first tile; the focus ring shows once the keyboard is used.
    if (auto* tile = GetControl(kFirstTileId); tile->IsVisible()) {
        tile->widget()->setFocus(Qt::ActiveWindowFocusReason);
    }
}

// The catalogue belongs to the session; this window only reads it.
const DeviceCatalogue& MainDlg::catalogue() const {
    return context_.session->catalogue();
}

// Rescans through the session, then brings the console line, the open keyboard windows and the
// tiles up to date, in that order.
void MainDlg::Rescan() {
    context_.session->Rescan();
    // Only a non-empty description is printed, one line per rescan.
    if (const std::string found = context_.session->DescribeFirstDevice(); !found.empty()) {
        std::printf("%s\n", found.c_str());
    }
    // Flushed so the line appears at once even when stdout is a pipe or file.
    std::fflush(stdout);
    // Every keyboard window learns its keyboard's new index (and hides when it is gone).
    for (auto& [entry, window] : keyboards_) {
        // An entry index past the new list, or no longer a keyboard, leaves its window's index as
        // it was.
        if (entry < entries().size() && entries()[entry].type == kKeyboardDeviceType) {
            window->SetDeviceIndex(entries()[entry].device_index);
        }
    }
    // Tiles are rebuilt after the windows are updated, and before open_first_tile_on_rescan needs
    // tile 0 to hold an entry.
    RefreshTiles();
    // Opens or re-shows the first tile's keyboard after every rescan when the context asks for it;
    // OpenKeyboard refuses when tile 0 holds no connected entry.
    if (context_.open_first_tile_on_rescan) OpenKeyboard(0);
    if (context_.keyboards_changed) context_.keyboards_changed();
}

// Called by keyboard windows when they show or hide; covered true saves and clears focus policies,
// covered false puts them back.
void MainDlg::CoverDeviceList(bool covered) {
    // The device list under a keyboard window takes no keyboard focus, so that Tab stays in
    // what the user sees.
    if (covered) {
        // Only widgets that take focus are recorded, so a second cover records nothing new and one
        // uncover restores everything.
        for (lumo::MControl* c : Controls()) {
            QWidget* w = c->widget();
            // Widgets already at NoFocus are left out so restoring never changes them.
            if (w == nullptr || w->focusPolicy() == Qt::NoFocus) continue;
            covered_focus_.emplace_back(w, w->focusPolicy());
            w->setFocusPolicy(Qt::NoFocus);
        }
        return;
    }
    // Entries whose widget has gone since covering are skipped.
    for (auto& [w, policy] : covered_focus_) {
        if (w) w->setFocusPolicy(policy);
    }
    covered_focus_.clear();
    // Focus returns to the first tile when it shows, so the keyboard has somewhere to go after a
    // keyboard window hides.
    if (auto* tile = GetControl(kFirstTileId);
        tile != nullptr && tile->IsVisible() && tile->widget()) {
        tile->widget()->setFocus(Qt::OtherFocusReason);
    }
}

// Empty when the status line is missing or hidden, even if it holds text.
std::u16string MainDlg::StatusLineText() const {
    const auto* line = GetControl(kStatusLineId);
    return line != nullptr && line->IsVisible() ? line->GetTitle() : std::u16string();
}

// Keyed by catalogue entry index, not by tile, so a window keeps its key when the tiles are
// reordered.
KeyboardDlg* MainDlg::KeyboardWindow(size_t entry) const {
    auto it = keyboards_.find(entry);
    return it == keyboards_.end() ? nullptr : it->second.get();
}

// Returns the keyboard window for a tile, creating it on first use, or nullptr when the tile has
// no entry, the entry is not connected, is not a keyboard or the window cannot be created.
KeyboardDlg* MainDlg::OpenKeyboard(int tile) {
    // Tiles beyond the filled ones map to -1 and stop here.
    const int index = EntryOnTile(tile);
    if (index < 0) return nullptr;
    const size_t entry = static_cast<size_t>(index);
    const CatalogueEntry& e = entries()[entry];
    // Only connected entries open, including when an existing window is found below.
    if (e.connected != 1) return nullptr;
    // An open window is only shown again, which also covers the device list through shown_changed.
    if (KeyboardDlg* window = KeyboardWindow(entry)) {
        window->SetShown(true);
        return window;
    }
    // A connected entry of another device type gets no window.
    if (e.type != kKeyboardDeviceType) return nullptr;
    KeyboardWindowOptions options;
    options.session = context_.session;
    options.entry = entry;
    options.device_name = e.name;
    options.device_index = e.device_index;
    options.clock = context_.keyboard_clock;
    // The window reports its own showing and hiding through these callbacks, so the main window
    // reacts without polling.
    options.shown_changed = [this](bool shown) { CoverDeviceList(shown); };
    options.program_warning = context_.program_warning;
    options.choose_language = [this](int language) { SetLanguage(language); };
    options.hide_program = [this] { HideToTray(); };
    options.minimise_program = [this] { Show(lumo::kShowMinimize); };
    options.toggle_maximised = [this] {
        Show(IsMaximized() ? lumo::kShowRestore : lumo::kShowMaximized);
        return IsMaximized();
    };
    options.updater_ended = [this] {
        Rescan();
        ShowFromOutside();
    };
    // One worker at a time drives a keyboard: one serving it without a window stops first.
    if (context_.before_keyboard_window) context_.before_keyboard_window(entry);
    // The hook above runs before the window exists, so its worker never starts while another
    // worker still holds the keyboard.
    auto window = std::make_unique<KeyboardDlg>(options);
    const bool created = window->Create(this);
    KeyboardDlg* opened = nullptr;
    if (created) {
        // The keyboard window starts covering the whole client area; UISize keeps it that way on
        // resize.
        if (qwidget() != nullptr) window->qwidget()->setGeometry(qwidget()->rect());
        window->SetShown(true);
        opened = keyboards_.emplace(entry, std::move(window)).first->second.get();
    }
    // Runs on failed creation too, so listeners learn of every attempt.
    if (context_.keyboards_changed) context_.keyboards_changed();
    return opened;
}

// Hides and clears every tile, then fills tiles in two passes: connected entries first, then the
// rest, until the tiles run out.
void MainDlg::RefreshTiles() {
    for (int i = 0; i < kTileCount; ++i) {
        auto* tile = GetControlAs<lumo::CDeviceCtrl>(kFirstTileId + i);
        // Status 0 is the disconnected look; pass 0 sets 1 on connected tiles.
        tile->SetVisible(false);
        tile->SetStatus(0);
        tile_entries_[i] = -1;
    }
    int next = 0;
    // Example: entries [A unplugged, B connected, C connected] give tile 0 = B, tile 1 = C, tile 2
    // = A, so tile_entries_ starts {1, 2, 0} and the rest stay -1.
    for (int pass = 0; pass < 2; ++pass) {
        const bool wantConnected = pass == 0;
        // The same bound on next stops both passes once every tile is used.
        for (size_t i = 0; i < entries().size() && next < kTileCount; ++i) {
            const auto& entry = entries()[i];
            if ((entry.connected == 1) != wantConnected) continue;
            auto* tile = GetControlAs<lumo::CDeviceCtrl>(kFirstTileId + next);
            tile->SetDeviceImage("device/" +
                                 Utf16ToUtf8(wantConnected ? entry.image : entry.image_none));
            tile->SetTitle(entry.name);
            if (wantConnected) tile->SetStatus(1);
            // Plugged in but not to be opened by this user: the tile says so, and what to do.
            const bool denied = !wantConnected && !entry.denied_path.empty();
            // Text replaced here so a tile reused from a denied entry gets the normal wording
            // back.
            tile->SetStatusText(Text(kTextConnected),
                                Text(denied ? kTextNoAccess : kTextNotConnected));
            tile->SetTooltip(denied ? NoAccessAdvice(entry) : u"");
            tile->SetVisible(true);
            // The tile remembers its catalogue index, which EntryOnTile and OnMessage read on a
            // click.
            tile_entries_[next++] = static_cast<int>(i);
        }
    }
    // Layout runs after visibility is settled, since LayoutTiles places visible tiles only.
    LayoutTiles();
}

// -1 for tile numbers out of range as well as for empty tiles.
int MainDlg::EntryOnTile(int tile) const {
    return tile >= 0 && tile < kTileCount ? tile_entries_[tile] : -1;
}

// Routes monitor and simulated events through the window's message path.
void MainDlg::DeliverDeviceChange(const DeviceChangeEvent& event) {
    // The pointer to event is valid only because SendMessage runs the handler before returning;
    // PostMessage would leave it dangling.
    SendMessage(kMsgDeviceChange, event.event, reinterpret_cast<intptr_t>(&event));
}

// Fires after the delay set by the device change handler and rescans once.
void MainDlg::OnTimer(int id) {
    if (id != kRescanTimerId) return;
    // Killed first, making the timer one-shot.
    KillTimer(kRescanTimerId);
    rescan_pending_ = false;
    Rescan();
}

// Acts only on clicks; other notifications from the controls are ignored.
void MainDlg::OnMessage(int id, int code, intptr_t) {
    if (code != lumo::kNotifyClick) return;
    switch (id) {
        case kCloseId:
            HideToTray();
            break;
        case kMinimiseId:
            Show(lumo::kShowMinimize);
            break;
        case kMenuId:
            ShowWindowMenu();
            break;
        case kStoreId:
            OpenAddress(catalogue().store.data, kTextStore);
            break;
        case kWebsiteId:
            OpenAddress(catalogue().website.data, kTextWebsite);
            break;
        case kSimulatorId:
            ShowSimulatorMenu();
            break;
        case kSettingsId:
            OpenSettings();
            break;
        default:
            // Any other id in the tile range is a tile click; ids outside it do nothing.
            if (id >= kFirstTileId && id < kFirstTileId + kTileCount) {
                const int entry = EntryOnTile(id - kFirstTileId);
                // A denied device shows how to get access instead of opening a window.
                if (entry >= 0 && !entries()[entry].denied_path.empty()) {
                    ShowMessageBox(this, entries()[entry].name, NoAccessAdvice(entries()[entry]),
                                   kMessageBoxOk, context_.env->language_number);
                    break;
                }
                // OpenKeyboard itself refuses unconnected and non-keyboard entries.
                OpenKeyboard(id - kFirstTileId);
            }
            break;
    }
}

// Handles the window messages the program defines and returns false for all others so the default
// handling runs.
bool MainDlg::OnWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t*) {
    switch (message) {
        // wParam 1 means the check was started by the user.
        case kMsgUpdateChecked:
            ShowUpdateOutcome(wParam == 1);
            return true;
        // Commands chosen in the tray, window and simulator menus arrive here, since each menu is
        // created with kMsgCommand.
        case kMsgCommand:
            if (wParam == kTrayExitCommand) EndProgram();
            if (wParam == kSimulatorPlugCommand) ToggleSimulatedPlug();
            if (wParam == kSimulatorLightsCommand) ShowSimulatedKeyboard();
            return true;
        case kMsgDeviceChange: {
            // lParam carries the event's address from DeliverDeviceChange.
            const auto* event = reinterpret_cast<const DeviceChangeEvent*>(lParam);
            if (event == nullptr) return true;
            // Only events for a catalogued device start the wait; the first match is enough.
            for (const auto& entry : entries()) {
                if (DeviceChangeConcerns(*event, entry.vid, entry.pid)) {
                    // The wait runs on a timer; more events of the same plug restart it.
                    rescan_pending_ = true;
                    SetTimer(kRescanTimerId, kRescanDelayMs);
                    break;
                }
            }
            return true;
        }
        // Sent by the tray icon's activation handler in CreateTray.
        case kMsgTrayCallback:
            if (lParam == kTrayLeftDown || lParam == kTrayDoubleClick) ShowFromOutside();
            if (lParam == kTrayRightUp) ShowTrayMenu();
            return true;
        // Any other lParam leaves the program running.
        case kMsgEndProgram:
            if (lParam == 610) EndProgram();
            return true;
        case kMsgRescan:
            Rescan();
            return true;
        case kMsgHideMain:
            HideToTray();
            return true;
        case kMsgMinimiseMain:
            Show(lumo::kShowMinimize);
            return true;
        case kMsgMaximiseMain:
            Show(IsMaximized() ? lumo::kShowRestore : lumo::kShowMaximized);
            return true;
        case kMsgLanguageChange:
            SetLanguage(static_cast<int>(lParam));
            return true;
        // Unhandled messages go back to the base window.
        default:
            return false;
    }
}

// Switches every visible text to the language and stores the choice for the next start.
void MainDlg::SetLanguage(int language) {
    // Set before LoadTexts, which reads the language number from env.
    context_.env->language_number = language;
    WriteLanguageNumber(*context_.settings, kApplicationNameU, language);
    // The main window reloads first, then the simulator window and each keyboard window.
    LoadTexts();
    if (sim_window_) sim_window_->ReloadTexts();
    for (auto& [entry, window] : keyboards_) window->SetLanguage(language);
}

// Used when the tray is clicked or a keyboard's updater ends, to bring a hidden or minimised
// window back.
void MainDlg::ShowFromOutside() {
    Show(lumo::kShowNormal);
    if (qwidget() != nullptr) {
        // Raising and activating puts the window in front of others and gives it the keyboard.
        qwidget()->raise();
        qwidget()->activateWindow();
    }
}

// Adds the tray icon when the desktop has a tray; otherwise tray_ stays null and HideToTray
// minimises instead.
void MainDlg::CreateTray() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    // A child of the window's widget, so it is deleted with it if RemoveTray has not run.
    tray_ = new QSystemTrayIcon(QIcon(AppIcon()), qwidget());
    tray_->setToolTip(lumo::ToQ(std::u16string(kApplicationNameU)));
    // Each activation becomes a kMsgTrayCallback message so tray clicks go through
    // OnWindowMessage; other reasons are ignored.
    QObject::connect(tray_, &QSystemTrayIcon::activated, qwidget(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         switch (reason) {
                             case QSystemTrayIcon::Trigger:
                                 SendMessage(kMsgTrayCallback, kTrayIconId, kTrayLeftDown);
                                 break;
                             case QSystemTrayIcon::DoubleClick:
                                 SendMessage(kMsgTrayCallback, kTrayIconId, kTrayDoubleClick);
                                 break;
                             case QSystemTrayIcon::Context:
                                 SendMessage(kMsgTrayCallback, kTrayIconId, kTrayRightUp);
                                 break;
                             default:
                                 break;
                         }
                     });
    tray_->show();
}

// Safe to call more than once: deleting clears the guarded pointer, so later calls find nothing.
void MainDlg::RemoveTray() {
    if (tray_) {
        tray_->hide();
        delete tray_.data();
    }
}

// The chosen command comes back as kMsgCommand through OnWindowMessage.
void MainDlg::ShowTrayMenu() {
    lumo::MenuWnd menu;
    // The menu opens at the mouse pointer, where the tray was clicked.
    menu.Create(this, QCursor::pos(), kMsgCommand, "img_menubkg.png");
    menu.AddMenu(Text(kTextExit), kTrayExitCommand);
    menu.ShowModal();
}

// Opens 4 pixels under the header's menu button; its one entry ends the program.
void MainDlg::ShowWindowMenu() {
    QWidget* button = GetControl(kMenuId)->widget();
    lumo::MenuWnd menu;
    menu.Create(this, button->mapToGlobal(QPoint(0, button->height() + 4)), kMsgCommand,
                "img_menubkg.png");
    menu.AddMenu(Text(kTextExit), kTrayExitCommand);
    menu.ShowModal();
}

// Shows the settings dialog modally; a click while one is already open does nothing.
void MainDlg::OpenSettings() {
    if (settings_dlg_ != nullptr) return;
    SysSetOptions options;
    options.text = [this](int number) { return Text(number); };
    options.language = context_.env->language_number;
    options.autostart_entry = AutostartEntryPath();
    options.executable = OwnExecutablePath();
    // The dialog is marked as checking only when Start returns false and the dialog is still open.
    options.check_for_update = [this] {
        if (!StartUpdateCheck(true) && settings_dlg_ != nullptr) settings_dlg_->SetChecking(true);
    };
    options.lighting_server_on = context_.lighting_server_on;
    options.set_lighting_server = context_.set_lighting_server;
    // 40 pixels more when the lighting server can be switched, for its extra row.
    const int height = options.set_lighting_server ? 340 : 300;
    MainSysSetDlg dialog(std::move(options));
    if (!dialog.Create(this, "MainSysSetDlg", 0x96000000, lumo::kExStyleToolWindow,
                       {0, 0, 620, height})) {
        return;
    }
    dialog.SetBackMode(1, 30);
    dialog.SetWindowTitle(Text(kTextSettings));
    dialog.CenterWindow();
    dialog.SetChecking(UpdateCheckRunning());
    // Set only for the nested loop's lifetime, so update results show over the dialog and never
    // reach it after it is gone.
    settings_dlg_ = &dialog;
    dialog.ShowModal(1);
    settings_dlg_ = nullptr;
    // A keyboard window reads the autostart entry again when it is shown next.
    dialog.DestroyWindow();
}

// Creates the checker on first use and keeps it; the result comes back as kMsgUpdateChecked to
// this window.
bool MainDlg::StartUpdateCheck(bool interactive) {
    if (!updates_) updates_ = std::make_unique<UpdateChecker>(context_.run_update_check);
    // The address is read from the catalogue file at each check, so a changed file takes effect
    // without a restart.
    const std::u16string address =
        ReadUpdateAddress(DeviceCataloguePath(context_.env->program_folder));
    return updates_->Start(address, interactive, this, kMsgUpdateChecked);
}

// False when no check was ever started.
bool MainDlg::UpdateCheckRunning() const {
    return updates_ && updates_->Running();
}

// Shows the result of the check that just ended; a message with no checker or no outcome does
// nothing beyond clearing the dialog's checking state.
void MainDlg::ShowUpdateOutcome(bool interactive) {
    if (!updates_) return;
    const auto outcome = updates_->TakeOutcome();
    // The settings dialog stops showing a check in progress whatever the outcome.
    if (settings_dlg_ != nullptr) settings_dlg_->SetChecking(false);
    if (!outcome) return;
    // Any error text goes to stderr, whatever the verdict.
    if (!outcome->error.empty()) {
        std::fprintf(stderr, "brevant-driver: update check: %s\n", outcome->error.c_str());
    }
    // Message boxes go over the settings dialog while it is open, else over the main window.
    lumo::MWindow* owner =
        settings_dlg_ != nullptr ? static_cast<lumo::MWindow*>(settings_dlg_) : this;
    switch (outcome->verdict) {
        case UpdateVerdict::kSilent:
            break;
        case UpdateVerdict::kUpToDate:
            ShowMessageBox(owner, Text(54), Text(53), kMessageBoxOk, context_.env->language_number);
            break;
        case UpdateVerdict::kCheckFailed:
            ShowMessageBox(owner, Text(54),
                           Text(kTextUpdateServerUnreachable) + u"\n" + Utf8ToUtf16(outcome->error),
                           kMessageBoxOk, context_.env->language_number);
            break;
        case UpdateVerdict::kNewerVersion: {
            // A background check also marks the settings button so the user sees an update is
            // waiting.
            if (!interactive) {
                if (auto* button = GetControlAs<lumo::UpgradeButton>(kSettingsId)) {
                    button->SetUpgradeStatus(1);
                }
            }
            // Read again here; the update dialog's link opens this address.
            const std::u16string address =
                ReadUpdateAddress(DeviceCataloguePath(context_.env->program_folder));
            ShowSoftwareUpdate(
                owner, outcome->version,
                [this](int number) { return texts_.Lookup("KB.DIALOG", number); },
                [this, address] { OpenAddress(address, kTextSettings); });
            break;
        }
    }
}

// Fills the first %s of the advice text with the entry's device path; a text without %s is
// returned unchanged.
std::u16string MainDlg::NoAccessAdvice(const CatalogueEntry& entry) const {
    std::u16string advice = Text(kTextNoAccessAdvice);
    const size_t at = advice.find(u"%s");
    // Example: "Run chmod on %s" with path /dev/hidraw3 becomes "Run chmod on /dev/hidraw3"; a
    // second %s stays as written.
    if (at != std::u16string::npos) advice.replace(at, 2, Utf8ToUtf16(entry.denied_path));
    return advice;
}

// Opens an address through the context's hook; titleNumber picks the failure message's title text.
void MainDlg::OpenAddress(const std::u16string& address, int titleNumber) {
    // An empty address, such as a catalogue entry without data, opens nothing and says nothing.
    if (address.empty()) return;
    const std::string target = Utf16ToUtf8(address);
    // The Status tests true on success; on failure its reason is shown below the address.
    const Status opened = context_.open_address(target);
    if (opened) return;
    // The reason comes from the system in English.
    ShowMessageBox(this, Text(titleNumber),
                   Text(kTextCannotOpen) + u"\n" + address + u"\n\n" + Utf8ToUtf16(opened.reason()),
                   kMessageBoxOk, context_.env->language_number);
}

void MainDlg::HideToTray() {
    // Without a tray there is no way back to a hidden window: minimise instead.
    if (tray_ != nullptr && QSystemTrayIcon::isSystemTrayAvailable()) {
        Show(lumo::kShowHide);
    } else {
        Show(lumo::kShowMinimize);
    }
}

// Overrides the base default of ending the modal loop, so the window's close button only hides the
// program.
void MainDlg::OnCloseRequest() {
    HideToTray();
}

// Ends the process: removes the tray, stops every keyboard worker, then calls exit_process, which
// does not return with the default hook.
void MainDlg::EndProgram() {
    RemoveTray();
    // A transfer under way is finished first (a keyboard cut off in the middle of one keeps half
    // of it); what could not be sent is kept for the next start.
    for (auto& [entry, window] : keyboards_) {
        // Each wait is bounded by kQuitWaitMs, so an unresponsive keyboard delays quitting by at
        // most that per window.
        window->StopWorkerKeepingUnsent(KeyboardDlg::kQuitWaitMs);
    }
    // Exit code 0 in every case; DestroyWindow and the destructor do not run with the default
    // hook.
    context_.exit_process(0);
}

// Plugs or unplugs the simulated keyboard and reports it as the system would, so it goes through
// the same rescan timer as a real device.
void MainDlg::SetSimulatedPlugged(bool plugged) {
    // Without a simulated keyboard this does nothing.
    if (!context_.simulated) return;
    if (plugged) {
        context_.simulated->Plug();
    } else {
        context_.simulated->Unplug();
    }
    // The system reports one event per interface of the keyboard.
    const auto& id = context_.simulated->identity();
    // One event per interface; each one that matches a catalogue entry restarts the same timer, so
    // the rescan happens once.
    for (const auto& spec : context_.simulated->interfaces()) {
        DeviceChangeEvent event{plugged ? kDeviceArrival : kDeviceRemoveComplete,
                                kDeviceTypeInterface,
                                HidInterfaceName(id.vid, id.pid, spec.number, "sim")};
        // event is a local; DeliverDeviceChange handles it before the next loop pass.
        DeliverDeviceChange(event);
    }
}

// Used by the Ctrl+Shift+U shortcuts and the simulator menu.
void MainDlg::ToggleSimulatedPlug() {
    if (context_.simulated) SetSimulatedPlugged(!context_.simulated->plugged());
}

// Lists the simulator's commands under its button; the label names the opposite of the current
// plug state.
void MainDlg::ShowSimulatorMenu() {
    if (!context_.simulated) return;
    QWidget* button = GetControl(kSimulatorId)->widget();
    lumo::MenuWnd menu;
    menu.Create(this, button->mapToGlobal(QPoint(0, button->height() + 4)), kMsgCommand,
                "img_menubkg.png");
    menu.AddMenu(context_.simulated->plugged() ? u"Unplug the simulated keyboard"
                                               : u"Plug in the simulated keyboard",
                 kSimulatorPlugCommand);
    menu.AddMenu(u"Show the simulated keyboard's lights", kSimulatorLightsCommand);
    menu.ShowModal();
}

// Creates the simulator's lights window on first use, places it beside the main window, and opens
// it; later calls only open it again.
void MainDlg::ShowSimulatedKeyboard() {
    if (!context_.simulated) return;
    if (!sim_window_) {
        // Effects with text number 0 get an empty name.
        auto effectName = [this](int effect) {
            const int number = PresetEffectTextNumber(effect);
            return number == 0 ? std::u16string() : texts_.Lookup("KB.DIALOG", number);
        };
        const KeyboardLayout layout =
            LoadKeyboardLayout(KeyboardLayoutPath(context_.env->program_folder));
        auto window = std::make_unique<SimKeyboardDlg>(context_.simulated, layout, effectName);
        // A failed creation leaves sim_window_ empty, so the next call tries again.
        if (!window->Create(this)) return;
        // The cable's shortcut works in front of the lights too.
        auto* shortcut =
            new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+U")), window->qwidget());
        QObject::connect(shortcut, &QShortcut::activated, window->qwidget(),
                         [this] { ToggleSimulatedPlug(); });
        // Beside this window, which moves over to make room when the screen has it.
        QWidget* main = qwidget();
        // The main window's screen, else the primary one; with neither, both windows keep their
        // current places.
        QScreen* screen =
            main->screen() != nullptr ? main->screen() : QGuiApplication::primaryScreen();
        if (screen != nullptr) {
            const SimWindowPlacement placed =
                PlaceBeside(main->frameGeometry(), window->qwidget()->size(),
                            {SimKeyboardDlg::kMinimumWidth, SimKeyboardDlg::kMinimumHeight},
                            screen->availableGeometry());
            main->move(placed.main);
            window->qwidget()->setGeometry(placed.window);
        }
        // Kept for the program's life so the window and its placement are reused.
        sim_window_ = std::move(window);
    }
    sim_window_->Open();
}

// Destroys the keyboard windows, the simulator window and the tray before the main window itself.
void MainDlg::DestroyWindow() {
    // The keyboard windows go before the main window, and with them their workers: a job that
    // outlasts a window's own wait is finished here, before whoever owns the session frees the
    // devices and stores the job uses.
    for (auto& [entry, window] : keyboards_) window->DestroyWindow();
    // Destroyed windows are dropped from the map so nothing later addresses them.
    keyboards_.clear();
    // The simulator window is destroyed but kept; its object goes with the MainDlg.
    if (sim_window_) sim_window_->DestroyWindow();
    RemoveTray();
    // The base runs OnDestroy and destroys the controls after the child windows are already gone.
    lumo::MDialog::DestroyWindow();
}

}  // namespace brevant::ui
