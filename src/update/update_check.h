// The update check: the version text published beside the catalogue's update address, fetched
// over HTTP with libcurl, compared with the program's own version, and the verdict a front end
// shows. Nothing is downloaded or installed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/brevant_version.h"

namespace brevant {

// The program's own version as the published one is written (four fields), compared with it.
inline constexpr std::u16string_view kOwnVersion = kProgramVersionFourFields;
// Version texts this long or longer are not versions.
inline constexpr size_t kMaxVersionLength = 10;
// The file fetched: appended directly to the update address (which ends with '/').
inline constexpr std::string_view kVersionFileName = "version.txt";
// Bodies longer than this are cut off: a version file is a few bytes.
inline constexpr size_t kMaxVersionFileBytes = 64 * 1024;

// -1 when own is newer, 0 when equal, 1 when other is newer, 2 when the two have a different
// number of dot-separated fields. Each field reads as its leading decimal digits (none: 0).
int CompareVersions(std::u16string_view own, std::u16string_view other);

enum class FetchCode : int {
    kOk = 1,
    kNoSession = 0,  // the HTTP client could not be set up
    kFailed = -1,    // the address could not be opened, an error status, a read failed or
                     // the time-out passed
    kCancelled = -2,
};

struct FetchTimeouts {
    int connect_ms = 5000;
    int total_ms = 10000;
};

struct FetchResult {
    FetchCode code = FetchCode::kFailed;
    std::u16string text;  // the body as UTF-8 up to its first zero byte; empty on failure
    std::string error;    // why it failed, for a person
};

// GET of the address; a status of 400 or above is a failure. Blocks for at most the total
// time-out: call it off the window thread.
FetchResult FetchText(const std::string& address, const FetchTimeouts& timeouts = {});

enum class UpdateVerdict : int {
    kSilent = 1,    // nothing to say (a check the user did not ask for found nothing)
    kUpToDate,      // say that the program is up to date (or that no address is set)
    kNewerVersion,  // announce the version text
    kCheckFailed,   // a check the user asked for could not fetch the version: say why
};

// What the check concludes from the address and the fetched text. An empty address means no
// fetch at all (pass an empty text). An interactive check (the user pressed the button) always
// gets an answer; the background check speaks only of a newer version.
UpdateVerdict JudgeVersionText(bool address_empty, std::u16string_view text, bool interactive);

struct UpdateCheckOutcome {
    UpdateVerdict verdict = UpdateVerdict::kSilent;
    std::u16string version;  // the published version text (kNewerVersion)
    std::string error;       // why the fetch failed, when it did
};
// The whole check: no fetch for an empty address, else FetchText of the address followed by
// "version.txt", then JudgeVersionText. Blocks for at most the total time-out.
UpdateCheckOutcome RunUpdateCheck(std::u16string_view address, bool interactive,
                                  const FetchTimeouts& timeouts = {});

// The background check runs at most once a day: due when it never ran, when a day has passed
// since the last run, or when the clock went back before it.
inline constexpr int64_t kUpdateCheckIntervalSeconds = 24 * 60 * 60;
bool UpdateCheckDue(std::optional<int64_t> last_check_seconds, int64_t now_seconds);

}  // namespace brevant

namespace brevant {

class SettingsKeyStore;

// The last background check, in seconds since the epoch, kept in the settings file beside the
// interface language; nullopt when none is recorded or the value is not a number.
std::optional<int64_t> ReadLastUpdateCheck(const SettingsKeyStore& settings);
bool RecordUpdateCheck(const SettingsKeyStore& settings, int64_t now_seconds);

}  // namespace brevant
