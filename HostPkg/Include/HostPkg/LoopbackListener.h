// A TCP listener on 127.0.0.1 at a port the kernel picks, for tests that
// play the service behind a slirp forward.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace Host {

// The listening socket, with its port in *Port; -1 when it cannot be made.
inline int ListenOnLoopback(int Backlog, std::uint16_t *Port) {
  const int Listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Length = sizeof(Address);
  if (Listener < 0 || bind(Listener, reinterpret_cast<sockaddr *>(&Address), sizeof(Address)) != 0 ||
      listen(Listener, Backlog) != 0 || getsockname(Listener, reinterpret_cast<sockaddr *>(&Address), &Length) != 0) {
    if (Listener >= 0) {
      close(Listener);
    }
    return -1;
  }
  *Port = ntohs(Address.sin_port);
  return Listener;
}

}  // namespace Host
