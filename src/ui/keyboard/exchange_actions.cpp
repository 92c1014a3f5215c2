/*
 * Runs exports and imports off the window thread and brings their results back to it.
 * ExchangeJob's thread runs the work without holding a lock, then stores the returned Finish in
 * the Shared state under its mutex and posts a wake-up to the receiver. On the window thread the
 * receiver calls Finished, which takes the Finish, joins the thread, runs it and clears busy.
 * Close stops results from being handed over and waits for the thread. ExportSelected and
 * ImportChosen ask for paths on the window thread and pass the job plain values; their Finish
 * shows the messages.
 */
#include "ui/keyboard/exchange_actions.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <chrono>

#include "platform/utf.h"
#include "ui/file_dialogs.h"
#include "ui/keyboard/control_ids.h"
#include "ui/keyboard/keyboard_context.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/gui_waker.h"
#include "ui/message_box.h"

namespace brevant::ui {

using namespace kb;

namespace {

// The integers are text ids passed to ctx.text: the no-selection message, the export caption and
// the import dialog title; filter names the file type in the open dialog.
struct KindTexts {
    int no_selection;
    int caption;         // the export's title
    int import_title;
    const char16_t* filter;
};

// Custom lights and light modes share every text but the filter; a value outside the listed kinds
// falls back to the profile texts.
KindTexts TextsOf(ExchangeKind kind) {
    switch (kind) {
        case ExchangeKind::kProfile:
            return {151, 152, kTextImportProfile, u"Custom Key"};
        case ExchangeKind::kCustomLight:
            return {320, 321, kTextImportLighting, u"light"};
        case ExchangeKind::kLightMode:
            return {320, 321, kTextImportLighting, u"lightmode"};
        case ExchangeKind::kMacro:
            return {540, 541, kTextImportMacro, u"Macros"};
    }
    return {151, 152, kTextImportProfile, u"Custom Key"};
}

// Dialogs and message boxes hang off the main window when there is one, otherwise off the
// context's own window.
lumo::MWindow* Owner(KeyboardContext& ctx) {
    return ctx.main_window != nullptr ? ctx.main_window : ctx.window;
}

void Tell(KeyboardContext& ctx, int title, const std::u16string& message) {
    ShowMessageBox(Owner(ctx), ctx.text(title), message, kMessageBoxOk, ctx.language.load());
}

// Receives the wake-up that a job's thread posts when its work is done.
class ExchangeReceiver : public QObject {
  public:
    // Installs the waker so that calls queued with RunOnGuiThread reach this object on the window
    // thread.
    explicit ExchangeReceiver(std::function<void()> on_done) : on_done_(std::move(on_done)) {
        lumo::InstallGuiWaker();
    }
    // Drops calls still queued to this object, so a wake-up posted just before deletion is not
    // delivered to a freed receiver.
    ~ExchangeReceiver() override { lumo::ForgetGuiCalls(this); }
    void Done() { on_done_(); }

  private:
    std::function<void()> on_done_;
};

}  // namespace

// The receiver is owned by the job, so the captured this outlives every call it makes.
ExchangeJob::ExchangeJob()
    : receiver_(std::make_unique<ExchangeReceiver>([this] { Finished(); })) {}

// Close(0) only marks the job closed and drops an unhandled result; the join then waits for
// however long the work still takes.
ExchangeJob::~ExchangeJob() {
    Close(0);
    // Work that outlived the window's wait ends here, before the store it uses can go.
    if (thread_.joinable()) thread_.join();
}

void ExchangeJob::AddBusyListener(std::function<void(bool busy)> listener) {
    listeners_.push_back(std::move(listener));
}

// The flag is set before the listeners run, so busy() already matches what they are told.
void ExchangeJob::SetBusy(bool busy) {
    busy_ = busy;
    for (const auto& listener : listeners_) listener(busy);
}

// Running is set under the lock before the thread exists, so a Close called at any later point
// waits for this work. Because busy was false, the previous result has been handled and that
// thread only has to be joined.
bool ExchangeJob::Start(Work work) {
    if (busy_) return false;
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->open) return false;
        shared_->running = true;
    }
    // The last job's thread has handed over its result: it has ended or is about to.
    if (thread_.joinable()) thread_.join();
    SetBusy(true);
    thread_ = std::thread([shared = shared_, receiver = receiver_.get(), work = std::move(work)] {
        Finish finish = work();
        std::lock_guard lock(shared->mutex);
        shared->running = false;
        // After Close, the Finish is not handed over and is destroyed with this lambda on the
        // job's thread.
        if (shared->open) {
            // The result goes through the shared state, the wake-up through the GUI thread's
            // waker; the receiver is deleted only after Close, which takes this lock first.
            shared->finish = std::move(finish);
            lumo::RunOnGuiThread(receiver, [receiver] {
                static_cast<ExchangeReceiver*>(receiver)->Done();
            });
        }
        // Wakes Close and WaitUntilIdle, which wait for running to become false.
        shared->ended.notify_all();
    });
    return true;
}

// Returns without running anything after Close or when no result is waiting. Busy is cleared only
// after the Finish has shown its messages, so listeners re-enable controls after that.
void ExchangeJob::Finished() {
    Finish finish;
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->open || !shared_->finish) return;
        finish = std::move(shared_->finish);
        shared_->finish = nullptr;
    }
    if (thread_.joinable()) thread_.join();
    finish();
    SetBusy(false);
}

// Processing events lets the queued wake-up run Finished. Between rounds it sleeps at most 5 ms,
// so a 100 ms timeout takes up to about 20 rounds. After Close no result can arrive, so it stops.
bool ExchangeJob::WaitUntilIdle(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (busy_) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!busy_ || std::chrono::steady_clock::now() >= deadline) break;
        // While the work runs, sleep until it ends (or a few milliseconds pass).
        std::unique_lock lock(shared_->mutex);
        if (!shared_->open) break;
        shared_->ended.wait_for(lock, std::chrono::milliseconds(5),
                                [this] { return !shared_->running; });
    }
    return !busy_;
}

// Open is cleared first so the thread keeps its result. The dropped Finish is destroyed after the
// lock is released. With wait_ms 0 this only checks whether the work has already returned.
bool ExchangeJob::Close(int wait_ms) {
    Finish dropped;
    bool ended = false;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->open = false;
        dropped = std::move(shared_->finish);
        shared_->finish = nullptr;
        ended = shared_->ended.wait_for(lock, std::chrono::milliseconds(wait_ms),
                                        [this] { return !shared_->running; });
    }
    if (ended && thread_.joinable()) thread_.join();
    return ended;
}

// The row's text and id, the store and the tick are read here, because the work must not touch any
// window. ctx is used only inside the Finish, which runs on the window thread.
bool ExportSelected(KeyboardContext& ctx, ExchangeKind kind, lumo::HFDListBox& list) {
    if (ctx.exchange == nullptr || ctx.exchange->busy()) return false;
    const KindTexts texts = TextsOf(kind);
    const int row = list.GetCurSel();
    if (row < 0) {
        Tell(ctx, texts.caption, ctx.text(texts.no_selection));
        return false;
    }
    const std::string folder = ChooseFolder(Owner(ctx), ctx.text(texts.caption));
    if (folder.empty()) return false;
    const std::u16string shown = list.GetItemText(row);
    const int id = static_cast<int>(list.GetItemData(row));
    ConfigStore* store = ctx.store;
    const int32_t tick = ExchangeTick();
    return ctx.exchange->Start([&ctx, store, kind, id, shown, folder, tick,
                                texts]() -> ExchangeJob::Finish {
        auto written = ExportItem(*store, kind, id, shown, folder, tick);
        // On success the message names where the item was written; otherwise it gives the reason.
        return [&ctx, texts, written = std::move(written)] {
            if (written) {
                Tell(ctx, texts.caption, ctx.text(kTextExported) + u"\n" + Utf8ToUtf16(*written));
            } else {
                Tell(ctx, texts.caption,
                     ctx.text(kTextExportFailed) + u"\n" + Utf8ToUtf16(written.reason()));
            }
        };
    });
}

namespace {

// The messages after an import; the new item when it was added.
std::optional<ImportedItem> TellImported(KeyboardContext& ctx, const std::string& path,
                                         const Result<ImportedItem>& imported) {
    // Every occurrence of the full path in the reason is replaced with the text after the last
    // '/'; for example, /data/k.xml becomes k.xml.
    if (!imported) {
        // The box is small: the file is named without its folder.
        std::string reason = imported.reason();
        const std::string name = path.substr(path.rfind('/') + 1);
        for (size_t at = reason.find(path); at != std::string::npos; at = reason.find(path)) {
            reason.replace(at, path.size(), name);
        }
        Tell(ctx, kTextImportFailedTitle,
             ctx.text(kTextImportFailed) + u"\n" + Utf8ToUtf16(reason));
        return std::nullopt;
    }
    if (!imported->left_out.empty()) {
        // Added, but not all of it: say which parts stayed behind (the first few of them).
        constexpr size_t kShownLines = 12;
        std::u16string lines;
        for (size_t i = 0; i < imported->left_out.size() && i < kShownLines; ++i) {
            lines += u"\n" + Utf8ToUtf16(imported->left_out[i]);
        }
        if (imported->left_out.size() > kShownLines) {
            lines += u"\n(" + Utf8ToUtf16(std::to_string(imported->left_out.size() - kShownLines)) +
                     u" more)";
        }
        Tell(ctx, kTextImportFailedTitle,
             Utf8ToUtf16("\"" + Utf16ToUtf8(imported->name) + "\" was imported without:") + lines);
    }
    // A partial import still returns the item, so the caller's added runs.
    return *imported;
}

}  // namespace

bool ImportChosen(KeyboardContext& ctx, ExchangeKind kind,
                  std::function<void(const ImportedItem& item)> added) {
    if (ctx.exchange == nullptr || ctx.exchange->busy()) return false;
    const KindTexts texts = TextsOf(kind);
    // Only *.xml files are offered, under the kind's filter name.
    const std::string path = ChooseOpenFile(Owner(ctx), ctx.text(texts.import_title), {{texts.filter, u"*.xml"}});
    if (path.empty()) return false;
    ConfigStore* store = ctx.store;
    const int config_profile = ctx.config_profile;
    // The layout is held by shared_ptr and so stays alive while the work uses it on the job's
    // thread.
    std::shared_ptr<const KeyboardLayout> layout = ctx.Layout();
    return ctx.exchange->Start([&ctx, store, kind, path, config_profile, layout,
                                added = std::move(added)]() -> ExchangeJob::Finish {
        auto imported = ImportFile(*store, kind, path, config_profile, layout.get());
        return [&ctx, path, added, imported = std::move(imported)] {
            // added runs only for an item that was imported, and only when a callback was given.
            if (auto item = TellImported(ctx, path, imported); item && added) added(*item);
        };
    });
}

void DisableDuringExchange(KeyboardContext& ctx, std::initializer_list<lumo::MControl*> controls) {
    if (ctx.exchange == nullptr) return;
    // The pointers are copied into a vector because the initializer_list's storage ends with this
    // call, while the listener lives on.
    ctx.exchange->AddBusyListener([controls = std::vector<lumo::MControl*>(controls)](bool busy) {
        for (lumo::MControl* control : controls) control->SetEnabled(!busy);
    });
}

bool ExchangeAvailable(const KeyboardContext& ctx) {
    return ctx.exchange != nullptr && !ctx.exchange->busy();
}

}  // namespace brevant::ui
