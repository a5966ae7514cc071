// A connection end on arbitrary segment streams. Each input is read once as
// raw segment bytes (the reader must refuse or accept without reading past
// them) and then as a stream of records that become segments around the
// connection's own sequence numbers, with the clock moving between them.
// Whatever arrives, the buffers stay within their capacity, the connection
// never acknowledges more than arrived in order, and every segment it
// sends reads back with a good checksum.
#include "TcpConnection.h"

#include <HostPkg/TestMachine.h>
#include <Library/ImageEntryLists.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr IP4_ADDR kLocal = 0x0A00020F;
constexpr IP4_ADDR kRemote = 0x0A000202;

Host::TestMachine *gMachine = nullptr;

void Check(bool Condition) {
  if (!Condition) {
    std::abort();
  }
}

EFI_STATUS Output(TCP_CB *Cb, CONST UINT8 *Bytes, UINT32 Length) {
  TCP_SEGMENT Sent{};
  Check(TcpParseSegment(Bytes, Length, kLocal, kRemote, &Sent) == EFI_SUCCESS);
  Check(Sent.DataLength <= Cb->SendBuffer.Capacity);
  return EFI_SUCCESS;
}

VOID Notify(TCP_CB *, TCP_EVENT) {}

constexpr TCP_CB_OPS kOps = {Output, Notify};

struct Reader {
  const uint8_t *Data;
  size_t Size;
  size_t At = 0;
  bool Has(size_t Count) const { return Size - At >= Count; }
  uint32_t Take(size_t Count) {
    uint32_t Value = 0;
    for (size_t Index = 0; Index < Count; Index++) {
      Value = Value << 8 | Data[At++];
    }
    return Value;
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  gMachine = new Host::TestMachine();
  RunLibraryConstructors(gMachine->ImageHandle(), gMachine->SystemTable());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  std::vector<UINT8> Raw(Data, Data + Size);
  TCP_SEGMENT Parsed{};
  if (TcpParseSegment(Raw.data(), static_cast<UINT32>(Raw.size()), kRemote, kLocal, &Parsed) == EFI_SUCCESS) {
    Check(Parsed.Data >= Raw.data() && Parsed.Data + Parsed.DataLength == Raw.data() + Raw.size());
  }

  TCP_CB_SETTINGS Settings = TCP_DEFAULT_SETTINGS;
  Settings.ReceiveBufferSize = 8192;
  Settings.SendBufferSize = 8192;
  TCP_CB Cb{};
  Check(TcpCbInit(&Cb, &kOps, nullptr, Settings) == EFI_SUCCESS);
  Cb.LocalAddress = kLocal;
  Cb.RemoteAddress = kRemote;
  Cb.LocalPort = 3260;
  Cb.RemotePort = 49200;
  UINT64 Now = 1;
  Check(TcpConnect(&Cb, 1000, Now) == EFI_SUCCESS);
  const UINT8 Pending[100] = {};
  TcpBuffer(&Cb, Pending, sizeof(Pending));
  TcpOutput(&Cb);

  Reader In{Data, Size};
  UINT32 PeerSeq = 50000;
  while (In.Has(12)) {
    TCP_SEGMENT Segment{};
    Segment.SourcePort = 49200;
    Segment.DestinationPort = 3260;
    Segment.Flags = static_cast<UINT8>(In.Take(1) & 0x3F);
    // Sequence numbers near what the connection expects, so the stream
    // reaches past the acceptability test.
    const UINT32 Base = Cb.State == TcpStateSynSent ? PeerSeq : Cb.RcvNxt;
    Segment.Seq = Base + static_cast<UINT32>(static_cast<INT16>(In.Take(2)));
    Segment.Ack = Cb.SndUna + static_cast<UINT32>(static_cast<INT16>(In.Take(2)));
    Segment.Window = static_cast<UINT16>(In.Take(2));
    Segment.Mss = static_cast<UINT16>(In.Take(2));
    Segment.WindowScale = static_cast<UINT8>(In.Take(1));
    if (Segment.WindowScale > TCP_MAX_WINDOW_SCALE && Segment.WindowScale != TCP_NO_WINDOW_SCALE) {
      Segment.WindowScale = TCP_MAX_WINDOW_SCALE;
    }
    const UINT32 Advance = In.Take(1) * 37;
    const UINT32 Length = In.Take(1) * 8;
    std::vector<UINT8> Payload(Length < Size - In.At ? Length : Size - In.At);
    if (!Payload.empty()) {
      std::memcpy(Payload.data(), Data + In.At, Payload.size());
    }
    In.At += Payload.size();
    Segment.Data = Payload.data();
    Segment.DataLength = static_cast<UINT32>(Payload.size());

    const UINT32 ReceivedBefore = Cb.RcvNxt;
    TcpInput(&Cb, Segment, Now);
    Now += Advance;
    TcpTick(&Cb, Now);
    Check(Cb.ReceiveBuffer.Count <= Cb.ReceiveBuffer.Capacity);
    Check(Cb.SendBuffer.Count <= Cb.SendBuffer.Capacity);
    Check(Cb.OutOfOrderCount <= TCP_MAX_OUT_OF_ORDER);
    Check(TcpSeqLeq(Cb.SndUna, Cb.SndNxt) && TcpSeqLeq(Cb.SndNxt, Cb.SndMax));
    if (Cb.State != TcpStateSynSent && Cb.State != TcpStateClosed && ReceivedBefore != 0) {
      // In order, the connection moves on by no more than it holds plus a
      // FIN; nothing it has acknowledged is ever taken back.
      Check(TcpSeqGeq(Cb.RcvNxt, ReceivedBefore));
      Check(Cb.RcvNxt - ReceivedBefore <= Cb.ReceiveBuffer.Capacity + 1);
    }
    UINT8 Out[512];
    TcpReceive(&Cb, Out, sizeof(Out));
    if (Cb.State == TcpStateClosed) {
      break;
    }
  }
  TcpCbRelease(&Cb);
  return 0;
}
