// How the lists of the keyboard window show stored names: a default name stored in another
// language is shown as this language's default name ("KB.DIALOG" 150).
#pragma once

#include <string>

namespace brevant {

// The lists whose names follow a language change.
enum class NamedList { kProfiles, kCustomLights, kCustomLightModes, kMusicLayers };

// The name a user profile is listed with when the lists are filled: in language 1033 the stored
// names "默认配置" and "新配置方案", in 2052 "New Configuration" and "New Configuration Scheme",
// show default_name; a name beginning with another language's default name shows as
// TranslatedDefaultName lists it; any other name shows as stored.
std::u16string ProfileDisplayName(const std::u16string& stored, int language,
                                  const std::u16string& default_name);

// The name shown after a language change: a name that begins with a default name of another
// language shows default_name, a blank and the rest of the name (the longer default name is
// tried first). 1033 translates "默认配置" (profiles and music layers only) and "新配置方案";
// 2052 and 1028 translate "New Configuration Scheme" and "New Configuration". A name that is
// only the default name shows default_name alone.
std::u16string TranslatedDefaultName(const std::u16string& stored, int language,
                                     const std::u16string& default_name, NamedList list);

}  // namespace brevant
