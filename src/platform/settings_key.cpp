/*
 * Keeps each settings key as an INI section of the one file given at construction. Every call
 * reads and decodes the whole file again, so nothing is cached between calls, and a write replaces
 * the full text through WriteFileAtomically.
 */
#include "platform/settings_key.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/atomic_file.h"
#include "platform/ini_file.h"
#include "platform/utf.h"
#include "platform/xdg_paths.h"

namespace brevant {

std::string SettingsKeyStore::DefaultFile(std::string_view applicationName) {
    // No separator is added here, so XdgConfigHome must give its folder ending in a slash.
    return XdgConfigHome() + std::string(applicationName) + "/settings.ini";
}

KeyOpenResult SettingsKeyStore::Open(std::u16string_view keyPath) const {
    const auto bytes = ReadFileBytes(file_);
    if (!bytes) {
        // A file that exists but cannot be read is a key we may not open.
        return ::access(file_.c_str(), F_OK) == 0 ? KeyOpenResult::AccessDenied
                                                  : KeyOpenResult::NotFound;
    }
    if (!IniHasSection(DecodeTextFile(*bytes), keyPath)) return KeyOpenResult::NotFound;
    // The section is checked before writability, so a key missing from a read-only file is
    // NotFound, not AccessDenied.
    if (!FileAllowsWriting(file_)) return KeyOpenResult::AccessDenied;
    return KeyOpenResult::Opened;
}

bool SettingsKeyStore::Create(std::u16string_view keyPath) const {
    const auto slash = file_.rfind('/');
    // For "/home/u/.config/App/settings.ini" the folder "/home/u/.config/App/" is made first; a
    // file name without any slash skips this step.
    if (slash != std::string::npos && !CreateFolder(file_.substr(0, slash + 1))) return false;
    const auto bytes = ReadFileBytes(file_);
    // A file that exists but cannot be read is never replaced by a fresh one.
    if (!bytes && ::access(file_.c_str(), F_OK) == 0) return false;
    std::u16string text = bytes ? DecodeTextFile(*bytes) : std::u16string();
    if (IniHasSection(text, keyPath)) return true;
    // The last line is ended first so that the header starts a line of its own: "a=1" becomes
    // "a=1\n[Key]\n".
    if (!text.empty() && text.back() != u'\n') text += u"\n";
    text += u"[" + std::u16string(keyPath) + u"]\n";
    // A file meant to be read-only is refused here and keeps its text.
    return !WriteFileAtomically(file_, Utf16ToUtf8(text));
}

std::optional<std::u16string> SettingsKeyStore::QueryString(std::u16string_view keyPath,
                                                            std::u16string_view valueName) const {
    const auto bytes = ReadFileBytes(file_);
    if (!bytes) return std::nullopt;
    return IniLookup(DecodeTextFile(*bytes), keyPath, valueName);
}

bool SettingsKeyStore::SetString(std::u16string_view keyPath, std::u16string_view valueName,
                                 std::u16string_view value) const {
    const auto bytes = ReadFileBytes(file_);
    // The file is not created here, so a value can be set only once the file exists, as after
    // Create.
    if (!bytes) return false;
    const std::u16string text = IniSet(DecodeTextFile(*bytes), keyPath, valueName, value);
    return !WriteFileAtomically(file_, Utf16ToUtf8(text));
}

}  // namespace brevant
