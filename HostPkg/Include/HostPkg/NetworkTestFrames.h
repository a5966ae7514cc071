// Ethernet frames for tests that talk to a real link: an ARP request, a
// DHCP discover (RFC 2131 over UDP and IPv4), a TFTP read request (RFC
// 1350), and readers of the answers.
// Built and parsed here byte by byte, independent of the firmware code
// under test, so a test checks that code against the wire itself.
#pragma once

#include <Uefi.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace Host::TestFrames {

using Mac = std::array<UINT8, 6>;
using Ip4 = std::array<UINT8, 4>;

inline constexpr UINT16 kTypeIp4 = 0x0800;
inline constexpr UINT16 kTypeArp = 0x0806;
inline constexpr UINT16 kTypeVlan = 0x8100;
inline constexpr Mac kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// What the slirp back end uses (HostPkg/NetworkLink.h).
inline constexpr Ip4 kSlirpGateway = {10, 0, 2, 2};
inline constexpr Ip4 kSlirpFirstLease = {10, 0, 2, 15};

inline void Put16(std::vector<UINT8> &Out, UINT16 Value) {
  Out.push_back(static_cast<UINT8>(Value >> 8));
  Out.push_back(static_cast<UINT8>(Value));
}
inline void Put(std::vector<UINT8> &Out, const UINT8 *Bytes, std::size_t Length) {
  Out.insert(Out.end(), Bytes, Bytes + Length);
}
inline UINT16 Get16(const UINT8 *Bytes) {
  return static_cast<UINT16>(Bytes[0] << 8 | Bytes[1]);
}

// RFC 1071: the ones' complement of the ones' complement sum, odd lengths
// padded with a zero byte.
inline UINT16 InternetChecksum(const UINT8 *Bytes, std::size_t Length, UINT32 Sum = 0) {
  for (std::size_t Index = 0; Index + 1 < Length; Index += 2) {
    Sum += static_cast<UINT32>(Bytes[Index] << 8 | Bytes[Index + 1]);
  }
  if (Length % 2 != 0) {
    Sum += static_cast<UINT32>(Bytes[Length - 1] << 8);
  }
  while (Sum >> 16) {
    Sum = (Sum & 0xFFFF) + (Sum >> 16);
  }
  return static_cast<UINT16>(~Sum);
}

// The ARP payload (RFC 826) of a request from Sender for Target.
inline std::vector<UINT8> ArpRequestPayload(const Mac &SenderMac, const Ip4 &SenderIp, const Ip4 &TargetIp) {
  std::vector<UINT8> Out;
  Put16(Out, 1);  // Ethernet
  Put16(Out, kTypeIp4);
  Out.push_back(6);
  Out.push_back(4);
  Put16(Out, 1);  // request
  Put(Out, SenderMac.data(), 6);
  Put(Out, SenderIp.data(), 4);
  const Mac Unknown{};
  Put(Out, Unknown.data(), 6);
  Put(Out, TargetIp.data(), 4);
  return Out;
}

inline std::vector<UINT8> EthernetFrame(const Mac &Destination, const Mac &Source, UINT16 Type,
                                        const std::vector<UINT8> &Payload) {
  std::vector<UINT8> Out;
  Put(Out, Destination.data(), 6);
  Put(Out, Source.data(), 6);
  Put16(Out, Type);
  Out.insert(Out.end(), Payload.begin(), Payload.end());
  return Out;
}

// An IPv4 datagram (RFC 791, no options) carrying a UDP datagram (RFC 768,
// without the optional checksum) from From:FromPort to To:ToPort.
inline std::vector<UINT8> UdpDatagram(const Ip4 &From, UINT16 FromPort, const Ip4 &To, UINT16 ToPort,
                                      const std::vector<UINT8> &Payload) {
  std::vector<UINT8> Udp;
  Put16(Udp, FromPort);
  Put16(Udp, ToPort);
  Put16(Udp, static_cast<UINT16>(8 + Payload.size()));
  Put16(Udp, 0);
  Udp.insert(Udp.end(), Payload.begin(), Payload.end());

  std::vector<UINT8> Ip;
  Ip.push_back(0x45);
  Ip.push_back(0);
  Put16(Ip, static_cast<UINT16>(20 + Udp.size()));
  Put16(Ip, 0);
  Put16(Ip, 0);
  Ip.push_back(64);
  Ip.push_back(17);  // UDP
  Put16(Ip, 0);
  Put(Ip, From.data(), 4);
  Put(Ip, To.data(), 4);
  const UINT16 Sum = InternetChecksum(Ip.data(), 20);
  Ip[10] = static_cast<UINT8>(Sum >> 8);
  Ip[11] = static_cast<UINT8>(Sum);
  Ip.insert(Ip.end(), Udp.begin(), Udp.end());
  return Ip;
}

// The IPv4 and UDP datagram of a DHCP discover from Client with transaction
// Xid, from 0.0.0.0:68 to the broadcast 255.255.255.255:67.
inline std::vector<UINT8> DhcpDiscoverPayload(const Mac &Client, UINT32 Xid) {
  std::vector<UINT8> Dhcp(240, 0);
  Dhcp[0] = 1;  // BOOTREQUEST
  Dhcp[1] = 1;  // Ethernet
  Dhcp[2] = 6;
  Dhcp[4] = static_cast<UINT8>(Xid >> 24);
  Dhcp[5] = static_cast<UINT8>(Xid >> 16);
  Dhcp[6] = static_cast<UINT8>(Xid >> 8);
  Dhcp[7] = static_cast<UINT8>(Xid);
  Dhcp[10] = 0x80;  // broadcast the answer: the client has no address yet
  std::memcpy(&Dhcp[28], Client.data(), 6);
  const UINT8 Cookie[4] = {99, 130, 83, 99};
  std::memcpy(&Dhcp[236], Cookie, 4);
  const UINT8 Options[] = {53, 1, 1, 55, 2, 1, 3, 255};  // discover; ask for the mask and router
  Put(Dhcp, Options, sizeof(Options));

  return UdpDatagram({0, 0, 0, 0}, 68, {255, 255, 255, 255}, 67, Dhcp);
}

// The IPv4 and UDP datagram of a TFTP read request for File in octet mode,
// from From:FromPort to the server's port 69 on To.
inline std::vector<UINT8> TftpReadRequestPayload(const Ip4 &From, UINT16 FromPort, const Ip4 &To,
                                                 const std::string &File) {
  std::vector<UINT8> Tftp;
  Put16(Tftp, 1);  // RRQ
  Put(Tftp, reinterpret_cast<const UINT8 *>(File.c_str()), File.size() + 1);
  const char Mode[] = "octet";
  Put(Tftp, reinterpret_cast<const UINT8 *>(Mode), sizeof(Mode));
  return UdpDatagram(From, FromPort, To, 69, Tftp);
}

struct ArpAnswer {
  UINT16 Operation;
  Mac SenderMac;
  Ip4 SenderIp;
  Ip4 TargetIp;
};

// The ARP message of a whole frame, or nothing when it is none.
inline std::optional<ArpAnswer> ParseArp(const UINT8 *Frame, std::size_t Length) {
  if (Length < 14 + 28 || Get16(Frame + 12) != kTypeArp) {
    return std::nullopt;
  }
  const UINT8 *Arp = Frame + 14;
  if (Get16(Arp) != 1 || Get16(Arp + 2) != kTypeIp4 || Arp[4] != 6 || Arp[5] != 4) {
    return std::nullopt;
  }
  ArpAnswer Answer{Get16(Arp + 6), {}, {}, {}};
  std::memcpy(Answer.SenderMac.data(), Arp + 8, 6);
  std::memcpy(Answer.SenderIp.data(), Arp + 14, 4);
  std::memcpy(Answer.TargetIp.data(), Arp + 24, 4);
  return Answer;
}

struct DhcpAnswer {
  UINT8 MessageType;  // option 53: 2 is an offer
  UINT32 Xid;
  Ip4 YourAddress;
  Ip4 ServerId;  // option 54
};

// The UDP datagram in an IPv4 packet (the payload of a frame, after the
// Ethernet header), with the IPv4 header checked and the datagram inside
// the packet; nothing when it is none.
struct ReceivedUdp {
  const UINT8 *Udp;
  std::size_t UdpLength;
};
inline std::optional<ReceivedUdp> UdpInIpv4(const UINT8 *Ip, std::size_t Length) {
  if (Length < 20 || (Ip[0] >> 4) != 4 || Ip[9] != 17) {
    return std::nullopt;
  }
  const std::size_t HeaderLength = static_cast<std::size_t>(Ip[0] & 0x0F) * 4;
  const std::size_t Total = Get16(Ip + 2);
  if (HeaderLength < 20 || Total > Length || Total < HeaderLength + 8 || InternetChecksum(Ip, HeaderLength) != 0) {
    return std::nullopt;
  }
  const UINT8 *Udp = Ip + HeaderLength;
  const std::size_t UdpLength = Get16(Udp + 4);
  if (UdpLength < 8 || HeaderLength + UdpLength > Total) {
    return std::nullopt;
  }
  return ReceivedUdp{Udp, UdpLength};
}

// The DHCP message in an IPv4 datagram (the payload of a frame, after the
// Ethernet header), checked field by field; nothing when it is none.
inline std::optional<DhcpAnswer> ParseDhcp(const UINT8 *Ip, std::size_t Length) {
  const std::optional<ReceivedUdp> Datagram = UdpInIpv4(Ip, Length);
  if (!Datagram || Get16(Datagram->Udp) != 67 || Get16(Datagram->Udp + 2) != 68 || Datagram->UdpLength < 8 + 240) {
    return std::nullopt;
  }
  const auto [Udp, UdpLength] = *Datagram;
  const UINT8 *Dhcp = Udp + 8;
  const std::size_t DhcpLength = UdpLength - 8;
  const UINT8 Cookie[4] = {99, 130, 83, 99};
  if (Dhcp[0] != 2 || std::memcmp(Dhcp + 236, Cookie, 4) != 0) {
    return std::nullopt;
  }
  DhcpAnswer Answer{0, static_cast<UINT32>(Get16(Dhcp + 4)) << 16 | Get16(Dhcp + 6), {}, {}};
  std::memcpy(Answer.YourAddress.data(), Dhcp + 16, 4);
  for (std::size_t At = 240; At < DhcpLength && Dhcp[At] != 255;) {
    if (Dhcp[At] == 0) {
      At++;
      continue;
    }
    if (At + 2 > DhcpLength || At + 2 + Dhcp[At + 1] > DhcpLength) {
      return std::nullopt;
    }
    if (Dhcp[At] == 53 && Dhcp[At + 1] == 1) {
      Answer.MessageType = Dhcp[At + 2];
    } else if (Dhcp[At] == 54 && Dhcp[At + 1] == 4) {
      std::memcpy(Answer.ServerId.data(), Dhcp + At + 2, 4);
    }
    At += 2 + Dhcp[At + 1];
  }
  return Answer;
}

struct TftpAnswer {
  UINT16 FromPort;
  UINT16 ToPort;
  UINT16 Opcode;            // 3 is a DATA block, 5 an ERROR
  UINT16 Number;            // the block number of a DATA block, the code of an ERROR
  std::vector<UINT8> Data;  // a block's bytes, or an error's message
};

// The TFTP packet in an IPv4 datagram (the payload of a frame, after the
// Ethernet header), with the IPv4 checksum and, when present, the UDP one
// checked; nothing when it is none.
inline std::optional<TftpAnswer> ParseTftp(const UINT8 *Ip, std::size_t Length) {
  const std::optional<ReceivedUdp> Datagram = UdpInIpv4(Ip, Length);
  if (!Datagram || Datagram->UdpLength < 8 + 4) {
    return std::nullopt;
  }
  const auto [Udp, UdpLength] = *Datagram;
  if (Get16(Udp + 6) != 0) {
    std::vector<UINT8> Pseudo(Ip + 12, Ip + 20);
    Pseudo.push_back(0);
    Pseudo.push_back(17);
    Put16(Pseudo, static_cast<UINT16>(UdpLength));
    Put(Pseudo, Udp, UdpLength);
    if (InternetChecksum(Pseudo.data(), Pseudo.size()) != 0) {
      return std::nullopt;
    }
  }
  const UINT8 *Tftp = Udp + 8;
  return TftpAnswer{Get16(Udp), Get16(Udp + 2), Get16(Tftp), Get16(Tftp + 2), {Tftp + 4, Udp + UdpLength}};
}

}  // namespace Host::TestFrames
