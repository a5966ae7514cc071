// Sending from a copy and gathering received fragments.
#include <Library/UdpIoLib.h>

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// One datagram on its way; its bytes follow the record.
struct UDP_IO_TX_WRAP {
  // The driver uses the token after Transmit returns, so token, descriptors and bytes share one
  // allocation that outlives the send call.
  EFI_UDP4_COMPLETION_TOKEN Token;
  EFI_UDP4_TRANSMIT_DATA TxData;
  EFI_UDP4_SESSION_DATA Session;
};

// Runs once the driver signals the token, whether the send worked or not, and frees the whole
// record.
VOID EFIAPI SentNotify(IN EFI_EVENT Event, IN VOID *Context) {
  gBS->CloseEvent(Event);
  FreePool(Context);
}

}  // namespace

EFI_STATUS UdpIoSendCopy(EFI_UDP4_PROTOCOL *Udp, CONST VOID *Data, UINT32 Length,
                         CONST EFI_UDP4_SESSION_DATA *Session) {
  auto *Wrap = static_cast<UDP_IO_TX_WRAP *>(AllocateZeroPool(sizeof(UDP_IO_TX_WRAP) + Length));
  if (Wrap == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Wrap + 1, Data, Length);
  Wrap->Session = *Session;
  // Points at the record's own copy, since the caller's Session may be gone before the datagram
  // leaves.
  Wrap->TxData.UdpSessionData = &Wrap->Session;
  Wrap->TxData.DataLength = Length;
  Wrap->TxData.FragmentCount = 1;
  Wrap->TxData.FragmentTable[0] = {Length, Wrap + 1};
  Wrap->Token.Packet.TxData = &Wrap->TxData;
  EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SentNotify, Wrap, &Wrap->Token.Event);
  if (EFI_ERROR(Status)) {
    FreePool(Wrap);
    return Status;
  }
  Status = Udp->Transmit(Udp, &Wrap->Token);
  // A refused token is never signalled, so SentNotify will not run and the cleanup falls here.
  if (EFI_ERROR(Status)) {
    gBS->CloseEvent(Wrap->Token.Event);
    FreePool(Wrap);
  }
  return Status;
}

// Stops at the datagram's length or at Room, whichever is less. With Room 10 and fragments of 6
// and 8 bytes it copies 6, then 4, and returns 10.
UINT32 UdpIoGather(CONST EFI_UDP4_RECEIVE_DATA *RxData, VOID *Buffer, UINT32 Room) {
  const UINT32 Wanted = RxData->DataLength < Room ? RxData->DataLength : Room;
  UINT32 Copied = 0;
  for (UINT32 Index = 0; Index < RxData->FragmentCount && Copied < Wanted; Index++) {
    const UINT32 Left = Wanted - Copied;
    const UINT32 Length = RxData->FragmentTable[Index].FragmentLength;
    const UINT32 Part = Length < Left ? Length : Left;
    CopyMem(static_cast<UINT8 *>(Buffer) + Copied, RxData->FragmentTable[Index].FragmentBuffer, Part);
    Copied += Part;
  }
  return Copied;
}
