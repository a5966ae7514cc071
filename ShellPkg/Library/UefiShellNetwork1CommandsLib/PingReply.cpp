/*
 * Builds ICMP echo requests and recognises the replies to them. The request writer stores the
 * sequence number and time stamp low byte first and the reply reader decodes them the same way,
 * since an echo returns those bytes unchanged; the two layouts have to change together. The
 * checksum is worked out last, over the finished message.
 */
#include "PingReply.h"

#include <Library/BaseMemoryLib.h>

UINT16 PingChecksum(CONST UINT8 *Buffer, UINT32 Length) {
  // Words are little-endian here, an odd last byte the low byte of its
  // word; the sum is folded twice.
  UINT32 Sum = 0;
  UINT32 Index = 0;
  for (; Index + 1 < Length; Index += 2) {
    Sum += static_cast<UINT32>(Buffer[Index]) | static_cast<UINT32>(Buffer[Index + 1]) << 8;
  }
  if (Index < Length) {
    Sum += Buffer[Index];
  }
  // One fold can carry again: 0x1FFFF gives 0xFFFF + 1 = 0x10000, and the second fold brings that
  // to 1.
  Sum = (Sum & 0xFFFF) + (Sum >> 16);
  Sum = (Sum & 0xFFFF) + (Sum >> 16);
  return static_cast<UINT16>(~Sum);
}

VOID PingFillEchoRequest(UINT8 *Message, UINT32 Size, UINT16 SequenceNum, UINT32 TimeStamp) {
  Message[0] = ICMP_TYPE_ECHO_REQUEST;
  Message[1] = 0;
  Message[6] = static_cast<UINT8>(SequenceNum);
  Message[7] = static_cast<UINT8>(SequenceNum >> 8);
  for (UINT32 Byte = 0; Byte < 4; Byte++) {
    Message[8 + Byte] = static_cast<UINT8>(TimeStamp >> (8 * Byte));
  }
  // The checksum bytes must still be zero here and the other fields final, because the sum covers
  // the whole message.
  const UINT16 Checksum = PingChecksum(Message, Size);
  Message[2] = static_cast<UINT8>(Checksum);
  Message[3] = static_cast<UINT8>(Checksum >> 8);
}

BOOLEAN PingReadEchoReply(CONST EFI_IP4_RECEIVE_DATA *RxData, CONST EFI_IPv4_ADDRESS &Destination, UINT32 Size,
                          PING_ECHO_ID *Id) {
  if (RxData == nullptr || RxData->FragmentCount == 0 || RxData->Header == nullptr) {
    return FALSE;
  }
  const BOOLEAN Multicast = Destination.Addr[0] >= 224 && Destination.Addr[0] <= 239;
  if (!Multicast && CompareMem(&RxData->Header->SourceAddress, &Destination, sizeof(Destination)) != 0) {
    return FALSE;
  }
  const EFI_IP4_FRAGMENT_DATA &First = RxData->FragmentTable[0];
  if (RxData->DataLength != Size || First.FragmentBuffer == nullptr || First.FragmentLength < PING_HEADER_SIZE) {
    return FALSE;
  }
  const auto *Reply = static_cast<CONST UINT8 *>(First.FragmentBuffer);
  if (Reply[0] != ICMP_TYPE_ECHO_REPLY || Reply[1] != 0) {
    return FALSE;
  }
  // Id is written only after all checks have passed.
  Id->SequenceNum = static_cast<UINT16>(Reply[6] | Reply[7] << 8);
  Id->TimeStamp = static_cast<UINT32>(Reply[8]) | static_cast<UINT32>(Reply[9]) << 8 |
                  static_cast<UINT32>(Reply[10]) << 16 | static_cast<UINT32>(Reply[11]) << 24;
  return TRUE;
}
