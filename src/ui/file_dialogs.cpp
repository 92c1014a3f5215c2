#include "ui/file_dialogs.h"

#include <QFileDialog>
#include <QString>
#include <mutex>
#include <optional>

#include "ui/lumo/window.h"

namespace brevant::ui {

namespace {

std::mutex g_mutex;
std::optional<std::string> g_next;
std::u16string g_last_title;

QString Q(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The answer given in advance, if any, taken.
std::optional<std::string> TakeNext(const std::u16string& title) {
    std::lock_guard lock(g_mutex);
    g_last_title = title;
    std::optional<std::string> next;
    next.swap(g_next);
    return next;
}

}  // namespace

std::string ChooseFolder(lumo::MWindow* owner, const std::u16string& caption) {
    if (auto next = TakeNext(caption)) return *next;
    const QString chosen =
        QFileDialog::getExistingDirectory(owner != nullptr ? owner->qwidget() : nullptr, Q(caption),
                                          QString(), QFileDialog::ShowDirsOnly);
    return chosen.toStdString();
}

std::string ChooseOpenFile(lumo::MWindow* owner, const std::u16string& description,
                           const std::u16string& pattern) {
    if (auto next = TakeNext(description)) return *next;
    const QString filter = Q(description) + QStringLiteral(" (") + Q(pattern) + QStringLiteral(")");
    const QString chosen = QFileDialog::getOpenFileName(
        owner != nullptr ? owner->qwidget() : nullptr, Q(description), QString(), filter);
    return chosen.toStdString();
}

void SetNextFileDialogAnswer(std::string answer) {
    std::lock_guard lock(g_mutex);
    g_next = std::move(answer);
}

std::u16string LastFileDialogTitle() {
    std::lock_guard lock(g_mutex);
    return g_last_title;
}

}  // namespace brevant::ui
