/*
 * Encodes and decodes the socket protocol between the simulated keyboard's server and its clients.
 * WireWriter appends little-endian integers, length-prefixed byte runs and UTF-16 strings;
 * WireReader reads them back in the same order, and once a field runs past the body it stays
 * failed and returns zeros or empties. WriteFrame and ReadFrame move one body at a time behind a
 * 4-byte little-endian length, with an optional deadline and wake descriptor. Each Put/Get pair
 * fixes the field order of one keyboard snapshot, and the two sides must stay in step. The last
 * functions name the socket and lock files in a private runtime folder and check that a socket
 * found there is this user's.
 */
#include "sim/shared_sim_wire.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "platform/xdg_paths.h"

namespace brevant::sim {

WireWriter& WireWriter::U8(uint8_t v) {
    bytes_.push_back(v);
    return *this;
}
// Low byte first: U16(0x1234) appends 0x34 then 0x12.
WireWriter& WireWriter::U16(uint16_t v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
}
WireWriter& WireWriter::U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}
WireWriter& WireWriter::U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}
// Length prefix, then the data: three bytes AB CD EF become 03 00 00 00 AB CD EF.
WireWriter& WireWriter::Bytes(const uint8_t* data, size_t n) {
    U32(static_cast<uint32_t>(n));
    bytes_.insert(bytes_.end(), data, data + n);
    return *this;
}
WireWriter& WireWriter::Str(const std::string& s) {
    return Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}
// The length counts UTF-16 code units, not bytes; each unit follows as a U16.
WireWriter& WireWriter::U16Str(const std::u16string& s) {
    U32(static_cast<uint32_t>(s.size()));
    for (const char16_t c : s) U16(static_cast<uint16_t>(c));
    return *this;
}

// Checks room without advancing; once ok_ is false every later read fails too, so a decoder can
// read all fields and test ok() once at the end.
bool WireReader::Take(size_t n) {
    if (!ok_ || body_.size() - at_ < n) {
        ok_ = false;
        return false;
    }
    return true;
}
// Returns 0 after a failure; only ok() tells a real 0 from a missing one.
uint8_t WireReader::U8() {
    if (!Take(1)) return 0;
    return body_[at_++];
}
uint16_t WireReader::U16() {
    if (!Take(2)) return 0;
    const uint16_t v = static_cast<uint16_t>(body_[at_] | (body_[at_ + 1] << 8));
    at_ += 2;
    return v;
}
uint32_t WireReader::U32() {
    if (!Take(4)) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(body_[at_ + i]) << (8 * i);
    at_ += 4;
    return v;
}
uint64_t WireReader::U64() {
    if (!Take(8)) return 0;
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(body_[at_ + i]) << (8 * i);
    at_ += 8;
    return v;
}
// The claimed length is checked against max before Take, so an oversized length fails without
// touching the body; after a failed length read n is 0, and Take still fails because ok_ is
// already false.
std::vector<uint8_t> WireReader::Bytes(size_t max) {
    const uint32_t n = U32();
    if (n > max || !Take(n)) {
        ok_ = false;
        return {};
    }
    std::vector<uint8_t> v(body_.begin() + static_cast<std::ptrdiff_t>(at_),
                           body_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += n;
    return v;
}
// For fixed-size fields: the run must hold exactly n bytes; any other length fails the reader and
// zero-fills out.
void WireReader::Fixed(uint8_t* out, size_t n) {
    const std::vector<uint8_t> v = Bytes();
    if (v.size() != n) {
        ok_ = false;
        std::memset(out, 0, n);
        return;
    }
    if (n > 0) std::memcpy(out, v.data(), n);
}
// Bytes are copied as they are, with no check of their encoding.
std::string WireReader::Str() {
    const std::vector<uint8_t> v = Bytes();
    return std::string(v.begin(), v.end());
}
// Take(2n) checks that the whole string fits before reserving, so a huge claimed count allocates
// nothing; size_t{n} keeps n*2 from wrapping in 32 bits.
std::u16string WireReader::U16Str() {
    const uint32_t n = U32();
    if (!Take(size_t{n} * 2)) return {};
    std::u16string s;
    s.reserve(n);
    for (uint32_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(U16()));
    return s;
}

// Header and body go into one buffer sent until all of it went; MSG_NOSIGNAL makes a closed peer a
// false return instead of SIGPIPE, and a send of 0 or an error also gives false.
bool WriteFrame(int fd, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> frame(4 + body.size());
    const uint32_t size = static_cast<uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<uint8_t>(size >> (8 * i));
    if (!body.empty()) std::memcpy(frame.data() + 4, body.data(), body.size());
    size_t sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

namespace {

// Reads exactly n bytes before the deadline (none: no limit).
FrameRead ReadExactly(int fd, uint8_t* out, size_t n,
                      std::optional<std::chrono::steady_clock::time_point> deadline, int wake_fd) {
    // got counts the bytes read so far; each turn polls, then does one recv.
    size_t got = 0;
    while (got < n) {
        int wait_ms = -1;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  *deadline - std::chrono::steady_clock::now())
                                  .count();
            // The deadline is shared by all reads of a frame, so a frame arriving slowly times out
            // as a whole.
            if (left <= 0) return FrameRead::kTimedOut;
            wait_ms = static_cast<int>(left);
        }
        // A wake counts only before any byte of the frame came: a frame begun is read whole.
        const bool wakeable = wake_fd >= 0 && got == 0;
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        // Without wake_fd, or once bytes came, only fd is polled (nfds 1), so fds[1] is not looked
        // at even when it holds -1.
        const int ready = ::poll(fds, wakeable ? 2 : 1, wait_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return FrameRead::kFailed;
        if (ready == 0) return FrameRead::kTimedOut;
        if (wakeable && (fds[1].revents & POLLIN) != 0) return FrameRead::kWoken;
        const ssize_t r = ::recv(fd, out + got, n - got, 0);
        // EAGAIN is retried as well, for a readiness that turned out to have nothing to read.
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (r < 0) return FrameRead::kFailed;
        // recv returning 0 means the peer closed.
        if (r == 0) return FrameRead::kClosed;
        got += static_cast<size_t>(r);
    }
    return FrameRead::kOk;
}

}  // namespace

// A negative timeout_ms means no deadline; otherwise one deadline covers header and body.
FrameRead ReadFrame(int fd, std::vector<uint8_t>& body, uint32_t max_size, int timeout_ms,
                    int wake_fd) {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (timeout_ms >= 0) {
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    }
    uint8_t head[4];
    if (const FrameRead r = ReadExactly(fd, head, 4, deadline, wake_fd); r != FrameRead::kOk) {
        return r;
    }
    const uint32_t size =
        head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<uint32_t>(head[3]) << 24);
    // A zero size is refused together with oversized ones, so every accepted body holds at least
    // one byte.
    if (size == 0 || size > max_size) return FrameRead::kTooLarge;
    body.resize(size);
    // Once a frame has begun its rest is read whole: a wake no longer cuts it.
    return ReadExactly(fd, body.data(), size, deadline, -1);
}

// Field order must match GetIdentity exactly; there are no tags, so one reordered field shifts
// every later one.
void PutIdentity(WireWriter& w, const SimIdentity& v) {
    w.U16(v.vid)
        .U16(v.pid)
        .U16Str(v.manufacturer)
        .U16Str(v.product)
        .U16(v.release_number)
        .Str(v.serial);
}
// Fields of a short body read as zero or empty; the failure shows only in r.ok().
SimIdentity GetIdentity(WireReader& r) {
    SimIdentity v;
    v.vid = r.U16();
    v.pid = r.U16();
    v.manufacturer = r.U16Str();
    v.product = r.U16Str();
    v.release_number = r.U16();
    v.serial = r.Str();
    return v;
}

// A count, then per interface its number, descriptor and a counted list of (page, usage) pairs.
void PutInterfaces(WireWriter& w, const std::vector<SimInterfaceSpec>& v) {
    w.U32(static_cast<uint32_t>(v.size()));
    for (const auto& spec : v) {
        w.I32(spec.number)
            .Bytes(spec.descriptor)
            .U32(static_cast<uint32_t>(spec.collections.size()));
        for (const auto& [page, usage] : spec.collections) w.U16(page).U16(usage);
    }
}
std::vector<SimInterfaceSpec> GetInterfaces(WireReader& r) {
    std::vector<SimInterfaceSpec> list;
    const uint32_t n = r.U32();
    // The loops stop once the reader has failed, so a huge claimed count on a short body ends
    // after one partial entry instead of pushing empty ones.
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        SimInterfaceSpec spec;
        spec.number = r.I32();
        spec.descriptor = r.Bytes();
        const uint32_t m = r.U32();
        for (uint32_t c = 0; c < m && r.ok(); ++c) {
            const uint16_t page = r.U16();
            spec.collections.emplace_back(page, r.U16());
        }
        list.push_back(std::move(spec));
    }
    return list;
}

void PutShownLeds(WireWriter& w, const SimShownLeds& v) {
    w.U8(v.plugged ? 1 : 0)
        .U8(static_cast<uint8_t>(v.source))
        .Bytes(v.image.data(), v.image.size())
        .U64(v.changes);
}
// A failed read reports not plugged, so a broken reply does not look like a live keyboard.
SimShownLeds GetShownLeds(WireReader& r) {
    SimShownLeds v;
    v.plugged = r.U8() != 0;
    v.source = static_cast<SimLightSource>(r.U8());
    r.Fixed(v.image.data(), v.image.size());
    v.changes = r.U64();
    if (!r.ok()) v.plugged = false;
    return v;
}

void PutLighting(WireWriter& w, const SimLighting& v) {
    w.U8(static_cast<uint8_t>(v.source))
        .U8(v.record.received ? 1 : 0)
        .Bytes(v.record.bytes.data(), v.record.bytes.size())
        .U8(v.map_received ? 1 : 0)
        .Bytes(v.colour_map.data(), v.colour_map.size())
        .I32(v.frames_received)
        .I32(v.frames_unclosed)
        .Bytes(v.last_frame.data(), v.last_frame.size())
        .I64(v.frame_at_ms)
        .U64(v.led_reads);
}
SimLighting GetLighting(WireReader& r) {
    SimLighting v;
    v.source = static_cast<SimLightSource>(r.U8());
    v.record.received = r.U8() != 0;
    r.Fixed(v.record.bytes.data(), v.record.bytes.size());
    v.map_received = r.U8() != 0;
    r.Fixed(v.colour_map.data(), v.colour_map.size());
    v.frames_received = r.I32();
    v.frames_unclosed = r.I32();
    r.Fixed(v.last_frame.data(), v.last_frame.size());
    v.frame_at_ms = r.I64();
    v.led_reads = r.U64();
    // Any failure gives a default SimLighting rather than a partly filled one.
    return r.ok() ? v : SimLighting{};
}

void PutSettings(WireWriter& w, const SimSettings& v) {
    w.U8(v.received ? 1 : 0).U8(v.profile).Bytes(v.bytes.data(), v.bytes.size());
}
SimSettings GetSettings(WireReader& r) {
    SimSettings v;
    v.received = r.U8() != 0;
    v.profile = r.U8();
    r.Fixed(v.bytes.data(), v.bytes.size());
    return r.ok() ? v : SimSettings{};
}

void PutKeyTable(WireWriter& w, const SimKeyTable& v) {
    w.U8(v.received ? 1 : 0).U8(v.finished ? 1 : 0).Bytes(v.bytes.data(), v.bytes.size());
}
SimKeyTable GetKeyTable(WireReader& r) {
    SimKeyTable v;
    v.received = r.U8() != 0;
    v.finished = r.U8() != 0;
    r.Fixed(v.bytes.data(), v.bytes.size());
    return r.ok() ? v : SimKeyTable{};
}

void PutMacroMemory(WireWriter& w, const SimMacroMemory& v) {
    w.U8(v.received ? 1 : 0).I32(v.chunk_count).U8(v.trailer_ok ? 1 : 0).Bytes(v.image);
    w.U32(static_cast<uint32_t>(v.macro_slots.size()));
    for (const auto& slot : v.macro_slots) {
        w.I32(slot.slot).U8(slot.no_steps ? 1 : 0).U16(slot.offset);
        w.U32(static_cast<uint32_t>(slot.units.size()));
        for (const auto& unit : slot.units) w.Bytes(unit.data(), unit.size());
    }
    w.Str(v.error);
}
SimMacroMemory GetMacroMemory(WireReader& r) {
    SimMacroMemory v;
    v.received = r.U8() != 0;
    v.chunk_count = r.I32();
    v.trailer_ok = r.U8() != 0;
    v.image = r.Bytes();
    const uint32_t n = r.U32();
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        SimMacroSlot slot;
        slot.slot = r.I32();
        slot.no_steps = r.U8() != 0;
        slot.offset = r.U16();
        const uint32_t units = r.U32();
        for (uint32_t u = 0; u < units && r.ok(); ++u) {
            std::array<uint8_t, 4> unit{};
            r.Fixed(unit.data(), unit.size());
            slot.units.push_back(unit);
        }
        v.macro_slots.push_back(std::move(slot));
    }
    v.error = r.Str();
    return r.ok() ? v : SimMacroMemory{};
}

void PutInterleavings(WireWriter& w, const SimInterleavings& v) {
    w.U64(v.count).U32(static_cast<uint32_t>(v.list.size()));
    for (const auto& f : v.list) {
        w.U64(f.write_client)
            .U8(f.open_command)
            .U64(f.intruder)
            .U8(static_cast<uint8_t>(f.kind))
            .Bytes(f.bytes)
            .I64(f.at_ms)
            .I32(f.reports);
    }
}
SimInterleavings GetInterleavings(WireReader& r) {
    SimInterleavings v;
    v.count = r.U64();
    const uint32_t n = r.U32();
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        SimInterleaving f;
        f.write_client = r.U64();
        f.open_command = r.U8();
        f.intruder = r.U64();
        f.kind = static_cast<ReportKind>(r.U8());
        f.bytes = r.Bytes();
        f.at_ms = r.I64();
        f.reports = r.I32();
        v.list.push_back(std::move(f));
    }
    return r.ok() ? v : SimInterleavings{};
}

// Walks back from the newest entry while each one's size plus 29 still fits in the room, and stops
// at the first that does not, even if older, smaller ones would fit: with 100 bytes of room and
// newest-first sizes 30, 80, 10, only the 30-byte entry goes, since 80 + 29 exceeds the 41 left.
void PutLog(WireWriter& w, const std::vector<ReportLogEntry>& v) {
    // Each entry takes its report and 29 bytes; the latest ones that fit go, oldest first.
    size_t room = kSimWireMaxReply - 64;
    size_t first = v.size();
    while (first > 0 && v[first - 1].bytes.size() + 29 <= room) {
        room -= v[first - 1].bytes.size() + 29;
        --first;
    }
    w.U32(static_cast<uint32_t>(v.size() - first));
    for (size_t i = first; i < v.size(); ++i) {
        const auto& e = v[i];
        w.U8(static_cast<uint8_t>(e.kind)).Bytes(e.bytes).I32(e.result).I64(e.at_ms).U64(e.client);
    }
}
// A failed read drops the whole list rather than returning the entries read before it.
std::vector<ReportLogEntry> GetLog(WireReader& r) {
    std::vector<ReportLogEntry> list;
    const uint32_t n = r.U32();
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        ReportLogEntry e;
        e.kind = static_cast<ReportKind>(r.U8());
        e.bytes = r.Bytes();
        e.result = r.I32();
        e.at_ms = r.I64();
        e.client = r.U64();
        list.push_back(std::move(e));
    }
    if (!r.ok()) list.clear();
    return list;
}

void PutInterfaceInfo(WireWriter& w, const HidInterfaceInfo& v) {
    w.Str(v.path)
        .U16(v.vendor_id)
        .U16(v.product_id)
        .U16Str(v.manufacturer)
        .U16Str(v.product)
        .U16(v.release_number)
        .U16(v.usage_page)
        .U16(v.usage)
        .I32(v.interface_number)
        .U16Str(v.serial_number);
}
HidInterfaceInfo GetInterfaceInfo(WireReader& r) {
    HidInterfaceInfo v;
    v.path = r.Str();
    v.vendor_id = r.U16();
    v.product_id = r.U16();
    v.manufacturer = r.U16Str();
    v.product = r.U16Str();
    v.release_number = r.U16();
    v.usage_page = r.U16();
    v.usage = r.U16();
    v.interface_number = r.I32();
    v.serial_number = r.U16Str();
    return v;
}

namespace {

// A failure names the file being sought in front of the folder's own reason.
Result<std::string> RuntimeFile(const char* name) {
    const Result<std::string> folder = PrivateRuntimeDir("brevant-driver");
    if (!folder) {
        return Result<std::string>::Fail("no private folder for the simulated keyboard's " +
                                         std::string(name) + ": " + folder.reason());
    }
    return *folder + name;
}

}  // namespace

Result<std::string> SimSocketPath() {
    return RuntimeFile(kSimSocketName);
}
Result<std::string> SimLockPath() {
    return RuntimeFile(kSimLockName);
}

// Same checks Listen makes on an existing socket: lstat so a link is refused, then the file type,
// then the owner against the effective uid.
Status CheckOwnSocket(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return Status::Fail("the simulated keyboard's socket " + path +
                            " cannot be examined: " + std::strerror(errno));
    }
    if (S_ISLNK(st.st_mode)) {
        return Status::Fail("the simulated keyboard's socket " + path +
                            " is a symbolic link, which is not followed");
    }
    if (!S_ISSOCK(st.st_mode)) {
        return Status::Fail("the simulated keyboard's socket " + path + " is no socket");
    }
    if (st.st_uid != ::geteuid()) {
        return Status::Fail("the simulated keyboard's socket " + path + " belongs to user " +
                            std::to_string(st.st_uid) + ", not to user " +
                            std::to_string(::geteuid()));
    }
    return Status::Ok();
}

}  // namespace brevant::sim
