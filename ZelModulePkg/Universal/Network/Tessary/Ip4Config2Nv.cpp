// The stored settings of an interface: one variable named by its MAC text
// under the configuration protocol's GUID. A 4-byte head (checksum, record
// count), a 12-byte record per stored item (offset, reserved, size, type),
// then the items' data packed backwards from the end of the variable.
#include "Ip4Impl.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiRuntimeServicesTableLib.h>

namespace {

constexpr UINT32 kVariableAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINTN kHeadSize = 4;
constexpr UINTN kRecordSize = 12;

UINT16 ReadLe16(const UINT8 *Bytes) {
  return static_cast<UINT16>(Bytes[0] | (Bytes[1] << 8));
}

UINT32 ReadLe32(const UINT8 *Bytes) {
  return static_cast<UINT32>(Bytes[0]) | (static_cast<UINT32>(Bytes[1]) << 8) | (static_cast<UINT32>(Bytes[2]) << 16) |
         (static_cast<UINT32>(Bytes[3]) << 24);
}

VOID WriteLe16(UINT8 *Bytes, UINT16 Value) {
  Bytes[0] = static_cast<UINT8>(Value);
  Bytes[1] = static_cast<UINT8>(Value >> 8);
}

VOID WriteLe32(UINT8 *Bytes, UINT32 Value) {
  for (UINTN Index = 0; Index < 4; Index++) {
    Bytes[Index] = static_cast<UINT8>(Value >> (8 * Index));
  }
}

BOOLEAN Ip4Config2ItemStored(const IP4_CONFIG2_DATA_ITEM &Item) {
  return !Item.Volatile && !EFI_ERROR(Item.Status) && Item.Data != nullptr;
}

// One record's data into its item, as it was stored: no setter runs. An
// item never stored (the interface information) is never read either.
VOID Ip4Config2LoadRecord(IP4_CONFIG2_DATA_ITEM *Item, const UINT8 *Data, UINT32 DataSize) {
  if (Item->Volatile) {
    return;
  }
  if (Item->SizeFixed) {
    if (Item->DataSize != DataSize) {
      return;
    }
  } else {
    if (DataSize == 0) {
      return;
    }
    VOID *Copy = AllocatePool(DataSize);
    if (Copy == nullptr) {
      return;
    }
    if (Item->Data != nullptr) {
      FreePool(Item->Data);
    }
    Item->Data = Copy;
    Item->DataSize = DataSize;
  }
  CopyMem(Item->Data, Data, DataSize);
  Item->Status = EFI_SUCCESS;
}

}  // namespace

EFI_STATUS Ip4Config2LoadVariable(IP4_CONFIG2_INSTANCE *Instance, const UINT8 *Variable, UINTN Size) {
  if (Size < kHeadSize || Size > MAX_UINT32 ||
      NetblockChecksum(const_cast<UINT8 *>(Variable), static_cast<UINT32>(Size)) != 0xFFFF) {
    return EFI_NOT_FOUND;
  }
  const UINT16 Count = ReadLe16(Variable + 2);
  if ((Size - kHeadSize) / kRecordSize < Count) {
    return EFI_NOT_FOUND;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    const UINT8 *Record = Variable + kHeadSize + Index * kRecordSize;
    const UINT16 Offset = ReadLe16(Record);
    const UINT32 DataSize = ReadLe32(Record + 4);
    const UINT32 DataType = ReadLe32(Record + 8);
    // A record from a newer layout, or one whose data would lie outside
    // the variable, is passed over like a damaged one.
    if (DataType >= Ip4Config2DataTypeMaximum || Offset > Size || DataSize > Size - Offset) {
      continue;
    }
    Ip4Config2LoadRecord(&Instance->DataItem[DataType], Variable + Offset, DataSize);
  }
  // Servers a lease brings are never stored.
  if (Instance->Policy == Ip4Config2PolicyDhcp) {
    Instance->DataItem[Ip4Config2DataTypeDnsServer].Volatile = TRUE;
  }
  return EFI_SUCCESS;
}

EFI_STATUS Ip4Config2ReadConfigData(CHAR16 *VarName, IP4_CONFIG2_INSTANCE *Instance) {
  UINTN Size = 0;
  EFI_STATUS Status = gRT->GetVariable(VarName, &gEfiIp4Config2ProtocolGuid, nullptr, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }
  Zel::PoolPtr<UINT8> Variable(static_cast<UINT8 *>(AllocatePool(Size)));
  if (Variable.Get() == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = gRT->GetVariable(VarName, &gEfiIp4Config2ProtocolGuid, nullptr, &Size, Variable.Get());
  if (EFI_ERROR(Status) || EFI_ERROR(Ip4Config2LoadVariable(Instance, Variable.Get(), Size))) {
    // A damaged copy goes; the caller stores a fresh one.
    gRT->SetVariable(VarName, &gEfiIp4Config2ProtocolGuid, kVariableAttributes, 0, nullptr);
    return EFI_NOT_FOUND;
  }
  return EFI_SUCCESS;
}

EFI_STATUS Ip4Config2WriteConfigData(CHAR16 *VarName, IP4_CONFIG2_INSTANCE *Instance) {
  UINTN Size = kHeadSize;
  for (const IP4_CONFIG2_DATA_ITEM &Item : Instance->DataItem) {
    if (Ip4Config2ItemStored(Item)) {
      Size += kRecordSize + Item.DataSize;
    }
  }
  // Offsets are 16 bits wide: a variable they cannot describe is not written.
  if (Size > MAX_UINT16) {
    return EFI_BAD_BUFFER_SIZE;
  }
  Zel::PoolPtr<UINT8> Variable(static_cast<UINT8 *>(AllocateZeroPool(Size)));
  if (Variable.Get() == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *Bytes = Variable.Get();
  UINT16 Count = 0;
  UINTN Cursor = Size;
  for (UINT32 Type = 0; Type < Ip4Config2DataTypeMaximum; Type++) {
    const IP4_CONFIG2_DATA_ITEM &Item = Instance->DataItem[Type];
    if (!Ip4Config2ItemStored(Item)) {
      continue;
    }
    Cursor -= Item.DataSize;
    CopyMem(Bytes + Cursor, Item.Data, Item.DataSize);
    UINT8 *Record = Bytes + kHeadSize + Count * kRecordSize;
    WriteLe16(Record, static_cast<UINT16>(Cursor));
    WriteLe32(Record + 4, static_cast<UINT32>(Item.DataSize));
    WriteLe32(Record + 8, Type);
    Count++;
  }
  WriteLe16(Bytes + 2, Count);
  WriteLe16(Bytes, static_cast<UINT16>(~NetblockChecksum(Bytes, static_cast<UINT32>(Size))));
  return gRT->SetVariable(VarName, &gEfiIp4Config2ProtocolGuid, kVariableAttributes, Size, Bytes);
}

VOID Ip4Config2ReplayStoredSettings(IP4_SERVICE *IpSb) {
  IP4_CONFIG2_INSTANCE *Instance = &IpSb->Ip4Config2Instance;
  if (EFI_ERROR(Ip4Config2ReadConfigData(IpSb->MacString, Instance))) {
    return;
  }
  for (UINT32 Type = Ip4Config2DataTypePolicy; Type <= Ip4Config2DataTypeDnsServer; Type++) {
    IP4_CONFIG2_DATA_ITEM *Item = &Instance->DataItem[Type];
    if (Item->Data != nullptr && !EFI_ERROR(Item->Status)) {
      // The setter replaces the item's buffer: it gets a copy. A value it
      // refuses now stays unapplied, as it would if typed.
      Zel::PoolPtr<VOID> Copy(AllocateCopyPool(Item->DataSize, Item->Data));
      if (Copy) {
        Instance->Ip4Config2.SetData(&Instance->Ip4Config2, static_cast<EFI_IP4_CONFIG2_DATA_TYPE>(Type),
                                     Item->DataSize, Copy.Get());
      }
    }
    // A DHCP interface learns its address, routers and servers anew.
    if (Type == Ip4Config2DataTypePolicy && Instance->Policy == Ip4Config2PolicyDhcp) {
      break;
    }
  }
}
