// Opening a keyboard's database at the start of its window: a file written by another format
// version is replaced by a new database. A file that holds anything the user made is never
// deleted: it is moved aside as a dated backup next to it first.
#pragma once

#include <chrono>
#include <string>

#include "store/config_store.h"

namespace brevant {

enum class UserDataCheck {
    kDefaultsOnly,  // nothing but rows the program writes by itself
    kUserData,      // at least one row made or changed by the user
    kUnknown,       // the file could not be read (not a database, other schema, I/O error)
};

// Looks at every table of the store's open database. The program's own rows are the default
// profiles with their layout keys and the default music layer, the configuration defaults and
// the preset light rows with their default values, and the "version" and "tab_item" values.
// Anything else (another or renamed profile, a key row, a macro or step, a key text parameter,
// a custom light or light mode or their colours, a stored light colour, another music layer or
// changed music or light settings, a changed setting) is user data.
UserDataCheck CheckForUserData(ConfigStore& store);

struct VersionRuleResult {
    bool opened = false;      // the store is open afterwards
    bool recreated = false;   // the old file was replaced by a new database
    std::string backup_path;  // where the old file went; empty when none was made
    std::string error;        // why something went wrong; empty when all went well
};

// Opens DatabasePath(folder, name) into store. When the "version" value of configuration
// profile 1 is not kDatabaseVersion (a missing row reads as empty): closes the store, moves the
// file aside as a backup when it holds user data or cannot be read (deletes it when it holds
// only defaults), and opens again, which creates a new database. When no backup can be made
// the old file is kept and opened as it is, and error says why. now dates the backup.
VersionRuleResult OpenCheckingVersion(
    ConfigStore& store, const std::string& folder, const std::string& name,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// "<path>.backup-YYYYMMDD-HHMMSS" in local time.
std::string BackupPath(const std::string& path, std::chrono::system_clock::time_point now);

// Moves the file (and SQLite's journal files beside it) to BackupPath(path, now), or, when that
// name is taken, to the same name followed by "-2", "-3", ...; never replaces an existing file.
// backup_path receives the name used. False when nothing could be moved.
bool MoveAsideAsBackup(const std::string& path, std::chrono::system_clock::time_point now,
                       std::string& backup_path);

}  // namespace brevant
