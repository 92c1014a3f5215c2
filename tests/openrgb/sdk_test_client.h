// A lighting SDK client for tests: a plain blocking socket to the server on loopback, packets
// made by the request encoder, reads that give up after a generous deadline.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include "openrgb/sdk_packet.h"

namespace brevant {
namespace test {

inline constexpr auto kDeadline = std::chrono::seconds(10);

struct Packet {
    SdkHeader header;
    SdkBytes data;
};

// A client on a plain blocking socket; reads give up after the deadline.
class TestClient {
  public:
    explicit TestClient(uint16_t port, int receive_buffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receive_buffer > 0) {
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
        }
        timeval timeout{static_cast<time_t>(kDeadline.count()), 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~TestClient() { Close(); }
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    bool connected() const { return connected_; }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    bool SendBytes(const SdkBytes& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }
    bool Send(uint32_t device, SdkRequestBody body, uint32_t version = kSdkProtocolVersion) {
        auto bytes = EncodeSdkRequest({device, std::move(body)}, version);
        EXPECT_TRUE(bytes.ok()) << bytes.reason();
        return bytes.ok() && SendBytes(*bytes);
    }

    // The next whole packet; none on end of stream, an error or the deadline.
    std::optional<Packet> Read() {
        SdkBytes header(kSdkHeaderSize);
        if (!ReadExactly(header)) return std::nullopt;
        auto decoded = DecodeSdkHeader(header, 1u << 30);
        if (!decoded) return std::nullopt;
        Packet packet{*decoded, SdkBytes(decoded->size)};
        if (!ReadExactly(packet.data)) return std::nullopt;
        return packet;
    }
    // The whole packet as it came, header included.
    std::optional<SdkBytes> ReadRaw() {
        auto packet = Read();
        if (!packet) return std::nullopt;
        SdkBytes bytes = EncodeSdkHeader(packet->header);
        bytes.insert(bytes.end(), packet->data.begin(), packet->data.end());
        return bytes;
    }
    // True when the server ended the connection (end of stream or a reset) before the deadline,
    // whatever it sent before.
    bool ClosedByServer() {
        uint8_t buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
            if (n == 0) return true;
            if (n < 0) return errno == ECONNRESET;
        }
    }
    // Negotiates `version` and returns what the server agreed.
    std::optional<uint32_t> Negotiate(uint32_t version) {
        if (!Send(0, SdkRequestProtocolVersion{version})) return std::nullopt;
        auto reply = Read();
        if (!reply ||
            reply->header.id != static_cast<uint32_t>(SdkPacketId::kRequestProtocolVersion) ||
            reply->data.size() != 4) {
            return std::nullopt;
        }
        SdkReader reader(reply->data);
        uint32_t agreed = 0;
        reader.U32("version", agreed);
        return agreed;
    }

  private:
    bool ReadExactly(SdkBytes& out) {
        size_t got = 0;
        while (got < out.size()) {
            const ssize_t n = ::recv(fd_, out.data() + got, out.size() - got, 0);
            if (n <= 0) return false;
            got += static_cast<size_t>(n);
        }
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
};

}  // namespace test
}  // namespace brevant
