// The checks the lighting SDK packet fuzz target runs on one input, shared with the test that
// replays the kept inputs. CheckOpenRgbInput returns false with a reason when a check fails;
// crashes, overruns and hangs show up on their own.
//
// The first byte picks the protocol version (byte % 6) and the size of the reads the stream
// arrives in (1 << (byte / 6 % 8) bytes); the rest is a client's byte stream. Checks:
//   - the stream cut into packets at once and through SdkPacketBuffer in reads of that size gives
//     the same packets, and the same refusal of a bad header; the buffer never holds more than
//     one packet's header and data plus one read;
//   - every packet either decodes or is refused with a reason;
//   - a decoded request encodes again, and that packet decodes to the same request;
//   - the stream read as key rectangles (16 bytes each: left, top, right, bottom) gives a matrix
//     map that holds every key once and fits its record, or a refusal with a reason.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "openrgb/sdk_packet.h"

namespace brevant::fuzz {

struct OpenRgbStreamPackets {
    std::vector<SdkPacketBuffer::Packet> packets;
    bool refused = false;  // a header was refused
};

// Cuts the whole stream into packets directly.
inline OpenRgbStreamPackets CutOpenRgbStream(std::span<const uint8_t> stream) {
    OpenRgbStreamPackets out;
    size_t at = 0;
    while (stream.size() - at >= kSdkHeaderSize) {
        auto header = DecodeSdkHeader(stream.subspan(at, kSdkHeaderSize));
        if (!header) {
            out.refused = true;
            break;
        }
        if (stream.size() - at - kSdkHeaderSize < header->size) break;
        const auto data = stream.subspan(at + kSdkHeaderSize, header->size);
        out.packets.push_back({*header, SdkBytes(data.begin(), data.end())});
        at += kSdkHeaderSize + header->size;
    }
    return out;
}

inline bool CheckOpenRgbPacket(const SdkBytes& packet_bytes, uint32_t version,
                               std::string* failure) {
    auto header = DecodeSdkHeader(packet_bytes);
    if (!header) {
        *failure = "the packet's own header is refused: " + header.reason();
        return false;
    }
    const std::span<const uint8_t> data = std::span(packet_bytes).subspan(kSdkHeaderSize);
    auto request = DecodeSdkRequest(*header, data, version);
    if (!request) {
        if (request.reason().empty()) {
            *failure = "a packet is refused without a reason";
            return false;
        }
        return true;
    }
    auto again = EncodeSdkRequest(*request, version);
    if (!again) {
        *failure = "a decoded request does not encode: " + again.reason();
        return false;
    }
    // A name without its NUL comes back one byte longer, so the request's size limit does not
    // apply to the packet written again.
    auto again_header = DecodeSdkHeader(*again, 0xFFFFFFFFu);
    if (!again_header) {
        *failure = "a re-encoded request's header is refused: " + again_header.reason();
        return false;
    }
    auto decoded_again =
        DecodeSdkRequest(*again_header, std::span(*again).subspan(kSdkHeaderSize), version);
    if (!decoded_again) {
        *failure = "a re-encoded request is refused: " + decoded_again.reason();
        return false;
    }
    if (!(*decoded_again == *request)) {
        *failure = "a re-encoded request decodes differently";
        return false;
    }
    return true;
}

inline bool CheckOpenRgbMatrix(std::span<const uint8_t> stream, std::string* failure) {
    std::vector<KeyRect> rects;
    for (size_t at = 0; at + 16 <= stream.size() && rects.size() < 512; at += 16) {
        int32_t v[4];
        for (int i = 0; i < 4; ++i) {
            const uint8_t* p = stream.data() + at + size_t(4 * i);
            v[i] = static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 |
                                        uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        }
        rects.push_back({v[0], v[1], v[2], v[3]});
    }
    if (rects.empty()) return true;
    auto matrix = BuildSdkMatrix(rects);
    if (!matrix) {
        if (matrix.reason().empty()) {
            *failure = "a matrix map is refused without a reason";
            return false;
        }
        return true;
    }
    if (matrix->map.size() != size_t(matrix->height) * matrix->width ||
        8 + 4 * matrix->map.size() > 0xFFFF) {
        *failure = "a matrix map's size does not fit its record or its height and width";
        return false;
    }
    std::vector<int> seen(rects.size(), 0);
    for (uint32_t cell : matrix->map) {
        if (cell == kSdkNoLed) continue;
        if (cell >= rects.size() || ++seen[cell] > 1) {
            *failure = "a matrix map holds key " + std::to_string(cell) + " twice or unknown";
            return false;
        }
    }
    for (size_t i = 0; i < seen.size(); ++i) {
        if (seen[i] != 1) {
            *failure = "a matrix map leaves out key " + std::to_string(i);
            return false;
        }
    }
    return true;
}

inline bool CheckOpenRgbInput(const uint8_t* data, size_t size, std::string* failure) {
    if (size == 0) return true;
    const uint32_t version = data[0] % 6;
    const size_t read_size = size_t(1) << (data[0] / 6 % 8);
    const std::span<const uint8_t> stream(data + 1, size - 1);

    const OpenRgbStreamPackets whole = CutOpenRgbStream(stream);

    SdkPacketBuffer buffer;
    std::vector<SdkPacketBuffer::Packet> taken;
    for (size_t at = 0; at < stream.size(); at += read_size) {
        const auto read = stream.subspan(at, std::min(read_size, stream.size() - at));
        const Status appended = buffer.Append(read);
        if (buffer.held() > kSdkHeaderSize + kSdkMaxRequestSize + read_size) {
            *failure = "the packet buffer holds " + std::to_string(buffer.held()) + " bytes";
            return false;
        }
        if (!appended && appended.reason().empty()) {
            *failure = "the packet buffer refuses without a reason";
            return false;
        }
        while (auto packet = buffer.Take()) taken.push_back(std::move(*packet));
        if (buffer.failed()) break;
    }
    if (buffer.failed() != whole.refused) {
        *failure = "the packet buffer and the whole stream disagree on a refused header";
        return false;
    }
    if (taken.size() != whole.packets.size()) {
        *failure = "the packet buffer gave " + std::to_string(taken.size()) +
                   " packets, the whole stream " + std::to_string(whole.packets.size());
        return false;
    }
    for (size_t i = 0; i < taken.size(); ++i) {
        if (!(taken[i].header == whole.packets[i].header) ||
            taken[i].data != whole.packets[i].data) {
            *failure = "packet " + std::to_string(i) + " differs between the two cuts";
            return false;
        }
    }

    for (const auto& packet : whole.packets) {
        SdkBytes bytes = EncodeSdkHeader(packet.header);
        bytes.insert(bytes.end(), packet.data.begin(), packet.data.end());
        if (!CheckOpenRgbPacket(bytes, version, failure)) return false;
    }
    return CheckOpenRgbMatrix(stream, failure);
}

}  // namespace brevant::fuzz
