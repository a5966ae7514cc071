// A test's TFTP server, byte by byte (RFC 1350, RFC 2347-2349),
// independent of the driver: it reads the client's packets from what the
// IPv4 double saw and builds the server's packets to deliver.
#pragma once

#include "../../Udp4Dxe/Test/Udp4Fixture.h"

#include <optional>
#include <string>
#include <utility>

namespace TftpTest {

using Ip4Double::Address;
using Ip4Double::Datagram;
using UdpTest::Get16;
using Pairs = std::vector<std::pair<std::string, std::string>>;

inline constexpr Address kServer = {192, 168, 7, 1};
inline constexpr UINT16 kServerTid = 3000;

struct ClientPacket {
  UINT16 FromPort = 0;
  UINT16 ToPort = 0;
  UINT16 Opcode = 0;
  UINT16 Number = 0;                 // block of an ACK, code of an ERROR
  std::vector<std::string> Strings;  // of a request: name, mode, then option pairs
};

inline std::optional<ClientPacket> ReadClientPacket(const Datagram &Sent) {
  const std::vector<UINT8> &P = Sent.Payload;
  if (P.size() < 8 + 2 || Sent.Destination != kServer) {
    return std::nullopt;
  }
  ClientPacket Out;
  Out.FromPort = Get16(&P[0]);
  Out.ToPort = Get16(&P[2]);
  Out.Opcode = Get16(&P[8]);
  if (Out.Opcode == 1) {
    std::string Current;
    for (size_t At = 10; At < P.size(); At++) {
      if (P[At] == 0) {
        Out.Strings.push_back(Current);
        Current.clear();
      } else {
        Current.push_back(static_cast<char>(P[At]));
      }
    }
  } else if (P.size() >= 12) {
    Out.Number = Get16(&P[10]);
  }
  return Out;
}

inline Datagram FromServer(UINT16 ClientPort, const std::vector<UINT8> &Packet, UINT16 ServerPort = kServerTid) {
  return UdpTest::UdpDatagram(kServer, ServerPort, UdpTest::kStation, ClientPort, Packet);
}

inline Datagram Data(UINT16 ClientPort, UINT16 Block, const std::vector<UINT8> &Bytes, UINT16 ServerPort = kServerTid) {
  std::vector<UINT8> Packet = {0, 3, static_cast<UINT8>(Block >> 8), static_cast<UINT8>(Block)};
  Packet.insert(Packet.end(), Bytes.begin(), Bytes.end());
  return FromServer(ClientPort, Packet, ServerPort);
}

inline std::vector<UINT8> OackBytes(const Pairs &Options) {
  std::vector<UINT8> Packet = {0, 6};
  for (const auto &[Name, Value] : Options) {
    Packet.insert(Packet.end(), Name.begin(), Name.end());
    Packet.push_back(0);
    Packet.insert(Packet.end(), Value.begin(), Value.end());
    Packet.push_back(0);
  }
  return Packet;
}

inline Datagram Error(UINT16 ClientPort, UINT16 Code, const std::string &Message) {
  std::vector<UINT8> Packet = {0, 5, static_cast<UINT8>(Code >> 8), static_cast<UINT8>(Code)};
  Packet.insert(Packet.end(), Message.begin(), Message.end());
  Packet.push_back(0);
  return FromServer(ClientPort, Packet);
}

}  // namespace TftpTest
