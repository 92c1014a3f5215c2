#include "ui/file_dialogs.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QHeaderView>
#include <QStandardPaths>
#include <QString>
#include <QTreeView>
#include <filesystem>
#include <mutex>
#include <optional>

#include "ui/lumo/theme.h"
#include "ui/lumo/window.h"

namespace brevant::ui {

namespace {

std::mutex g_mutex;
std::optional<std::string> g_next;
std::u16string g_last_title;
std::string g_last_folder;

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

// Remembers where a chosen file or folder is, for the next dialog.
void RememberFolderOf(const std::string& chosen, bool is_folder) {
    if (chosen.empty()) return;
    const std::filesystem::path path(chosen);
    std::lock_guard lock(g_mutex);
    g_last_folder = is_folder ? path.string() : path.parent_path().string();
}

bool IsFolder(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

// Qt's own file dialog, in the window's palette and wide enough for its columns.
std::string RunDialog(lumo::MWindow* owner, const std::u16string& title, QFileDialog::FileMode mode,
                      const QString& filters, const std::string& start) {
    QFileDialog dialog(owner != nullptr ? owner->qwidget() : nullptr, Q(title),
                       QString::fromStdString(start), filters);
    // The desktop's own dialog would not take the palette, and a portal's would not let the
    // window stay the owner on every desktop.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(mode);
    if (mode == QFileDialog::Directory) dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFont(lumo::theme::Font(13));
    // Within the screen's free area, so that its buttons stay in reach on a small screen.
    QSize size(860, 520);
    if (const QScreen* screen = owner != nullptr && owner->qwidget() != nullptr
                                    ? owner->qwidget()->screen()
                                    : QGuiApplication::primaryScreen()) {
        size = size.boundedTo(screen->availableGeometry().size());
    }
    dialog.resize(size);
    if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        details->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < details->header()->count(); ++column) {
            details->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        }
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst().toStdString();
}

}  // namespace

std::string FileDialogStartFolder() {
    {
        std::lock_guard lock(g_mutex);
        if (IsFolder(g_last_folder)) return g_last_folder;
    }
    const std::string documents =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
    if (IsFolder(documents)) return documents;
    return QStandardPaths::writableLocation(QStandardPaths::HomeLocation).toStdString();
}

std::string ChooseFolder(lumo::MWindow* owner, const std::u16string& title) {
    std::string chosen;
    if (auto next = TakeNext(title)) {
        chosen = *next;
    } else {
        chosen =
            RunDialog(owner, title, QFileDialog::Directory, QString(), FileDialogStartFolder());
    }
    RememberFolderOf(chosen, true);
    return chosen;
}

std::string ChooseOpenFile(lumo::MWindow* owner, const std::u16string& title,
                           const std::vector<FileFilter>& filters,
                           const std::string& start_folder) {
    std::string chosen;
    if (auto next = TakeNext(title)) {
        chosen = *next;
    } else {
        QStringList entries;
        for (const FileFilter& filter : filters) {
            entries << Q(filter.description) + QStringLiteral(" (") + Q(filter.pattern) +
                           QStringLiteral(")");
        }
        const std::string start = IsFolder(start_folder) ? start_folder : FileDialogStartFolder();
        chosen = RunDialog(owner, title, QFileDialog::ExistingFile,
                           entries.join(QStringLiteral(";;")), start);
    }
    // A folder given by the caller is its own; only the shared start follows the choice.
    if (start_folder.empty()) RememberFolderOf(chosen, false);
    return chosen;
}

void SetNextFileDialogAnswer(std::string answer) {
    std::lock_guard lock(g_mutex);
    g_next = std::move(answer);
}

std::u16string LastFileDialogTitle() {
    std::lock_guard lock(g_mutex);
    return g_last_title;
}

void ForgetLastFileDialogFolder() {
    std::lock_guard lock(g_mutex);
    g_last_folder.clear();
}

}  // namespace brevant::ui
