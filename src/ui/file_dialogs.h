// The folder chooser and the open-file dialog, in the window's dark look, with answers tests can
// give in advance.
#pragma once

#include <string>
#include <vector>

class QWidget;

namespace lumo {
class MWindow;
}

namespace brevant::ui {

// One entry of an open-file dialog's file types: "description (pattern)".
struct FileFilter {
    std::u16string description;
    std::u16string pattern;
};

// The chosen folder; empty when cancelled. The dialog opens in the last folder chosen in any file
// dialog of this run, else in the Documents folder.
std::string ChooseFolder(lumo::MWindow* owner, const std::u16string& title);
// The chosen file; empty when cancelled. It opens in start_folder when given, else like
// ChooseFolder.
std::string ChooseOpenFile(lumo::MWindow* owner, const std::u16string& title,
                           const std::vector<FileFilter>& filters,
                           const std::string& start_folder = {});

// The folder the next dialog without a folder of its own opens in.
std::string FileDialogStartFolder();

// Tests: the next dialog is not shown and answers with this path ("" is a cancel).
void SetNextFileDialogAnswer(std::string answer);
// Tests: the title the last dialog was asked for.
std::u16string LastFileDialogTitle();
// Tests: forgets the last folder chosen.
void ForgetLastFileDialogFolder();

}  // namespace brevant::ui
