// UDP socket utilities of the network-camera path.
//
// Every control-plane and stream socket is a non-blocking UDP socket made
// and addressed through these few functions, which log their failures with
// the errno and the call's result.  Addresses are kept in 128-byte storage
// so that IPv4 and IPv6 cameras take the same road.
#ifndef ZECAM_DEVICE_GIGE_SOCKET_H
#define ZECAM_DEVICE_GIGE_SOCKET_H

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zecam::gige {

// Zeroed storage holding `text` (IPv4, else IPv6) and `port`; the family
// stays 0 when the text is neither.
sockaddr_storage MakeSockAddr(const std::string& text, uint16_t port);
// The address of `addr` as text without the port; empty for another family.
std::string SockAddrToString(const sockaddr_storage& addr);
// The raw address bytes of `family` as text, stored into `out`.
void AddrToString(int family, const void* raw, std::string* out);

// A non-blocking UDP socket of `family`; a negative value on failure.
int sockcreate(int family);
// A socket bound to `addr`; -1 on failure (logged).
int socknew(const sockaddr_storage& addr);
// Connects `sock` to `addr`; the system's result (failures logged).
int sockconn(int sock, const sockaddr_storage& addr);
// Sets a socket-level integer option; the system's result.
int socksetopt(int sock, int option, int value);
// Sends on a connected socket.  A message shorter than 30 bytes goes out
// as 30 bytes, zero-padded.  Returns the system's result.
long socksend(int sock, const void* data, size_t length);

}  // namespace zecam::gige

#endif  // ZECAM_DEVICE_GIGE_SOCKET_H
