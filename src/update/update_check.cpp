/*
 * Decides whether a newer version exists. It fetches a version file with libcurl, compares its
 * dot-separated numbers with the program's own version, and maps the result to a verdict that
 * depends on whether the user asked. Separate helpers decide when the next automatic check is due
 * and store the time of the last check as a decimal string in the program's settings key.
 */
#include "update/update_check.h"

#include <curl/curl.h>

#include <mutex>
#include <vector>

#include "platform/settings_key.h"
#include "platform/utf.h"

namespace brevant {

namespace {

constexpr std::u16string_view kSettingsKeyPath = kProgramSettingsKey;
constexpr std::u16string_view kLastCheckValue = u"LastUpdateCheck";

// Splits at every dot and keeps empty fields: "1..2" gives "1", "", "2", and "" gives one empty
// field.
std::vector<std::u16string_view> Fields(std::u16string_view text) {
    std::vector<std::u16string_view> fields;
    size_t start = 0;
    while (true) {
        const size_t dot = text.find(u'.', start);
        if (dot == std::u16string_view::npos) {
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// Leading decimal digits; anything else (or nothing) is 0. Saturates instead of overflowing.
int64_t FieldNumber(std::u16string_view field) {
    int64_t value = 0;
    for (char16_t c : field) {
        if (c < u'0' || c > u'9') break;
        // Digits after value reaches 2^40 are ignored, so value never exceeds 2^40 times 10 plus
        // 9. For example, "12a" gives 12.
        if (value < (int64_t{1} << 40)) value = value * 10 + (c - u'0');
    }
    return value;
}

// libcurl write callback. Returning fewer bytes than given makes libcurl stop with
// CURLE_WRITE_ERROR. The body is first filled to exactly kMaxVersionFileBytes, which is how
// FetchText tells this cut from other errors.
size_t Collect(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const size_t bytes = size * count;
    if (body->size() + bytes > kMaxVersionFileBytes) {
        body->append(data, kMaxVersionFileBytes - body->size());
        return 0;  // enough: ends the transfer
    }
    body->append(data, bytes);
    return bytes;
}

void GlobalInit() {
    static std::once_flag once;
    // curl_global_init must run once before any easy handle and is not thread-safe; call_once
    // keeps that true across checker threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// Returns 2 when the field counts differ, -1 when own is higher, 1 when other is higher, and 0
// when equal. For example, own 1.2.10 against 1.2.9 gives -1, and 1.2 against 1.2.0 gives 2.
int CompareVersions(std::u16string_view own, std::u16string_view other) {
    const auto a = Fields(own);
    const auto b = Fields(other);
    if (a.size() != b.size()) return 2;
    for (size_t i = 0; i < a.size(); ++i) {
        const int64_t x = FieldNumber(a[i]);
        const int64_t y = FieldNumber(b[i]);
        if (x > y) return -1;
        if (x < y) return 1;
    }
    return 0;
}

FetchResult FetchText(const std::string& address, const FetchTimeouts& timeouts) {
    FetchResult result;
    GlobalInit();
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        result.code = FetchCode::kNoSession;
        result.error = "the HTTP client could not be started";
        return result;
    }
    std::string body;
    char error[CURL_ERROR_SIZE] = {};
    curl_slist* headers = curl_slist_append(nullptr, "Accept: */*");
    // If this append fails it returns null, and headers still holds the first list, which is then
    // sent and freed.
    curl_slist* noCache = curl_slist_append(headers, "Cache-Control: no-cache");
    if (noCache != nullptr) headers = noCache;
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    // Without NOSIGNAL, libcurl may use signals for its time-outs, which does not work on a worker
    // thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect_ms));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.total_ms));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Only http and https are allowed, also after redirects.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // An HTTP status of 400 or above becomes a failure, so an error page is never read as a
    // version.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Brevant Driver");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    // A body cut at the size limit is still a body: its first bytes are all a version needs.
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && body.size() == kMaxVersionFileBytes)) {
        result.code = FetchCode::kFailed;
        result.error = error[0] != 0 ? error : curl_easy_strerror(code);
        return result;
    }
    // The text ends at the first NUL byte, before conversion.
    const size_t zero = body.find('\0');
    if (zero != std::string::npos) body.resize(zero);
    result.code = FetchCode::kOk;
    result.text = Utf8ToUtf16(body);
    return result;
}

UpdateVerdict JudgeVersionText(bool address_empty, std::u16string_view text, bool interactive) {
    // An automatic check stays silent unless an update exists; an asked-for check reports that the
    // program is up to date.
    const UpdateVerdict nothing = interactive ? UpdateVerdict::kUpToDate : UpdateVerdict::kSilent;
    if (address_empty || text.empty() || text.size() > kMaxVersionLength) return nothing;
    // Only a result of 1 means newer; 0, -1 and 2 (different field counts) all give nothing.
    return CompareVersions(kOwnVersion, text) > 0 ? UpdateVerdict::kNewerVersion : nothing;
}

UpdateCheckOutcome RunUpdateCheck(std::u16string_view address, bool interactive,
                                  const FetchTimeouts& timeouts) {
    UpdateCheckOutcome outcome;
    if (address.empty()) {
        outcome.verdict = JudgeVersionText(true, {}, interactive);
        return outcome;
    }
    const FetchResult fetched =
        FetchText(Utf16ToUtf8(address) + std::string(kVersionFileName), timeouts);
    outcome.error = fetched.error;
    // A failed fetch is reported only when asked for. Otherwise the empty text goes on to
    // JudgeVersionText, which gives kSilent.
    if (fetched.code != FetchCode::kOk && interactive) {
        outcome.verdict = UpdateVerdict::kCheckFailed;
        return outcome;
    }
    outcome.verdict = JudgeVersionText(false, fetched.text, interactive);
    // The version is kept exactly as fetched, including any trailing line break.
    if (outcome.verdict == UpdateVerdict::kNewerVersion) outcome.version = fetched.text;
    return outcome;
}

bool UpdateCheckDue(std::optional<int64_t> last_check_seconds, int64_t now_seconds) {
    if (!last_check_seconds) return true;
    // A clock set back before the last check makes a check due at once.
    if (now_seconds < *last_check_seconds) return true;
    return now_seconds - *last_check_seconds >= kUpdateCheckIntervalSeconds;
}

std::optional<int64_t> ReadLastUpdateCheck(const SettingsKeyStore& settings) {
    const auto value = settings.QueryString(kSettingsKeyPath, kLastCheckValue);
    if (!value || value->empty()) return std::nullopt;
    int64_t seconds = 0;
    for (char16_t c : *value) {
        // Any non-digit rejects the whole value; the 2^50 bound stops the next multiply from
        // overflowing.
        if (c < u'0' || c > u'9' || seconds > (int64_t{1} << 50)) return std::nullopt;
        seconds = seconds * 10 + (c - u'0');
    }
    return seconds;
}

bool RecordUpdateCheck(const SettingsKeyStore& settings, int64_t now_seconds) {
    // The key is created first, so the value can be written when the key does not exist yet.
    if (!settings.Create(kSettingsKeyPath)) return false;
    return settings.SetString(kSettingsKeyPath, kLastCheckValue,
                              Utf8ToUtf16(std::to_string(now_seconds)));
}

}  // namespace brevant
