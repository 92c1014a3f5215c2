// The folder chooser and the open-file dialog, with answers tests can give in advance.
#pragma once

#include <string>

namespace lumo {
class MWindow;
}

namespace brevant::ui {

// The chosen folder; empty when cancelled.
std::string ChooseFolder(lumo::MWindow* owner, const std::u16string& caption);
// The chosen file (one filter entry: "description" showing files matching pattern); empty when
// cancelled.
std::string ChooseOpenFile(lumo::MWindow* owner, const std::u16string& description,
                           const std::u16string& pattern);

// Tests: the next dialog is not shown and answers with this path ("" is a cancel).
void SetNextFileDialogAnswer(std::string answer);
// Tests: the caption or filter the last dialog was asked for.
std::u16string LastFileDialogTitle();

}  // namespace brevant::ui
