// The lighting SDK packets against the protocol's published layouts: requests decoded per
// version, malformed ones refused with a reason, answers encoded per version, and the stream cut
// into packets.
#include "openrgb/sdk_packet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk_test_bytes.h"

namespace brevant {
namespace {

using test::Bytes;
using test::Cat;
using test::Header;
using test::Rgb;
using test::Str;
using test::U16;
using test::U32;
using ::testing::HasSubstr;

// Decodes the 16-byte header first and stops with its status if that fails; the request decoder
// then gets only the bytes after kSdkHeaderSize, under the version the test names.
Result<SdkRequest> Decode(const Bytes& packet, uint32_t version) {
    auto header = DecodeSdkHeader(packet);
    if (!header) return Result<SdkRequest>::Fail(header.status());
    return DecodeSdkRequest(*header, std::span(packet).subspan(kSdkHeaderSize), version);
}

// A mode record as a client echoes it: name "Breathing", value 7, flags, speed 0..15,
// [brightness 0..15 from version 3], colours 1..1, speed 9, [brightness 12 from version 3],
// direction 0, colour mode 2, one colour.
Bytes BreathingRecord(uint32_t version) {
    // Name, value 7, flags 0x1D1, speed min 0, speed max 15. Version 3 and later add brightness
    // min 0 and max 15 next, then all versions carry colours min 1, max 1 and speed 9.
    Bytes out = Cat({Str("Breathing"), U32(7), U32(0x1D1), U32(0), U32(15)});
    if (version >= 3) out = Cat({out, U32(0), U32(15)});
    out = Cat({out, U32(1), U32(1), U32(9)});
    if (version >= 3) out = Cat({out, U32(12)});
    // The U16 count of 1 precedes the colour, which takes four bytes: red 0x10, green 0x20, blue
    // 0x30, pad. BreathingMode holds that same colour as 0x302010, red in the low byte.
    return Cat({out, U32(0), U32(2), U16(1), Rgb(0x10, 0x20, 0x30)});
}

// The decoded form of BreathingRecord for the same version. Fields it never sets (speed minimum,
// brightness minimum, direction) must match the zeros the record writes, or the equality checks
// below fail.
SdkMode BreathingMode(uint32_t version) {
    SdkMode m;
    m.name = "Breathing";
    m.value = 7;
    m.flags = 0x1D1;
    m.speed_max = 15;
    m.colours_min = m.colours_max = 1;
    m.speed = 9;
    // Below version 3 the record has no brightness fields, so both brightness members keep their
    // defaults. Decoding an older record must leave them untouched for the comparison to hold.
    if (version >= 3) {
        m.brightness_max = 15;
        m.brightness = 12;
    }
    m.colour_mode = 2;
    m.colours = {0x302010};
    return m;
}

// The update-mode data: data size (the whole data), mode index, the record.
Bytes ModeData(int32_t index, const Bytes& record) {
    // The size field counts its own 4 bytes plus the 4-byte index, hence 8 + record.size(). A
    // negative index is written as its unsigned bit pattern.
    return Cat({U32(uint32_t(8 + record.size())), U32(uint32_t(index)), record});
}

TEST(SdkHeader, ReadsTheFieldsLittleEndianAndRefusesBadOnes) {
    // Each of the four device bytes differs (01 02 03 04), so reading them in the wrong byte order
    // would give a different number.
    auto header = DecodeSdkHeader(Header(0x04030201, 1050, 0x102));
    ASSERT_TRUE(header) << header.reason();
    EXPECT_EQ(header->device, 0x04030201u);
    EXPECT_EQ(header->id, 1050u);
    EXPECT_EQ(header->size, 0x102u);

    // Each refused header carries a phrase its reason must contain. "short" is 15 bytes, one below
    // the header size. "magic" and "lower case" differ from ORGB in one letter or in case only.
    // "oversize" is one past the largest data size taken. "huge" checks that the full 32-bit size
    // is reported in decimal.
    const struct {
        const char* what;
        Bytes bytes;
        const char* reason;
    } refused[] = {
        {"short", Bytes{'O', 'R', 'G', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "fewer than its 16"},
        {"empty", Bytes{}, "fewer than its 16"},
        {"magic", Cat({{'O', 'R', 'G', 'C'}, U32(0), U32(0), U32(0)}), "ORGB"},
        {"lower case", Cat({{'o', 'r', 'g', 'b'}, U32(0), U32(0), U32(0)}), "ORGB"},
        {"oversize", Header(0, 1050, kSdkMaxRequestSize + 1), "more than the 65536"},
        {"huge", Header(0, 1101, 0xFFFFFFFF), "4294967295 bytes"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        auto bad = DecodeSdkHeader(r.bytes);
        ASSERT_FALSE(bad);
        EXPECT_THAT(bad.reason(), HasSubstr(r.reason));
    }
    // The largest size we take is taken; a smaller limit is kept.
    EXPECT_TRUE(DecodeSdkHeader(Header(0, 1050, kSdkMaxRequestSize)));
    // The second argument lowers the data-size limit: 101 bytes against a limit of 100 is refused,
    // though it is far below the default.
    EXPECT_FALSE(DecodeSdkHeader(Header(0, 1050, 101), 100));
}

TEST(SdkRequests, DecodeAsTheProtocolLaysThemOut) {
    // Sizes in the table count the size field itself. Update LEDs is 14 = 4 + a 2-byte count + two
    // 4-byte colours. The segment row is 4 + zone 4 + "Top" as 6 bytes (2-byte length, three
    // letters, NUL) + three U32. A resize to 0xFFFFFFFF reads back as -1.
    const struct {
        const char* what;
        uint32_t version;
        Bytes packet;
        SdkRequest expected;
    } cases[] = {
        {"controller count", 0, test::Packet(0, 0, {}), {0, SdkRequestControllerCount{}}},
        {"controller data, version 0: no data",
         0,
         test::Packet(2, 1, {}),
         {2, SdkRequestControllerData{}}},
        {"controller data with the client's version",
         3,
         test::Packet(1, 1, U32(3)),
         {1, SdkRequestControllerData{3u}}},
        {"protocol version", 0, test::Packet(0, 40, U32(5)), {0, SdkRequestProtocolVersion{5}}},
        {"client name", 0, test::Packet(0, 50, Bytes{'j', 's', 0}), {0, SdkSetClientName{"js"}}},
        {"client name without its NUL",
         0,
         test::Packet(0, 50, Bytes{'j', 's'}),
         {0, SdkSetClientName{"js"}}},
        {"client name: text after the NUL is not the name",
         0,
         test::Packet(0, 50, Bytes{'a', 0, 'b', 0}),
         {0, SdkSetClientName{"a"}}},
        {"rescan", 5, test::Packet(0, 140, {}), {0, SdkRequestRescanDevices{}}},
        {"profile list", 2, test::Packet(0, 150, {}), {0, SdkRequestProfileList{}}},
        {"save profile",
         2,
         test::Packet(0, 151, Bytes{'p', 0}),
         {0, SdkProfileRequest{SdkProfileAction::kSave, "p"}}},
        {"load profile",
         2,
         test::Packet(0, 152, Bytes{'q', 0}),
         {0, SdkProfileRequest{SdkProfileAction::kLoad, "q"}}},
        {"delete profile",
         2,
         test::Packet(0, 153, Bytes{'r', 0}),
         {0, SdkProfileRequest{SdkProfileAction::kDelete, "r"}}},
        {"plugin list", 4, test::Packet(0, 200, {}), {0, SdkRequestPluginList{}}},
        {"plugin packet",
         4,
         test::Packet(3, 201, Cat({U32(9), Bytes{1, 2}})),
         {3, SdkPluginSpecific{9, {1, 2}}}},
        {"resize zone",
         0,
         test::Packet(0, 1000, Cat({U32(0), U32(0xFFFFFFFF)})),
         {0, SdkResizeZone{0, -1}}},
        {"clear segments", 5, test::Packet(0, 1001, U32(2)), {0, SdkClearSegments{2}}},
        {"add segment",
         5,
         test::Packet(0, 1002,
                      Cat({U32(4 + 4 + 6 + 12), U32(0), Str("Top"), U32(1), U32(3), U32(4)})),
         {0, SdkAddSegment{0, SdkSegment{"Top", 1, 3, 4}}}},
        {"update LEDs",
         0,
         test::Packet(0, 1050, Cat({U32(14), U16(2), Rgb(0xFF, 0, 0), Rgb(0, 0x80, 0xFF)})),
         {0, SdkUpdateLeds{{0x0000FF, 0xFF8000}}}},
        {"update LEDs: the pad byte is not part of the colour",
         0,
         test::Packet(0, 1050, Cat({U32(10), U16(1), Bytes{1, 2, 3, 0xEE}})),
         {0, SdkUpdateLeds{{0x030201}}}},
        {"update LEDs: none",
         0,
         test::Packet(0, 1050, Cat({U32(6), U16(0)})),
         {0, SdkUpdateLeds{}}},
        {"update zone LEDs",
         0,
         test::Packet(0, 1051, Cat({U32(14), U32(0), U16(1), Rgb(1, 2, 3)})),
         {0, SdkUpdateZoneLeds{0, {0x030201}}}},
        {"update single LED",
         0,
         test::Packet(0, 1052, Cat({U32(17), Rgb(0, 0xFF, 0)})),
         {0, SdkUpdateSingleLed{17, 0x00FF00}}},
        {"custom mode", 0, test::Packet(0, 1100, {}), {0, SdkSetCustomMode{}}},
        {"update mode, version 0",
         0,
         test::Packet(0, 1101, ModeData(7, BreathingRecord(0))),
         {0, SdkUpdateMode{false, 7, BreathingMode(0)}}},
        {"update mode, version 2",
         2,
         test::Packet(0, 1101, ModeData(7, BreathingRecord(2))),
         {0, SdkUpdateMode{false, 7, BreathingMode(2)}}},
        {"update mode, version 3: brightness",
         3,
         test::Packet(0, 1101, ModeData(7, BreathingRecord(3))),
         {0, SdkUpdateMode{false, 7, BreathingMode(3)}}},
        {"save mode, version 5",
         5,
         test::Packet(0, 1102, ModeData(7, BreathingRecord(5))),
         {0, SdkUpdateMode{true, 7, BreathingMode(5)}}},
        {"an id of a later version is not read",
         5,
         test::Packet(0, 10, Bytes{1, 2, 3}),
         {0, SdkUnknownRequest{10}}},
        {"the server's own packet is no request",
         5,
         test::Packet(0, 100, {}),
         {0, SdkUnknownRequest{100}}},
    };
    // Every row is decoded, checked against the expected request, then encoded and decoded again.
    // The round trip compares decoded requests, not bytes. Tolerated inputs, such as a name with
    // no NUL, text after the NUL, or a non-zero pad byte, re-encode to different bytes with the
    // same meaning.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto request = Decode(c.packet, c.version);
        ASSERT_TRUE(request) << request.reason();
        EXPECT_EQ(*request, c.expected);
        // The client side writes the same bytes (the few tolerated forms aside).
        auto encoded = EncodeSdkRequest(c.expected, c.version);
        ASSERT_TRUE(encoded) << encoded.reason();
        auto again = Decode(*encoded, c.version);
        ASSERT_TRUE(again) << again.reason();
        EXPECT_EQ(*again, c.expected);
    }
}

TEST(SdkRequests, ClientSideBytesMatchTheLayouts) {
    // The client's side of a few requests, byte for byte.
    auto leds = EncodeSdkRequest({4, SdkUpdateLeds{{0x0000FF, 0x00FF00}}}, 5);
    ASSERT_TRUE(leds);
    EXPECT_EQ(*leds,
              test::Packet(4, 1050, Cat({U32(14), U16(2), Rgb(0xFF, 0, 0), Rgb(0, 0xFF, 0)})));
    // A save (true) encodes as id 1102, not 1101. The record is BreathingRecord(3) with its
    // brightness fields.
    auto mode = EncodeSdkRequest({0, SdkUpdateMode{true, 7, BreathingMode(3)}}, 3);
    ASSERT_TRUE(mode);
    EXPECT_EQ(*mode, test::Packet(0, 1102, ModeData(7, BreathingRecord(3))));
    // The client name is written with its terminating NUL even though the decoder also takes it
    // without one.
    auto name = EncodeSdkRequest({0, SdkSetClientName{"js"}}, 0);
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, test::Packet(0, 50, Bytes{'j', 's', 0}));
}

TEST(SdkRequests, MalformedOnesAreRefusedWithTheReason) {
    // Every case must fail with kInvalidArgument and a reason naming the part that ran short or
    // overflowed. The 65535 count in a 6-byte packet must be refused by checking the bytes
    // present. "The size field against the data" says 99 while the packet holds 10 = 4 + 2 + 4.
    const Bytes record3 = BreathingRecord(3);
    // Reading a version-3 record as version 2 puts U32(12), the brightness, where the 2-byte
    // colour count sits: 12 colours need 48 bytes and 16 remain, so it fails inside the colours.
    // Reading a version-2 record as version 3 reads two extra fields, so only 2 bytes are left for
    // the 4-byte direction.
    const struct {
        const char* what;
        uint32_t version;
        Bytes packet;
        const char* reason;
    } cases[] = {
        {"colours beyond the data", 0, test::Packet(0, 1050, Cat({U32(10), U16(2), Rgb(1, 2, 3)})),
         "inside the colours"},
        {"a count of 65535 in a short packet", 0, test::Packet(0, 1050, Cat({U32(6), U16(0xFFFF)})),
         "inside the colours"},
        {"the size field against the data", 0,
         test::Packet(0, 1050, Cat({U32(99), U16(1), Rgb(1, 2, 3)})),
         "says 99 bytes but the packet holds 10"},
        {"bytes after the colours", 0,
         test::Packet(0, 1050, Cat({U32(11), U16(1), Rgb(1, 2, 3), Bytes{0}})),
         "1 bytes follow the colours"},
        {"no count at all", 0, test::Packet(0, 1050, U32(4)), "inside the number of colours"},
        {"zone colours beyond the data", 0,
         test::Packet(0, 1051, Cat({U32(14), U32(0), U16(3), Rgb(1, 2, 3)})), "inside the colours"},
        {"single LED without its colour", 0, test::Packet(0, 1052, U32(3)), "inside the colour"},
        {"single LED with more", 0, test::Packet(0, 1052, Cat({U32(3), Rgb(1, 2, 3), Bytes{9}})),
         "follow the colour"},
        {"resize zone, short", 0, test::Packet(0, 1000, U32(0)), "inside the new size"},
        {"protocol version, short", 0, test::Packet(0, 40, Bytes{5, 0}),
         "inside the client's protocol version"},
        {"controller data, 2 bytes", 1, test::Packet(0, 1, Bytes{1, 0}),
         "inside the protocol version"},
        {"controller data, 8 bytes", 1, test::Packet(0, 1, Cat({U32(1), U32(1)})),
         "4 bytes follow the protocol version"},
        {"controller count with data", 0, test::Packet(0, 0, Bytes{0}), "1 bytes follow its data"},
        {"mode name longer than the data", 3,
         test::Packet(0, 1101, Cat({U32(8 + 2 + 3), U32(1), U16(200), Bytes{'a', 'b', 0}})),
         "inside the mode name"},
        {"mode record cut short", 3,
         test::Packet(0, 1101,
                      Cat({U32(uint32_t(8 + record3.size() - 4)), U32(7),
                           Bytes(record3.begin(), record3.end() - 4)})),
         "inside the mode colours"},
        {"a version-3 record read as version 2", 2, test::Packet(0, 1101, ModeData(7, record3)),
         "inside the mode colours"},
        {"a version-2 record read as version 3", 3,
         test::Packet(0, 1101, ModeData(7, BreathingRecord(2))), "inside the direction"},
        {"segment name beyond the data", 5,
         test::Packet(0, 1002, Cat({U32(4 + 4 + 2 + 1), U32(0), U16(9), Bytes{'x'}})),
         "inside the segment name"},
        {"plugin packet without its type", 4, test::Packet(0, 201, Bytes{1}),
         "inside the plugin packet type"},
    };
    // SCOPED_TRACE labels any failure with the case text, since all cases share one assertion
    // site.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto request = Decode(c.packet, c.version);
        ASSERT_FALSE(request);
        EXPECT_THAT(request.reason(), HasSubstr(c.reason));
        EXPECT_EQ(request.code(), ErrorCode::kInvalidArgument);
    }

    // The data handed over must be what the header announced.
    auto header = DecodeSdkHeader(Header(0, 1052, 8));
    ASSERT_TRUE(header);
    const Bytes seven(7, 0);
    auto short_data = DecodeSdkRequest(*header, seven, 0);
    ASSERT_FALSE(short_data);
    EXPECT_THAT(short_data.reason(), HasSubstr("update single LED (id 1052): 7 bytes of data"));
}

TEST(SdkRequests, NamesAreCutAtACharacterStart) {
    // 255 ASCII bytes then "é" (2 bytes): the cut at 256 would split it, so it falls before.
    Bytes data(255, 'a');
    data.push_back(0xC3);
    data.push_back(0xA9);
    data.push_back(0);
    auto request = Decode(test::Packet(0, 50, data), 0);
    ASSERT_TRUE(request) << request.reason();
    EXPECT_EQ(std::get<SdkSetClientName>(request->body).name, std::string(255, 'a'));

    // 1000 ASCII bytes with no NUL: a profile name is cut to exactly kSdkMaxNameBytes, since every
    // byte starts a character.
    Bytes long_ascii(1000, 'b');
    auto profile = Decode(test::Packet(0, 151, long_ascii), 2);
    ASSERT_TRUE(profile);
    EXPECT_EQ(std::get<SdkProfileRequest>(profile->body).name.size(), kSdkMaxNameBytes);
}

// A controller small enough to write out: one mode, one 1 x 3 matrix zone with a hole and a
// segment, two LEDs, two colours, one display name, flags.
SdkController SmallController() {
    // Fields are chosen so each appears in the byte table of the next test. Active mode 0 is the
    // only mode.
    SdkController c;
    c.type = kSdkDeviceTypeKeyboard;
    c.name = "Q";
    c.vendor = "V";
    c.description = "D";
    c.version = "1";
    c.serial = "S";
    c.location = "L";
    c.active_mode = 0;
    SdkMode m;
    m.name = "Direct";
    m.value = 0x80;
    m.flags = kSdkModeHasPerLedColour;
    m.colour_mode = kSdkColourModePerLed;
    m.brightness_max = 15;
    m.brightness = 3;
    c.modes = {m};
    SdkZone z;
    z.name = "K";
    z.type = kSdkZoneMatrix;
    z.leds_min = z.leds_max = z.leds_count = 2;
    z.has_matrix = true;
    // Height 1, width 3. The middle cell is kSdkNoLed, a hole, and the outer cells point at LEDs 0
    // and 1.
    z.matrix = {1, 3, {0, kSdkNoLed, 1}};
    // One segment in the zone: name "G", then 1, 0, 2, as written in the table's version-4 row.
    z.segments = {{"G", 1, 0, 2}};
    z.flags = 0x1;
    c.zones = {z};
    c.leds = {{"Key: A", 0x04}, {"Key: B", 0x05}};
    // Stored with red in the low byte, so 0x0000FF is written as Rgb(0xFF, 0, 0) and 0xFF0000 as
    // Rgb(0, 0, 0xFF).
    c.colours = {0x0000FF, 0xFF0000};
    c.led_display_names = {"a"};
    c.flags = 0x100;
    return c;
}

TEST(SdkAnswers, ControllerDataCarriesWhatEachVersionAdds) {
    // The device data table, row by row, with the version that added each row.
    struct Row {
        // A row is written for a version v when from <= v < before. Every row here has before = 6,
        // so nothing is yet dropped within 0..5.
        uint32_t from;
        uint32_t before;  // removed in this version (none of ours: 6)
        Bytes bytes;
    };
    // Of note in the table: kSdkModeHasPerLedColour appears as 0x20, and the per-LED colour mode
    // as 1. The matrix is a U16 length of 20 (height and width, then three cells) with the hole as
    // 0xFFFFFFFF. The vendor only appears from version 1.
    const std::vector<Row> rows = {
        {0, 6, U32(5)},  // type: keyboard
        {0, 6, Str("Q")},
        {1, 6, Str("V")},  // vendor
        {0, 6, Str("D")},
        {0, 6, Str("1")},
        {0, 6, Str("S")},
        {0, 6, Str("L")},
        {0, 6, U16(1)},  // modes
        {0, 6, U32(0)},  // active mode
        // mode: name, value, flags, speed min/max, [brightness min/max], colours min/max, speed,
        // [brightness], direction, colour mode, colours
        {0, 6, Str("Direct")},
        {0, 6, U32(0x80)},
        {0, 6, U32(0x20)},
        {0, 6, Cat({U32(0), U32(0)})},
        {3, 6, Cat({U32(0), U32(15)})},
        {0, 6, Cat({U32(0), U32(0), U32(0)})},
        {3, 6, U32(3)},
        {0, 6, Cat({U32(0), U32(1), U16(0)})},
        {0, 6, U16(1)},  // zones
        // zone: name, type, LEDs min/max/count, matrix, [segments], [flags]
        {0, 6, Cat({Str("K"), U32(2), U32(2), U32(2), U32(2)})},
        {0, 6, Cat({U16(8 + 12), U32(1), U32(3), U32(0), U32(0xFFFFFFFF), U32(1)})},
        {4, 6, Cat({U16(1), Str("G"), U32(1), U32(0), U32(2)})},
        {5, 6, U32(1)},
        {0, 6, U16(2)},  // LEDs: name, value
        {0, 6, Cat({Str("Key: A"), U32(4), Str("Key: B"), U32(5)})},
        {0, 6, Cat({U16(2), Rgb(0xFF, 0, 0), Rgb(0, 0, 0xFF)})},
        {5, 6, Cat({U16(1), Str("a")})},  // LED display names
        {5, 6, U32(0x100)},               // controller flags
    };
    const SdkController c = SmallController();
    // Builds the expected block for each version from 0 to 5 by filtering the rows, then compares
    // the whole encoded packet for device 3.
    for (uint32_t version = 0; version <= 5; ++version) {
        SCOPED_TRACE("version " + std::to_string(version));
        Bytes block;
        for (const Row& row : rows) {
            if (row.from <= version && version < row.before) {
                block.insert(block.end(), row.bytes.begin(), row.bytes.end());
            }
        }
        // The data starts with its total size, which counts these 4 bytes too.
        const Bytes data = Cat({U32(uint32_t(4 + block.size())), block});
        auto encoded = EncodeSdkControllerData(3, c, version);
        ASSERT_TRUE(encoded) << encoded.reason();
        EXPECT_EQ(*encoded, test::Packet(3, 1, data));
    }
    // Version 6 is above the highest this encoder writes and is refused rather than written in an
    // older layout.
    auto too_new = EncodeSdkControllerData(0, c, 6);
    ASSERT_FALSE(too_new);
    EXPECT_THAT(too_new.reason(), HasSubstr("newer than ours"));
}

TEST(SdkAnswers, ControllerDataRefusesWhatItsFieldsCannotHold) {
    // Each case spoils one field of the small controller so a length or count field cannot hold
    // it. A 65535-byte name plus NUL counts 65536, one past a U16. 65536 colours overflow the U16
    // count. A map missing a cell is not height x width. A 1 x 20000 map needs 8 + 80000 bytes,
    // beyond its U16 length.
    const struct {
        const char* what;
        void (*spoil)(SdkController&);
        const char* reason;
    } cases[] = {
        {"a name of 65535 bytes", [](SdkController& c) { c.name.assign(65535, 'n'); },
         "the name counts 65536"},
        {"65536 colours", [](SdkController& c) { c.colours.assign(65536, 0); }, "the colours"},
        {"a map that is not height x width",
         [](SdkController& c) { c.zones[0].matrix.map.pop_back(); }, "2 cells, not 1 x 3"},
        {"a map longer than its length field",
         [](SdkController& c) {
             c.zones[0].matrix = {1, 20000, std::vector<uint32_t>(20000, kSdkNoLed)};
         },
         "the matrix map's bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SdkController controller = SmallController();
        c.spoil(controller);
        auto encoded = EncodeSdkControllerData(0, controller, 5);
        ASSERT_FALSE(encoded);
        EXPECT_THAT(encoded.reason(), HasSubstr(c.reason));
    }
    // The longest name a length field holds is written.
    SdkController longest = SmallController();
    // 65534 bytes plus the NUL make 65535, the largest a U16 length holds, so this must still
    // encode.
    longest.name.assign(65534, 'n');
    EXPECT_TRUE(EncodeSdkControllerData(0, longest, 5));
}

TEST(SdkAnswers, SmallAnswersAsLaidOut) {
    // The protocol version reply carries 5, the highest this side speaks. The device-list note is
    // a bare header with no data.
    EXPECT_EQ(EncodeSdkProtocolVersionReply(), test::Packet(0, 40, U32(5)));
    EXPECT_EQ(EncodeSdkControllerCountReply(2), test::Packet(0, 0, U32(2)));
    EXPECT_EQ(EncodeSdkDeviceListUpdated(), Header(0, 100, 0));

    auto empty_profiles = EncodeSdkProfileList({});
    ASSERT_TRUE(empty_profiles);
    // An empty list is still 6 bytes: the size field itself plus a zero U16 count.
    EXPECT_EQ(*empty_profiles, test::Packet(0, 150, Cat({U32(6), U16(0)})));
    const std::vector<std::string> names = {"a", "bc"};
    auto profiles = EncodeSdkProfileList(names);
    ASSERT_TRUE(profiles);
    // 6 + 4 + 5: Str("a") takes 2 + 1 + 1 bytes and Str("bc") 2 + 2 + 1.
    EXPECT_EQ(*profiles, test::Packet(0, 150, Cat({U32(6 + 4 + 5), U16(2), Str("a"), Str("bc")})));

    auto no_plugins = EncodeSdkPluginList({});
    ASSERT_TRUE(no_plugins);
    EXPECT_EQ(*no_plugins, test::Packet(0, 200, Cat({U32(6), U16(0)})));
    const std::vector<SdkPlugin> plugins = {{"P", "D", "1", 0, 4}};
    auto plugin_list = EncodeSdkPluginList(plugins);
    ASSERT_TRUE(plugin_list);
    // 6 + 12 + 8: three 4-byte one-letter strings and two U32 fields.
    EXPECT_EQ(
        *plugin_list,
        test::Packet(0, 200,
                     Cat({U32(6 + 12 + 8), U16(1), Str("P"), Str("D"), Str("1"), U32(0), U32(4)})));

    // EncodeSdkMode writes only the record, without the size and index that ModeData adds, so it
    // must equal BreathingRecord byte for byte.
    for (uint32_t version : {0u, 2u, 3u, 5u}) {
        SCOPED_TRACE(version);
        auto mode = EncodeSdkMode(BreathingMode(version), version);
        ASSERT_TRUE(mode);
        EXPECT_EQ(*mode, BreathingRecord(version));
    }
}

TEST(SdkVersion, TheLowerOfBothIsSpoken) {
    // The answer is the smaller of the client's version and 5. Any value above 5, up to
    // 0xFFFFFFFF, gives 5.
    EXPECT_EQ(NegotiateSdkVersion(0), 0u);
    EXPECT_EQ(NegotiateSdkVersion(3), 3u);
    EXPECT_EQ(NegotiateSdkVersion(5), 5u);
    EXPECT_EQ(NegotiateSdkVersion(6), 5u);
    EXPECT_EQ(NegotiateSdkVersion(0xFFFFFFFF), 5u);
}

TEST(SdkPacketBuffer, CutsAStreamInAnyReadsIntoItsPackets) {
    const Bytes first = test::Packet(0, 1050, Cat({U32(10), U16(1), Rgb(1, 2, 3)}));
    const Bytes second = test::Packet(0, 1100, {});
    const Bytes third = test::Packet(1, 40, U32(5));
    const Bytes stream = Cat({first, second, third});
    // Read sizes of 1 and 3 split headers mid-field. 16 ends a read exactly at the first header.
    // 17 crosses just past it. The whole stream arrives at once.
    for (size_t read : {size_t(1), size_t(3), size_t(16), size_t(17), stream.size()}) {
        SCOPED_TRACE("reads of " + std::to_string(read));
        SdkPacketBuffer buffer;
        std::vector<SdkPacketBuffer::Packet> packets;
        // The last read is clipped to what remains of the stream. All complete packets are taken
        // after each append, so packets spanning reads must be joined by the buffer.
        for (size_t at = 0; at < stream.size(); at += read) {
            ASSERT_TRUE(
                buffer.Append(std::span(stream).subspan(at, std::min(read, stream.size() - at))));
            while (auto p = buffer.Take()) packets.push_back(std::move(*p));
        }
        ASSERT_EQ(packets.size(), 3u);
        EXPECT_EQ(packets[0].header, (SdkHeader{0, 1050, 10}));
        EXPECT_EQ(packets[0].data, Bytes(first.begin() + 16, first.end()));
        EXPECT_EQ(packets[1].header, (SdkHeader{0, 1100, 0}));
        EXPECT_TRUE(packets[1].data.empty());
        EXPECT_EQ(packets[2].header, (SdkHeader{1, 40, 4}));
        // Once the three packets are taken, no partial bytes may remain held.
        EXPECT_EQ(buffer.held(), 0u);
    }
}

TEST(SdkPacketBuffer, ABadHeaderEndsTheStreamButNotThePacketsBeforeIt) {
    const Bytes good = test::Packet(0, 1100, {});
    // A declared size above the limit is refused as soon as the header is in: the 64 KiB it
    // announces are never waited for or kept.
    SdkPacketBuffer buffer;
    EXPECT_TRUE(buffer.Append(good));
    // The header alone announces 65537 bytes and is refused at once. The good packet already
    // appended stays held and can still be taken.
    Status refused = buffer.Append(Header(0, 1050, kSdkMaxRequestSize + 1));
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.reason(), HasSubstr("65537 bytes of data"));
    EXPECT_TRUE(buffer.failed());
    EXPECT_EQ(buffer.held(), good.size());
    auto kept = buffer.Take();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->header.id, 1100u);
    EXPECT_FALSE(buffer.Take());
    // After a failure the buffer takes no more input, even a well-formed packet, and Take yields
    // nothing further.
    EXPECT_FALSE(buffer.Append(good));  // nothing more is read
    EXPECT_FALSE(buffer.Take());

    SdkPacketBuffer garbage;
    // Sixteen 'x' bytes make a complete header with the wrong magic. It is refused, and none of
    // its bytes are kept.
    EXPECT_FALSE(garbage.Append(Bytes(16, 'x')));
    EXPECT_THAT(garbage.status().reason(), HasSubstr("ORGB"));
    EXPECT_EQ(garbage.held(), 0u);
}

}  // namespace
}  // namespace brevant
