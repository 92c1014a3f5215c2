// What other programs of ours ask the running window program over its instance socket (a Unix
// socket in the user's private runtime folder), and its answers.
//
// A request starts with one line that names it:
//   "show\n"  brings the window to the front; nothing is answered.
//   "run\n"   a brevantctl command for the window program to carry out on its keyboard, so that
//             the keyboard and the database have one owner. A frame follows:
//               u32 length of the rest, then: u8 simulated (1: meant for the simulated keyboard),
//               i32 catalogue entry (-1: none given), u32 word count, and per word u32 length
//               and its bytes.
//             The answer is one frame: u32 length of the rest, then: u8 declined (1: the window
//             program runs on the other kind of keyboard; the asker runs the command itself),
//             i32 exit code, u32 length and the text for stdout, u32 length and the text for
//             stderr.
//   "serve\n" brevantctl serve: the window program serves the keyboards to lighting programs
//             for as long as the asker keeps the connection open. A frame follows: u32 length
//             of the rest, then: u8 simulated, u32 length and the address to listen on as
//             ADDR:PORT (empty: the default one). The answer is a reply frame as for "run";
//             with exit code 0 the connection then stays open until the asker closes it (it
//             stops serving unless the window program's own setting keeps it on) or the window
//             program ends (the asker sees the end of the stream).
// Integers are little-endian. Frames are bounded (kMaxRequestBytes, kMaxReplyBytes); a frame
// over its bound or that does not add up is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace brevant {

inline constexpr char kShowRequestLine[] = "show\n";
inline constexpr char kRunRequestLine[] = "run\n";
inline constexpr char kServeRequestLine[] = "serve\n";
inline constexpr size_t kMaxRequestBytes = 64 * 1024;
inline constexpr size_t kMaxReplyBytes = 16 * 1024 * 1024;

struct ForwardedCommand {
    bool simulated = false;
    std::optional<int> device;
    std::vector<std::string> words;  // the command and its arguments
    bool operator==(const ForwardedCommand&) const = default;
};

struct ForwardedReply {
    bool declined = false;
    int exit_code = 1;
    std::string out;
    std::string err;
    bool operator==(const ForwardedReply&) const = default;
};

struct ServeRequest {
    bool simulated = false;
    std::string listen;  // ADDR:PORT; empty for the default address
    bool operator==(const ServeRequest&) const = default;
};

// The "serve" line and the frame.
std::string EncodeServeRequest(const ServeRequest& request);
// As DecodeRunFrame, for the frame after the "serve" line.
Result<std::optional<ServeRequest>> DecodeServeFrame(std::string_view bytes, size_t* used);

// The "run" line and the frame.
std::string EncodeRunRequest(const ForwardedCommand& command);
// The frame after the "run" line, from the start of `bytes`: nullopt while it is incomplete;
// a failure when it is malformed or over its bound. `used`: the bytes the frame took.
Result<std::optional<ForwardedCommand>> DecodeRunFrame(std::string_view bytes, size_t* used);

std::string EncodeReply(const ForwardedReply& reply);
Result<std::optional<ForwardedReply>> DecodeReply(std::string_view bytes);

// Where the running window program listens (in the private runtime folder); empty when that
// folder cannot be had.
std::string InstanceSocketPath();

// The asking side (brevantctl): whether a window program listens at socket_path, and if so
// hands it the command and waits at most budget_ms for the answer. kNotFound when nothing
// listens there (the caller runs the command itself). Fails, saying so, when the socket is not
// plainly this user's (a link, another user's), or when the window program goes away or stays
// silent before it answers (it may have carried out part of the command).
Result<ForwardedReply> AskWindowToRun(const std::string& socket_path,
                                      const ForwardedCommand& command, int budget_ms);

// The connection of a serve request the window program took; closing it (the destructor) tells
// the window program to stop.
class ServeLease {
  public:
    ServeLease() = default;
    explicit ServeLease(int fd) : fd_(fd) {}
    ~ServeLease();
    ServeLease(ServeLease&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    ServeLease& operator=(ServeLease&& other) noexcept;
    ServeLease(const ServeLease&) = delete;
    ServeLease& operator=(const ServeLease&) = delete;
    // Readable (end of stream) once the window program ended.
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};

struct ServeAnswer {
    ForwardedReply reply;
    ServeLease lease;  // open only when the window program serves (exit code 0)
};

// As AskWindowToRun, for a serve request.
Result<ServeAnswer> AskWindowToServe(const std::string& socket_path, const ServeRequest& request,
                                     int budget_ms);

}  // namespace brevant
