// The initiator's socket routines over the scripted target, in place of
// TCP4: bytes sent reach the target at once, and its answers wait in the
// connection until received. A receive that nothing can end waits for its
// timeout on the virtual clock; one without a timeout fails the test, since
// on a real link it would wait for ever.
#include <gtest/gtest.h>

#include <Library/UefiBootServicesTableLib.h>

#include "../IScsiTcp4Io.h"
#include "ScriptedTarget.h"

namespace {

TargetConnection *ConnectionOf(TCP4_IO *TcpIo) {
  return reinterpret_cast<TargetConnection *>(TcpIo->Handle);
}

std::vector<NET_FRAGMENT> Windows(NET_BUF *Packet) {
  std::vector<NET_FRAGMENT> Fragments(Packet->BlockOpNum);
  UINT32 Count = static_cast<UINT32>(Fragments.size());
  EXPECT_EQ(NetbufBuildExt(Packet, Fragments.data(), &Count), EFI_SUCCESS);
  Fragments.resize(Count);
  return Fragments;
}

// Waits on the virtual clock until the event fires.
bool WaitForTimeout(EFI_EVENT TimeoutEvent) {
  for (int Slice = 0; Slice < 100000; Slice++) {
    if (gBS->CheckEvent(TimeoutEvent) == EFI_SUCCESS) {
      return true;
    }
    gBS->Stall(100000);
  }
  return false;
}

}  // namespace

EFI_STATUS TcpIoCreateSocket(IN EFI_HANDLE Image, IN EFI_HANDLE Controller, IN TCP4_IO_SETTINGS *Settings,
                             OUT TCP4_IO *TcpIo) {
  ScriptedTarget *Target = CurrentTarget();
  if (Target == nullptr) {
    return EFI_UNSUPPORTED;
  }
  TcpIo->Image = Image;
  TcpIo->Controller = Controller;
  TcpIo->Handle = reinterpret_cast<EFI_HANDLE>(Target->Open());
  TcpIo->Tcp4 = nullptr;
  return EFI_SUCCESS;
}

VOID TcpIoDestroySocket(IN TCP4_IO *TcpIo) {
  if (CurrentTarget() != nullptr) {
    CurrentTarget()->Close(ConnectionOf(TcpIo));
  }
  TcpIo->Handle = nullptr;
}

EFI_STATUS TcpIoConnect(IN OUT TCP4_IO *TcpIo, IN EFI_EVENT TimeoutEvent) {
  if (CurrentTarget()->Accept(ConnectionOf(TcpIo))) {
    return EFI_SUCCESS;
  }
  return WaitForTimeout(TimeoutEvent) ? EFI_TIMEOUT : EFI_DEVICE_ERROR;
}

VOID TcpIoReset(IN OUT TCP4_IO *TcpIo) {
  ConnectionOf(TcpIo)->Closed = true;
}

EFI_STATUS TcpIoTransmit(IN TCP4_IO *TcpIo, IN NET_BUF *Packet) {
  TargetConnection *Conn = ConnectionOf(TcpIo);
  std::vector<UINT8> Bytes;
  for (const NET_FRAGMENT &Fragment : Windows(Packet)) {
    Bytes.insert(Bytes.end(), Fragment.Bulk, Fragment.Bulk + Fragment.Len);
  }
  CurrentTarget()->FromInitiator(Conn, Bytes);
  return EFI_SUCCESS;
}

EFI_STATUS TcpIoReceive(IN OUT TCP4_IO *TcpIo, IN NET_BUF *Packet, IN BOOLEAN AsyncMode,
                        IN EFI_EVENT TimeoutEvent OPTIONAL) {
  TargetConnection *Conn = ConnectionOf(TcpIo);
  for (const NET_FRAGMENT &Fragment : Windows(Packet)) {
    for (UINT32 Index = 0; Index < Fragment.Len; Index++) {
      if (Conn->Outbound.empty()) {
        if (Conn->Closed) {
          return EFI_DEVICE_ERROR;  // the peer closed the connection
        }
        if (TimeoutEvent == nullptr) {
          ADD_FAILURE() << "a receive without a timeout waits for a target that says nothing";
          return EFI_DEVICE_ERROR;
        }
        return WaitForTimeout(TimeoutEvent) ? EFI_TIMEOUT : EFI_DEVICE_ERROR;
      }
      Fragment.Bulk[Index] = Conn->Outbound.front();
      Conn->Outbound.pop_front();
    }
  }
  return EFI_SUCCESS;
}
