// The hex editor's memory source: a range of physical memory read and
// written in single bytes through the PCI root bridge's memory cycles.
// Addresses are 64 bits wide; a range that would wrap is refused.
#include "HexEdit.h"

HEX_MEM_IMAGE mHexMem;
HEX_MEM_IMAGE mHexMemSnapshot;

namespace {

EFI_STATUS EFIAPI HexMemUnsupportedAccess(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH,
                                          UINT64, UINTN, VOID *) {
  return EFI_UNSUPPORTED;
}

// Stands in where the platform has no root bridge, so that memory access
// fails with its message instead of being impossible to attempt.
EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL mHexDummyRootBridgeIo;

EFI_STATUS Fail(CONST CHAR16 *Text, EFI_STATUS Status) {
  StatusBarSetStatusString(Text);
  return Status;
}

BOOLEAN RangeFits(UINT64 Offset, UINTN Size) {
  return Size != 0 && Size - 1 <= MAX_UINT64 - Offset;
}

}  // namespace

EFI_STATUS HexMemInit(VOID) {
  mHexMem = {};
  mHexMemSnapshot = {};
  EFI_STATUS Status =
      gBS->LocateProtocol(&gEfiPciRootBridgeIoProtocolGuid, NULL, reinterpret_cast<VOID **>(&mHexMem.IoFncs));
  if (Status == EFI_NOT_FOUND) {
    mHexDummyRootBridgeIo = {};
    mHexDummyRootBridgeIo.Mem.Read = HexMemUnsupportedAccess;
    mHexDummyRootBridgeIo.Mem.Write = HexMemUnsupportedAccess;
    mHexMem.IoFncs = &mHexDummyRootBridgeIo;
    return EFI_SUCCESS;
  }
  return EFI_ERROR(Status) ? EFI_LOAD_ERROR : EFI_SUCCESS;
}

EFI_STATUS HexMemRead(IN UINT64 Offset, IN UINTN Size, IN BOOLEAN Recover) {
  if (!RangeFits(Offset, Size)) {
    return Fail(u"Invalid parameter", EFI_LOAD_ERROR);
  }
  Zel::PoolPtr<UINT8> Bytes(static_cast<UINT8 *>(AllocateZeroPool(Size)));
  if (!Bytes) {
    return Fail(u"Read Memory Failed", EFI_OUT_OF_RESOURCES);
  }
  EFI_STATUS Status = mHexMem.IoFncs->Mem.Read(mHexMem.IoFncs, EfiPciWidthUint8, Offset, Size, Bytes.Get());
  if (EFI_ERROR(Status)) {
    return Fail(u"Memory Specified Not Accessible", Status);
  }
  Status = HexBufferReplaceImage(Bytes.Get(), Size, Recover);
  if (EFI_ERROR(Status)) {
    return Fail(u"Read Memory Failed", Status);
  }
  mHexMem.Offset = Offset;
  mHexMem.Size = Size;
  return EFI_SUCCESS;
}

EFI_STATUS HexMemSave(VOID) {
  if (!mHexBuffer.Modified) {
    return EFI_SUCCESS;
  }
  if (HexBufferGetSize() != mHexMem.Size) {
    return Fail(u"Disk/Mem Buffer Length should not be changed", EFI_BAD_BUFFER_SIZE);
  }
  Zel::PoolPtr<UINT8> Bytes(static_cast<UINT8 *>(AllocatePool(mHexMem.Size)));
  if (!Bytes) {
    return EFI_OUT_OF_RESOURCES;
  }
  HexBufferToBytes(Bytes.Get(), mHexMem.Size);
  EFI_STATUS Status =
      mHexMem.IoFncs->Mem.Write(mHexMem.IoFncs, EfiPciWidthUint8, mHexMem.Offset, mHexMem.Size, Bytes.Get());
  if (EFI_ERROR(Status)) {
    return Fail(u"Memory Specified Not Accessible", Status);
  }
  mHexBuffer.Modified = FALSE;
  return EFI_SUCCESS;
}
