// Named character references for XML attribute values.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace brevant {

// The character of an HTML 4 entity name (or apos); names match exactly, case-sensitively.
std::optional<char16_t> LookupNamedEntity(std::u16string_view name);
size_t NamedEntityCount();

}  // namespace brevant
