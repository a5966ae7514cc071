// Reading a file (RFC 1350 with RFC 2347-2349 options): the request, the
// server's OACK or first block, every block acknowledged in turn with the
// block number rolling over past 65,535, the server's port held to the
// one it first answered from, and each request or ACK sent again on its
// timeout until the tries are used up.
#include "Mtftp4Internal.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Runs one read as a state machine kept in the instance. Mtftp4StartRead checks the token, resets
// the transfer state, configures UDP and sends the request; after that Mtftp4OnPacket and
// Mtftp4OnTick drive it. OnPacket filters by sender, lets the caller's CheckPacket judge the
// packet, then passes it to OnOack or OnData, which answer through SendAck. The latest request or
// ACK stays in LastSent for OnTick to repeat. A started transfer ends in Mtftp4Finish, which
// releases the instance for the next read.
constexpr CHAR8 kOctet[] = "octet";

UINT16 Read16(CONST UINT8 *Bytes) {
  return static_cast<UINT16>((Bytes[0] << 8) | Bytes[1]);
}

UINT32 StringLength(CONST UINT8 *Text) {
  UINT32 Length = 0;
  while (Text[Length] != 0) {
    Length++;
  }
  return Length;
}

// Makes Packet the one to send again on timeouts, and sends it.
VOID SendAndKeep(MTFTP4_INSTANCE *Instance, UINT8 *Packet, UINT32 Length, UINT16 Port) {
  // Takes ownership of Packet, which must come from the pool: the next call or Mtftp4Finish frees
  // it.
  if (Instance->LastSent != nullptr) {
    FreePool(Instance->LastSent);
  }
  Instance->LastSent = Packet;
  Instance->LastSentLength = Length;
  // The count starts afresh with each new packet, so the tries limit silence after one packet and
  // not the length of the transfer.
  Instance->TriesLeft = Instance->TryCount;
  Instance->TicksLeft = Instance->Timeout * MTFTP4_TICKS_PER_SECOND;
  // The send status is not looked at; a failed send is treated like a lost datagram and repeated
  // on the timeout.
  Mtftp4SendTo(Instance, Packet, Length, Port);
}

VOID SendAck(MTFTP4_INSTANCE *Instance, UINT16 Block) {
  // Allocated rather than built on the stack, because SendAndKeep holds on to it for repeats.
  auto *Ack = static_cast<UINT8 *>(AllocatePool(4));
  if (Ack == nullptr) {
    // The transfer can therefore be over when SendAck returns, with Instance->Token null.
    Mtftp4Finish(Instance, EFI_OUT_OF_RESOURCES);
    return;
  }
  Ack[0] = 0;
  Ack[1] = static_cast<UINT8>(EFI_MTFTP4_OPCODE_ACK);
  Ack[2] = static_cast<UINT8>(Block >> 8);
  Ack[3] = static_cast<UINT8>(Block);
  SendAndKeep(Instance, Ack, 4, Instance->ServerTid);
}

// The read request: opcode, name, mode and the caller's options; NULL
// when it would not fit in one default block.
UINT8 *BuildRequest(CONST EFI_MTFTP4_TOKEN *Token, CONST UINT8 *Mode, UINT32 *Length) {
  // Measures first, then fills a buffer of exactly that size. The name "a.bin" in mode "octet"
  // without options takes 2 + 6 + 6 = 14 bytes.
  UINT32 Size = 2 + StringLength(Token->Filename) + 1 + StringLength(Mode) + 1;
  for (UINT32 Index = 0; Index < Token->OptionCount; Index++) {
    Size += StringLength(Token->OptionList[Index].OptionStr) + 1 + StringLength(Token->OptionList[Index].ValueStr) + 1;
    // Checked after each option too, so a long list stops early instead of growing the sum
    // further.
    if (Size > MTFTP4_MAX_REQUEST) {
      return nullptr;
    }
  }
  if (Size > MTFTP4_MAX_REQUEST) {
    return nullptr;
  }
  auto *Packet = static_cast<UINT8 *>(AllocateZeroPool(Size));
  if (Packet == nullptr) {
    return nullptr;
  }
  Packet[1] = static_cast<UINT8>(EFI_MTFTP4_OPCODE_RRQ);
  UINT32 At = 2;
  auto Put = [&](CONST UINT8 *Text) {
    // The terminator is counted and copied, since it is what separates the strings on the wire.
    const UINT32 Part = StringLength(Text) + 1;
    CopyMem(Packet + At, Text, Part);
    At += Part;
  };
  Put(Token->Filename);
  Put(Mode);
  for (UINT32 Index = 0; Index < Token->OptionCount; Index++) {
    Put(Token->OptionList[Index].OptionStr);
    Put(Token->OptionList[Index].ValueStr);
  }
  *Length = Size;
  return Packet;
}

BOOLEAN NameIsAscii(CONST UINT8 *Name) {
  for (UINTN Index = 0; Name[Index] != 0; Index++) {
    if (Name[Index] > 0x7F) {
      return FALSE;
    }
  }
  // An empty name skips the loop and is refused here.
  return Name[0] != 0;
}

// An OACK: every option must be one asked for, with blksize no larger
// and timeout as asked (RFC 2347-2349).
VOID OnOack(MTFTP4_INSTANCE *Instance, UINT8 *Packet, UINT32 Length) {
  if (Instance->Answered) {
    return;  // a copy of one already acknowledged; our ACK 0 goes again on its timeout
  }
  UINT32 Count = 0;
  // The first pass only counts, the second fills the list. Mtftp4OnPacket has dropped anything
  // under 4 bytes, so Length - 2 cannot wrap.
  EFI_STATUS Status = Mtftp4SplitOptions(Packet + 2, Length - 2, &Count, nullptr, 0);
  EFI_MTFTP4_OPTION *List = nullptr;
  if (!EFI_ERROR(Status) && Count != 0) {
    List = static_cast<EFI_MTFTP4_OPTION *>(AllocatePool(Count * sizeof(EFI_MTFTP4_OPTION)));
    Status = List == nullptr ? EFI_OUT_OF_RESOURCES : Mtftp4SplitOptions(Packet + 2, Length - 2, &Count, List, Count);
  }
  MTFTP4_OPTION Got{};
  if (!EFI_ERROR(Status)) {
    Status = Mtftp4ReadOptions(List, Count, FALSE, &Got);
  }
  if (List != nullptr) {
    FreePool(List);
  }
  const MTFTP4_OPTION &Asked = Instance->Asked;
  // With only blksize asked for, Exist is 0x01; an answer with 0x03 leaves 0x02 after the mask and
  // is refused. If 1468 was asked for, 1024 is accepted and 2048 is not.
  if (!EFI_ERROR(Status) &&
      ((Got.Exist & ~Asked.Exist) != 0 || ((Got.Exist & MTFTP4_BLKSIZE_EXIST) != 0 && Got.BlkSize > Asked.BlkSize) ||
       ((Got.Exist & MTFTP4_TIMEOUT_EXIST) != 0 && Got.Timeout != Asked.Timeout))) {
    Status = EFI_PROTOCOL_ERROR;
  }
  if (EFI_ERROR(Status)) {
    Mtftp4SendError(Instance, EFI_MTFTP4_ERRORCODE_REQUEST_DENIED, "bad option acknowledgement", Instance->ServerTid);
    Mtftp4Finish(Instance, Status == EFI_OUT_OF_RESOURCES ? Status : EFI_PROTOCOL_ERROR);
    return;
  }
  // Set only after the options pass. From here OnData keeps the agreed block size instead of
  // falling back to 512.
  Instance->Answered = TRUE;
  if ((Got.Exist & MTFTP4_BLKSIZE_EXIST) != 0) {
    Instance->BlkSize = Got.BlkSize;
  }
  if ((Got.Exist & MTFTP4_TIMEOUT_EXIST) != 0) {
    Instance->Timeout = Got.Timeout;
  }
  EFI_MTFTP4_TOKEN *Token = Instance->Token;
  // The announced size already exceeds the buffer, so the transfer stops before any data and the
  // caller learns the size needed.
  if ((Got.Exist & MTFTP4_TSIZE_EXIST) != 0 && Token->Buffer != nullptr && Got.Tsize > Token->BufferSize) {
    // Must come before Mtftp4Finish, which unconfigures the UDP child.
    Mtftp4SendError(Instance, EFI_MTFTP4_ERRORCODE_DISK_FULL, "buffer too small", Instance->ServerTid);
    Token->BufferSize = Got.Tsize;
    Mtftp4Finish(Instance, EFI_BUFFER_TOO_SMALL);
    return;
  }
  // ACK 0 accepts the options and asks for block 1.
  SendAck(Instance, 0);
}

VOID OnData(MTFTP4_INSTANCE *Instance, UINT8 *Packet, UINT32 Length) {
  const UINT16 Block = Read16(Packet + 2);
  const UINT32 Size = Length - 4;
  if (!Instance->Answered) {
    // The server took none of our options (RFC 2347): plain TFTP.
    Instance->Answered = TRUE;
    Instance->BlkSize = MTFTP4_DEFAULT_BLKSIZE;
  }
  // Blocks counts the accepted blocks, so its low 16 bits name the last one. The test against zero
  // keeps a stray block 0 at the start from being taken for a repeat.
  if (Block == static_cast<UINT16>(Instance->Blocks) && Instance->Blocks != 0) {
    SendAck(Instance, Block);  // our ACK was lost: the block came again
    return;
  }
  // Only the next block is taken; others are dropped without an answer. The cast makes the number
  // roll over: after block 65,535 the expected one is 0.
  if (Block != static_cast<UINT16>(Instance->Blocks + 1)) {
    return;
  }
  if (Size > Instance->BlkSize) {
    Mtftp4SendError(Instance, EFI_MTFTP4_ERRORCODE_ILLEGAL_OPERATION, "block too large", Instance->ServerTid);
    Mtftp4Finish(Instance, EFI_PROTOCOL_ERROR);
    return;
  }
  EFI_MTFTP4_TOKEN *Token = Instance->Token;
  const UINT64 Offset = Instance->Received;
  if (Token->Buffer != nullptr && Size != 0) {
    // Written as a subtraction so that Offset + Size cannot overflow; the first test keeps the
    // subtraction from wrapping.
    if (Offset <= Token->BufferSize && Size <= Token->BufferSize - Offset) {
      CopyMem(static_cast<UINT8 *>(Token->Buffer) + Offset, Packet + 4, Size);
    } else {
      // The transfer goes on so that the full size gets counted. With a buffer of 1000 and blocks
      // of 512, 512 and 100 bytes, the second does not fit, and the caller gets
      // EFI_BUFFER_TOO_SMALL with BufferSize 1124.
      Instance->Overflowed = TRUE;
    }
  }
  Instance->Received += Size;
  Instance->Blocks++;
  // The last block is acknowledged too, while UDP is still configured; Mtftp4Finish below would
  // stop it.
  SendAck(Instance, Block);
  // A block shorter than BlkSize ends the file. A file of 1024 bytes in blocks of 512 therefore
  // ends with a third, empty block.
  if (Size < Instance->BlkSize) {
    const BOOLEAN Overflowed = Instance->Overflowed;
    Token->BufferSize = Instance->Received;
    Mtftp4Finish(Instance, Overflowed ? EFI_BUFFER_TOO_SMALL : EFI_SUCCESS);
  }
}

}  // namespace

// Runs under the caller's TPL_CALLBACK guard. Until Instance->Token is set, a failure undoes its
// own steps and returns the status without signalling the token's event. Once started, Token is
// kept by pointer and must stay valid until Mtftp4Finish completes it.
EFI_STATUS Mtftp4StartRead(MTFTP4_INSTANCE *Instance, EFI_MTFTP4_TOKEN *Token) {
  // Without a buffer there must be a CheckPacket, or the data would have nowhere to go.
  if (Token == nullptr || Token->Filename == nullptr || (Token->OptionCount != 0 && Token->OptionList == nullptr) ||
      (Token->Buffer == nullptr && Token->CheckPacket == nullptr) || !NameIsAscii(Token->Filename)) {
    return EFI_INVALID_PARAMETER;
  }
  CONST UINT8 *Mode = Token->ModeStr != nullptr ? Token->ModeStr : reinterpret_cast<CONST UINT8 *>(kOctet);
  if (!Mtftp4NameIs(Mode, "octet") && !Mtftp4NameIs(Mode, "netascii")) {
    return EFI_INVALID_PARAMETER;
  }
  MTFTP4_OPTION Asked{};
  EFI_STATUS Status = Mtftp4ReadOptions(Token->OptionList, Token->OptionCount, TRUE, &Asked);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  if (Instance->Token != nullptr) {
    return EFI_ACCESS_DENIED;
  }
  const EFI_MTFTP4_CONFIG_DATA &Config = Instance->Config;
  const EFI_MTFTP4_OVERRIDE_DATA *Override = Token->OverrideData;
  // Override data replaces the configured values as a whole. A TryCount of 0 there gives
  // MTFTP4_DEFAULT_TRY_COUNT, even if Config holds 5.
  Instance->Server = Mtftp4Address(Override != nullptr ? Override->ServerIp : Config.ServerIp);
  if (Instance->Server == 0) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT16 Port = Override != nullptr ? Override->ServerPort : Config.InitialServerPort;
  const UINT16 Tries = Override != nullptr ? Override->TryCount : Config.TryCount;
  const UINT16 Timeout = Override != nullptr ? Override->TimeoutValue : Config.TimeoutValue;
  Instance->ServerPort = Port != 0 ? Port : MTFTP4_DEFAULT_SERVER_PORT;
  Instance->TryCount = Tries != 0 ? Tries : MTFTP4_DEFAULT_TRY_COUNT;
  // A timeout option in the request comes first, so both sides work with the same interval.
  Instance->Timeout = (Asked.Exist & MTFTP4_TIMEOUT_EXIST) != 0 ? Asked.Timeout
                      : Timeout != 0                            ? Timeout
                                                                : MTFTP4_DEFAULT_TIMEOUT;
  // Kept for OnOack, which checks the server's answer against it.
  Instance->Asked = Asked;
  Instance->BlkSize = MTFTP4_DEFAULT_BLKSIZE;
  // Zero means the server's port is not known yet; the first packet from its address sets it.
  Instance->ServerTid = 0;
  Instance->Answered = FALSE;
  Instance->Blocks = 0;
  Instance->Received = 0;
  Instance->Overflowed = FALSE;
  UINT32 Length = 0;
  UINT8 *Request = BuildRequest(Token, Mode, &Length);
  if (Request == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Needs Instance->Server set above, since the UDP child is bound to that address.
  Status = Mtftp4ConfigureUdp(Instance, Mtftp4Address(Override != nullptr ? Override->GatewayIp : Config.GatewayIp));
  if (EFI_ERROR(Status)) {
    FreePool(Request);
    return Status;
  }
  Status = gBS->SetTimer(Instance->Timer, TimerPeriodic, MTFTP4_TICK);
  if (EFI_ERROR(Status)) {
    FreePool(Request);
    Mtftp4StopUdp(Instance);
    return Status;
  }
  // Set after the last step that can fail and before the first send, because Mtftp4RxNotify drops
  // packets while it is null.
  Instance->Token = Token;
  Token->Status = EFI_NOT_READY;
  SendAndKeep(Instance, Request, Length, Instance->ServerPort);
  return EFI_SUCCESS;
}

VOID Mtftp4Finish(MTFTP4_INSTANCE *Instance, EFI_STATUS Result) {
  EFI_MTFTP4_TOKEN *Token = Instance->Token;
  // A second call does nothing, so a path that may already have finished, as after SendAck, can
  // call this again.
  if (Token == nullptr) {
    return;
  }
  // Cleared first, so any notification still to come finds no transfer to work on.
  Instance->Token = nullptr;
  gBS->SetTimer(Instance->Timer, TimerCancel, 0);
  Mtftp4StopUdp(Instance);
  if (Instance->LastSent != nullptr) {
    FreePool(Instance->LastSent);
    Instance->LastSent = nullptr;
  }
  Token->Status = Result;
  if (Token->Event != nullptr) {
    // Signalled last: status and size are in place and the instance is idle, so the caller's
    // handler may start another read.
    gBS->SignalEvent(Token->Event);
  }
}

VOID Mtftp4OnPacket(MTFTP4_INSTANCE *Instance, UINT8 *Packet, UINT32 Length, IP4_ADDR Source, UINT16 SourcePort) {
  // Shorter than any TFTP packet's opcode and number: not ours to read.
  if (Length < 4 || Source != Instance->Server) {
    return;
  }
  if (Instance->ServerTid == 0) {
    Instance->ServerTid = SourcePort;
  } else if (SourcePort != Instance->ServerTid) {
    // The error goes to the stray port, and the transfer with the first port continues.
    Mtftp4SendError(Instance, EFI_MTFTP4_ERRORCODE_UNKNOWN_TRANSFER_ID, "unknown transfer id", SourcePort);
    return;
  }
  EFI_MTFTP4_TOKEN *Token = Instance->Token;
  // The callback takes a 16-bit length. It sees packets before their block order is checked, so
  // repeated blocks reach it as well.
  if (Token->CheckPacket != nullptr && Length <= 0xFFFF) {
    const EFI_STATUS Verdict = Token->CheckPacket(&Instance->Protocol, Token, static_cast<UINT16>(Length),
                                                  reinterpret_cast<EFI_MTFTP4_PACKET *>(Packet));
    if (EFI_ERROR(Verdict)) {
      // An error needs no answer (RFC 1350); anything else is told we stop.
      if (Read16(Packet) != EFI_MTFTP4_OPCODE_ERROR) {
        Mtftp4SendError(Instance, EFI_MTFTP4_ERRORCODE_REQUEST_DENIED, "transfer stopped", Instance->ServerTid);
      }
      Mtftp4Finish(Instance, Verdict);
      return;
    }
  }
  switch (Read16(Packet)) {
    case EFI_MTFTP4_OPCODE_OACK:
      OnOack(Instance, Packet, Length);
      return;
    case EFI_MTFTP4_OPCODE_DATA:
      OnData(Instance, Packet, Length);
      return;
    case EFI_MTFTP4_OPCODE_ERROR:
      Mtftp4Finish(Instance, EFI_TFTP_ERROR);
      return;
    // Other opcodes are ignored; the timeout keeps running.
    default:
      return;
  }
}

VOID EFIAPI Mtftp4OnTick(IN EFI_EVENT Event, IN VOID *Context) {
  auto *Instance = static_cast<MTFTP4_INSTANCE *>(Context);
  // The order matters: the countdown moves only while a transfer has something to repeat.
  if (Instance->Token == nullptr || Instance->LastSent == nullptr || --Instance->TicksLeft != 0) {
    return;
  }
  EFI_MTFTP4_TOKEN *Token = Instance->Token;
  if (Token->TimeoutCallback != nullptr) {
    const EFI_STATUS Verdict = Token->TimeoutCallback(&Instance->Protocol, Token);
    if (EFI_ERROR(Verdict)) {
      Mtftp4Finish(Instance, Verdict);
      return;
    }
  }
  // The first send counts as a try. With TryCount 3 the packet goes out three times, and the third
  // timeout ends the transfer.
  if (--Instance->TriesLeft == 0) {
    Mtftp4Finish(Instance, EFI_TIMEOUT);
    return;
  }
  Instance->TicksLeft = Instance->Timeout * MTFTP4_TICKS_PER_SECOND;
  // Until the server has answered, the request is repeated to ServerPort; later packets go to the
  // port it chose.
  const UINT16 Port = Instance->ServerTid != 0 ? Instance->ServerTid : Instance->ServerPort;
  // Sent directly, since SendAndKeep would free this very buffer and refill the tries.
  Mtftp4SendTo(Instance, Instance->LastSent, Instance->LastSentLength, Port);
}
