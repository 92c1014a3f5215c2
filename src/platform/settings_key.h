// Per-user settings keys with string values, kept in one INI file: each key path is a section,
// each value a line. This is where the interface language number lives between runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brevant {

enum class KeyOpenResult { Opened = 1, NotFound, AccessDenied };

// The key of the program's own settings (the update check's time, the lighting server's switch).
inline constexpr std::u16string_view kProgramSettingsKey = u"SOFTWARE\\Brevant Driver";

class SettingsKeyStore {
  public:
    // file: the INI file that holds every key, e.g. $XDG_CONFIG_HOME/Brevant Driver/settings.ini
    explicit SettingsKeyStore(std::string file) : file_(std::move(file)) {}

    // The file for the application name under $XDG_CONFIG_HOME (or ~/.config).
    static std::string DefaultFile(std::string_view applicationName);

    // Opened: the key exists and the file can be read and written. A file without any write
    // bit in its mode is meant to be read-only: its keys are AccessDenied, none is created in
    // it and nothing is written to it (FileAllowsWriting), whoever runs the program.
    KeyOpenResult Open(std::u16string_view keyPath) const;
    // Creates the key (and the folder and file) when missing; false when that cannot be done.
    bool Create(std::u16string_view keyPath) const;
    std::optional<std::u16string> QueryString(std::u16string_view keyPath,
                                              std::u16string_view valueName) const;
    bool SetString(std::u16string_view keyPath, std::u16string_view valueName,
                   std::u16string_view value) const;

    const std::string& file() const { return file_; }

  private:
    std::string file_;
};

}  // namespace brevant
