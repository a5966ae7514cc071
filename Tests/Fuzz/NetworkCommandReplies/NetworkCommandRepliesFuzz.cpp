// What the network commands read from peers, on arbitrary bytes: ping's
// echo-reply check over any datagram and fragment split, and tftp's packet
// counter and tsize reader. Nothing is read outside the bytes given, the
// progress bar stays within its buffer, and a reply is accepted only when
// it is one.
#include "PingReply.h"
#include "TftpChecks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool Condition) {
  if (!Condition) {
    std::abort();
  }
}

void PingReply(const uint8_t *Data, size_t Size) {
  if (Size < 2) {
    return;
  }
  // The first byte splits the rest into a first fragment and the remainder.
  const size_t Split = Data[0] % (Size - 1);
  std::vector<UINT8> First(Data + 1, Data + 1 + Split);
  EFI_IP4_HEADER Header{};
  Header.SourceAddress = {{10, 0, 2, 2}};
  EFI_IP4_RECEIVE_DATA RxData{};
  RxData.Header = &Header;
  RxData.DataLength = static_cast<UINT32>(Size - 1);
  RxData.FragmentCount = 1;
  RxData.FragmentTable[0] = {static_cast<UINT32>(First.size()), First.empty() ? nullptr : First.data()};
  PING_ECHO_ID Id{};
  const EFI_IPv4_ADDRESS Target = {{10, 0, 2, 2}};
  if (PingReadEchoReply(&RxData, Target, RxData.DataLength, &Id)) {
    Check(First.size() >= PING_HEADER_SIZE && First[0] == 0 && First[1] == 0);
    Check(Id.SequenceNum == (First[6] | First[7] << 8));
  }
}

void TftpPackets(const uint8_t *Data, size_t Size) {
  if (Size < 8) {
    return;
  }
  TFTP_DOWNLOAD_CONTEXT Context{};
  std::memcpy(&Context.FileSize, Data, 8);
  size_t At = 8;
  while (At < Size) {
    const size_t Length = Data[At++] * 8u;
    const size_t Taken = Length < Size - At ? Length : Size - At;
    std::vector<UINT8> Packet(Data + At, Data + At + Taken);
    At += Taken;
    CHAR16 Progress[TFTP_PROGRESS_SIZE + 1];
    Progress[TFTP_PROGRESS_SIZE] = 0x5A5A;  // a guard just past the buffer
    BOOLEAN First = FALSE;
    if (TftpCountPacket(&Context, Packet.empty() ? nullptr : Packet.data(), static_cast<UINT32>(Packet.size()), &First,
                        Progress)) {
      Check(Progress[0] == u'[' && Progress[TFTP_BAR_WIDTH + 1] == u']');
    }
    Check(Progress[TFTP_PROGRESS_SIZE] == 0x5A5A);
  }
  // The value as an answer holds it: no zero need end it within Length.
  std::vector<CHAR8> Text(Data, Data + Size);
  UINT64 Value = 0;
  if (TftpParseTsize(Text.empty() ? nullptr : Text.data(), Text.size(), &Value)) {
    UINT64 Expected = 0;
    size_t At = 0;
    for (; At < Text.size() && Text[At] != 0; At++) {
      Check(Text[At] >= '0' && Text[At] <= '9');
      Expected = Expected * 10 + static_cast<UINT64>(Text[At] - '0');
    }
    Check(At > 0 && Value == Expected);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  PingReply(Data, Size);
  TftpPackets(Data, Size);
  return 0;
}
