// Opening a keyboard's database at the start of its window: a file written by another format
// version is replaced by a new database. A file that holds anything the user made is never
// deleted: it is moved aside as a dated backup next to it first.
#pragma once

#include <chrono>
#include <string>

#include "platform/result.h"
#include "store/config_store.h"

namespace brevant {

class Clock;

enum class UserDataCheck {
    kDefaultsOnly,  // nothing but rows the program writes by itself
    kUserData,      // at least one row made or changed by the user
    kUnknown,       // the file could not be read (not a database, other schema, I/O error)
    kBusy,          // another connection holds the file locked: nothing can be judged now
};

// Looks at every table of the store's open database. The program's own rows are the default
// profiles with their layout keys and the default music layer, the configuration defaults and
// the preset light rows with their default values, and the "version" and "tab_item" values.
// Anything else (another or renamed profile, a key row, a macro or step, a key text parameter,
// a custom light or light mode or their colours, a stored light colour, another music layer or
// changed music or light settings, a changed setting) is user data.
UserDataCheck CheckForUserData(ConfigStore& store);

struct OpenedDatabase {
    bool created = false;     // the file did not exist and was made by this open
    bool recreated = false;   // a file of another format was replaced by a new database
    std::string backup_path;  // where that file went; empty when none was made
    // Something the user should know although the store is open (a file of another format that
    // could not be moved aside and is used as it is); empty when all went well.
    std::string warning;
};

struct VersionRuleOptions {
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();  // dates backups
    // How long to wait for another copy of the program that is opening the same database.
    int lock_wait_ms = 10000;
    Clock* clock = nullptr;  // for that wait; null: the real clock
};

// Opens DatabasePath(folder, name) into store and makes it ready for the configuration profile:
//  1. The name must name a file inside the "db" folder (no '/', not "." or "..").
//  2. Everything below runs under a lock file beside the database ("<file>.lock") that every
//     copy of the program takes for it, so no copy judges a file that another is creating.
//  3. A file made by this open is new and current. Otherwise the "version" value of
//     configuration profile 1 is read: equal to kDatabaseVersion, the file stays. A value that
//     differs, a missing row, a missing t_configdata table or a file that is no database means
//     another format: the store is closed, the file is moved aside as a backup when it holds
//     user data or cannot be read (deleted when it holds only defaults), and a new database is
//     created. When no backup can be made the old file stays in use and `warning` says why.
//     A read that fails for another reason (a database another program holds locked: kBusy,
//     an I/O error, a damaged file) leaves the file alone and is the error.
//  4. The defaults of configuration profile 1 are ensured, so the version row exists before
//     the lock is given back.
Result<OpenedDatabase> OpenCheckingVersion(ConfigStore& store, const std::string& folder,
                                           const std::string& name,
                                           const VersionRuleOptions& options = {});

// "<path>.backup-YYYYMMDD-HHMMSS" in local time.
std::string BackupPath(const std::string& path, std::chrono::system_clock::time_point now);

// Moves the file (and SQLite's journal files beside it) to BackupPath(path, now), or, when that
// name is taken, to the same name followed by "-2", "-3", ...; never replaces an existing file.
// backup_path receives the name used. False when nothing could be moved.
bool MoveAsideAsBackup(const std::string& path, std::chrono::system_clock::time_point now,
                       std::string& backup_path);

}  // namespace brevant
