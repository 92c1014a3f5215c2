// Store batches against the same statements written directly on sqlite3 in one transaction,
// and the time to open and create a new database file. Prints medians and ratios; asserts
// nothing about time.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "store/config_store.h"

namespace {

using Clock = std::chrono::steady_clock;
using brevant::ConfigStore;
using brevant::CustomRgbRecord;
using brevant::MacroStep;

constexpr int kRepetitions = 31;
constexpr int kCustomRgbRecords = 150;
constexpr int kMacroSteps = 600;

using brevant::bench::Median;
using brevant::bench::MillisecondsOf;

// A raw connection to a file that a store created (same schema, same defaults).
struct RawConnection {
    sqlite3* db = nullptr;
    explicit RawConnection(const std::string& path) {
        // Opened read-write without SQLITE_OPEN_CREATE, so the file must already exist; main
        // creates it through a store and closes that store first, leaving this connection as the
        // only one on the file.
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    }
    ~RawConnection() { sqlite3_close_v2(db); }
};

// Mirrors a batch of custom RGB writes: for each record, the rows with the same light id and key
// code are deleted and one row is inserted, so repeating the batch replaces those rows instead of
// adding more. Both statements are prepared once per call and the whole batch runs in one
// transaction.
void DirectCustomRgbs(sqlite3* db, const std::vector<CustomRgbRecord>& records) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "DELETE FROM t_customrgb_data WHERE customlight_id = ? AND keycode = ?",
                       -1, &remove, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO t_customrgb_data(customlight_id, keycode, rgbvalue, "
                       "light_mode, colortype, light_type) VALUES (?, ?, ?, ?, ?, ?);",
                       -1, &insert, nullptr);
    for (const CustomRgbRecord& r : records) {
        sqlite3_bind_int(remove, 1, r.customlight_id);
        sqlite3_bind_int(remove, 2, r.keycode);
        sqlite3_step(remove);
        // A stepped statement must be reset before it can run again; the bindings survive the
        // reset, but every parameter is bound again on the next record anyway.
        sqlite3_reset(remove);
        sqlite3_bind_int(insert, 1, r.customlight_id);
        sqlite3_bind_int(insert, 2, r.keycode);
        sqlite3_bind_int(insert, 3, r.rgbvalue);
        sqlite3_bind_int(insert, 4, r.light_mode);
        sqlite3_bind_int(insert, 5, r.colortype);
        sqlite3_bind_int(insert, 6, r.light_type);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(remove);
    sqlite3_finalize(insert);
    sqlite3_exec(db, "END", nullptr, nullptr, nullptr);
}

// utf8_desc runs parallel to steps and needs at least steps.size() entries; the descriptions come
// already in UTF-8, so no conversion happens inside the measured call.
void DirectMacroSteps(sqlite3* db, const std::vector<MacroStep>& steps,
                      const std::vector<std::string>& utf8_desc) {
    // Rows are only inserted, never deleted, so each repetition adds 600 more rows to this file's
    // macro table.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO t_macrorecord(macro_id, type, record_index, desc, value) "
                       "VALUES (?, ?, ?, ?, ?);",
                       -1, &insert, nullptr);
    for (size_t i = 0; i < steps.size(); ++i) {
        const MacroStep& s = steps[i];
        sqlite3_bind_int(insert, 1, s.macro_id);
        sqlite3_bind_int(insert, 2, s.type);
        sqlite3_bind_int(insert, 3, s.record_index);
        // SQLITE_STATIC means sqlite3 does not copy the text, so each string has to stay alive
        // until the step that uses it; utf8_desc outlives the whole call.
        sqlite3_bind_text(insert, 4, utf8_desc[i].data(), static_cast<int>(utf8_desc[i].size()),
                          SQLITE_STATIC);
        sqlite3_bind_int(insert, 5, s.value);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "END", nullptr, nullptr, nullptr);
}

void Report(const char* what, const std::vector<double>& store, const std::vector<double>& direct) {
    const double s = Median(store);
    const double d = Median(direct);
    std::printf("%-34s store %8.3f ms   direct sqlite3 %8.3f ms   ratio %.2f\n", what, s, d, s / d);
}

}  // namespace

int main() {
    // mkdtemp rewrites the trailing XXXXXX of the string in place and creates the directory; the
    // slash is appended only afterwards because the template has to end in XXXXXX.
    std::string folder = (std::filesystem::temp_directory_path() / "brevant-bench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    folder += "/";

    // Two files with the same schema: one written through the store, one directly.
    ConfigStore store;
    ConfigStore direct_setup;
    if (!store.Open(folder, "", "store") || !direct_setup.Open(folder, "", "direct")) {
        std::fprintf(stderr, "cannot create the databases in %s\n", folder.c_str());
        return 1;
    }
    // This store only creates the file with the store's schema and defaults; closing it leaves
    // RawConnection as the only writer on it.
    direct_setup.Close();
    RawConnection raw(brevant::DatabasePath(folder, "direct"));

    // value_or(0) turns a failed write into 0, which the check below treats as an error.
    const int light = store.WriteNewCustomLight(1, u"bench").value_or(0);
    std::vector<CustomRgbRecord> records;
    for (int key = 0; key < kCustomRgbRecords; ++key) {
        records.push_back({0, light, key, 0x00112233 + key, 1 + key % 4, key % 2, key % 3});
    }
    const int macro = store.WriteNewMacro({0, u"bench", 1, 1, 0}).value_or(0);
    if (light == 0 || macro == 0) {
        std::fprintf(stderr, "cannot store the light and the macro in %s\n", folder.c_str());
        return 1;
    }
    std::vector<MacroStep> steps;
    std::vector<std::string> utf8_desc;
    for (int i = 0; i < kMacroSteps; ++i) {
        steps.push_back({0, macro, 1 + i % 2, i, 4 + i % 40, u"Key A"});
        utf8_desc.push_back("Key A");
    }

    std::vector<double> store_rgb, direct_rgb, store_steps, direct_steps, create;
    for (int rep = 0; rep < kRepetitions; ++rep) {
        // Interleaved, so that drift of the machine affects both sides alike.
        store_rgb.push_back(MillisecondsOf([&] { store.WriteCustomRgbs(records); }));
        direct_rgb.push_back(MillisecondsOf([&] { DirectCustomRgbs(raw.db, records); }));
        store_steps.push_back(MillisecondsOf([&] { store.WriteMacroSteps(steps); }));
        direct_steps.push_back(MillisecondsOf([&] { DirectMacroSteps(raw.db, steps, utf8_desc); }));

        // Each repetition uses a new name, so every timed Open finds no file and has to create
        // one.
        const std::string name = "new" + std::to_string(rep);
        create.push_back(MillisecondsOf([&] {
            ConfigStore fresh;
            fresh.Open(folder, "", name);  // a missing file: Open creates it
        }));
    }

    std::printf("store benchmark (%d repetitions, medians)\n", kRepetitions);
    // The counts in these labels are written by hand and must be changed along with
    // kCustomRgbRecords and kMacroSteps.
    Report("SetCustomRgbs, 150 records", store_rgb, direct_rgb);
    Report("AddMacroSteps, 600 steps", store_steps, direct_steps);
    std::printf("%-34s %8.3f ms\n", "Open + CreateDatabase, new file", Median(create));

    // The error_code overload keeps a failed removal from throwing; the error is ignored and the
    // exit code stays 0.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
