// Little-endian pieces for writing expected packets by hand, field by field as the protocol's
// tables list them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace brevant::test {

using Bytes = std::vector<uint8_t>;

inline Bytes U16(uint16_t v) {
    return {uint8_t(v), uint8_t(v >> 8)};
}
inline Bytes U32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
// Length counting the NUL, the text, the NUL.
inline Bytes Str(const std::string& s) {
    Bytes out;
    out.reserve(s.size() + 3);
    const Bytes length = U16(uint16_t(s.size() + 1));
    out.insert(out.end(), length.begin(), length.end());
    for (const char c : s) out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
    return out;
}
// A colour as red, green, blue and the pad byte.
inline Bytes Rgb(uint8_t r, uint8_t g, uint8_t b) {
    return {r, g, b, 0};
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// "ORGB", device, id, size.
inline Bytes Header(uint32_t device, uint32_t id, uint32_t size) {
    return Cat({{'O', 'R', 'G', 'B'}, U32(device), U32(id), U32(size)});
}
inline Bytes Packet(uint32_t device, uint32_t id, const Bytes& data) {
    return Cat({Header(device, id, uint32_t(data.size())), data});
}

}  // namespace brevant::test
