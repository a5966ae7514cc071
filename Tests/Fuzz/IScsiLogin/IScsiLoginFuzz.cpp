// The initiator against a target whose every byte is the fuzzer's: a whole
// login (mutual CHAP, so every security step can be reached) and then a
// READ and a WRITE, all from one stream. Whatever arrives, the session
// code must refuse it without reading or writing out of bounds, and it
// must never wait without a timeout.
#include <HostPkg/FuzzMachine.h>
#include <Library/UefiBootServicesTableLib.h>

#include <cstring>
#include <vector>

#include "../../../ZelModulePkg/Universal/Network/Quorrel/IScsiDriver.h"

namespace {

const uint8_t *gStream = nullptr;
size_t gLeft = 0;

}  // namespace

// The socket routines over the fuzzer's stream: what is sent is dropped,
// what is received comes from the stream, and an empty stream is a
// connection the target closed.
EFI_STATUS TcpIoCreateSocket(IN EFI_HANDLE Image, IN EFI_HANDLE Controller, IN TCP4_IO_SETTINGS *Settings,
                             OUT TCP4_IO *TcpIo) {
  std::memset(TcpIo, 0, sizeof(*TcpIo));
  return EFI_SUCCESS;
}
VOID TcpIoDestroySocket(IN TCP4_IO *TcpIo) {}
EFI_STATUS TcpIoConnect(IN OUT TCP4_IO *TcpIo, IN EFI_EVENT TimeoutEvent) {
  return EFI_SUCCESS;
}
VOID TcpIoReset(IN OUT TCP4_IO *TcpIo) {}
EFI_STATUS TcpIoTransmit(IN TCP4_IO *TcpIo, IN NET_BUF *Packet) {
  Host::FuzzCheck(Packet->TotalSize >= 48);
  return EFI_SUCCESS;
}
EFI_STATUS TcpIoReceive(IN OUT TCP4_IO *TcpIo, IN NET_BUF *Packet, IN BOOLEAN AsyncMode,
                        IN EFI_EVENT TimeoutEvent OPTIONAL) {
  std::vector<NET_FRAGMENT> Fragments(Packet->BlockOpNum);
  UINT32 Count = static_cast<UINT32>(Fragments.size());
  Host::FuzzCheck(NetbufBuildExt(Packet, Fragments.data(), &Count) == EFI_SUCCESS);
  for (UINT32 Index = 0; Index < Count; Index++) {
    if (gLeft < Fragments[Index].Len) {
      return EFI_DEVICE_ERROR;
    }
    std::memcpy(Fragments[Index].Bulk, gStream, Fragments[Index].Len);
    gStream += Fragments[Index].Len;
    gLeft -= Fragments[Index].Len;
  }
  return EFI_SUCCESS;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::TestMachine &Machine = Host::FuzzMachine();
  gStream = Data;
  gLeft = Size;
  static ISCSI_DRIVER_DATA Private;
  std::memset(&Private, 0, sizeof(Private));
  ISCSI_SESSION *Session = &Private.Session;
  IScsiSessionInit(Session, FALSE);
  Session->Image = Machine.ImageHandle();
  Session->Controller = Machine.ImageHandle();
  std::strcpy(Session->InitiatorName, "iqn.2026-01.org.zel:initiator");
  std::strcpy(Session->ConfigData.NvData.TargetName, "iqn.2026-01.org.zel:disk");
  ISCSI_CHAP_AUTH_CONFIG_NVDATA *Auth = &Session->AuthData.AuthConfig;
  Auth->CHAPType = Size > 0 && (Data[Size - 1] & 1) ? ISCSI_CHAP_MUTUAL : ISCSI_CHAP_NONE;
  std::strcpy(Auth->CHAPName, "initiator");
  std::strcpy(Auth->CHAPSecret, "initiator-secret");
  std::strcpy(Auth->ReverseCHAPName, "target");
  std::strcpy(Auth->ReverseCHAPSecret, "target-secret");
  if (IScsiSessionLogin(Session) == EFI_SUCCESS) {
    std::vector<UINT8> Buffer(16 * 512);
    UINT8 Read[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 16, 0};
    UINT8 Sense[18];
    for (UINT8 Direction : {EFI_EXT_SCSI_DATA_DIRECTION_READ, EFI_EXT_SCSI_DATA_DIRECTION_WRITE}) {
      EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET Packet{};
      Packet.Timeout = 10000000;
      Packet.Cdb = Read;
      Packet.CdbLength = sizeof(Read);
      Packet.DataDirection = Direction;
      Packet.SenseData = Sense;
      Packet.SenseDataLength = sizeof(Sense);
      if (Direction == EFI_EXT_SCSI_DATA_DIRECTION_READ) {
        Packet.InDataBuffer = Buffer.data();
        Packet.InTransferLength = static_cast<UINT32>(Buffer.size());
      } else {
        Read[0] = 0x2A;
        Packet.OutDataBuffer = Buffer.data();
        Packet.OutTransferLength = static_cast<UINT32>(Buffer.size());
      }
      IScsiExecuteScsiCommand(Session, 0, &Packet);
      Host::FuzzCheck(Packet.SenseDataLength <= sizeof(Sense));
      Host::FuzzCheck(Packet.InTransferLength <= Buffer.size() && Packet.OutTransferLength <= Buffer.size());
    }
  }
  IScsiSessionAbort(Session);
  return 0;
}
