// The UDP socket utilities.

#include "device/gige_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "api/log.h"
#include "device/gige_protocol.h"

namespace zecam::gige {
namespace {

// Wraps the system's UDP socket calls for IPv4 and IPv6 alike. MakeSockAddr turns text into
// generic storage, whose family then decides the socket socknew creates and the address length
// given to bind and connect. The wrappers log a failure and hand back a result, except sockcreate,
// which logs nothing itself.
socklen_t AddrLength(const sockaddr_storage& addr) {
  return addr.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
}

}  // namespace

sockaddr_storage MakeSockAddr(const std::string& text, uint16_t port) {
  sockaddr_storage storage;
  // Clearing first is what leaves the family at 0 when neither parse below succeeds.
  std::memset(&storage, 0, sizeof storage);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  // v4 and v6 are two views of the same storage, so only one branch may fill it. htons puts the
  // port in network order: 59018 (0xE68A) is stored as the bytes E6 8A.
  if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
  } else if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
  }
  return storage;
}

void AddrToString(int family, const void* raw, std::string* out) {
  // INET6_ADDRSTRLEN is large enough for both families. If inet_ntop fails, out becomes empty
  // rather than keeping its old text.
  char text[INET6_ADDRSTRLEN] = {};
  out->assign(inet_ntop(family, raw, text, sizeof text) ? text : "");
}

std::string SockAddrToString(const sockaddr_storage& addr) {
  std::string text;
  if (addr.ss_family == AF_INET)
    AddrToString(AF_INET, &reinterpret_cast<const sockaddr_in*>(&addr)->sin_addr, &text);
  else if (addr.ss_family == AF_INET6)
    AddrToString(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_addr, &text);
  return text;
}

int sockcreate(int family) {
  // Setting both flags at creation leaves no moment when the socket could block or be inherited by
  // a program started from another thread.
  const int sock = socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  return sock;
}

int socknew(const sockaddr_storage& addr) {
  const int sock = sockcreate(addr.ss_family);
  if (sock < 0) {
    ZLOG_ERROR("%s: errno = %u, ret = %d", "socknew", errno, sock);
    return -1;
  }
  const int ret = bind(sock, reinterpret_cast<const sockaddr*>(&addr), AddrLength(addr));
  if (ret != 0) {
    // Logged before close, which could overwrite errno.
    ZLOG_ERROR("%s: errno = %u, ret = %d", "socknew", errno, ret);
    close(sock);
    return -1;
  }
  return sock;
}

int sockconn(int sock, const sockaddr_storage& addr) {
  // On a UDP socket this sends nothing; it fixes the peer for send and filters out datagrams from
  // other addresses.
  const int ret = connect(sock, reinterpret_cast<const sockaddr*>(&addr), AddrLength(addr));
  if (ret != 0) ZLOG_ERROR("%s: errno = %u, ret = %d", "sockconn", errno, ret);
  return ret;
}

int socksetopt(int sock, int option, int value) {
  const int ret = setsockopt(sock, SOL_SOCKET, option, &value, sizeof value);
  if (ret != 0) ZLOG_ERROR("%s: errno = %u, ret = %d", "socksetopt", errno, ret);
  return ret;
}

long socksend(int sock, const void* data, size_t length) {
  uint8_t padded[kMinMessage] = {};
  const void* out = data;
  size_t n = length;
  // A 12-byte message is copied into the zeroed buffer and goes out with 18 zero bytes behind it;
  // one of 30 bytes or more is sent straight from the caller's buffer.
  if (length < kMinMessage) {
    std::memcpy(padded, data, length);
    out = padded;
    n = kMinMessage;
  }
  // The result counts padded bytes, so a 12-byte message returns 30; test it for failure, not
  // against length.
  const long ret = send(sock, out, n, MSG_NOSIGNAL);
  if (ret <= 0)
    ZLOG_ERROR("%s: errno = %u, ret = %d, len = %u", "socksend", errno, static_cast<int>(ret),
               static_cast<unsigned>(length));
  return ret;
}

}  // namespace zecam::gige
