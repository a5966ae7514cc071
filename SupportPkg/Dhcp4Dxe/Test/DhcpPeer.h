// A test's DHCP server, byte by byte (RFC 2131 and RFC 2132), independent
// of the driver: it reads the client's messages from what the IPv4 double
// saw and builds replies to deliver.
#pragma once

#include "../../Udp4Dxe/Test/UdpDatagrams.h"

#include <map>
#include <optional>

namespace DhcpTest {

using Ip4Double::Address;
using Ip4Double::Datagram;
using UdpTest::Get16;
using Options = std::map<UINT8, std::vector<UINT8>>;

inline constexpr Address kServer = {192, 168, 7, 1};
inline constexpr Address kLeased = {192, 168, 7, 50};
inline constexpr Address kBroadcast = {255, 255, 255, 255};

struct ClientMessage {
  Datagram Sent;
  UINT8 Type = 0;
  std::array<UINT8, 4> Xid{};
  std::array<UINT8, 6> Chaddr{};
  Address Ciaddr{};
  UINT16 Flags = 0;
  Options Found;
};

// The client message a datagram carries, from port 68 to port 67; none when
// it is not one or its options do not parse.
inline std::optional<ClientMessage> ReadClientMessage(const Datagram &Sent) {
  const std::vector<UINT8> &P = Sent.Payload;
  if (P.size() < 8 + 240 || Get16(&P[0]) != 68 || Get16(&P[2]) != 67) {
    return std::nullopt;
  }
  const UINT8 *M = P.data() + 8;
  if (M[0] != 1 || M[236] != 99 || M[237] != 130 || M[238] != 83 || M[239] != 99) {
    return std::nullopt;
  }
  ClientMessage Out;
  Out.Sent = Sent;
  std::copy(M + 4, M + 8, Out.Xid.begin());
  Out.Flags = Get16(M + 10);
  std::copy(M + 12, M + 16, Out.Ciaddr.begin());
  std::copy(M + 28, M + 34, Out.Chaddr.begin());
  size_t At = 240;
  const size_t End = P.size() - 8;
  while (At < End && M[At] != 255) {
    if (M[At] == 0) {
      At++;
      continue;
    }
    if (At + 2 > End || At + 2 + M[At + 1] > End) {
      return std::nullopt;
    }
    Out.Found[M[At]] = std::vector<UINT8>(M + At + 2, M + At + 2 + M[At + 1]);
    At += 2 + M[At + 1];
  }
  if (Out.Found.count(53) == 0 || Out.Found[53].size() != 1) {
    return std::nullopt;
  }
  Out.Type = Out.Found[53][0];
  return Out;
}

inline std::vector<UINT8> Bytes4(const Address &A) {
  return {A.begin(), A.end()};
}
inline std::vector<UINT8> Seconds(UINT32 Value) {
  return {static_cast<UINT8>(Value >> 24), static_cast<UINT8>(Value >> 16), static_cast<UINT8>(Value >> 8),
          static_cast<UINT8>(Value)};
}

// The options a server gives with an offer or an ACK of kLeased.
inline Options LeaseOptions(UINT32 LeaseSeconds = 3600) {
  return {{1, {255, 255, 255, 0}}, {3, Bytes4(kServer)}, {51, Seconds(LeaseSeconds)}, {54, Bytes4(kServer)}};
}

// The server's reply of Type to a client message, from kServer:67.
inline Datagram Reply(const ClientMessage &To, UINT8 Type, const Address &Yiaddr, const Options &With,
                      const Address &Destination = kBroadcast) {
  std::vector<UINT8> M(240, 0);
  M[0] = 2;
  M[1] = 1;
  M[2] = 6;
  std::copy(To.Xid.begin(), To.Xid.end(), M.begin() + 4);
  std::copy(Yiaddr.begin(), Yiaddr.end(), M.begin() + 16);
  std::copy(To.Chaddr.begin(), To.Chaddr.end(), M.begin() + 28);
  M[236] = 99;
  M[237] = 130;
  M[238] = 83;
  M[239] = 99;
  M.insert(M.end(), {53, 1, Type});
  for (const auto &[Tag, Value] : With) {
    M.push_back(Tag);
    M.push_back(static_cast<UINT8>(Value.size()));
    M.insert(M.end(), Value.begin(), Value.end());
  }
  M.push_back(255);
  return UdpTest::UdpDatagram(kServer, 67, Destination, 68, M);
}

}  // namespace DhcpTest
