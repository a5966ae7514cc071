// Building the iSCSI Boot Firmware Table: structures grow up from the
// header, strings grow down from the table's end, and an interface is
// listed only when all of its structures and strings fit between them.
#include "IScsiIbft.h"

#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>

#include "IScsiMisc.h"

namespace {

// Lays out a boot table in a fixed-size buffer from the sessions it is given. The builder first
// lowers the interface count until structures and strings fit, then writes the header, the control
// structure, the initiator and one NIC and target pair per interface. A shared heap position moves
// down as each string is added, and the structures record the resulting offsets from the table's
// start. The size estimate and the writing code must agree on which strings are stored, and the
// checksum has to come last.
constexpr UINTN kInitiatorToFirstNic = 80;
// Structures start on 8-byte boundaries. The 74-byte initiator takes 80 bytes and the 102-byte NIC
// takes 104, so the first target lies at 80 + 104 = 184.
constexpr UINTN kInitiatorToFirstTarget = 184;
// One NIC slot of 104 bytes plus one 54-byte target rounded up to 56.
constexpr UINTN kInterfaceStride = 160;

// The base length already holds two offset pairs, and each further interface adds four bytes: 18
// for one or two interfaces, 22 for three, 26 for four.
UINT16 ControlLength(UINTN Count) {
  return (UINT16)(IBFT_CONTROL_BASE_LENGTH + (Count > 2 ? 4 * (Count - 2) : 0));
}

// Rounds the control structure up to 8 bytes behind the 48-byte header: 48 + 24 = 72 for up to
// three interfaces, 48 + 32 = 80 for four.
UINTN InitiatorOffset(UINTN Count) {
  return sizeof(IBFT_TABLE_HEADER) + ((ControlLength(Count) + 7u) & ~7u);
}

// Bounded by the field size, so a field filled to its last byte without a NUL is still measured
// correctly.
UINTN TextLength(CONST CHAR8 *Text, UINTN FieldSize) {
  return AsciiStrnLenS(Text, FieldSize);
}

// The heap bytes an interface's strings take, each with its NUL.
UINTN HeapBytes(CONST ISCSI_SESSION *Session) {
  CONST ISCSI_CHAP_AUTH_CONFIG_NVDATA *Auth = &Session->AuthData.AuthConfig;
  UINTN Bytes = TextLength(Session->ConfigData.NvData.TargetName, ISCSI_NAME_MAX_SIZE) + 1;
  // These conditions mirror the ones in FillTarget. A string added there but not counted here
  // could push the heap down into the structures.
  if (Auth->CHAPType != ISCSI_CHAP_NONE) {
    Bytes += TextLength(Auth->CHAPName, sizeof(Auth->CHAPName)) + 1;
    Bytes += TextLength(Auth->CHAPSecret, sizeof(Auth->CHAPSecret)) + 1;
  }
  if (Auth->CHAPType == ISCSI_CHAP_MUTUAL) {
    Bytes += TextLength(Auth->ReverseCHAPName, sizeof(Auth->ReverseCHAPName)) + 1;
    Bytes += TextLength(Auth->ReverseCHAPSecret, sizeof(Auth->ReverseCHAPSecret)) + 1;
  }
  return Bytes;
}

// Count must be at least 1, because Count - 1 is unsigned and the first entry is read. One
// interface ends its structures at 72 + 184 + 54 = 310, leaving 1738 bytes for strings. Twelve
// would end at 2110, past the 2048-byte table, so an accepted index also fits in a UINT8.
BOOLEAN Fits(CONST ISCSI_IBFT_INTERFACE *Interfaces, UINTN Count) {
  UINTN StructuresEnd =
      InitiatorOffset(Count) + kInitiatorToFirstTarget + kInterfaceStride * (Count - 1) + sizeof(IBFT_TARGET_STRUCTURE);
  CONST ISCSI_SESSION *First = Interfaces[0].Session;
  // The initiator name is stored once, taken from the first session, however many interfaces
  // follow.
  UINTN Heap = TextLength(First->InitiatorName, ISCSI_NAME_MAX_SIZE) + 1;
  for (UINTN Index = 0; Index < Count; Index++) {
    Heap += HeapBytes(Interfaces[Index].Session);
  }
  return (BOOLEAN)(StructuresEnd + Heap <= IBFT_TABLE_SIZE);
}

// Places Text below *Heap, NUL-terminated; records its length and offset.
VOID AddHeapItem(UINT8 *Table, UINTN *Heap, CONST CHAR8 *Text, UINTN Length, UINT16 *LengthField, UINT16 *OffsetField) {
  *Heap -= Length + 1;
  // The heap position was lowered first, so it now names the string's first byte. A 20-character
  // string added at 2048 starts at 2027 and has its NUL at 2047.
  CopyMem(Table + *Heap, Text, Length);
  Table[*Heap + Length] = 0;
  WriteUnaligned16(LengthField, (UINT16)Length);
  WriteUnaligned16(OffsetField, (UINT16)*Heap);
}

VOID AddText(UINT8 *Table, UINTN *Heap, CONST CHAR8 *Text, UINTN FieldSize, UINT16 *LengthField, UINT16 *OffsetField) {
  AddHeapItem(Table, Heap, Text, TextLength(Text, FieldSize), LengthField, OffsetField);
}

VOID MapV4ToV6(CONST EFI_IPv4_ADDRESS *V4, UINT8 *V6) {
  ZeroMem(V6, 16);
  V6[10] = 0xFF;
  V6[11] = 0xFF;
  CopyMem(V6 + 12, V4->Addr, 4);
}

VOID SetStructureHeader(IBFT_STRUCTURE_HEADER *Header, UINT8 Id, UINT16 Length, UINT8 Index, UINT8 Flags) {
  Header->Id = Id;
  Header->Version = IBFT_STRUCTURE_VERSION;
  WriteUnaligned16(&Header->Length, Length);
  Header->Index = Index;
  Header->Flags = Flags;
}

// Fields not set here, such as the host name's length and offset, keep the zeros of the caller's
// buffer.
VOID FillNic(IBFT_NIC_STRUCTURE *Nic, CONST ISCSI_IBFT_INTERFACE *Interface, UINT8 Index) {
  CONST ISCSI_SESSION_CONFIG_DATA *Config = &Interface->Session->ConfigData;
  SetStructureHeader(&Nic->Header, IBFT_NIC_ID, sizeof(*Nic), Index, 7);
  MapV4ToV6(&Config->NvData.LocalIp, Nic->IpAddress);
  Nic->SubnetMaskPrefix = IScsiGetSubnetMaskPrefixLength(&Config->NvData.SubnetMask);
  Nic->Origin = Config->NvData.InitiatorInfoFromDhcp ? IBFT_ORIGIN_DHCP : IBFT_ORIGIN_MANUAL;
  MapV4ToV6(&Config->NvData.Gateway, Nic->Gateway);
  MapV4ToV6(&Config->PrimaryDns, Nic->PrimaryDns);
  MapV4ToV6(&Config->SecondaryDns, Nic->SecondaryDns);
  MapV4ToV6(&Config->DhcpServer, Nic->DhcpServer);
  WriteUnaligned16(&Nic->Vlan, Interface->Vlan);
  CopyMem(Nic->Mac, Interface->Mac, sizeof(Nic->Mac));
  WriteUnaligned16(&Nic->PciLocation, Interface->PciLocation);
}

VOID FillTarget(UINT8 *Table, UINTN *Heap, IBFT_TARGET_STRUCTURE *Target, CONST ISCSI_SESSION *Session, UINT8 Index) {
  CONST ISCSI_SESSION_CONFIG_NVDATA *NvData = &Session->ConfigData.NvData;
  CONST ISCSI_CHAP_AUTH_CONFIG_NVDATA *Auth = &Session->AuthData.AuthConfig;
  SetStructureHeader(&Target->Header, IBFT_TARGET_ID, sizeof(*Target), Index, 3);
  MapV4ToV6(&NvData->TargetIp, Target->IpAddress);
  WriteUnaligned16(&Target->Port, NvData->TargetPort);
  CopyMem(Target->BootLun, NvData->BootLun, sizeof(Target->BootLun));
  Target->ChapType = Auth->CHAPType;
  // NIC and target of one interface share an index, which is how the target refers to the NIC it
  // is reached through.
  Target->NicIndex = Index;
  AddText(Table, Heap, NvData->TargetName, ISCSI_NAME_MAX_SIZE, &Target->TargetNameLength, &Target->TargetNameOffset);
  // The format carries the secrets so that the operating system can log in
  // the same way; this table is the only place they leave the driver.
  if (Auth->CHAPType != ISCSI_CHAP_NONE) {
    AddText(Table, Heap, Auth->CHAPName, sizeof(Auth->CHAPName), &Target->ChapNameLength, &Target->ChapNameOffset);
    AddText(Table, Heap, Auth->CHAPSecret, sizeof(Auth->CHAPSecret), &Target->ChapSecretLength,
            &Target->ChapSecretOffset);
  }
  if (Auth->CHAPType == ISCSI_CHAP_MUTUAL) {
    AddText(Table, Heap, Auth->ReverseCHAPName, sizeof(Auth->ReverseCHAPName), &Target->ReverseChapNameLength,
            &Target->ReverseChapNameOffset);
    AddText(Table, Heap, Auth->ReverseCHAPSecret, sizeof(Auth->ReverseCHAPSecret), &Target->ReverseChapSecretLength,
            &Target->ReverseChapSecretOffset);
  }
}

}  // namespace

UINT8 CalculateSum8(IN CONST UINT8 *Buffer, IN UINTN Length) {
  ASSERT_NOT_NULL(Buffer);
  // The range must not wrap past the top of the address space.
  ASSERT(Length <= (0xFFFFFFFFFFFFFFFFULL - ((UINTN)Buffer) + 1));
  UINT8 Sum = 0;
  for (UINTN Index = 0; Index < Length; Index++) {
    Sum = (UINT8)(Sum + Buffer[Index]);
  }
  return Sum;
}

// Gives the byte that brings the sum to zero modulo 256: a sum of 0x34 yields 0xCC, and a sum of 0
// yields 0x100, which the cast turns into 0.
UINT8 CalculateCheckSum8(IN CONST UINT8 *Buffer, IN UINTN Length) {
  return (UINT8)(0x100 - CalculateSum8(Buffer, Length));
}

UINTN IScsiBuildIbft(OUT UINT8 *Table, IN CONST UINT8 *OemId, IN CONST UINT8 *OemTableId,
                     IN CONST ISCSI_IBFT_INTERFACE *Interfaces, IN UINTN Count) {
  // The first interfaces that fit; later ones are left out rather than
  // letting structures and strings overlap.
  while (Count > 0 && !Fits(Interfaces, Count)) {
    // Drops the last interface, so earlier entries take precedence. The loop tests for zero before
    // calling Fits, which needs at least one entry.
    Count--;
  }
  if (Count == 0) {
    return 0;
  }
  IBFT_TABLE_HEADER *Header = (IBFT_TABLE_HEADER *)Table;
  Header->Signature = IBFT_SIGNATURE;
  // The length covers the whole buffer, including the unused gap between structures and strings,
  // and matches the range that is checksummed.
  Header->Length = IBFT_TABLE_SIZE;
  Header->Revision = 1;
  CopyMem(Header->OemId, OemId, sizeof(Header->OemId));
  CopyMem(Header->OemTableId, OemTableId, sizeof(Header->OemTableId));

  UINT8 *Control = Table + sizeof(IBFT_TABLE_HEADER);
  SetStructureHeader((IBFT_STRUCTURE_HEADER *)Control, IBFT_CONTROL_ID, ControlLength(Count), 0, 0);
  UINTN Initiator = InitiatorOffset(Count);
  WriteUnaligned16((UINT16 *)(Control + OFFSET_OF(IBFT_CONTROL_STRUCTURE, InitiatorOffset)), (UINT16)Initiator);

  UINTN Heap = IBFT_HEAP_OFFSET;
  IBFT_INITIATOR_STRUCTURE *InitiatorStructure = (IBFT_INITIATOR_STRUCTURE *)(Table + Initiator);
  SetStructureHeader(&InitiatorStructure->Header, IBFT_INITIATOR_ID, sizeof(*InitiatorStructure), 0, 3);
  AddText(Table, &Heap, Interfaces[0].Session->InitiatorName, ISCSI_NAME_MAX_SIZE,
          &InitiatorStructure->InitiatorNameLength, &InitiatorStructure->InitiatorNameOffset);

  for (UINTN Index = 0; Index < Count; Index++) {
    // With an initiator at 72, the first NIC and target lie at 152 and 256, the second pair at 312
    // and 416.
    UINTN NicOffset = Initiator + kInitiatorToFirstNic + kInterfaceStride * Index;
    UINTN TargetOffset = Initiator + kInitiatorToFirstTarget + kInterfaceStride * Index;
    // Pairs start at offset 10 of the control structure. The third falls at 18, just past the
    // declared array, in the room that ControlLength added.
    UINT16 *Pair = (UINT16 *)(Control + OFFSET_OF(IBFT_CONTROL_STRUCTURE, NicAndTargetOffsets) + 4 * Index);
    WriteUnaligned16(Pair, (UINT16)NicOffset);
    WriteUnaligned16(Pair + 1, (UINT16)TargetOffset);
    FillNic((IBFT_NIC_STRUCTURE *)(Table + NicOffset), &Interfaces[Index], (UINT8)Index);
    FillTarget(Table, &Heap, (IBFT_TARGET_STRUCTURE *)(Table + TargetOffset), Interfaces[Index].Session, (UINT8)Index);
  }
  // The checksum field is still zero from the caller's zero-filled buffer, so the stored value
  // makes the whole table sum to zero.
  Header->Checksum = CalculateCheckSum8(Table, IBFT_TABLE_SIZE);
  return Count;
}
