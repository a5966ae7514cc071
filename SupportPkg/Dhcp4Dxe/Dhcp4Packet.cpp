// The option walk, Parse and Build. Every read stays inside the field it
// belongs to: a length that passes the field's end fails the walk.
#include "Dhcp4Packet.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>

namespace {

// Bits of the overload option's value. Dhcp4WalkOptions tests them separately, so a value of 3
// opens both header fields to options.
constexpr UINT8 kOverloadFile = 1;
constexpr UINT8 kOverloadServerName = 2;

// Walks one run of options, each a tag byte, a length byte and that many data bytes. Stopped is
// shared between the fields of one packet, so a visitor that ends the walk in the options field
// also keeps the later fields from being visited. Reaching Length without an end tag still counts
// as success.
EFI_STATUS WalkField(CONST UINT8 *Field, UINT32 Length, DHCP4_OPTION_VISITOR Visit, VOID *Context, BOOLEAN *Stopped) {
  UINT32 Offset = 0;
  while (Offset < Length && !*Stopped) {
    const UINT8 Tag = Field[Offset];
    if (Tag == DHCP4_TAG_PAD) {
      Offset++;
      continue;
    }
    if (Tag == DHCP4_TAG_END) {
      return EFI_SUCCESS;
    }
    // The first test makes sure the length byte exists before the second test reads it. Both
    // subtract from Length, which cannot wrap as Offset is below it. With Length 7 and an option
    // at offset 3 that claims 4 bytes, 7 - 3 - 2 = 2 is less than 4 and the walk fails.
    if (Length - Offset < 2 || Length - Offset - 2 < Field[Offset + 1]) {
      return EFI_INVALID_PARAMETER;
    }
    // The visitor gets a pointer into the packet itself, and only once the whole option is known
    // to fit, so it may read Length bytes of Data without a check of its own.
    if (!Visit(reinterpret_cast<CONST EFI_DHCP4_PACKET_OPTION *>(Field + Offset), Context)) {
      *Stopped = TRUE;
    }
    Offset += 2U + Field[Offset + 1];
  }
  return EFI_SUCCESS;
}

// The overload option's value, read from the options field alone (RFC
// 2131, section 4.1); 0 when there is none.
UINT8 Overload(CONST EFI_DHCP4_PACKET *Packet) {
  UINT8 Value = 0;
  auto Find = [](CONST EFI_DHCP4_PACKET_OPTION *Option, VOID *Context) -> BOOLEAN {
    // An overload option without data is passed over, as Data[0] would then belong to whatever
    // follows it.
    if (Option->OpCode == DHCP4_TAG_OVERLOAD && Option->Length >= 1) {
      *static_cast<UINT8 *>(Context) = Option->Data[0];
      return FALSE;
    }
    return TRUE;
  };
  BOOLEAN Stopped = FALSE;
  // The subtraction relies on Dhcp4CheckPacket having passed, since a Length below
  // DHCP4_FIXED_LENGTH would wrap. The status is dropped here because Dhcp4WalkOptions walks the
  // same field again and checks it.
  WalkField(Packet->Dhcp4.Option, Packet->Length - DHCP4_FIXED_LENGTH, Find, &Value, &Stopped);
  return Value;
}

// Parse's tally. Count goes on past Room, so a caller whose list is too short still learns how
// many entries it needs.
struct COLLECT {
  UINT32 Count;
  UINT32 Room;
  EFI_DHCP4_PACKET_OPTION **List;
};

// Whether Tag is among Count tags.
BOOLEAN TagListed(UINT8 Tag, CONST UINT8 *Tags, UINT32 Count) {
  for (UINT32 Index = 0; Index < Count; Index++) {
    if (Tags[Index] == Tag) {
      return TRUE;
    }
  }
  return FALSE;
}

// State for the two passes over the seed in Dhcp4BuildPacket. Both passes must decide alike,
// because the buffer is allocated from what the first one counted in Written.
struct BUILD_PLAN {
  CONST UINT8 *Deleted;
  UINT32 DeleteCount;
  EFI_DHCP4_PACKET_OPTION **Appended;
  UINT32 AppendCount;
  UINT8 *Out;      // NULL while sizing
  UINT32 Written;  // bytes of options kept
};

// A seed option stays unless it is deleted, replaced by an appended one,
// or the overload option (Build writes every option to the options field).
BOOLEAN Keeps(CONST BUILD_PLAN *Plan, UINT8 Tag) {
  if (Tag == DHCP4_TAG_OVERLOAD || TagListed(Tag, Plan->Deleted, Plan->DeleteCount)) {
    return FALSE;
  }
  // One appended option removes every seed option with its tag, duplicates included.
  for (UINT32 Index = 0; Index < Plan->AppendCount; Index++) {
    if (Plan->Appended[Index]->OpCode == Tag) {
      return FALSE;
    }
  }
  return TRUE;
}

}  // namespace

EFI_STATUS Dhcp4CheckPacket(CONST EFI_DHCP4_PACKET *Packet) {
  // Size is known to cover the prefix before the prefix is subtracted from it, so the difference
  // cannot wrap. A Length of 243 needs a Size of at least 251.
  if (Packet == nullptr || Packet->Length < DHCP4_FIXED_LENGTH || Packet->Size < DHCP4_PACKET_PREFIX ||
      Packet->Size - DHCP4_PACKET_PREFIX < Packet->Length) {
    return EFI_INVALID_PARAMETER;
  }
  return CompareMem(&Packet->Dhcp4.Magik, DHCP4_MAGIC, sizeof(DHCP4_MAGIC)) == 0 ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS Dhcp4WalkOptions(CONST EFI_DHCP4_PACKET *Packet, DHCP4_OPTION_VISITOR Visit, VOID *Context) {
  EFI_STATUS Status = Dhcp4CheckPacket(Packet);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT8 Overloaded = Overload(Packet);
  BOOLEAN Stopped = FALSE;
  Status = WalkField(Packet->Dhcp4.Option, Packet->Length - DHCP4_FIXED_LENGTH, Visit, Context, &Stopped);
  // The file field comes before the server-name field, which fixes the order Parse lists options
  // in and which of two equal tags Dhcp4FindOption returns. After an early stop these calls return
  // at once, because Stopped is already set.
  if (!EFI_ERROR(Status) && (Overloaded & kOverloadFile) != 0) {
    Status = WalkField(reinterpret_cast<CONST UINT8 *>(Packet->Dhcp4.Header.BootFileName),
                       sizeof(Packet->Dhcp4.Header.BootFileName), Visit, Context, &Stopped);
  }
  if (!EFI_ERROR(Status) && (Overloaded & kOverloadServerName) != 0) {
    Status = WalkField(reinterpret_cast<CONST UINT8 *>(Packet->Dhcp4.Header.ServerName),
                       sizeof(Packet->Dhcp4.Header.ServerName), Visit, Context, &Stopped);
  }
  return Status;
}

CONST EFI_DHCP4_PACKET_OPTION *Dhcp4FindOption(CONST EFI_DHCP4_PACKET *Packet, UINT8 Tag) {
  struct FIND {
    UINT8 Tag;
    CONST EFI_DHCP4_PACKET_OPTION *Found;
  } Search = {Tag, nullptr};
  auto Visit = [](CONST EFI_DHCP4_PACKET_OPTION *Option, VOID *Context) -> BOOLEAN {
    auto *Find = static_cast<FIND *>(Context);
    if (Option->OpCode != Find->Tag) {
      return TRUE;
    }
    Find->Found = Option;
    return FALSE;
  };
  // The walk ends at the match, so a malformed option ahead of it gives NULL while one behind it
  // is not looked at.
  if (EFI_ERROR(Dhcp4WalkOptions(Packet, Visit, &Search))) {
    return nullptr;
  }
  return Search.Found;
}

UINT8 Dhcp4MessageType(CONST EFI_DHCP4_PACKET *Packet) {
  CONST EFI_DHCP4_PACKET_OPTION *Option = Dhcp4FindOption(Packet, DHCP4_TAG_MSG_TYPE);
  return Option != nullptr && Option->Length == 1 ? Option->Data[0] : 0;
}

EFI_STATUS Dhcp4ParsePacket(IN EFI_DHCP4_PACKET *Packet, IN OUT UINT32 *OptionCount,
                            OUT EFI_DHCP4_PACKET_OPTION *PacketOptionList[] OPTIONAL) {
  // A null list is accepted only with a count of zero, which is how a caller asks for the number
  // of options.
  if (Packet == nullptr || OptionCount == nullptr || (*OptionCount != 0 && PacketOptionList == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  COLLECT Collect = {0, *OptionCount, PacketOptionList};
  auto Visit = [](CONST EFI_DHCP4_PACKET_OPTION *Option, VOID *Context) -> BOOLEAN {
    auto *Into = static_cast<COLLECT *>(Context);
    if (Into->Count < Into->Room) {
      // The entries point into Packet itself and are good only as long as the packet is.
      Into->List[Into->Count] = const_cast<EFI_DHCP4_PACKET_OPTION *>(Option);
    }
    Into->Count++;
    return TRUE;
  };
  const EFI_STATUS Status = Dhcp4WalkOptions(Packet, Visit, &Collect);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // OptionCount is both input and output, so the room is saved before it is overwritten. With room
  // for 2 and 3 options found, the first 2 are stored, OptionCount becomes 3 and the result is
  // EFI_BUFFER_TOO_SMALL.
  const UINT32 Room = *OptionCount;
  *OptionCount = Collect.Count;
  return Collect.Count > Room ? EFI_BUFFER_TOO_SMALL : EFI_SUCCESS;
}

// Joins the seed's fixed part, the seed options that Keeps lets through in walk order, the
// appended options and an end tag. NewPacket is written only on success, and the packet is then
// the caller's to free.
EFI_STATUS Dhcp4BuildPacket(IN EFI_DHCP4_PACKET *SeedPacket, IN UINT32 DeleteCount, IN UINT8 *DeleteList OPTIONAL,
                            IN UINT32 AppendCount, IN EFI_DHCP4_PACKET_OPTION *AppendList[] OPTIONAL,
                            OUT EFI_DHCP4_PACKET **NewPacket) {
  if (NewPacket == nullptr || (DeleteCount != 0 && DeleteList == nullptr) ||
      (AppendCount != 0 && AppendList == nullptr) || EFI_ERROR(Dhcp4CheckPacket(SeedPacket))) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 AppendedBytes = 0;
  for (UINT32 Index = 0; Index < AppendCount; Index++) {
    // Pad and end are single bytes without a length, so the walk could not read them back as the
    // options they were passed as.
    if (AppendList[Index] == nullptr || AppendList[Index]->OpCode == DHCP4_TAG_PAD ||
        AppendList[Index]->OpCode == DHCP4_TAG_END) {
      return EFI_INVALID_PARAMETER;
    }
    AppendedBytes += 2U + AppendList[Index]->Length;
  }
  BUILD_PLAN Plan = {DeleteList, DeleteCount, AppendList, AppendCount, nullptr, 0};
  auto Copy = [](CONST EFI_DHCP4_PACKET_OPTION *Option, VOID *Context) -> BOOLEAN {
    auto *Into = static_cast<BUILD_PLAN *>(Context);
    if (Keeps(Into, Option->OpCode)) {
      if (Into->Out != nullptr) {
        CopyMem(Into->Out + Into->Written, Option, 2U + Option->Length);
      }
      Into->Written += 2U + Option->Length;
    }
    return TRUE;
  };
  // Sized first, then written: a walk that fails leaves nothing allocated.
  if (EFI_ERROR(Dhcp4WalkOptions(SeedPacket, Copy, &Plan))) {
    return EFI_INVALID_PARAMETER;
  }
  // The last 1 is the end tag. With 6 bytes kept and 11 appended, Length is 240 + 6 + 11 + 1 = 258
  // and Size is 266.
  const UINT32 Length = DHCP4_FIXED_LENGTH + Plan.Written + AppendedBytes + 1;
  auto *Packet = static_cast<EFI_DHCP4_PACKET *>(AllocateZeroPool(DHCP4_PACKET_PREFIX + Length));
  if (Packet == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Packet->Size = DHCP4_PACKET_PREFIX + Length;
  Packet->Length = Length;
  CopyMem(&Packet->Dhcp4, &SeedPacket->Dhcp4, DHCP4_FIXED_LENGTH);
  if (Overload(SeedPacket) != 0) {
    // Their options moved to the options field; what is left is no name.
    ZeroMem(Packet->Dhcp4.Header.BootFileName, sizeof(Packet->Dhcp4.Header.BootFileName));
    ZeroMem(Packet->Dhcp4.Header.ServerName, sizeof(Packet->Dhcp4.Header.ServerName));
  }
  Plan.Out = Packet->Dhcp4.Option;
  // In the second pass Written is the offset to write at. Left at the first pass's total, it would
  // send the copies past the space reserved for them.
  Plan.Written = 0;
  Dhcp4WalkOptions(SeedPacket, Copy, &Plan);
  UINT8 *Next = Packet->Dhcp4.Option + Plan.Written;
  for (UINT32 Index = 0; Index < AppendCount; Index++) {
    CopyMem(Next, AppendList[Index], 2U + AppendList[Index]->Length);
    Next += 2U + AppendList[Index]->Length;
  }
  *Next = DHCP4_TAG_END;
  *NewPacket = Packet;
  return EFI_SUCCESS;
}
