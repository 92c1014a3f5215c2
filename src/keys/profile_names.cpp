#include "keys/profile_names.h"

#include <array>
#include <string_view>

namespace brevant {
namespace {

constexpr std::u16string_view kChineseDefault = u"默认配置";
constexpr std::u16string_view kChineseNew = u"新配置方案";
constexpr std::u16string_view kEnglishScheme = u"New Configuration Scheme";
constexpr std::u16string_view kEnglishNew = u"New Configuration";

}  // namespace

std::u16string ProfileDisplayName(const std::u16string& stored, int language,
                                  const std::u16string& default_name) {
    if (language == 1033 && (stored == kChineseDefault || stored == kChineseNew)) {
        return default_name;
    }
    if (language == 2052 && (stored == kEnglishNew || stored == kEnglishScheme)) {
        return default_name;
    }
    // A numbered default name of another language ("New Configuration 1") is listed as it is
    // shown after a language change, so the list reads the same however the language was chosen.
    return TranslatedDefaultName(stored, language, default_name, NamedList::kProfiles);
}

std::u16string TranslatedDefaultName(const std::u16string& stored, int language,
                                     const std::u16string& default_name, NamedList list) {
    struct Prefix {
        std::u16string_view text;
        bool all_lists;  // false: profiles and music layers only
    };
    std::array<Prefix, 2> prefixes;
    if (language == 1033) {
        // "新配置方案" is the longer one.
        prefixes = {{{kChineseNew, true}, {kChineseDefault, false}}};
    } else if (language == 2052 || language == 1028) {
        prefixes = {{{kEnglishScheme, true}, {kEnglishNew, true}}};
    } else {
        return stored;
    }
    for (const Prefix& prefix : prefixes) {
        if (!prefix.all_lists && list != NamedList::kProfiles && list != NamedList::kMusicLayers) {
            continue;
        }
        if (stored.compare(0, prefix.text.size(), prefix.text) != 0) continue;
        // The default name and the blank after it are replaced; a name that ends with the
        // default name keeps nothing after it.
        const size_t rest = prefix.text.size() + 1;
        if (stored.size() <= prefix.text.size()) return default_name;
        return default_name + u" " + (rest < stored.size() ? stored.substr(rest) : u"");
    }
    return stored;
}

}  // namespace brevant
