// The lighting SDK network protocol's packets, as pure functions: the packet header, a bounded
// reader, the decoding of every request a client sends in protocol versions 0 to 5 into typed
// requests, and the encoding of what a server answers. All numbers are little-endian; colours
// travel as red, green, blue and a pad byte, held here as 0x00BBGGRR.
//
// A malformed packet gives an error with a reason a person can read and no request: nothing of
// a packet that failed half way is handed on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "openrgb/sdk_controller.h"
#include "platform/result.h"

namespace brevant {

using SdkBytes = std::vector<uint8_t>;

inline constexpr uint16_t kSdkDefaultPort = 6742;
// The newest protocol version we speak; a client asking for more gets this one.
inline constexpr uint32_t kSdkProtocolVersion = 5;
inline constexpr size_t kSdkHeaderSize = 16;
// The largest request we read. The largest request a client sends us is a colour for every key
// (6 + 4 bytes a key, under 1 KiB for a full-size keyboard) or a mode record (under 100 bytes
// plus its name and colours); 64 KiB leaves room for any keyboard and any well-meant name while
// a client cannot make us hold more than that for one packet.
inline constexpr uint32_t kSdkMaxRequestSize = 64 * 1024;
// Names a client gives (its own, a profile's) are cut to this many bytes.
inline constexpr size_t kSdkMaxNameBytes = 256;

// The packet ids of protocol versions 0 to 5. The number after each is the version that added it.
enum class SdkPacketId : uint32_t {
    kRequestControllerCount = 0,   // 0
    kRequestControllerData = 1,    // 0
    kRequestProtocolVersion = 40,  // 1
    kSetClientName = 50,           // 0
    kDeviceListUpdated = 100,      // 1, server to client
    kRequestRescanDevices = 140,   // 5
    kRequestProfileList = 150,     // 2
    kRequestSaveProfile = 151,     // 2
    kRequestLoadProfile = 152,     // 2
    kRequestDeleteProfile = 153,   // 2
    kRequestPluginList = 200,      // 4
    kPluginSpecific = 201,         // 4
    kResizeZone = 1000,            // 0
    kClearSegments = 1001,         // 5
    kAddSegment = 1002,            // 5
    kUpdateLeds = 1050,            // 0
    kUpdateZoneLeds = 1051,        // 0
    kUpdateSingleLed = 1052,       // 0
    kSetCustomMode = 1100,         // 0
    kUpdateMode = 1101,            // 0
    kSaveMode = 1102,              // 3
};

struct SdkHeader {
    uint32_t device = 0;  // the controller's index
    uint32_t id = 0;      // an SdkPacketId, or a number we do not know
    uint32_t size = 0;    // bytes of data after the header
    bool operator==(const SdkHeader&) const = default;
};

// Reads the 16 header bytes: "ORGB", device, id, size. Fails on fewer bytes, another magic, or
// a size above `max_size` (before any of the data is read).
Result<SdkHeader> DecodeSdkHeader(std::span<const uint8_t> bytes,
                                  uint32_t max_size = kSdkMaxRequestSize);
SdkBytes EncodeSdkHeader(const SdkHeader& header);
// The header followed by the data, its size taken from the data.
SdkBytes EncodeSdkPacket(uint32_t device, SdkPacketId id, std::span<const uint8_t> data);

// The version both sides speak: the lower of the client's and ours.
uint32_t NegotiateSdkVersion(uint32_t client_version);

// Reads numbers, strings and colours from a packet's data, each read checked against what is
// left; a read that does not fit fails, names the field and leaves the reader failed.
class SdkReader {
  public:
    explicit SdkReader(std::span<const uint8_t> data) : data_(data) {}

    bool U8(const char* field, uint8_t& out);
    bool U16(const char* field, uint16_t& out);
    bool U32(const char* field, uint32_t& out);
    bool I32(const char* field, int32_t& out);
    bool Colour(const char* field, uint32_t& out);
    // A 16-bit length (counting the terminating NUL) and the bytes; the text is what comes
    // before the first NUL.
    bool String(const char* field, std::string& out);
    // `count` colours.
    bool Colours(const char* field, size_t count, std::vector<uint32_t>& out);
    bool Bytes(const char* field, size_t count, std::span<const uint8_t>& out);
    // Fails unless every byte was read.
    bool End(const char* what);
    // Fails with `reason`.
    bool Fail(std::string reason);

    size_t offset() const { return offset_; }
    size_t remaining() const { return data_.size() - offset_; }
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

  private:
    bool Need(const char* field, size_t count);

    std::span<const uint8_t> data_;
    size_t offset_ = 0;
    std::string error_;
};

// ---- requests ----

struct SdkRequestControllerCount {
    bool operator==(const SdkRequestControllerCount&) const = default;
};
struct SdkRequestControllerData {
    // The version the client reads the answer in; none from a version-0 client.
    std::optional<uint32_t> version;
    bool operator==(const SdkRequestControllerData&) const = default;
};
struct SdkRequestProtocolVersion {
    uint32_t client_version = 0;
    bool operator==(const SdkRequestProtocolVersion&) const = default;
};
struct SdkSetClientName {
    std::string name;  // at most kSdkMaxNameBytes, cut at a character's start
    bool operator==(const SdkSetClientName&) const = default;
};
struct SdkRequestRescanDevices {
    bool operator==(const SdkRequestRescanDevices&) const = default;
};
struct SdkRequestProfileList {
    bool operator==(const SdkRequestProfileList&) const = default;
};
enum class SdkProfileAction { kSave, kLoad, kDelete };
struct SdkProfileRequest {
    SdkProfileAction action = SdkProfileAction::kLoad;
    std::string name;
    bool operator==(const SdkProfileRequest&) const = default;
};
struct SdkRequestPluginList {
    bool operator==(const SdkRequestPluginList&) const = default;
};
struct SdkPluginSpecific {
    uint32_t packet_type = 0;
    SdkBytes data;
    bool operator==(const SdkPluginSpecific&) const = default;
};
struct SdkResizeZone {
    int32_t zone = 0;
    int32_t new_size = 0;
    bool operator==(const SdkResizeZone&) const = default;
};
struct SdkClearSegments {
    int32_t zone = 0;
    bool operator==(const SdkClearSegments&) const = default;
};
struct SdkAddSegment {
    uint32_t zone = 0;
    SdkSegment segment;
    bool operator==(const SdkAddSegment&) const = default;
};
// Colours for the controller's LEDs from the first on; the server checks the count against its
// LEDs.
struct SdkUpdateLeds {
    std::vector<uint32_t> colours;
    bool operator==(const SdkUpdateLeds&) const = default;
};
struct SdkUpdateZoneLeds {
    uint32_t zone = 0;
    std::vector<uint32_t> colours;
    bool operator==(const SdkUpdateZoneLeds&) const = default;
};
struct SdkUpdateSingleLed {
    int32_t led = 0;
    uint32_t colour = 0;
    bool operator==(const SdkUpdateSingleLed&) const = default;
};
struct SdkSetCustomMode {
    bool operator==(const SdkSetCustomMode&) const = default;
};
// Update mode (save false) and save mode (save true).
struct SdkUpdateMode {
    bool save = false;
    int32_t mode_index = 0;
    SdkMode mode;
    bool operator==(const SdkUpdateMode&) const = default;
};
// A packet id we do not serve (a later version's, or none at all); its data is not read.
struct SdkUnknownRequest {
    uint32_t id = 0;
    bool operator==(const SdkUnknownRequest&) const = default;
};

using SdkRequestBody =
    std::variant<SdkRequestControllerCount, SdkRequestControllerData, SdkRequestProtocolVersion,
                 SdkSetClientName, SdkRequestRescanDevices, SdkRequestProfileList,
                 SdkProfileRequest, SdkRequestPluginList, SdkPluginSpecific, SdkResizeZone,
                 SdkClearSegments, SdkAddSegment, SdkUpdateLeds, SdkUpdateZoneLeds,
                 SdkUpdateSingleLed, SdkSetCustomMode, SdkUpdateMode, SdkUnknownRequest>;

struct SdkRequest {
    uint32_t device = 0;
    SdkRequestBody body;
    bool operator==(const SdkRequest&) const = default;
};

// Decodes one request: `data` is the packet's data (header.size bytes). Mode records are read in
// `version`, the version agreed with the client. A request of a version above `version` is
// decoded all the same (its layout does not depend on it); the server decides what to answer.
Result<SdkRequest> DecodeSdkRequest(const SdkHeader& header, std::span<const uint8_t> data,
                                    uint32_t version);

// The whole packet (header and data) a client sends for `request`, mode records in `version`.
// Fails when a count or a string does not fit in its field.
Result<SdkBytes> EncodeSdkRequest(const SdkRequest& request, uint32_t version);

// ---- answers ----

SdkBytes EncodeSdkProtocolVersionReply(uint32_t version = kSdkProtocolVersion);
SdkBytes EncodeSdkControllerCountReply(uint32_t count);
SdkBytes EncodeSdkDeviceListUpdated();
// The controller's data block in `version` (0 to 5), with its leading size, as the answer to a
// controller data request for controller `device`. Fails when a count or a string does not fit
// in its field or `version` is above ours.
Result<SdkBytes> EncodeSdkControllerData(uint32_t device, const SdkController& controller,
                                         uint32_t version);
// The answer to a profile list request (we keep no profiles: usually the empty list).
Result<SdkBytes> EncodeSdkProfileList(std::span<const std::string> names);
struct SdkPlugin {
    std::string name;
    std::string description;
    std::string version;
    uint32_t index = 0;
    uint32_t protocol_version = 0;
};
// The answer to a plugin list request (usually the empty list).
Result<SdkBytes> EncodeSdkPluginList(std::span<const SdkPlugin> plugins);
// One mode record as the controller data and the mode requests carry it, in `version`.
Result<SdkBytes> EncodeSdkMode(const SdkMode& mode, uint32_t version);

// Collects a client's byte stream and cuts it into packets. A header is checked as soon as its
// 16 bytes are in; a bad header makes the buffer failed (the connection cannot be read on): the
// packets complete before it can still be taken, nothing from the bad header on is kept.
class SdkPacketBuffer {
  public:
    explicit SdkPacketBuffer(uint32_t max_size = kSdkMaxRequestSize) : max_size_(max_size) {}

    // Takes bytes as they arrive; fails (and stays failed, taking nothing more) on a bad header.
    Status Append(std::span<const uint8_t> bytes);

    struct Packet {
        SdkHeader header;
        SdkBytes data;
    };
    // The next complete packet, if one is in.
    std::optional<Packet> Take();

    bool failed() const { return !status_.ok(); }
    const Status& status() const { return status_; }
    // Bytes held: the packets not taken yet and the one still arriving. Taking every packet
    // after each Append keeps this under one packet (header and at most max_size of data) plus
    // the bytes that Append was given.
    size_t held() const { return bytes_.size(); }

  private:
    uint32_t max_size_;
    SdkBytes bytes_;
    Status status_ = Status::Ok();
};

}  // namespace brevant
