/*
 * The keyboard window: a header with caption and status line, a side bar of tabs chosen from the
 * device catalogue's features, and one page object per tab in a scrollable viewport, all sharing
 * one KeyboardContext whose hooks lead back here and to a KeyboardController. The constructor
 * wires those hooks and the controller, Create reads the catalogue's features, InitUI builds the
 * tab list, controls, pages and viewport, and OnInitDialog opens the store and layout, sets the
 * texts, restores the tab and starts the listener, controller and worker. The status line shows,
 * in turn, a job failure, a passing notice or who holds the lights. DestroyWindow stops the export
 * or import, the listener, the focus source and the worker; when the worker cannot stop in time,
 * the final teardown waits for the destructor.
 */
#include "ui/keyboard/keyboard_dlg.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/key_profile_use_cases.h"
#include "app/keyboard_device_use_cases.h"
#include "app/keyboard_session.h"
#include "app/keyboard_worker.h"
#include "app/language_table.h"
#include "app/text_numbers.h"
#include "files/device_catalogue.h"
#include "files/keyboard_layout.h"
#include "keys/app_profiles.h"
#include "keys/key_action.h"
#include "keys/key_injector.h"
#include "keys/typing_queue.h"
#include "platform/process.h"
#include "platform/utf.h"
#include "ui/keyboard/control_ids.h"
#include "ui/keyboard/custom_light_tab.h"
#include "ui/keyboard/key_tab.h"
#include "ui/keyboard/light_mode_tab.h"
#include "ui/keyboard/light_tab.h"
#include "ui/keyboard/macro_tab.h"
#include "ui/keyboard/music_tab.h"
#include "ui/keyboard/settings_tab.h"
#include "ui/keyboard/user_feedback.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/theme.h"
#include "ui/message_box.h"

namespace brevant::ui {

using namespace kb;

namespace {

// The window's client area and the pages' area in it, at the design size. A smaller window
// gives the logo's room to the texts, moves the status line below the header when the header
// has no room for it, shortens the side bar's tabs, and scrolls the pages.
constexpr int kHeaderHeight = 66;
// The pages are laid out at this rectangle's size; UISize compares the visible area with its width
// and height to decide which scroll bars are needed.
constexpr lumo::Rect kPageArea{108, 74, 1188, 712};
constexpr int kDesignWidth = 1200;
// Below kDesignWidth the logo is hidden and the header's texts move left by this much into its
// place.
constexpr int kLogoRoom = 184;
// Left edge of the status line in the header at the design width; it moves left by kLogoRoom with
// the other texts.
constexpr int kStatusLineLeft = 730;
constexpr int kStatusLineLeast = 240;   // narrower than this, it goes below the header
constexpr int kStatusStripHeight = 38;  // two lines below the header
constexpr int kTabHeight = 66;
// Tab heights are clamped between this and kTabHeight, so a short window gives shorter, icon-only
// tabs.
constexpr int kTabLeast = 30;
constexpr int kScrollBarThickness = 14;
// Pixels scrolled per wheel notch; the scroll bars' single step is a third of it.
constexpr int kWheelStep = 60;

// The pages' viewport: a wheel turned over a part of a page that does not use it scrolls.
class PageViewport : public QWidget {
  public:
    // bars_[0] is the horizontal bar and bars_[1] the vertical one; either may be null, and
    // wheelEvent then ignores the turn.
    PageViewport(QWidget* parent, QScrollBar* horizontal, QScrollBar* vertical)
        : QWidget(parent), bars_{horizontal, vertical} {}

  protected:
    // angleDelta counts eighths of a degree, so 120 is one notch: a delta of -240 on y gives steps
    // = -2, and the vertical bar's value grows by 120. A partial turn below 120, as small touchpad
    // deltas give, yields 0 steps and is ignored.
    void wheelEvent(QWheelEvent* e) override {
        const QPoint turn = e->angleDelta();
        // Shift turns the wheel sideways, as in Qt's own scroll areas.
        const bool sideways = turn.x() != 0 || (e->modifiers() & Qt::ShiftModifier);
        // Index 0 is the horizontal bar, so a sideways turn or Shift moves the pages left and
        // right.
        QScrollBar* bar = bars_[sideways ? 0 : 1];
        const int steps = (turn.x() != 0 ? turn.x() : turn.y()) / 120;
        // An ignored event goes on to the parent widget, so a hidden bar or a zero step leaves the
        // wheel to the window.
        if (bar == nullptr || !bar->isVisible() || steps == 0) {
            e->ignore();
            return;
        }
        // A positive delta is a turn away from the user, which lowers the value and scrolls toward
        // the start.
        bar->setValue(bar->value() - steps * kWheelStep);
        e->accept();
    }

  private:
    QScrollBar* bars_[2];
};

// The status line: problems in orange, a confirmation in green, shown for a few seconds.
constexpr uint32_t kProblemColour = 0xFFFF8A65;
constexpr uint32_t kNoticeColour = 0xFF8BD17C;
// The timer id that OnTimer matches to end the notice.
constexpr int kNoticeTimer = 41;
// A notice lasts this long after the last ShowNotice call, since each call restarts the timer.
constexpr int kNoticeShownMs = 5000;

}  // namespace

// Every ctx_ hook captures this and looks pages up when it is called, not when it is set, so a
// hook that runs before BuildPages finds no page and does nothing. Without a session, devices,
// program folder and language keep their defaults.
KeyboardDlg::KeyboardDlg(KeyboardWindowOptions options)
    : options_(std::move(options)), exchange_(std::make_unique<ExchangeJob>()) {
    ctx_.window = this;
    ctx_.exchange = exchange_.get();
    ctx_.device_index = options_.device_index;
    ctx_.clock = options_.clock;
    if (options_.session != nullptr) {
        ctx_.devices = &options_.session->devices();
        ctx_.program_folder = options_.session->program_folder();
        ctx_.language = options_.session->language_number();
    }
    texts_ = std::make_unique<LanguageTable>(ctx_.program_folder, ctx_.language);
    // The hooks capture this; the controller and pages that call them must be gone before the
    // window is, which the destructor's order ensures.
    ctx_.text = [this](int number) { return texts_->Lookup(kKeyboardDialogSection, number); };
    ctx_.show_layer = [this](int layer) { ShowLayer(layer); };
    ctx_.select_layer = [this](int layer) {
        // The cast holds because BuildPages always makes a KeyTab for kTabKeys; Page returns null
        // before the pages exist.
        if (auto* keys = static_cast<KeyTab*>(Page(kTabKeys))) keys->SelectFnLayer(layer);
    };
    ctx_.show_error = [this](const Status& status) { ShowError(status); };
    ctx_.show_notice = [this](const std::u16string& text) { ShowNotice(text); };
    ctx_.job_status = [this](int job, const Status& status) { SetJobStatus(job, status); };
    ctx_.show_fn_switch = [this](int value) {
        for (auto& page : pages_) page->ShowFnSwitch(value);
    };
    // The jobs the controller calls back into the window: most fan out to every page, while idle
    // goes only to the page now shown.
    KeyboardViewJobs view;
    view.refresh_lists = [this] {
        for (auto& page : pages_) page->RefreshLists();
    };
    view.start_music_capture = [this] {
        for (auto& page : pages_) page->StartMusicCapture();
    };
    view.load_profile = [this] { LoadProfile(); };
    view.store_changed = [this] {
        for (auto& page : pages_) page->StoreChanged();
    };
    view.idle = [this] {
        if (TabPage* page = Page(ctx_.current_tab.load())) page->Idle();
    };
    // Non-zero while a started firmware updater runs; LaunchFirmwareUpdater sets it and
    // AfterUpdater clears it.
    view.pending_process = [this] { return pending_process_.load(); };
    view.after_pending_process = [this] { AfterUpdater(); };
    // The window itself is handed to the controller as its observer.
    KeyboardObserver& observer = *this;
    // The controller is made only after ctx_'s hooks are set, since it is given ctx_.
    controller_ =
        std::make_unique<KeyboardController>(ctx_, std::move(view), observer, options_.clock);
    // A focus source from the options takes precedence; otherwise an X11 one is made. The focus
    // hooks below rely on both focus_source_ and controller_ being set here.
    focus_source_ = options_.focus_source ? options_.focus_source() : MakeX11FocusSource();
    ctx_.focus.available = [this] { return focus_source_->Available(); };
    ctx_.focus.on = [this] { return controller_->following_focus(); };
    ctx_.focus.set = [this](bool on) { return SetFollowFocus(on); };
    ctx_.focus.applications = [this] { return focus_source_->Applications(); };
}

// The order matters: the focusChanged connection goes first so that no ScrollIntoView runs during
// teardown, the export or import ends while the store is still open, and the controller, with any
// worker job still running, goes before the controls that job may touch.
KeyboardDlg::~KeyboardDlg() {
    if (page_viewport_) QObject::disconnect(qApp, nullptr, page_viewport_, nullptr);
    if (focus_source_) focus_source_->Stop();
    // An export or import that outlived DestroyWindow's wait ends here, while the store is open.
    exchange_.reset();
    ctx_.exchange = nullptr;
    // A worker that outlived DestroyWindow's wait finishes its job here; only then do the
    // controls it may touch go.
    controller_.reset();
    // DestroyWindow set teardown_deferred_ when the worker would not stop in time; the base
    // class's teardown happens only now.
    if (teardown_deferred_) lumo::MDialog::DestroyWindow();
}

// The catalogue's features are read before the base Create, because the tab list and the pause
// length come from them.
bool KeyboardDlg::Create(lumo::MWindow* parent) {
    features_ = CheckCatalogue(ctx_.program_folder);
    ctx_.pause_ms = features_.pause_ms;
    ctx_.main_window = parent;
    return lumo::MDialog::Create(parent, "KeyboardDlg", 0x56000000, 0, {0, 0, 1200, 720});
}

// Keys and settings are always shown; every other tab needs its feature. A position in tabs_ is
// therefore not a tab id: without macros and lighting, settings sits at position 4 of 5.
// PositionOf and Page translate between the two.
void KeyboardDlg::InitUI() {
    tabs_.clear();
    const TabInfo all[] = {
        {kTabKeys, 28, "icon\\tab_customkey.png", "icon//icon_keyboard.png"},
        {kTabMacros, 29, "icon\\tab_macro.png", "icon//icon_macro.png"},
        {kTabLight, 30, "icon\\tab_light.png", "icon//icon_lightmode.png"},
        {kTabCustomLightMode, 33, "icon\\tab_customlightmode.png", "icon//icon_customlight.png"},
        {kTabCustomLight, 31, "icon\\tab_customlight.png", "icon//icon_customlight.png"},
        {kTabMusic, 665, "icon\\tab_music.png", "icon//icon_music.png"},
        {kTabSettings, 32, "icon\\tab_config.png", "icon//icon_config.png"},
    };
    for (const TabInfo& tab : all) {
        const bool on = tab.id == kTabKeys || tab.id == kTabSettings ||
                        (tab.id == kTabMacros && features_.macros) ||
                        (tab.id == kTabLight && features_.light) ||
                        (tab.id == kTabCustomLightMode && features_.custom_light_mode) ||
                        (tab.id == kTabCustomLight && features_.custom_light) ||
                        (tab.id == kTabMusic && features_.music);
        if (on) tabs_.push_back(tab);
    }

    c_.background = Create<lumo::CArea>();
    c_.logo = Create<lumo::MPicture>();
    c_.logo->SetImage("logo//logo_kb.png");
    // Drawn when the logo image cannot be shown: an icon at most 34 pixels square, centred
    // vertically, with the name 9 pixels to its right.
    c_.logo->SetFallback([](QPainter& p, const QRect& r) {
        const int s = std::min(r.height(), 34);
        p.drawPixmap(QRect(r.left(), r.center().y() - s / 2, s, s),
                     lumo::theme::DrawnAppIcon(s * 2));
        p.setPen(lumo::theme::kText);
        p.setFont(lumo::theme::Font(16, true));
        p.drawText(r.adjusted(s + 9, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("BREVANT"));
    });
    c_.header_icon = Create<lumo::MPicture>();
    c_.status_line = Create<lumo::MText>();
    // The colour is set again on every ShowStatusLine call, depending on whether a problem or a
    // notice is shown.
    c_.status_line->SetTextColor(kProblemColour);
    c_.status_line->SetWrap(true);
    c_.status_line->SetAlign(lumo::kAlignRight | lumo::kAlignVCentre);
    c_.caption = Create<lumo::MText>();
    c_.caption->SetFontSize(18);
    c_.connected = Create<lumo::MText>();
    c_.firmware = Create<lumo::MText>();
    const auto button = [this](const char* image) {
        auto* b = Create<lumo::CImageButton>();
        b->SetImage(image, 4);
        return b;
    };
    c_.home = button("icon//tab_home.png");
    c_.minimise = button("sysbtn_min.png");
    c_.maximise = button("sysbtn_maximize.png");
    c_.close = button("sysbtn_close.png");
    // Home hides only the keyboard window; the main window's own buttons act on the whole program
    // through the option hooks.
    c_.home->OnClick([this] { SetShown(false); });
    c_.minimise->OnClick([this] {
        if (options_.minimise_program) options_.minimise_program();
    });
    c_.maximise->OnClick([this] {
        if (!options_.toggle_maximised) return;
        // The hook returns the new state, so the button shows restore while maximised and maximise
        // otherwise.
        const bool maximised = options_.toggle_maximised();
        c_.maximise->SetImage(maximised ? "btn_caption_restore.png" : "sysbtn_maximize.png", 4);
    });
    c_.close->OnClick([this] {
        if (options_.hide_program) options_.hide_program();
    });

    // The tab control reports positions, not ids; SwitchTab maps the position through tabs_.
    tab_ctrl_ = c_.tabs = Create<lumo::MTabCtrl>();
    tab_ctrl_->SetItemSize(60, 60);
    tab_ctrl_->On(lumo::kNotifySelect,
                  [this](intptr_t position) { SwitchTab(static_cast<int>(position)); });
    BuildPages();  // the texts come once the keyboard's language file is known (OnInitDialog)
    // The viewport comes after the pages because it reparents their widgets into itself.
    BuildPageViewport();
    // The new pages show the current Fn layer from the start.
    ShowLayer(ctx_.fn_layer.load());
    SetTabOrder(
        std::vector<lumo::MControl*>{c_.home, c_.minimise, c_.maximise, c_.close, tab_ctrl_});
    // First layout at the window's present size.
    const lumo::Rect client = GetClientRect();
    UISize(client.left, client.top, client.right, client.bottom);
}

// pages_[i] and c_.pages[i] belong to tabs_[i]: every id in InitUI's list has a case below, so the
// three stay index-aligned, which LayoutPages, Page and SwitchTab rely on.
void KeyboardDlg::BuildPages() {
    pages_.clear();
    c_.pages.clear();
    for (size_t i = 0; i < tabs_.size(); ++i) {
        const int id = tabs_[i].id;
        auto* page = Create<lumo::MTabLayout>(kPageArea);
        std::unique_ptr<TabPage> object;
        switch (id) {
            case kTabKeys:
                object = std::make_unique<KeyTab>(ctx_);
                break;
            case kTabSettings:
                object = std::make_unique<SettingsTab>(
                    ctx_, SettingsTab::Actions{[this] { LaunchFirmwareUpdater(); },
                                               [this] { ResetCurrentProfile(); },
                                               [this] { RestoreFactoryState(); },
                                               [this](int l) { ChooseLanguage(l); }});
                break;
            case kTabMacros:
                object = std::make_unique<MacroTab>(ctx_);
                break;
            case kTabLight:
                object = std::make_unique<LightTab>(ctx_);
                break;
            case kTabCustomLight:
                object = std::make_unique<CustomLightTab>(ctx_);
                break;
            case kTabCustomLightMode:
                object = std::make_unique<LightModeTab>(ctx_);
                break;
            case kTabMusic:
                object = std::make_unique<MusicTab>(ctx_, options_.sound_server);
                break;
            default:
                break;
        }
        if (!object) continue;  // every tab of the list has its page
        object->InitUI(page);
        // Pages start hidden; the tab control shows the selected one.
        page->SetVisible(false);
        tab_ctrl_->InsertItem(id, u"", tabs_[i].icon, page);
        pages_.push_back(std::move(object));
        c_.pages.push_back(page);
    }
}

// Without a native widget there is no viewport and no scroll bars; UISize, LayoutPages and
// ScrollIntoView all check for null.
void KeyboardDlg::BuildPageViewport() {
    QWidget* window = qwidget();
    if (window == nullptr) return;
    for (int i = 0; i < 2; ++i) {
        auto* bar = new QScrollBar(i == 0 ? Qt::Horizontal : Qt::Vertical, window);
        bar->setVisible(false);
        bar->setSingleStep(kWheelStep / 3);
        // Each scroll moves the pages at once; the bar is the connection's context, so the
        // connection ends with the bar.
        QObject::connect(bar, &QScrollBar::valueChanged, bar, [this] { LayoutPages(); });
        c_.page_scroll[i] = bar;
    }
    c_.page_viewport = new PageViewport(window, c_.page_scroll[0], c_.page_scroll[1]);
    c_.page_viewport->setObjectName(QStringLiteral("pages"));
    page_viewport_ = c_.page_viewport;
    for (lumo::MTabLayout* page : c_.pages) {
        if (page->widget() != nullptr) page->widget()->setParent(c_.page_viewport);
    }
    // A control reached with the keyboard scrolls into view; one clicked stays where it is.
    QObject::connect(qApp, &QApplication::focusChanged, c_.page_viewport,
                     [this](QWidget*, QWidget* now) {
                         // A focus change during a mouse click leaves the scroll position alone;
                         // one reached by Tab scrolls the control into view.
                         if (QApplication::mouseButtons() == Qt::NoButton) ScrollIntoView(now);
                     });
}

// Example: at w = 1000 the window is not roomy, so shift = 184, textRight = 796, and the status
// line's left edge is 730 - 184 = 546; 796 - 546 = 250 ≥ 240, so it stays in the header. At w =
// 960, 756 - 546 = 210, so it moves to a strip below the header and the body starts 38 pixels
// lower.
void KeyboardDlg::UISize(int left, int top, int right, int bottom) {
    const int w = right - left;
    if (tab_ctrl_ == nullptr) return;
    c_.background->SetRect({0, 0, w, kHeaderHeight});
    const bool roomy = w >= kDesignWidth;
    const int shift = roomy ? 0 : kLogoRoom;
    const int textRight = w - 204;
    c_.logo->SetVisible(roomy);
    c_.logo->SetRect({20, 14, 190, 52});
    c_.header_icon->SetRect({204 - shift, 17, 236 - shift, 49});
    c_.caption->SetRect({244 - shift, 8, std::min(660 - shift, textRight), 36});
    c_.connected->SetRect({244 - shift, 36, std::min(440 - shift, textRight), 58});
    c_.firmware->SetRect({450 - shift, 36, std::min(720 - shift, textRight), 58});
    int bodyTop = kPageArea.top;
    if (textRight - (kStatusLineLeft - shift) >= kStatusLineLeast) {
        c_.status_line->SetRect({kStatusLineLeft - shift, 8, textRight, 58});
    } else {
        c_.status_line->SetRect({12, kHeaderHeight + 2, w - 12, kHeaderHeight + kStatusStripHeight});
        bodyTop += kStatusStripHeight;
    }
    c_.home->SetRect({w - 190, 16, w - 156, 50});
    c_.minimise->SetRect({w - 140, 16, w - 106, 50});
    c_.maximise->SetRect({w - 96, 16, w - 62, 50});
    c_.close->SetRect({w - 52, 16, w - 18, 50});

    // The side bar's tabs get shorter (icons only) rather than leave the window.
    const int tabs = std::max(1, static_cast<int>(tabs_.size()));
    // Example: seven tabs with bottom = 720 and bodyTop = 74 give (720 - 90) / 7 = 90, clamped to
    // 66; with bottom = 400 they give 310 / 7 = 44.
    const int tabHeight = std::clamp((bottom - 8 - bodyTop - 8) / tabs, kTabLeast, kTabHeight);
    tab_ctrl_->SetRect({12, bodyTop + 8, 96, bodyTop + 8 + tabHeight * tabs});
    tab_ctrl_->SetItemSize(84, tabHeight);

    // The pages keep their design size and scroll when the window is smaller.
    lumo::Rect view{kPageArea.left, bodyTop, std::max(kPageArea.left + 1, right - 12),
                    std::max(bodyTop + 1, bottom - 8)};
    bool bars[2] = {false, false};
    // A horizontal bar takes kScrollBarThickness of height and can make the vertical one needed,
    // and the reverse; the second pass decides each bar knowing the other.
    for (int pass = 0; pass < 2; ++pass) {  // one bar can make the other needed
        bars[0] = view.width() - (bars[1] ? kScrollBarThickness : 0) < kPageArea.width();
        bars[1] = view.height() - (bars[0] ? kScrollBarThickness : 0) < kPageArea.height();
    }
    if (bars[1]) view.right -= kScrollBarThickness;
    if (bars[0]) view.bottom -= kScrollBarThickness;
    page_view_ = view;
    // The content is the larger of the view and the design size: the pages stretch to fill a
    // larger window and keep their design size, scrolled, in a smaller one.
    page_content_[0] = std::max(view.width(), kPageArea.width());
    page_content_[1] = std::max(view.height(), kPageArea.height());
    if (c_.page_viewport != nullptr) {
        c_.page_viewport->setGeometry(view.left, view.top, view.width(), view.height());
        const lumo::Rect places[2] = {
            {view.left, view.bottom, view.right, view.bottom + kScrollBarThickness},
            {view.right, view.top, view.right + kScrollBarThickness, view.bottom}};
        const int extent[2] = {view.width(), view.height()};
        for (int i = 0; i < 2; ++i) {
            QScrollBar* bar = c_.page_scroll[i];
            // Changing the range can clamp the value and emit valueChanged, which would lay the
            // pages out once per change; LayoutPages runs once at the end instead.
            const QSignalBlocker quiet(bar);  // one layout below, not one per change
            bar->setGeometry(places[i].left, places[i].top, places[i].width(),
                             places[i].height());
            // The range is zero when the content fits, for example when the view is as wide as the
            // design width.
            bar->setRange(0, page_content_[i] - extent[i]);
            bar->setPageStep(extent[i]);
            bar->setVisible(bars[i]);
        }
    }
    LayoutPages();
    (void)top;
}

// Each page is placed at the view's corner minus the scroll offset: view.left = 108 with a
// horizontal value of 50 gives x = 58. Every page gets the same rectangle, hidden ones included,
// so switching tabs needs no new layout.
void KeyboardDlg::LayoutPages() {
    const int x = page_view_.left - (c_.page_scroll[0] ? c_.page_scroll[0]->value() : 0);
    const int y = page_view_.top - (c_.page_scroll[1] ? c_.page_scroll[1]->value() : 0);
    const lumo::Rect pages{x, y, x + page_content_[0], y + page_content_[1]};
    for (size_t i = 0; i < pages_.size(); ++i) {
        c_.pages[i]->SetRect(pages);
        pages_[i]->Layout(pages);
    }
}

// Works in viewport coordinates, and only for controls inside the viewport. Example, view height
// 400: a control from 380 to 429 gives move = 429 - 400 + 1 = 30, and 380 - 30 ≥ 0, so the bar
// moves down 30. A control from 10 to 509 first gives 110, then 10 - 110 < 0, so move = 10 and its
// top lines up with the view's top. A control starting at -40 gives move = -40 and scrolls back.
void KeyboardDlg::ScrollIntoView(QWidget* control) {
    QWidget* viewport = c_.page_viewport;
    if (control == nullptr || viewport == nullptr || !viewport->isAncestorOf(control)) return;
    const QRect shown = viewport->rect();
    const QRect place(control->mapTo(viewport, QPoint(0, 0)), control->size());
    // Per direction: the far edge into view first, then the near one, so that a control larger
    // than the view shows its start.
    const int starts[2] = {place.left(), place.top()};
    const int ends[2] = {place.right(), place.bottom()};
    const int sizes[2] = {shown.width(), shown.height()};
    for (int i = 0; i < 2; ++i) {
        QScrollBar* bar = c_.page_scroll[i];
        if (bar == nullptr || !bar->isVisible()) continue;
        int move = 0;
        if (ends[i] >= sizes[i]) move = ends[i] - sizes[i] + 1;
        if (starts[i] - move < 0) move = starts[i];
        if (move != 0) bar->setValue(bar->value() + move);
    }
}

// The program's warning is shown first, as a job failure in the status line.
void KeyboardDlg::OnInitDialog() {
    EnableWndDrag(false);
    if (!options_.program_warning.empty()) {
        SetJobStatus(kJobProgram, Status::Fail(options_.program_warning));
    }
    // The keyboard's store (opened with the version rule and the default profile name), its
    // layout and texts.
    Status store_failure = Status::Ok();
    if (options_.session != nullptr) {
        auto data = options_.session->Keyboard(options_.entry);
        if (data) {
            // data_ holds the session's keyboard data, and ctx_.store points into it, so data_
            // must outlive every use of the store.
            data_ = *data;
            ctx_.store = &data_->store();
            ctx_.SetLayout(data_->layout());
        } else {
            // The window works on with empty lists; its texts and picture do not need the store.
            SetJobStatus(kJobOpenStore, data.status());
            store_failure = data.status();
            // The layout is read from its file directly, so the keyboard picture can still show
            // without the store.
            ctx_.SetLayout(LoadKeyboardLayout(KeyboardLayoutPath(ctx_.program_folder)));
        }
    }
    if (!ctx_.Layout()->has_keyboard) {
        SetJobStatus(kJobLayout,
                     Status::Fail("the keyboard layout " + KeyboardLayoutPath(ctx_.program_folder) +
                                  " could not be read: the keyboard picture stays empty"));
    }
    if (ctx_.store == nullptr) {
        // Reads fail: the lists stay empty. Their messages say which file and why (the reason
        // names the file).
        closed_store_ = ClosedStore(store_failure);
        ctx_.store = closed_store_.get();
    }
    // Pages learn the layout before the texts are set, and the texts come only after the store,
    // layout and language are known.
    for (auto& page : pages_) page->LayoutLoaded();
    RefreshTexts();

    // ReadShownTabPosition is given the number of built tabs, so the restored position can be
    // checked against the tabs that exist.
    tab_ctrl_->SetSelectItem(ReadShownTabPosition(ctx_, TabCount()));

    // Keys with a computer-side action are reported on the keyboard's vendor collection.
    if (options_.session != nullptr) {
        // The listener's callback is posted, so RunKeyAction always runs on the window thread.
        listener_ = std::make_unique<KeyActionListener>(*options_.session, [this](int action) {
            Post([this, action] { RunKeyAction(action); });
        });
        RestartListener();
    }
    // The controller is told which thread is the window thread before it queues its start, and the
    // start is told whether the store opened.
    controller_->SetWindowThread();
    controller_->QueueStart(store_failure.ok());
    // Per-application profiles, when the user turned them on.
    const Result<bool> follow = ReadFollowFocusSetting(ctx_);
    if (!follow) {
        SetJobStatus(kFollowFocus, follow.status());
    } else if (*follow) {
        SetJobStatus(kFollowFocus, StartFollowingFocus(true));
    }
    // The worker starts only when the options ask for it.
    if (options_.start_worker) controller_->worker().Start();
}

void KeyboardDlg::SelectTab(int position) {
    if (tab_ctrl_ != nullptr) tab_ctrl_->SetSelectItem(position);
}

bool KeyboardDlg::WorkerSettled() const {
    return controller_->Settled();
}

int KeyboardDlg::CurrentPosition() const {
    return PositionOf(ctx_.current_tab.load());
}

int KeyboardDlg::PositionOf(int tab_id) const {
    for (size_t i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i].id == tab_id) return static_cast<int>(i);
    }
    // -1 means the tab is not in this window's list; Page then returns null.
    return -1;
}

int KeyboardDlg::TabCount() const {
    return static_cast<int>(tabs_.size());
}

TabPage* KeyboardDlg::Page(int tab_id) const {
    const int position = PositionOf(tab_id);
    return position < 0 ? nullptr : pages_[position].get();
}

// Out-of-range positions are ignored. Re-selecting the shown tab skips OnHide and OnShow but still
// resets the scroll, updates the controller and queues the commands for the switch.
void KeyboardDlg::SwitchTab(int position) {
    if (position < 0 || position >= TabCount()) return;
    const int id = tabs_[position].id;
    const int left = ctx_.current_tab.load();
    if (id != left) {
        if (TabPage* page = Page(left)) page->OnHide();
    }
    c_.header_icon->SetImage(tabs_[position].header_icon);
    // Another page starts at its top.
    for (QScrollBar* bar : c_.page_scroll) {
        if (bar != nullptr) bar->setValue(0);
    }
    // current_tab must change before NamePageViewport, which reads it through CurrentPosition.
    ctx_.current_tab = id;
    NamePageViewport();
    // Showing a tab that streams its own frames takes the lights from a lighting program.
    controller_->TabStreams(id == kTabCustomLight || id == kTabMusic);
    if (id != left) pages_[position]->OnShow();
    for (int command : CommandsOnTabSwitch(left, id)) ctx_.queue.Append(command);
    // Before OnInitDialog there is no store yet, and the position is not stored.
    if (ctx_.store != nullptr) SetJobStatus(kJobTabItem, StoreShownTabPosition(ctx_, position));
}

// Changes the language of this window alone, then lays the window out again at its current size.
void KeyboardDlg::SetLanguage(int language) {
    ctx_.language = language;
    RefreshTexts();
    const lumo::Rect client = GetClientRect();
    UISize(client.left, client.top, client.right, client.bottom);
}

void KeyboardDlg::ChooseLanguage(int language) {
    // A program-wide handler, when given, takes the choice; without one only this window changes.
    if (options_.choose_language) {
        options_.choose_language(language);
    } else {
        SetLanguage(language);
    }
}

void KeyboardDlg::OnLButtonDown(int x, int y) {
    (void)x;
    (void)y;
    // Dragging a free spot moves the main window.
    if (ctx_.main_window == nullptr || ctx_.main_window->qwidget() == nullptr) return;
    // Dragging a free spot moves the main window, not this one.
    if (QWindow* handle = ctx_.main_window->qwidget()->windowHandle()) handle->startSystemMove();
}

bool KeyboardDlg::OnEscape() {
    SetShown(false);
    return true;
}

void KeyboardDlg::RefreshTexts() {
    c_.tabs->SetAccessibleName(ctx_.text(kTextPages));
    auto text = [this](int number) { return ctx_.text(number); };
    // The device's own name, when known, is the caption; the generic keyboard text remains as its
    // tooltip.
    c_.caption->SetTitle(options_.device_name.empty() ? text(kTextKeyboard) : options_.device_name);
    c_.caption->SetTooltip(text(kTextKeyboard));
    // The connection line follows the sign of device_index: -1 means no keyboard.
    c_.connected->SetTitle(ctx_.device_index.load() >= 0 ? text(kTextConnected)
                                                         : text(kTextNoKeyboard));
    std::u16string firmware = text(kTextFirmware);
    // The version is added only when the catalogue gives one.
    if (!features_.firmware_version.empty()) {
        firmware += u" " + Utf8ToUtf16(features_.firmware_version);
    }
    c_.firmware->SetTitle(firmware);
    c_.close->SetTooltip(text(kTextClose));
    c_.minimise->SetTooltip(text(kTextMinimise));
    c_.maximise->SetTooltip(text(kTextMaximise));
    c_.home->SetTooltip(text(kTextHome));
    if (tab_ctrl_ != nullptr) {
        for (size_t i = 0; i < tabs_.size(); ++i) {
            tab_ctrl_->SetItemText(static_cast<int>(i), text(tabs_[i].title));
        }
    }
    NamePageViewport();
    for (auto& page : pages_) page->RefreshTexts();
}

void KeyboardDlg::NamePageViewport() {
    // A screen reader names the region after the page it shows.
    const int position = CurrentPosition();
    // Nothing is named before a tab is current.
    if (c_.page_viewport == nullptr || position < 0) return;
    c_.page_viewport->setAccessibleName(
        QString::fromStdU16String(ctx_.text(tabs_[position].title)));
}

void KeyboardDlg::SetShown(bool shown) {
    Show(shown ? lumo::kShowShow : lumo::kShowHide);
    // The settings dialog of the main window may have changed the autostart entry meanwhile.
    if (auto* settings = static_cast<SettingsTab*>(Page(kTabSettings)); shown && settings) {
        settings->ShowAutostart();
    }
    if (shown && tab_ctrl_ != nullptr && tab_ctrl_->widget() != nullptr) {
        // Keyboard navigation starts at the tab bar each time the window is shown.
        tab_ctrl_->widget()->setFocus(Qt::OtherFocusReason);
    }
    if (options_.shown_changed) options_.shown_changed(shown);
}

void KeyboardDlg::SetControlsEnabled(bool enabled) {
    // Pages off before the tabs and the tabs on before the pages: each control gives back the
    // keyboard focus it took away, in reverse order, so the focus ends where it was.
    auto pages = [this, enabled] {
        for (lumo::MTabLayout* page : c_.pages) page->SetEnabled(enabled);
    };
    if (!enabled) pages();
    if (tab_ctrl_ != nullptr) tab_ctrl_->SetEnabled(enabled);
    if (enabled) pages();
}

// Restarts with ctx_, so a changed device index takes effect; without a session there is no
// listener.
void KeyboardDlg::RestartListener() {
    if (listener_) listener_->Restart(ctx_);
}

bool KeyboardDlg::listening() const {
    return listener_ && listener_->listening();
}

// Runs on the window thread. The typing queue and, when no injector is given, an XTest injector
// are made on the first text to type and then kept; typing_unavailable is filled only in that
// case.
void KeyboardDlg::RunKeyAction(int reported) {
    KeyActionServices services;
    services.store = ctx_.store;
    services.open = options_.open;
    services.start = options_.start;
    if (options_.injector == nullptr) services.typing_unavailable = XTestTypingUnavailable();
    services.type = [this](const std::u16string& text) {
        if (!typing_) {
            KeyInjector* injector = options_.injector;
            if (injector == nullptr) {
                own_injector_ = MakeXTestKeyInjector();
                injector = own_injector_.get();
            }
            // A text that could not be typed whole is told in the status line.
            typing_ = std::make_unique<TypingQueue>(*injector, [this](const Status& status) {
                SetJobStatus(kJobKeyAction, status.WithContext("typing the key's text"));
            });
        }
        typing_->Type(text);
        return Status::Ok();
    };
    const KeyActionOutcome outcome =
        RunReportedKeyAction(static_cast<uint8_t>(reported), ctx_.key_profile.load(), services);
    Status status = outcome.status;
    // A profile switch happens only when the action succeeded and names a profile above 0; a
    // KeyTab that no longer has that profile turns the outcome into a failure.
    if (status && outcome.switch_to_profile > 0) {
        auto* keys = static_cast<KeyTab*>(Page(kTabKeys));
        if (keys == nullptr || !keys->SwitchToProfile(outcome.switch_to_profile)) {
            status = Status::Fail("the key profile " + std::to_string(outcome.switch_to_profile) +
                                  " the key switches to no longer exists");
        }
    }
    // Every run is counted, whether it failed or not, and its status is recorded before any box
    // opens.
    ++key_actions_run_;
    SetJobStatus(kJobKeyAction, status);
    if (status) return;
    // One box at a time: actions that fail while it is open are in the status line.
    if (key_action_box_shown_) return;
    // The flag is set while the box is open, so failures reported in the meantime go to the status
    // line only.
    key_action_box_shown_ = true;
    ShowError(status.WithContext("the key's action could not be carried out"));
    key_action_box_shown_ = false;
}

void KeyboardDlg::SetDeviceIndex(int index) {
    ctx_.device_index = index;
    RestartListener();
    // The connection line changes at once; -1 also hides the window.
    c_.connected->SetTitle(ctx_.text(index >= 0 ? kTextConnected : kTextNoKeyboard));
    if (index == -1) SetShown(false);
}

void KeyboardDlg::ShowLayer(int layer) {
    for (auto& page : pages_) page->ShowLayer(layer);
}

void KeyboardDlg::RunCommand(int command) {
    controller_->RunCommand(command);
}

void KeyboardDlg::LoadProfile() {
    // Key view first, then the profile's defaults, then every other tab in page order
    // (lighting, custom light modes, custom lights, music, settings).
    if (TabPage* keys = Page(kTabKeys)) keys->LoadProfile();
    // The focus follower learns the chosen profile before the defaults are stored and before the
    // other tabs load.
    controller_->follower().Chosen(ctx_.key_profile.load());
    SetJobStatus(kJobProfileDefaults, StoreProfileDefaults(ctx_));
    for (auto& page : pages_) {
        if (page->TabId() != kTabKeys) page->LoadProfile();
    }
}

// run executes on the worker; because the store changed through this window's connection, the
// controller then tells the tabs. dropped goes to the worker's Post with it.
void KeyboardDlg::RunHandedOver(std::function<void()> run, std::function<void()> dropped) {
    controller_->worker().Post(
        [this, run = std::move(run)] {
            run();
            // What it stored went through this window's own connection: the tabs are told.
            controller_->StoreChangedHere();
        },
        std::move(dropped));
}

bool KeyboardDlg::StopWorkerKeepingUnsent(int wait_ms) {
    return controller_->StopKeepingUnsent(wait_ms);
}

void KeyboardDlg::ShowError(const Status& status) {
    // An ok status shows nothing.
    if (status) return;
    // A message for the same cause is up: this one is in the status line.
    if (!controller_->OpenMessage(status)) return;
    std::fprintf(stderr, "brevant-driver: %s\n", status.reason().c_str());
    ShowMessageBox(ctx_.main_window != nullptr ? ctx_.main_window : this,
                   options_.device_name.empty() ? ctx_.text(kTextKeyboard) : options_.device_name,
                   Utf8ToUtf16(status.reason()), kMessageBoxOk, ctx_.language.load());
    // The controller is told once the box has returned, so a later failure with the same cause can
    // open a box again.
    controller_->MessageClosed(status);
}

void KeyboardDlg::SetJobStatus(int job, const Status& status) {
    controller_->SetJobStatus(job, status);
}

void KeyboardDlg::StatusChanged(const std::string& reason) {
    // Any thread: the line changes on the window thread.
    const auto show = [this, shown = Utf8ToUtf16(reason)] {
        status_problem_ = shown;
        ShowStatusLine();
    };
    if (OnGuiThread()) {
        show();
    } else {
        Post(show);
    }
}

void KeyboardDlg::LightsHolderChanged(const std::string& client_name) {
    const auto show = [this, client_name] {
        lights_client_ = client_name;
        ShowStatusLine();
    };
    if (OnGuiThread()) {
        show();
    } else {
        Post(show);
    }
}

// Each notice restarts the timer; an empty text clears the notice and sets no timer.
void KeyboardDlg::ShowNotice(const std::u16string& text) {
    notice_ = text;
    KillTimer(kNoticeTimer);
    if (!notice_.empty()) SetTimer(kNoticeTimer, kNoticeShownMs);
    ShowStatusLine();
}

void KeyboardDlg::ShowStatusLine() {
    // Priority: a problem, then a notice, then, when both are empty, who controls the lights.
    const bool problem = !status_problem_.empty();
    std::u16string shown = problem ? status_problem_ : notice_;
    if (shown.empty()) shown = LightsControlledBy(ctx_, lights_client_);
    c_.status_line->SetTextColor(problem ? kProblemColour : kNoticeColour);
    c_.status_line->SetTitle(shown);
    c_.status_line->SetTooltip(shown);
}

void KeyboardDlg::OnTimer(int id) {
    if (id == kNoticeTimer) EndNotice();
}

// Ends the notice early, as well as when the timer fires; a shown problem is unaffected.
void KeyboardDlg::EndNotice() {
    KillTimer(kNoticeTimer);
    notice_.clear();
    ShowStatusLine();
}

std::vector<std::string> KeyboardDlg::JobErrors() const {
    return controller_->JobErrors();
}

void KeyboardDlg::Message(int title, const std::u16string& text) {
    ShowMessageBox(ctx_.main_window != nullptr ? ctx_.main_window : this, ctx_.text(title), text,
                   kMessageBoxOk, ctx_.language.load());
}

void KeyboardDlg::LaunchFirmwareUpdater() {
    // The updater starts only when a newer firmware is offered; a missing keyboard or current
    // firmware ends with a message.
    switch (CheckFirmwareOffer(ctx_, features_.firmware_version)) {
        case FirmwareOffer::kNoKeyboard:
            Message(kTextFirmwareTitle, ctx_.text(kTextNoKeyboard));
            return;
        case FirmwareOffer::kCurrent:
            Message(kTextFirmwareTitle, ctx_.text(kTextFirmwareCurrent));
            return;
        case FirmwareOffer::kNewer:
            break;
    }
    const Result<int> started = StartFirmwareUpdater(
        ctx_, {ctx_.program_folder + features_.firmware_updater}, options_.spawn);
    if (!started) {
        // Nothing changes: the devices opened again and the windows stay.
        std::u16string text = ctx_.text(kTextUpdaterFailed);
        text += u"\n" + Utf8ToUtf16(started.reason());
        Message(kTextFirmwareTitle, text);
        return;
    }
    // While the updater runs the controls are off and both windows are hidden; storing the process
    // in pending_process_ lets the controller wait for it and then call AfterUpdater.
    SetControlsEnabled(false);
    SetShown(false);
    if (ctx_.main_window != nullptr) ctx_.main_window->Show(lumo::kShowHide);
    pending_process_ = *started;
}

// The devices are scanned again on the worker; the controls come back on the window thread, and
// clearing pending_process_ ends the wait.
void KeyboardDlg::AfterUpdater() {
    // Worker thread: the updater has ended.
    RescanDevices(ctx_);
    Post([this] {
        SetControlsEnabled(true);
        // The program looks for the keyboard again (this window returns) and shows itself.
        if (options_.updater_ended) options_.updater_ended();
    });
    pending_process_ = 0;
}

// On: the source must be available and start, and only then is the setting stored; if storing
// fails, following stops again. Off: the setting is stored first and following stops only if that
// succeeds, so a failed store leaves following running and matching the stored on.
Status KeyboardDlg::SetFollowFocus(bool on) {
    // All or nothing: the setting says on only while the focus is followed.
    if (on) {
        if (Status available = focus_source_->Available(); !available) return available;
        if (Status started = StartFollowingFocus(true); !started) return started;
    }
    if (Status stored = StoreFollowFocusSetting(ctx_, on); !stored) {
        if (on) StartFollowingFocus(false);
        return stored;
    }
    if (!on) StartFollowingFocus(false);
    SetJobStatus(kFollowFocus, Status::Ok());
    return Status::Ok();
}

Status KeyboardDlg::StartFollowingFocus(bool on) {
    // The source is always stopped first, so a restart never leaves two subscriptions; the
    // controller is told that focus is followed only if starting succeeded.
    focus_source_->Stop();
    Status started = Status::Ok();
    if (on) started = focus_source_->Start([this](const FocusedWindow& w) { OnFocusMoved(w); });
    controller_->SetFollowingFocus(on && started.ok());
    return started.WithContext("per-application profiles cannot follow the focus");
}

// Runs on the focus source's thread, not the window thread.
void KeyboardDlg::OnFocusMoved(const FocusedWindow& window) {
    // The focus source's thread.
    controller_->FocusMoved(window);
}

void KeyboardDlg::DestroyWindow() {
    // A second call, or one after a deferred teardown, does nothing.
    if (!IsCreated() || teardown_deferred_) return;
    // An export or import under way hands nothing to the window any more; it is given the
    // worker's time to end.
    exchange_->Close(KeyboardWorker::kStopWaitMs);
    if (listener_) listener_->Stop();
    focus_source_->Stop();
    typing_.reset();
    // Unsent work is kept; the wait is the same as for the export or import.
    if (!StopWorkerKeepingUnsent(KeyboardWorker::kStopWaitMs)) {
        // The worker is inside a long job: the window goes now, its controls when the job ends.
        teardown_deferred_ = true;
        // The window is only hidden here; the destructor completes the teardown once the worker
        // has finished.
        Show(lumo::kShowHide);
        return;
    }
    lumo::MDialog::DestroyWindow();
}

}  // namespace brevant::ui
