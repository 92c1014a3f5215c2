// The texts of Qt's own windows (the file dialogs' buttons and captions, the line edits' menus)
// in the interface language, from Qt's translations (Debian's qt6-translations-l10n).
#pragma once

namespace brevant::ui {

// Loads Qt's texts for the interface language (a Windows language number: 2052 simplified
// Chinese, 1028 traditional Chinese, 1033 English) in place of the ones loaded before. False
// when Qt has no translation of its own for that language here; its texts then stay English.
bool UseQtTexts(int language_number);

}  // namespace brevant::ui
