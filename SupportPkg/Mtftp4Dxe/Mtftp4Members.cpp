// The protocol members. A transfer runs on the instance's own UDP4 child;
// a caller that gives no event waits for it here.
#include "Mtftp4Internal.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Implements the protocol's function table on top of one MTFTP4_INSTANCE. Configure stores the
// settings a read needs; ReadFile starts the transfer at TPL_CALLBACK, then returns at once or
// polls UDP until Mtftp4Finish clears Instance->Token. GetInfo is a waiting ReadFile whose
// CheckPacket callback copies the first packet and stops the transfer. Instance->Token is the busy
// mark: while it is set, new settings and a second read are refused.
UINT8 kBlksize[] = "blksize";
UINT8 kTimeout[] = "timeout";
UINT8 kTsize[] = "tsize";
// The same names Mtftp4ReadOptions compares against. One added only here would be advertised and
// then refused in a request with EFI_UNSUPPORTED.
UINT8 *kSupported[] = {kBlksize, kTimeout, kTsize};

BOOLEAN ConfigIsValid(CONST EFI_MTFTP4_CONFIG_DATA *Config) {
  const IP4_ADDR Server = Mtftp4Address(Config->ServerIp);
  if (Server == 0 || NetGetIpClass(Server) >= IP4_ADDR_CLASSD) {
    return FALSE;
  }
  // Station, mask and gateway are not looked at when the defaults are used, so they may hold
  // anything.
  if (Config->UseDefaultSetting) {
    return TRUE;
  }
  const IP4_ADDR Station = Mtftp4Address(Config->StationIp);
  const IP4_ADDR Mask = Mtftp4Address(Config->SubnetMask);
  const IP4_ADDR Gateway = Mtftp4Address(Config->GatewayIp);
  // NetGetMaskLength gives IP4_MASK_NUM for a mask whose one bits are not contiguous, such as
  // 255.0.255.0.
  if (Mask == 0 || NetGetMaskLength(Mask) == IP4_MASK_NUM || !NetIp4IsUnicast(Station, Mask)) {
    return FALSE;
  }
  return Gateway == 0 || ((Gateway & Mask) == (Station & Mask) && NetIp4IsUnicast(Gateway, Mask));
}

EFI_STATUS WaitOrReturn(MTFTP4_INSTANCE *Instance, EFI_MTFTP4_TOKEN *Token) {
  if (Token->Event != nullptr) {
    return EFI_SUCCESS;
  }
  UINTN Pause = MTFTP4_POLL_STALL_MIN;
  // Compares with this token rather than null, so the wait also ends if another read has taken the
  // instance by then.
  while (Instance->Token == Token) {
    const UINT64 Heard = Instance->PacketsHeard;
    Instance->Udp->Poll(Instance->Udp);
    gBS->Stall(Pause);
    // The pause doubles while nothing arrives, up to MTFTP4_POLL_STALL, and drops back to the
    // minimum once Mtftp4RxNotify has counted a packet. A busy transfer is thus polled quickly and
    // a silent one cheaply.
    Pause = Instance->PacketsHeard != Heard ? MTFTP4_POLL_STALL_MIN
                                            : (Pause * 2 < MTFTP4_POLL_STALL ? Pause * 2 : MTFTP4_POLL_STALL);
  }
  return Token->Status;
}

EFI_STATUS EFIAPI Mtftp4GetModeData(IN EFI_MTFTP4_PROTOCOL *This, OUT EFI_MTFTP4_MODE_DATA *ModeData) {
  if (This == nullptr || ModeData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  MTFTP4_INSTANCE *Instance = MTFTP4_INSTANCE_FROM_PROTOCOL(This);
  *ModeData = {};
  ModeData->ConfigData = Instance->Config;
  ModeData->SupportedOptionCount = sizeof(kSupported) / sizeof(kSupported[0]);
  ModeData->SupportedOptoins = kSupported;
  // ModeData is filled in either case; an unconfigured instance reports a zeroed Config along with
  // EFI_NOT_STARTED.
  return Instance->Configured ? EFI_SUCCESS : EFI_NOT_STARTED;
}

EFI_STATUS EFIAPI Mtftp4Configure(IN EFI_MTFTP4_PROTOCOL *This, IN EFI_MTFTP4_CONFIG_DATA *MtftpConfigData OPTIONAL) {
  if (This == nullptr || (MtftpConfigData != nullptr && !ConfigIsValid(MtftpConfigData))) {
    return EFI_INVALID_PARAMETER;
  }
  MTFTP4_INSTANCE *Instance = MTFTP4_INSTANCE_FROM_PROTOCOL(This);
  // Keeps the receive and timer notifications, which run at TPL_CALLBACK, from changing the
  // transfer between the checks and the updates below.
  Zel::TplGuard Raised(TPL_CALLBACK);
  if (MtftpConfigData == nullptr) {
    // A reset is allowed during a transfer: the running token completes with EFI_ABORTED before
    // the settings go. Without a transfer the call does nothing.
    Mtftp4Finish(Instance, EFI_ABORTED);
    Instance->Configured = FALSE;
    Instance->Config = {};
    return EFI_SUCCESS;
  }
  if (Instance->Token != nullptr) {
    return EFI_ACCESS_DENIED;
  }
  Instance->Config = *MtftpConfigData;
  Instance->Configured = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Mtftp4ReadFile(IN EFI_MTFTP4_PROTOCOL *This, IN EFI_MTFTP4_TOKEN *Token) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  MTFTP4_INSTANCE *Instance = MTFTP4_INSTANCE_FROM_PROTOCOL(This);
  {
    // The inner scope lowers the TPL again before the wait. Held any longer, it would block the
    // notifications that end the transfer, and WaitOrReturn would never finish.
    Zel::TplGuard Raised(TPL_CALLBACK);
    const EFI_STATUS Status = Mtftp4StartRead(Instance, Token);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return WaitOrReturn(Instance, Token);
}

// What GetInfo keeps: the first answer, after which the transfer stops.
struct INFO_CAPTURE {
  EFI_MTFTP4_PACKET *Packet;
  UINT32 Length;
};

EFI_STATUS EFIAPI CaptureFirst(IN EFI_MTFTP4_PROTOCOL *This, IN EFI_MTFTP4_TOKEN *Token, IN UINT16 PacketLen,
                               IN EFI_MTFTP4_PACKET *Packet) {
  auto *Capture = static_cast<INFO_CAPTURE *>(Token->Context);
  Capture->Packet = static_cast<EFI_MTFTP4_PACKET *>(AllocateCopyPool(PacketLen, Packet));
  Capture->Length = PacketLen;
  if (Capture->Packet == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Both results are errors, so Mtftp4OnPacket ends the transfer after this one call and no second
  // copy can replace the first. The code tells GetInfo whether the server answered with an ERROR
  // packet.
  return SwapBytes16(Packet->OpCode) == EFI_MTFTP4_OPCODE_ERROR ? EFI_TFTP_ERROR : EFI_ABORTED;
}

EFI_STATUS EFIAPI Mtftp4GetInfo(IN EFI_MTFTP4_PROTOCOL *This, IN EFI_MTFTP4_OVERRIDE_DATA *OverrideData OPTIONAL,
                                IN UINT8 *Filename, IN UINT8 *ModeStr OPTIONAL, IN UINT8 OptionCount,
                                IN EFI_MTFTP4_OPTION *OptionList OPTIONAL, OUT UINT32 *PacketLength,
                                OUT EFI_MTFTP4_PACKET **Packet OPTIONAL) {
  if (This == nullptr || Filename == nullptr || PacketLength == nullptr ||
      (OptionCount != 0 && OptionList == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  INFO_CAPTURE Capture = {nullptr, 0};
  // Event stays null, so ReadFile returns only once the transfer is over; that is what lets Token
  // and Capture live on the stack. Buffer stays null too, which StartRead accepts because
  // CheckPacket is set.
  EFI_MTFTP4_TOKEN Token{};
  Token.OverrideData = OverrideData;
  Token.Filename = Filename;
  Token.ModeStr = ModeStr;
  Token.OptionCount = OptionCount;
  Token.OptionList = OptionList;
  Token.Context = &Capture;
  Token.CheckPacket = CaptureFirst;
  EFI_STATUS Status = Mtftp4ReadFile(This, &Token);
  // The capture stopped the transfer on purpose: the answer is the result.
  if (Capture.Packet == nullptr) {
    // Nothing was captured: the read was refused, timed out or was aborted, or the copy failed.
    return Status;
  }
  *PacketLength = Capture.Length;
  if (Packet != nullptr) {
    *Packet = Capture.Packet;
  } else {
    FreePool(Capture.Packet);
  }
  // An ERROR packet still reaches the caller, together with EFI_TFTP_ERROR. A packet handed out is
  // the caller's to free.
  return Status == EFI_ABORTED ? EFI_SUCCESS : Status;
}

EFI_STATUS EFIAPI Mtftp4ParseOptions(IN EFI_MTFTP4_PROTOCOL *This, IN UINT32 PacketLen, IN EFI_MTFTP4_PACKET *Packet,
                                     OUT UINT32 *OptionCount, OUT EFI_MTFTP4_OPTION **OptionList OPTIONAL) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Mtftp4ParseOptionsPacket(PacketLen, Packet, OptionCount, OptionList);
}

// Only reading is offered: writes and directory reads are refused.
EFI_STATUS EFIAPI Mtftp4WriteFile(IN EFI_MTFTP4_PROTOCOL *This, IN EFI_MTFTP4_TOKEN *Token) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI Mtftp4ReadDirectory(IN EFI_MTFTP4_PROTOCOL *This, IN EFI_MTFTP4_TOKEN *Token) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI Mtftp4Poll(IN EFI_MTFTP4_PROTOCOL *This) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  MTFTP4_INSTANCE *Instance = MTFTP4_INSTANCE_FROM_PROTOCOL(This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  // The UDP child is configured only during a transfer; between transfers the caller gets whatever
  // its Poll returns.
  return Instance->Udp->Poll(Instance->Udp);
}

}  // namespace

// Copied into each new instance by Mtftp4CreateChild. The initializer is positional, so the order
// must follow the protocol structure.
CONST EFI_MTFTP4_PROTOCOL gMtftp4ProtocolTemplate = {Mtftp4GetModeData,   Mtftp4Configure, Mtftp4GetInfo,
                                                     Mtftp4ParseOptions,  Mtftp4ReadFile,  Mtftp4WriteFile,
                                                     Mtftp4ReadDirectory, Mtftp4Poll};
