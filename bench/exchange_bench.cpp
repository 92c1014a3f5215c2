// Export and import of the largest valid exchange file of each kind (a profile with every key
// of the full-size layout on both layers, a custom light and a light mode with every lit key,
// a macro with the most steps one macro may have), and the custom lighting tab's key-by-key
// colour write in a store that holds many lights. Prints medians and the cost per item;
// asserts nothing about time.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "exchange/exchange_files.h"
#include "files/keyboard_layout.h"
#include "protocol/macro_image.h"
#include "bench_timing.h"
#include "store/config_store.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace brevant;

// Nine runs, so Median's middle index (9 / 2 = 4 after sorting) is exactly the fifth value, with
// four runs on each side.
constexpr int kRepetitions = 9;
// Copies of the full custom light stored before the many-lights timing; with N lit keys the store
// then holds 200 × N colour entries.
constexpr int kStoredLights = 200;

using brevant::bench::Median;
using brevant::bench::MillisecondsOf;

// Builds the biggest item of each kind from the layout, filling only the one list that kind uses:
// keys for a profile, colours for a custom light or light mode, steps for a macro.
ExchangeItem LargestItem(ExchangeKind kind, const KeyboardLayout& layout) {
    ExchangeItem item;
    item.kind = kind;
    item.name = u"Largest";
    switch (kind) {
        case ExchangeKind::kProfile:
            for (int layer : {0, 1}) {
                for (const auto& [code, index] : layout.key_index_map) {
                    // Keys the layout excludes from the Fn layer are skipped on layer 1, so a
                    // profile holds every mapped key once plus the non-excluded keys again.
                    if (layer == 1 && layout.FnExcluded(code)) continue;
                    KeyAssignment k;
                    k.keyvalue = code;
                    k.fnlayer = layer;
                    k.macrotype = 2;
                    k.macrovalue = 5;
                    k.macrodesc = u"B";
                    item.keys.push_back(k);
                }
            }
            break;
        case ExchangeKind::kCustomLight:
        case ExchangeKind::kLightMode:
            item.value = kind == ExchangeKind::kCustomLight ? 1 : 4;
            for (const auto& [code, index] : layout.light_index_map) {
                // Each key's colour is offset by its own code, so the entries differ; code 4, for
                // example, gives 0x00FF8804.
                item.colours.push_back({0, 0, code, 0x00FF8800 + code, 1, 1, 0});
            }
            break;
        case ExchangeKind::kMacro:
            item.playback = {0, u"Largest", 1, 2, 0};
            for (int i = 0; i < MaxExchangeMacroSteps(); ++i) {
                // Even steps are key downs and odd steps key ups, starting with a down at step 0.
                const bool down = i % 2 == 0;
                item.steps.push_back({0, 0,
                                      static_cast<int>(down ? MacroStepType::kKeyDown
                                                            : MacroStepType::kKeyUp),
                                      i, 0x41, u"A"});
            }
            break;
    }
    return item;
}

// Only one of the three lists is filled by LargestItem, so this is that list's length.
size_t ItemCount(const ExchangeItem& item) {
    return item.keys.size() + item.colours.size() + item.steps.size();
}

// Times export and import of the item through the store; returns false when one failed.
bool TimeExchange(ConfigStore& store, const ExchangeItem& item, const std::string& folder,
                  const char* label) {
    // The item is stored first, so the export has a stored id to read from.
    auto stored = StoreExchangeItem(store, item, kConfigProfile);
    if (!stored) {
        std::fprintf(stderr, "exchange_bench: %s: %s\n", label, stored.reason().c_str());
        return false;
    }
    std::vector<double> exports, imports;
    std::string path;
    for (int i = 0; i < kRepetitions; ++i) {
        // The result is assigned inside the timed lambda, so only the export call is measured; the
        // check and the error print stay outside the timing.
        Result<std::string> written = Result<std::string>::Fail("not run");
        exports.push_back(MillisecondsOf([&] {
            // Each run passes its own number, 1000 to 1008; path keeps the last file written, and
            // every import reads that one.
            written = ExportItem(store, item.kind, stored->id, item.name, folder, 1000 + i);
        }));
        if (!written) {
            std::fprintf(stderr, "exchange_bench: %s: %s\n", label, written.reason().c_str());
            return false;
        }
        path = *written;
    }
    // Holds the count from the last import only, since every import reads the same file.
    size_t left_out = 0;
    for (int i = 0; i < kRepetitions; ++i) {
        Result<ImportedItem> imported = Result<ImportedItem>::Fail("not run");
        imports.push_back(MillisecondsOf(
            [&] { imported = ImportFile(store, item.kind, path, kConfigProfile); }));
        if (!imported) {
            std::fprintf(stderr, "exchange_bench: %s: %s\n", label, imported.reason().c_str());
            return false;
        }
        left_out = imported->left_out.size();
    }
    // The floor of 1 keeps the per-item figure from dividing by zero when an item has no entries.
    const double items = static_cast<double>(std::max<size_t>(ItemCount(item), 1));
    const double export_ms = Median(exports), import_ms = Median(imports);
    std::printf("%-44s %5zu items %8.3f ms %7.2f us/item %8.3f ms %7.2f us/item  (%zu left out, "
                "%zu bytes)\n",
                label, ItemCount(item), export_ms, 1000.0 * export_ms / items, import_ms,
                1000.0 * import_ms / items, left_out,
                static_cast<size_t>(std::filesystem::file_size(path)));
    return true;
}

std::string MakeFolder(const std::string& base, const char* name) {
    const std::string folder = base + "/" + name + "/";
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace

int main() {
    const KeyboardLayout layout =
        LoadKeyboardLayout(std::string(BREVANT_DATA_DIR) + "/KeyboardLayout.xml");
    if (!layout.has_keyboard) {
        std::fprintf(stderr, "exchange_bench: no keyboard layout in %s\n", BREVANT_DATA_DIR);
        return 1;
    }
    // mkdtemp replaces the trailing XXXXXX in place, in the string's own buffer.
    std::string base = (std::filesystem::temp_directory_path() / "brevant-bench-XXXXXX").string();
    if (::mkdtemp(base.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    int failures = 0;
    std::printf("median of %d runs; export, then import of the exported file\n", kRepetitions);
    std::printf("%-44s %11s %28s %28s\n", "", "", "export", "import");
    const struct {
        ExchangeKind kind;
        const char* label;
    } kinds[] = {
        {ExchangeKind::kProfile, "profile, both layers full"},
        {ExchangeKind::kCustomLight, "custom light, every key"},
        {ExchangeKind::kLightMode, "light mode, every key"},
        {ExchangeKind::kMacro, "macro, most steps"},
    };
    // Each kind gets a fresh store in its own folder, so no kind's timing runs against another
    // kind's stored items.
    for (const auto& k : kinds) {
        ConfigStore store;
        const std::string folder = MakeFolder(base, ExchangeKindNoun(k.kind));
        if (!store.Open(folder, "", "store")) {
            std::fprintf(stderr, "exchange_bench: %s\n", store.LastOpenStatus().reason().c_str());
            return 1;
        }
        if (!TimeExchange(store, LargestItem(k.kind, layout), folder, k.label)) ++failures;
    }

    // A store that holds many full lights: what a key-by-key colour write (the custom lighting
    // tab's Apply of every key) and a custom light's export and import cost there.
    ConfigStore store;
    const std::string folder = MakeFolder(base, "many-lights");
    if (!store.Open(folder, "", "store")) {
        std::fprintf(stderr, "exchange_bench: %s\n", store.LastOpenStatus().reason().c_str());
        return 1;
    }
    const ExchangeItem light = LargestItem(ExchangeKind::kCustomLight, layout);
    // Keeps the id of the last light stored; the key-by-key write below targets that light.
    int last = 0;
    for (int i = 0; i < kStoredLights; ++i) {
        auto stored = StoreExchangeItem(store, light, kConfigProfile);
        if (!stored) {
            std::fprintf(stderr, "exchange_bench: %s\n", stored.reason().c_str());
            return 1;
        }
        last = stored->id;
    }
    std::printf("\nwith %d full custom lights stored (%zu entries)\n", kStoredLights,
                kStoredLights * light.colours.size());
    // The same export and import timing again, now with kStoredLights lights already in the store,
    // to show how store size changes the cost.
    if (!TimeExchange(store, light, folder, "custom light, every key")) ++failures;
    std::vector<CustomRgbRecord> entries = light.colours;
    // Every entry is pointed at the last stored light, so the write replaces colours of an
    // existing light.
    for (CustomRgbRecord& e : entries) e.customlight_id = last;
    std::vector<double> writes;
    for (int i = 0; i < kRepetitions; ++i) {
        // Flipping the low byte changes every colour on each run, so each write carries new
        // values; after two runs the colours are back where they started.
        for (CustomRgbRecord& e : entries) e.rgbvalue ^= 0xFF;
        Status written = Status::Ok();
        writes.push_back(MillisecondsOf([&] { written = store.WriteCustomRgbs(entries); }));
        if (!written) {
            std::fprintf(stderr, "exchange_bench: %s\n", written.reason().c_str());
            ++failures;
            break;
        }
    }
    const double write_ms = Median(writes);
    std::printf("%-44s %5zu keys  %8.3f ms %7.2f us/key\n", "colours of every key, key by key",
                entries.size(), write_ms, 1000.0 * write_ms / static_cast<double>(entries.size()));

    // The error_code overload keeps a failed removal from throwing; the outcome is deliberately
    // not checked.
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
    // Exits 1 when any export, import or write failed; timings never affect the exit code.
    return failures == 0 ? 0 : 1;
}
