// The socket protocol between brevant-simkbd (the shared simulated keyboard) and its clients.
//
// The server listens on a Unix stream socket, brevant-simkbd.socket, in the user's private runtime
// folder (PrivateRuntimeDir: $XDG_RUNTIME_DIR, else /tmp/brevant-driver-<uid>/). Every message,
// either way, is one frame:
//
//     u32 size      the bytes that follow (1 to kSimWireMaxRequest for a request, to
//                   kSimWireMaxReply for a reply); a larger size ends the connection
//     u8  op        what the request asks (SimOp); a reply repeats it
//     ...           the request's fields, or the reply's
//
// Numbers are little-endian. A byte string is u32 length + bytes; a UTF-16 string is u32 units +
// u16 units. Each request gets exactly one reply, in order, except kWake, which has none of its
// own. The first request of a connection is kHello (u32 kSimWireVersion); the reply gives u32
// version, u64 the connection's client number (the keyboard tells its reports apart by it) and
// u32 the server's process id. A connection of another version is closed.
//
// A connection is either a control connection (enumeration, the keyboard's state, faults) or,
// after kOpen, one opened interface: its reports (kSend, kGet, kReadInput) go to that interface
// and carry the connection's client number. Each opened interface has a connection of its own,
// so a read that waits never holds up a send on another interface. While a kReadInput waits,
// the only request the client may send on that connection is kWake: the read then ends at once
// with kInputReadWoken (its one reply), and so does every later read of the connection.
//
// Requests and replies (after op):
//   kEnumerate    u16 vid, u16 pid             -> u32 n, n x interface (path, vid, pid,
//                                                 manufacturer, product, release, usage page,
//                                                 usage, i32 interface number)
//   kOpen         str path                     -> u8 opened, u32 feature report length
//   kAccessDenied str path                     -> u8 denied
//   kSend         bytes report                 -> i32 result
//   kGet          u32 length, bytes report     -> i32 result, bytes report (length bytes)
//   kReadInput    u32 length, i32 timeout_ms   -> i32 result, bytes report
//   kManufacturer / kProduct                   -> u8 present, u16str
//   kIdentity                                  -> SimIdentity
//   kInterfaces                                -> u32 n, n x (i32 number, bytes descriptor,
//                                                 u32 m, m x (u16 page, u16 usage))
//   kPlug, kUnplug                             -> (nothing)
//   kPlugged, kAccessDeniedFlag                -> u8
//   kNakCommandOnce u8 code; kSetSendDelay i32 ms; kSetAccessDenied u8 -> (nothing)
//   kShownLeds / kLighting / kSettings / kKeyTable (i32 layer) / kMacroMemory /
//   kInterleavings / kLog                      -> the structure, field by field
//   kPressKey     i32 key index, i32 layer     -> u8 pressed
//   kInjectInput  bytes report                 -> (nothing)
//   kClearLog                                  -> (nothing)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "sim/simulated_keyboard.h"

namespace brevant::sim {

inline constexpr uint32_t kSimWireVersion = 2;
inline constexpr char kSimSocketName[] = "brevant-simkbd.socket";
inline constexpr char kSimLockName[] = "brevant-simkbd.lock";
inline constexpr char kSimServerProgram[] = "brevant-simkbd";
inline constexpr uint32_t kSimWireMaxRequest = 64 * 1024;
inline constexpr uint32_t kSimWireMaxReply = 4 * 1024 * 1024;
// A report of a HID call is at most this long (a feature report is 65 bytes).
inline constexpr uint32_t kSimWireMaxReport = 4096;

enum class SimOp : uint8_t {
    kHello = 1,
    kEnumerate,
    kOpen,
    kAccessDenied,
    kSend,
    kGet,
    kReadInput,
    kWake,
    kManufacturer,
    kProduct,
    kIdentity,
    kInterfaces,
    kPlug,
    kUnplug,
    kPlugged,
    kAccessDeniedFlag,
    kNakCommandOnce,
    kSetSendDelay,
    kSetAccessDenied,
    kShownLeds,
    kLighting,
    kSettings,
    kKeyTable,
    kMacroMemory,
    kInterleavings,
    kLog,
    kPressKey,
    kInjectInput,
    kClearLog,
};

// Builds a frame's body (op and fields).
class WireWriter {
  public:
    explicit WireWriter(SimOp op) { bytes_.push_back(static_cast<uint8_t>(op)); }
    WireWriter& U8(uint8_t v);
    WireWriter& U16(uint16_t v);
    WireWriter& U32(uint32_t v);
    WireWriter& U64(uint64_t v);
    WireWriter& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    WireWriter& I64(int64_t v) { return U64(static_cast<uint64_t>(v)); }
    WireWriter& Bytes(const uint8_t* data, size_t n);
    WireWriter& Bytes(const std::vector<uint8_t>& v) { return Bytes(v.data(), v.size()); }
    WireWriter& Str(const std::string& s);
    WireWriter& U16Str(const std::u16string& s);
    const std::vector<uint8_t>& body() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
};

// Reads a frame's fields; once a field runs past the end every later read gives zero and ok()
// is false.
class WireReader {
  public:
    explicit WireReader(const std::vector<uint8_t>& body) : body_(body), at_(1) {}
    SimOp op() const { return body_.empty() ? SimOp{} : static_cast<SimOp>(body_[0]); }
    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    uint64_t U64();
    int32_t I32() { return static_cast<int32_t>(U32()); }
    int64_t I64() { return static_cast<int64_t>(U64()); }
    std::vector<uint8_t> Bytes(size_t max = kSimWireMaxReply);
    // Exactly n bytes into out.
    void Fixed(uint8_t* out, size_t n);
    std::string Str();
    std::u16string U16Str();
    bool ok() const { return ok_; }
    bool AtEnd() const { return ok_ && at_ == body_.size(); }

  private:
    bool Take(size_t n);
    const std::vector<uint8_t>& body_;
    size_t at_;
    bool ok_ = true;
};

// Writes one frame whole (a size, then the body); false when the socket failed.
bool WriteFrame(int fd, const std::vector<uint8_t>& body);
// Reads one frame's body. Fails when the connection ends, the size is 0 or above max_size, or
// nothing came within timeout_ms (-1: no limit); wake_fd, when not -1, ends the wait when it
// becomes readable (kWoken).
enum class FrameRead { kOk = 1, kClosed, kTooLarge, kTimedOut, kWoken, kFailed };
FrameRead ReadFrame(int fd, std::vector<uint8_t>& body, uint32_t max_size, int timeout_ms,
                    int wake_fd = -1);

// The fields of the structures the protocol carries.
void PutIdentity(WireWriter& w, const SimIdentity& v);
SimIdentity GetIdentity(WireReader& r);
void PutInterfaces(WireWriter& w, const std::vector<SimInterfaceSpec>& v);
std::vector<SimInterfaceSpec> GetInterfaces(WireReader& r);
void PutShownLeds(WireWriter& w, const SimShownLeds& v);
SimShownLeds GetShownLeds(WireReader& r);
void PutLighting(WireWriter& w, const SimLighting& v);
SimLighting GetLighting(WireReader& r);
void PutSettings(WireWriter& w, const SimSettings& v);
SimSettings GetSettings(WireReader& r);
void PutKeyTable(WireWriter& w, const SimKeyTable& v);
SimKeyTable GetKeyTable(WireReader& r);
void PutMacroMemory(WireWriter& w, const SimMacroMemory& v);
SimMacroMemory GetMacroMemory(WireReader& r);
void PutInterleavings(WireWriter& w, const SimInterleavings& v);
SimInterleavings GetInterleavings(WireReader& r);
// The latest entries of the log that fit in a reply.
void PutLog(WireWriter& w, const std::vector<ReportLogEntry>& v);
std::vector<ReportLogEntry> GetLog(WireReader& r);
void PutInterfaceInfo(WireWriter& w, const HidInterfaceInfo& v);
HidInterfaceInfo GetInterfaceInfo(WireReader& r);

// The socket's and the lock's paths in the private runtime folder, or why there is none.
Result<std::string> SimSocketPath();
Result<std::string> SimLockPath();

// Whether what stands at `path` may be talked to as our socket: it must be a socket (a link is
// never followed) that belongs to this user. Fails naming the path and what is wrong with it.
Status CheckOwnSocket(const std::string& path);

}  // namespace brevant::sim
