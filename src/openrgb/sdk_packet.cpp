/*
 * Encodes and decodes the lighting protocol's packets. Each has a 16-byte header of "ORGB", device
 * index, packet id and data size, little-endian, and then that many bytes of data. Writer appends
 * the data and keeps the first failure, such as a count over 65535; Finish and the encoders turn a
 * failed writer into an error instead of a packet. SdkReader reads fields with bounds checks and a
 * failure that sticks, so later reads do nothing. DecodeSdkRequest checks the size and then the
 * body for the negotiated version. SdkPacketBuffer collects stream bytes, refusing a bad header as
 * soon as it is complete, and Take hands out whole packets in order.
 */
#include "openrgb/sdk_packet.h"

#include <algorithm>
#include <cstring>

namespace brevant {
namespace {

// The four bytes every header starts with, compared byte by byte.
constexpr uint8_t kMagic[4] = {'O', 'R', 'G', 'B'};

// Little-endian: bytes 01 02 00 00 give 0x0201 (513).
uint32_t LoadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Appends numbers, strings and colours; a count or a string too long for its field makes the
// writer failed, naming the field.
class Writer {
  public:
    // Low byte first, as every number in the protocol.
    void U16(uint16_t v) {
        out_.push_back(uint8_t(v));
        out_.push_back(uint8_t(v >> 8));
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) out_.push_back(uint8_t(v >> (8 * i)));
    }
    // The two's-complement bits go out unchanged: -1 is written as FF FF FF FF.
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    // The top byte is always written as zero; the reader drops it as well.
    void Colour(uint32_t bbggrr) { U32(bbggrr & 0xFFFFFFu); }
    void Bytes(std::span<const uint8_t> bytes) {
        out_.insert(out_.end(), bytes.begin(), bytes.end());
    }
    // A 16-bit count; false (and failed) when `n` does not fit.
    bool Count16(const char* field, size_t n) {
        // E.g. 65536 colours fail; 65535 still fit.
        if (n > 0xFFFF) {
            Fail(std::string(field) + " counts " + std::to_string(n) + ", more than 65535");
            return false;
        }
        U16(static_cast<uint16_t>(n));
        return true;
    }
    // Length with the NUL, the text and the NUL.
    void String(const char* field, const std::string& s) {
        // The length counts the NUL: "abc" is written 04 00 'a' 'b' 'c' 00. A 65535-byte string
        // therefore fails.
        if (!Count16(field, s.size() + 1)) return;
        // When the count fails nothing of the string is written. The writer is then failed, so the
        // bytes are never sent.
        out_.insert(out_.end(), s.begin(), s.end());
        out_.push_back(0);
    }
    void Colours(const char* field, const std::vector<uint32_t>& colours) {
        if (!Count16(field, colours.size())) return;
        for (uint32_t c : colours) Colour(c);
    }
    // A text with its NUL and no length before it (names sent as a packet's whole data).
    void Text(const std::string& s) {
        // Used only where the packet's size in the header already gives the length.
        out_.insert(out_.end(), s.begin(), s.end());
        out_.push_back(0);
    }
    void PatchU32(size_t at, uint32_t v) {
        // Overwrites bytes already written; `at` must point to four written bytes, as OpenSized
        // leaves them.
        for (int i = 0; i < 4; ++i) out_[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
    void Fail(std::string reason) {
        // Only the first reason is kept, since later failures often follow from it.
        if (error_.empty()) error_ = std::move(reason);
    }

    size_t size() const { return out_.size(); }
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    SdkBytes& bytes() { return out_; }

  private:
    SdkBytes out_;
    std::string error_;
};

// The data_size field that opens a block: the block's size counting the field itself.
size_t OpenSized(Writer& w) {
    // A zero placeholder, patched by CloseSized once the block is complete; returns where the
    // field starts.
    const size_t at = w.size();
    w.U32(0);
    return at;
}
void CloseSized(Writer& w, size_t at) {
    // The size counts the 4-byte field: a block with 10 bytes after it is given 14.
    const size_t size = w.size() - at;
    if (size > 0xFFFFFFFFu) {
        w.Fail("the block is larger than its 32-bit size");
        return;
    }
    w.PatchU32(at, static_cast<uint32_t>(size));
}

void WriteMode(Writer& w, const SdkMode& m, uint32_t version) {
    w.String("the mode name", m.name);
    w.I32(m.value);
    w.U32(m.flags);
    w.U32(m.speed_min);
    w.U32(m.speed_max);
    // Brightness fields exist from version 3; an older client gets a mode record without them, and
    // ReadMode expects the same layout.
    if (version >= 3) {
        w.U32(m.brightness_min);
        w.U32(m.brightness_max);
    }
    w.U32(m.colours_min);
    w.U32(m.colours_max);
    w.U32(m.speed);
    if (version >= 3) w.U32(m.brightness);
    w.U32(m.direction);
    w.U32(m.colour_mode);
    w.Colours("the mode's colours", m.colours);
}

void WriteSegment(Writer& w, const SdkSegment& s) {
    w.String("the segment name", s.name);
    w.I32(s.type);
    w.U32(s.start);
    w.U32(s.count);
}

void WriteZone(Writer& w, const SdkZone& z, uint32_t version) {
    w.String("the zone name", z.name);
    w.I32(z.type);
    w.U32(z.leds_min);
    w.U32(z.leds_max);
    w.U32(z.leds_count);
    // A zone without a matrix writes a 16-bit size of 0 and nothing else for it.
    if (!z.has_matrix) {
        w.U16(0);
    } else {
        const SdkMatrix& m = z.matrix;
        // Multiplied in 64 bits so that a large height and width cannot wrap and seem to match.
        if (uint64_t(m.height) * m.width != m.map.size()) {
            w.Fail("the zone's matrix map has " + std::to_string(m.map.size()) + " cells, not " +
                   std::to_string(m.height) + " x " + std::to_string(m.width));
            return;
        }
        // The matrix size is 8 bytes for height and width plus 4 per cell: 6 x 22 cells give 536.
        // More than 16381 cells fail.
        if (!w.Count16("the matrix map's bytes", 8 + 4 * m.map.size())) return;
        w.U32(m.height);
        w.U32(m.width);
        for (uint32_t cell : m.map) w.U32(cell);
    }
    // Segments were added in version 4, and zone flags in version 5.
    if (version >= 4) {
        if (!w.Count16("the zone's segments", z.segments.size())) return;
        for (const SdkSegment& s : z.segments) WriteSegment(w, s);
    }
    if (version >= 5) w.U32(z.flags);
}

Result<SdkBytes> Finish(Writer& w, uint32_t device, SdkPacketId id) {
    // A failed writer never produces a packet, only its first reason.
    if (w.failed()) return Result<SdkBytes>::Fail(ErrorCode::kInvalidArgument, w.error());
    return EncodeSdkPacket(device, id, w.bytes());
}

// The data_size field of a request's block must give the packet's own data size.
bool ReadDataSize(SdkReader& r, size_t data_size) {
    // The field counts itself and the rest of the data. For example, an update with 2 colours has
    // 4 + 2 + 8 = 14 bytes, and the field must say 14.
    uint32_t declared = 0;
    if (!r.U32("the data size", declared)) return false;
    if (declared != data_size) {
        return r.Fail("the data size field says " + std::to_string(declared) +
                      " bytes but the packet holds " + std::to_string(data_size));
    }
    return true;
}

bool ReadMode(SdkReader& r, uint32_t version, SdkMode& m) {
    // The results of the && chains are not needed: after a failure each read fails in Need without
    // moving, so r.failed() at the end decides.
    r.String("the mode name", m.name) && r.I32("the mode value", m.value) &&
        r.U32("the mode flags", m.flags) && r.U32("the lowest speed", m.speed_min) &&
        r.U32("the highest speed", m.speed_max);
    // Mirrors WriteMode: the brightness range and brightness are read only from version 3.
    if (version >= 3) {
        r.U32("the lowest brightness", m.brightness_min) &&
            r.U32("the highest brightness", m.brightness_max);
    }
    r.U32("the fewest colours", m.colours_min) && r.U32("the most colours", m.colours_max) &&
        r.U32("the speed", m.speed);
    if (version >= 3) r.U32("the brightness", m.brightness);
    uint16_t count = 0;
    r.U32("the direction", m.direction) && r.U32("the colour mode", m.colour_mode) &&
        r.U16("the number of mode colours", count) &&
        r.Colours("the mode colours", count, m.colours);
    return !r.failed();
}

// A name sent as a packet's whole data: the text before the first NUL (all of it when there is
// none), cut to kSdkMaxNameBytes at the start of a UTF-8 character.
std::string NameText(std::span<const uint8_t> data) {
    size_t n = 0;
    while (n < data.size() && data[n] != 0) ++n;
    if (n > kSdkMaxNameBytes) {
        n = kSdkMaxNameBytes;
        while (n > 0 && (data[n] & 0xC0) == 0x80) --n;
    }
    return std::string(reinterpret_cast<const char*>(data.data()), n);
}

// Used only to name packets in error messages; an id outside the enum gives "unknown packet".
const char* PacketName(uint32_t id) {
    switch (static_cast<SdkPacketId>(id)) {
        case SdkPacketId::kRequestControllerCount:
            return "controller count request";
        case SdkPacketId::kRequestControllerData:
            return "controller data request";
        case SdkPacketId::kRequestProtocolVersion:
            return "protocol version request";
        case SdkPacketId::kSetClientName:
            return "client name";
        case SdkPacketId::kDeviceListUpdated:
            return "device list update";
        case SdkPacketId::kRequestRescanDevices:
            return "rescan request";
        case SdkPacketId::kRequestProfileList:
            return "profile list request";
        case SdkPacketId::kRequestSaveProfile:
            return "save profile request";
        case SdkPacketId::kRequestLoadProfile:
            return "load profile request";
        case SdkPacketId::kRequestDeleteProfile:
            return "delete profile request";
        case SdkPacketId::kRequestPluginList:
            return "plugin list request";
        case SdkPacketId::kPluginSpecific:
            return "plugin packet";
        case SdkPacketId::kResizeZone:
            return "resize zone";
        case SdkPacketId::kClearSegments:
            return "clear segments";
        case SdkPacketId::kAddSegment:
            return "add segment";
        case SdkPacketId::kUpdateLeds:
            return "update LEDs";
        case SdkPacketId::kUpdateZoneLeds:
            return "update zone LEDs";
        case SdkPacketId::kUpdateSingleLed:
            return "update single LED";
        case SdkPacketId::kSetCustomMode:
            return "set custom mode";
        case SdkPacketId::kUpdateMode:
            return "update mode";
        case SdkPacketId::kSaveMode:
            return "save mode";
    }
    return "unknown packet";
}

// Decodes the data of a packet whose id we serve; `r` holds the failure when it returns false.
bool DecodeBody(uint32_t id, std::span<const uint8_t> data, uint32_t version, SdkReader& r,
                SdkRequestBody& body) {
    // For requests without data: any byte present fails through End.
    auto none = [&](auto request) {
        body = request;
        return r.End("its data");
    };
    switch (static_cast<SdkPacketId>(id)) {
        case SdkPacketId::kRequestControllerCount:
            return none(SdkRequestControllerCount{});
        case SdkPacketId::kRequestControllerData: {
            SdkRequestControllerData request;
            // Empty data means the client named no version; otherwise it must be exactly one
            // 32-bit value.
            if (!data.empty()) {
                uint32_t v = 0;
                if (!r.U32("the protocol version", v)) return false;
                request.version = v;
            }
            body = request;
            return r.End("the protocol version");
        }
        case SdkPacketId::kRequestProtocolVersion: {
            SdkRequestProtocolVersion request;
            if (!r.U32("the client's protocol version", request.client_version)) return false;
            body = request;
            return r.End("the client's protocol version");
        }
        case SdkPacketId::kSetClientName:
            // Names and profile names take the whole data and never fail; NameText bounds them.
            body = SdkSetClientName{NameText(data)};
            return true;
        case SdkPacketId::kRequestRescanDevices:
            return none(SdkRequestRescanDevices{});
        case SdkPacketId::kRequestProfileList:
            return none(SdkRequestProfileList{});
        case SdkPacketId::kRequestSaveProfile:
            body = SdkProfileRequest{SdkProfileAction::kSave, NameText(data)};
            return true;
        case SdkPacketId::kRequestLoadProfile:
            body = SdkProfileRequest{SdkProfileAction::kLoad, NameText(data)};
            return true;
        case SdkPacketId::kRequestDeleteProfile:
            body = SdkProfileRequest{SdkProfileAction::kDelete, NameText(data)};
            return true;
        case SdkPacketId::kRequestPluginList:
            return none(SdkRequestPluginList{});
        case SdkPacketId::kPluginSpecific: {
            SdkPluginSpecific request;
            std::span<const uint8_t> rest;
            if (!r.U32("the plugin packet type", request.packet_type) ||
                !r.Bytes("the plugin data", r.remaining(), rest)) {
                return false;
            }
            request.data.assign(rest.begin(), rest.end());
            body = std::move(request);
            return true;
        }
        case SdkPacketId::kResizeZone: {
            SdkResizeZone request;
            if (!r.I32("the zone index", request.zone) ||
                !r.I32("the new size", request.new_size)) {
                return false;
            }
            body = request;
            return r.End("the new size");
        }
        case SdkPacketId::kClearSegments: {
            SdkClearSegments request;
            if (!r.I32("the zone index", request.zone)) return false;
            body = request;
            return r.End("the zone index");
        }
        case SdkPacketId::kAddSegment: {
            SdkAddSegment request;
            SdkSegment& s = request.segment;
            // The data-size field comes first, and must equal the packet's data size.
            if (!ReadDataSize(r, data.size()) || !r.U32("the zone index", request.zone) ||
                !r.String("the segment name", s.name) || !r.I32("the segment type", s.type) ||
                !r.U32("the segment start", s.start) ||
                !r.U32("the segment's LED count", s.count)) {
                return false;
            }
            body = std::move(request);
            return r.End("the segment");
        }
        case SdkPacketId::kUpdateLeds: {
            SdkUpdateLeds request;
            uint16_t count = 0;
            if (!ReadDataSize(r, data.size()) || !r.U16("the number of colours", count) ||
                !r.Colours("the colours", count, request.colours)) {
                return false;
            }
            body = std::move(request);
            return r.End("the colours");
        }
        case SdkPacketId::kUpdateZoneLeds: {
            SdkUpdateZoneLeds request;
            uint16_t count = 0;
            if (!ReadDataSize(r, data.size()) || !r.U32("the zone index", request.zone) ||
                !r.U16("the number of colours", count) ||
                !r.Colours("the colours", count, request.colours)) {
                return false;
            }
            body = std::move(request);
            return r.End("the colours");
        }
        case SdkPacketId::kUpdateSingleLed: {
            SdkUpdateSingleLed request;
            if (!r.I32("the LED index", request.led) || !r.Colour("the colour", request.colour)) {
                return false;
            }
            body = request;
            return r.End("the colour");
        }
        case SdkPacketId::kSetCustomMode:
            return none(SdkSetCustomMode{});
        case SdkPacketId::kUpdateMode:
        case SdkPacketId::kSaveMode: {
            SdkUpdateMode request;
            // Update and save share one layout; only the flag differs.
            request.save = static_cast<SdkPacketId>(id) == SdkPacketId::kSaveMode;
            // The mode record's layout depends on the version negotiated for this connection.
            if (!ReadDataSize(r, data.size()) || !r.I32("the mode index", request.mode_index) ||
                !ReadMode(r, version, request.mode)) {
                return false;
            }
            body = std::move(request);
            return r.End("the mode record");
        }
        case SdkPacketId::kDeviceListUpdated:
            // Joins the ids that are not served and is returned as an unknown request.
            break;
    }
    // An unknown id is not an error: its number is kept and its data not read, so the caller
    // decides how to answer.
    body = SdkUnknownRequest{id};
    return true;
}

}  // namespace

// ---- header ----

Result<SdkHeader> DecodeSdkHeader(std::span<const uint8_t> bytes, uint32_t max_size) {
    using R = Result<SdkHeader>;
    // Only the first 16 bytes are looked at; the data is not checked here.
    if (bytes.size() < kSdkHeaderSize) {
        return R::Fail(ErrorCode::kInvalidArgument, "the packet has " +
                                                        std::to_string(bytes.size()) +
                                                        " bytes, fewer than its 16-byte header");
    }
    if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
        return R::Fail(ErrorCode::kInvalidArgument, "the packet does not begin with \"ORGB\"");
    }
    SdkHeader header;
    // Device, id and size sit at offsets 4, 8 and 12.
    header.device = LoadU32(bytes.data() + 4);
    header.id = LoadU32(bytes.data() + 8);
    header.size = LoadU32(bytes.data() + 12);
    // A size over the limit is refused from the header alone, before any of its data arrives or is
    // allocated.
    if (header.size > max_size) {
        return R::Fail(ErrorCode::kInvalidArgument,
                       "the " + std::string(PacketName(header.id)) + " (id " +
                           std::to_string(header.id) + ") declares " + std::to_string(header.size) +
                           " bytes of data, more than the " + std::to_string(max_size) +
                           " a packet may have");
    }
    return header;
}

SdkBytes EncodeSdkHeader(const SdkHeader& header) {
    Writer w;
    w.Bytes(kMagic);
    w.U32(header.device);
    w.U32(header.id);
    w.U32(header.size);
    // The writer cannot fail here: there are no counts or strings.
    return std::move(w.bytes());
}

SdkBytes EncodeSdkPacket(uint32_t device, SdkPacketId id, std::span<const uint8_t> data) {
    // The header's size is the data's length, cut to 32 bits.
    SdkBytes packet =
        EncodeSdkHeader({device, static_cast<uint32_t>(id), static_cast<uint32_t>(data.size())});
    packet.insert(packet.end(), data.begin(), data.end());
    return packet;
}

uint32_t NegotiateSdkVersion(uint32_t client_version) {
    // The lower of the two: a client asking for more than kSdkProtocolVersion gets ours; an older
    // one gets its own.
    return std::min(client_version, kSdkProtocolVersion);
}

// ---- reader ----

bool SdkReader::Fail(std::string reason) {
    // Keeps the first reason and returns false, so it can end a read in one return statement.
    if (error_.empty()) error_ = std::move(reason);
    return false;
}

bool SdkReader::Need(const char* field, size_t count) {
    // Once failed, every read fails without moving the offset.
    if (failed()) return false;
    if (count > remaining()) {
        return Fail("the data ends inside " + std::string(field) + " (at byte " +
                    std::to_string(offset_) + ", " + std::to_string(count) + " bytes needed, " +
                    std::to_string(remaining()) + " left)");
    }
    return true;
}

bool SdkReader::U8(const char* field, uint8_t& out) {
    if (!Need(field, 1)) return false;
    out = data_[offset_++];
    return true;
}

bool SdkReader::U16(const char* field, uint16_t& out) {
    if (!Need(field, 2)) return false;
    // Low byte first.
    out = static_cast<uint16_t>(data_[offset_] | data_[offset_ + 1] << 8);
    offset_ += 2;
    return true;
}

bool SdkReader::U32(const char* field, uint32_t& out) {
    if (!Need(field, 4)) return false;
    out = LoadU32(data_.data() + offset_);
    offset_ += 4;
    return true;
}

bool SdkReader::I32(const char* field, int32_t& out) {
    uint32_t v = 0;
    if (!U32(field, v)) return false;
    out = static_cast<int32_t>(v);
    return true;
}

bool SdkReader::Colour(const char* field, uint32_t& out) {
    uint32_t v = 0;
    if (!U32(field, v)) return false;
    out = v & 0xFFFFFFu;  // the fourth byte is padding
    return true;
}

bool SdkReader::String(const char* field, std::string& out) {
    uint16_t length = 0;
    // The length includes the NUL; the text stops at the first NUL inside it. A length of 0 gives
    // an empty string.
    if (!U16(field, length)) return false;
    std::span<const uint8_t> bytes;
    if (!Bytes(field, length, bytes)) return false;
    size_t n = 0;
    while (n < bytes.size() && bytes[n] != 0) ++n;
    out.assign(reinterpret_cast<const char*>(bytes.data()), n);
    return true;
}

bool SdkReader::Colours(const char* field, size_t count, std::vector<uint32_t>& out) {
    // The whole run is checked before anything is kept, so a count never makes us allocate for
    // more than the data holds.
    if (count > remaining() / 4) {
        // Fails with the usual shortfall message: a count of 1000 with 40 bytes left reports 4000
        // needed.
        return Need(field, count * 4);
    }
    // `out` is replaced, not appended to.
    out.clear();
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = 0;
        if (!Colour(field, c)) return false;
        out.push_back(c);
    }
    return true;
}

bool SdkReader::Bytes(const char* field, size_t count, std::span<const uint8_t>& out) {
    if (!Need(field, count)) return false;
    // A view into the packet's data, valid only as long as that data lives.
    out = data_.subspan(offset_, count);
    offset_ += count;
    return true;
}

bool SdkReader::End(const char* what) {
    if (failed()) return false;
    // Trailing bytes fail the request, naming the last field read.
    if (remaining() != 0) {
        return Fail(std::to_string(remaining()) + " bytes follow " + what);
    }
    return true;
}

// ---- requests ----

Result<SdkRequest> DecodeSdkRequest(const SdkHeader& header, std::span<const uint8_t> data,
                                    uint32_t version) {
    using R = Result<SdkRequest>;
    const std::string what =
        std::string(PacketName(header.id)) + " (id " + std::to_string(header.id) + ")";
    // The data must be exactly what the header declares, before any field is read.
    if (data.size() != header.size) {
        return R::Fail(ErrorCode::kInvalidArgument, what + ": " + std::to_string(data.size()) +
                                                        " bytes of data, the header says " +
                                                        std::to_string(header.size));
    }
    SdkReader reader(data);
    SdkRequestBody body;
    if (!DecodeBody(header.id, data, version, reader, body)) {
        // The reader's reason is prefixed with the packet's name and id.
        return R::Fail(ErrorCode::kInvalidArgument, what + ": " + reader.error());
    }
    return SdkRequest{header.device, std::move(body)};
}

// Builds the bytes a client sends, with the same layouts DecodeSdkRequest reads.
Result<SdkBytes> EncodeSdkRequest(const SdkRequest& request, uint32_t version) {
    Writer w;
    SdkPacketId id = SdkPacketId::kRequestControllerCount;
    uint32_t unknown_id = 0;
    bool unknown = false;
    std::visit(
        [&](const auto& r) {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, SdkRequestControllerCount>) {
                id = SdkPacketId::kRequestControllerCount;
            } else if constexpr (std::is_same_v<T, SdkRequestControllerData>) {
                id = SdkPacketId::kRequestControllerData;
                // Without a version the request has no data, which the decoder also accepts.
                if (r.version) w.U32(*r.version);
            } else if constexpr (std::is_same_v<T, SdkRequestProtocolVersion>) {
                id = SdkPacketId::kRequestProtocolVersion;
                w.U32(r.client_version);
            } else if constexpr (std::is_same_v<T, SdkSetClientName>) {
                id = SdkPacketId::kSetClientName;
                w.Text(r.name);
            } else if constexpr (std::is_same_v<T, SdkRequestRescanDevices>) {
                id = SdkPacketId::kRequestRescanDevices;
            } else if constexpr (std::is_same_v<T, SdkRequestProfileList>) {
                id = SdkPacketId::kRequestProfileList;
            } else if constexpr (std::is_same_v<T, SdkProfileRequest>) {
                id = r.action == SdkProfileAction::kSave   ? SdkPacketId::kRequestSaveProfile
                     : r.action == SdkProfileAction::kLoad ? SdkPacketId::kRequestLoadProfile
                                                           : SdkPacketId::kRequestDeleteProfile;
                w.Text(r.name);
            } else if constexpr (std::is_same_v<T, SdkRequestPluginList>) {
                id = SdkPacketId::kRequestPluginList;
            } else if constexpr (std::is_same_v<T, SdkPluginSpecific>) {
                id = SdkPacketId::kPluginSpecific;
                w.U32(r.packet_type);
                w.Bytes(r.data);
            } else if constexpr (std::is_same_v<T, SdkResizeZone>) {
                id = SdkPacketId::kResizeZone;
                w.I32(r.zone);
                w.I32(r.new_size);
            } else if constexpr (std::is_same_v<T, SdkClearSegments>) {
                id = SdkPacketId::kClearSegments;
                w.I32(r.zone);
            } else if constexpr (std::is_same_v<T, SdkAddSegment>) {
                id = SdkPacketId::kAddSegment;
                const size_t at = OpenSized(w);
                w.U32(r.zone);
                WriteSegment(w, r.segment);
                CloseSized(w, at);
            } else if constexpr (std::is_same_v<T, SdkUpdateLeds>) {
                id = SdkPacketId::kUpdateLeds;
                const size_t at = OpenSized(w);
                w.Colours("the colours", r.colours);
                CloseSized(w, at);
            } else if constexpr (std::is_same_v<T, SdkUpdateZoneLeds>) {
                id = SdkPacketId::kUpdateZoneLeds;
                const size_t at = OpenSized(w);
                w.U32(r.zone);
                w.Colours("the colours", r.colours);
                CloseSized(w, at);
            } else if constexpr (std::is_same_v<T, SdkUpdateSingleLed>) {
                id = SdkPacketId::kUpdateSingleLed;
                w.I32(r.led);
                w.Colour(r.colour);
            } else if constexpr (std::is_same_v<T, SdkSetCustomMode>) {
                id = SdkPacketId::kSetCustomMode;
            } else if constexpr (std::is_same_v<T, SdkUpdateMode>) {
                id = r.save ? SdkPacketId::kSaveMode : SdkPacketId::kUpdateMode;
                const size_t at = OpenSized(w);
                w.I32(r.mode_index);
                WriteMode(w, r.mode, version);
                CloseSized(w, at);
            } else if constexpr (std::is_same_v<T, SdkUnknownRequest>) {
                // An unknown request has only an id; it is sent as a bare header with size 0.
                unknown = true;
                unknown_id = r.id;
            }
        },
        request.body);
    // Checked before the unknown case, although nothing is written for it.
    if (w.failed()) return Result<SdkBytes>::Fail(ErrorCode::kInvalidArgument, w.error());
    if (unknown) return EncodeSdkHeader({request.device, unknown_id, 0});
    return EncodeSdkPacket(request.device, id, w.bytes());
}

// ---- answers ----

SdkBytes EncodeSdkProtocolVersionReply(uint32_t version) {
    Writer w;
    w.U32(version);
    // Replies use device 0 and the id of the request they answer.
    return EncodeSdkPacket(0, SdkPacketId::kRequestProtocolVersion, w.bytes());
}

SdkBytes EncodeSdkControllerCountReply(uint32_t count) {
    Writer w;
    w.U32(count);
    return EncodeSdkPacket(0, SdkPacketId::kRequestControllerCount, w.bytes());
}

SdkBytes EncodeSdkDeviceListUpdated() {
    return EncodeSdkPacket(0, SdkPacketId::kDeviceListUpdated, {});
}

// Only the mode record: no header and no size field.
Result<SdkBytes> EncodeSdkMode(const SdkMode& mode, uint32_t version) {
    Writer w;
    WriteMode(w, mode, version);
    if (w.failed()) return Result<SdkBytes>::Fail(ErrorCode::kInvalidArgument, w.error());
    return std::move(w.bytes());
}

Result<SdkBytes> EncodeSdkControllerData(uint32_t device, const SdkController& c,
                                         uint32_t version) {
    // A version higher than ours has no known layout and is refused.
    if (version > kSdkProtocolVersion) {
        return Result<SdkBytes>::Fail(ErrorCode::kInvalidArgument,
                                      "protocol version " + std::to_string(version) +
                                          " is newer than ours (" +
                                          std::to_string(kSdkProtocolVersion) + ")");
    }
    Writer w;
    // The whole description is one sized block.
    const size_t at = OpenSized(w);
    w.I32(c.type);
    w.String("the name", c.name);
    // The vendor exists from version 1.
    if (version >= 1) w.String("the vendor", c.vendor);
    w.String("the description", c.description);
    w.String("the version", c.version);
    w.String("the serial", c.serial);
    w.String("the location", c.location);
    // When a count fails, the items it counts, and for modes the active mode, are left out; the
    // writer is failed, so no packet is produced.
    if (w.Count16("the modes", c.modes.size())) {
        w.I32(c.active_mode);
        for (const SdkMode& m : c.modes) WriteMode(w, m, version);
    }
    if (w.Count16("the zones", c.zones.size())) {
        for (const SdkZone& z : c.zones) WriteZone(w, z, version);
    }
    if (w.Count16("the LEDs", c.leds.size())) {
        for (const SdkLed& led : c.leds) {
            w.String("an LED name", led.name);
            w.U32(led.value);
        }
    }
    w.Colours("the colours", c.colours);
    // LED display names and controller flags are written only from version 5.
    if (version >= 5) {
        if (w.Count16("the LED display names", c.led_display_names.size())) {
            for (const std::string& name : c.led_display_names) {
                w.String("an LED display name", name);
            }
        }
        w.U32(c.flags);
    }
    CloseSized(w, at);
    return Finish(w, device, SdkPacketId::kRequestControllerData);
}

Result<SdkBytes> EncodeSdkProfileList(std::span<const std::string> names) {
    Writer w;
    const size_t at = OpenSized(w);
    if (w.Count16("the profiles", names.size())) {
        for (const std::string& name : names) w.String("a profile name", name);
    }
    CloseSized(w, at);
    return Finish(w, 0, SdkPacketId::kRequestProfileList);
}

Result<SdkBytes> EncodeSdkPluginList(std::span<const SdkPlugin> plugins) {
    Writer w;
    const size_t at = OpenSized(w);
    if (w.Count16("the plugins", plugins.size())) {
        for (const SdkPlugin& p : plugins) {
            w.String("the plugin name", p.name);
            w.String("the plugin description", p.description);
            w.String("the plugin version", p.version);
            w.U32(p.index);
            w.U32(p.protocol_version);
        }
    }
    CloseSized(w, at);
    return Finish(w, 0, SdkPacketId::kRequestPluginList);
}

// ---- stream ----

Status SdkPacketBuffer::Append(std::span<const uint8_t> bytes) {
    // After a failure the buffer takes no more bytes and keeps returning the same status.
    if (failed()) return status_;
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    // Check every header that is complete, so that a bad one is refused before its data is in.
    size_t at = 0;
    // Each call walks the headers from the start of the buffer. It re-checks earlier ones and
    // stops at the first packet whose data is not all in.
    while (bytes_.size() - at >= kSdkHeaderSize) {
        auto header = DecodeSdkHeader(std::span(bytes_).subspan(at, kSdkHeaderSize), max_size_);
        if (!header) {
            // The packets before it can still be taken; nothing from the bad header on is kept.
            status_ = header.status();
            // Bytes before the bad header stay, so Take can still give out the complete packets
            // ahead of it.
            bytes_.resize(at);
            return status_;
        }
        at += kSdkHeaderSize + header->size;
        // This packet's data is still coming; the next header's place is not known yet.
        if (at > bytes_.size()) break;
    }
    return status_;
}

std::optional<SdkPacketBuffer::Packet> SdkPacketBuffer::Take() {
    // Waits for a whole header and then the whole data; until then nothing is removed.
    if (bytes_.size() < kSdkHeaderSize) return std::nullopt;
    auto header = DecodeSdkHeader(std::span(bytes_).first(kSdkHeaderSize), max_size_);
    if (!header || bytes_.size() - kSdkHeaderSize < header->size) return std::nullopt;
    Packet packet;
    packet.header = *header;
    const auto data_begin = bytes_.begin() + kSdkHeaderSize;
    packet.data.assign(data_begin, data_begin + header->size);
    // Header and data leave together, so the buffer always starts at a header.
    bytes_.erase(bytes_.begin(), data_begin + header->size);
    return packet;
}

}  // namespace brevant
