// UDP datagrams (RFC 768) built and read byte by byte for the tests of the
// drivers over the IPv4 double, independent of the driver code.
#pragma once

#include "Ip4Double.h"

#include <HostPkg/NetworkTestFrames.h>

#include <string>

namespace UdpTest {

using Host::TestFrames::Get16;
using Host::TestFrames::InternetChecksum;
using Host::TestFrames::Put16;
using Ip4Double::Address;

inline UINT32 PseudoSum(const Address &Source, const Address &Destination, size_t UdpLength) {
  UINT32 Sum = 0;
  Sum += static_cast<UINT32>(Source[0] << 8 | Source[1]) + static_cast<UINT32>(Source[2] << 8 | Source[3]);
  Sum += static_cast<UINT32>(Destination[0] << 8 | Destination[1]) +
         static_cast<UINT32>(Destination[2] << 8 | Destination[3]);
  return Sum + 17 + static_cast<UINT32>(UdpLength);
}

// A datagram with its checksum (or 0 when WithChecksum is false).
inline Ip4Double::Datagram UdpDatagram(const Address &Source, UINT16 SourcePort, const Address &Destination,
                                       UINT16 DestinationPort, const std::vector<UINT8> &Data,
                                       bool WithChecksum = true) {
  Ip4Double::Datagram Out;
  Out.Source = Source;
  Out.Destination = Destination;
  Out.Protocol = 17;
  Put16(Out.Payload, SourcePort);
  Put16(Out.Payload, DestinationPort);
  Put16(Out.Payload, static_cast<UINT16>(8 + Data.size()));
  Put16(Out.Payload, 0);
  Out.Payload.insert(Out.Payload.end(), Data.begin(), Data.end());
  if (WithChecksum) {
    UINT16 Sum =
        InternetChecksum(Out.Payload.data(), Out.Payload.size(), PseudoSum(Source, Destination, Out.Payload.size()));
    Sum = Sum == 0 ? 0xFFFF : Sum;
    Out.Payload[6] = static_cast<UINT8>(Sum >> 8);
    Out.Payload[7] = static_cast<UINT8>(Sum);
  }
  return Out;
}

// Whether a datagram's checksum holds over its pseudo-header.
inline bool ChecksumHolds(const Ip4Double::Datagram &Datagram) {
  return Datagram.Payload.size() >= 8 &&
         InternetChecksum(Datagram.Payload.data(), Datagram.Payload.size(),
                          PseudoSum(Datagram.Source, Datagram.Destination, Datagram.Payload.size())) == 0;
}

inline std::vector<UINT8> Bytes(const std::string &Text) {
  return {Text.begin(), Text.end()};
}

}  // namespace UdpTest
