// The boot and driver option menus, built from the order variables and
// the load options they name, and the saves of BootNext and of deletions.
// Each stored option is read through the boot manager library, so a damaged
// one is left out rather than read past its end, and every option is found
// by its number, never by its place in a list.
#include <Guid/GlobalVariable.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootManagerLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include "BootMaintenance.h"
#include "OptionKind.h"

namespace {

// BootNext and both order variables are written with this one set. The deletions pass 0 for
// attributes and size instead, which is how SetVariable removes a variable.
constexpr UINT32 kVariableAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// Just the first node is looked at, and a TRUE here is what lets GetOptionOrder read a BBS device
// type out of that node.
BOOLEAN IsLegacyPath(IN CONST EFI_DEVICE_PATH_PROTOCOL *Path) {
  return DevicePathType(Path) == BBS_DEVICE_PATH && DevicePathSubType(Path) == BBS_BBS_DP;
}

// A menu entry holding the option's own copies; NULL when memory ran out.
BMM_MENU_ENTRY *EntryFromOption(IN CONST EFI_BOOT_MANAGER_LOAD_OPTION &Option) {
  BMM_MENU_ENTRY *Entry = BmmCreateMenuEntry(BM_LOAD_CONTEXT_SELECT);
  if (Entry == NULL) {
    return NULL;
  }
  auto *Load = static_cast<BMM_LOAD_CONTEXT *>(Entry->Context);
  Entry->OptionNumber = Option.OptionNumber;
  Load->IsLegacyPath = IsLegacyPath(Option.FilePath);
  Load->Attributes = Option.Attributes;
  // The size counts the closing end node too, and the copy of the path two lines below relies on
  // that to stay walkable.
  Load->FilePathSize = static_cast<UINT16>(GetDevicePathSize(Option.FilePath));
  Load->Description = static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Option.Description), Option.Description));
  Load->FilePathList = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(Load->FilePathSize, Option.FilePath));
  if (Option.OptionalDataSize != 0) {
    Load->OptionalData = static_cast<UINT8 *>(AllocateCopyPool(Option.OptionalDataSize, Option.OptionalData));
  }
  // This is the same buffer as Description, not a second copy, so freeing both pointers would free
  // one allocation twice.
  Entry->DisplayString = Load->Description;
  // All copies are tried before one shared check. Missing optional data is a failure only when the
  // option has some; with a size of 0 nothing was allocated.
  if (Load->Description == NULL || Load->FilePathList == NULL ||
      (Option.OptionalDataSize != 0 && Load->OptionalData == NULL)) {
    BmmDestroyMenuEntry(Entry);
    return NULL;
  }
  // A path that yields no text does not cost the option its entry: the help string then becomes an
  // empty one.
  Entry->HelpString = BmmDevicePathToText(Load->FilePathList);
  Entry->DisplayStringToken = BmmNewString(Entry->DisplayString);
  Entry->HelpStringToken = BmmNewString(Entry->HelpString != NULL ? Entry->HelpString : u"");
  return Entry;
}

// The menu is emptied first, so entry pointers taken earlier are dead after this call. Without an
// order variable the menu stays empty and the result is EFI_NOT_FOUND; when memory runs out, the
// entries appended so far remain.
EFI_STATUS BuildOptionMenu(IN CONST BMM_OPTION_KIND &Kind) {
  BmmFreeMenu(Kind.Menu);
  Zel::PoolPtr<UINT16> Order;
  UINTN OrderSize = 0;
  if (EFI_ERROR(GetGlobalVariableAllocated(Kind.OrderName, reinterpret_cast<VOID **>(Order.Out()), &OrderSize))) {
    return EFI_NOT_FOUND;
  }
  Zel::PoolPtr<UINT16> BootNext;
  UINTN BootNextSize = 0;
  // For drivers this is skipped, BootNextSize stays 0, and the size test at the end of the loop
  // keeps IsNextBoot FALSE.
  if (Kind.Type == LoadOptionTypeBoot) {
    GetGlobalVariableAllocated(u"BootNext", reinterpret_cast<VOID **>(BootNext.Out()), &BootNextSize);
  }
  // The division drops an odd last byte: 7 bytes are read as 3 option numbers.
  for (UINTN Index = 0; Index < OrderSize / sizeof(UINT16); ++Index) {
    UINT16 Number = ReadUnaligned16(&Order.Get()[Index]);
    // Sized for the longer prefix: 6 letters, 4 hexadecimal digits and the terminator make 11
    // characters. Boot option 16 becomes "Boot0010".
    CHAR16 Name[sizeof("Driver####")];
    UnicodeSPrint(Name, sizeof(Name), u"%s%04x", Kind.Prefix, static_cast<UINT32>(Number));
    EFI_BOOT_MANAGER_LOAD_OPTION Option = {};
    if (EFI_ERROR(EfiBootManagerLoadOptionFromVariable(Name, &Option))) {
      continue;
    }
    // With ShownOnly set, an option has to be active and not hidden: attributes 0x1 pass, 0x9
    // (active and hidden) do not. Otherwise every readable option is shown.
    BOOLEAN Shown = !Kind.ShownOnly ||
                    ((Option.Attributes & LOAD_OPTION_HIDDEN) == 0 && (Option.Attributes & LOAD_OPTION_ACTIVE) != 0);
    BMM_MENU_ENTRY *Entry = Shown ? EntryFromOption(Option) : NULL;
    // The entry owns copies by now, so the loaded option can go before the branches below, and one
    // call covers all of them.
    EfiBootManagerFreeLoadOption(&Option);
    if (!Shown) {
      continue;
    }
    // An entry the menu did not take still belongs to this function and has to be destroyed here.
    if (Entry == NULL || !BmmAppendMenuEntry(Kind.Menu, Entry)) {
      if (Entry != NULL) {
        BmmDestroyMenuEntry(Entry);
      }
      return EFI_OUT_OF_RESOURCES;
    }
    static_cast<BMM_LOAD_CONTEXT *>(Entry->Context)->IsNextBoot =
        BootNextSize == sizeof(UINT16) && ReadUnaligned16(BootNext.Get()) == Number;
  }
  return EFI_SUCCESS;
}

// Order must have room for BMM_MAX_ENTRIES elements. Each holds an option number plus 1, so that 0
// can mark the end: options 3, 0 and 7 give 4, 1, 8 and then zeros. A list that fills the whole
// array has no closing 0.
VOID GetOptionOrder(IN CONST BMM_MENU_OPTION &Menu, OUT UINT32 *Order) {
  ZeroMem(Order, BMM_MAX_ENTRIES * sizeof(UINT32));
  UINTN Written = 0;
  BOOLEAN LegacySeen = FALSE;
  UINT16 LastLegacyType = 0;
  for (UINTN Index = 0; Index < Menu.MenuNumber && Written < BMM_MAX_ENTRIES; ++Index) {
    BMM_MENU_ENTRY *Entry = BmmGetMenuEntry(&Menu, Index);
    auto *Load = static_cast<BMM_LOAD_CONTEXT *>(Entry->Context);
    if (Load->IsLegacyPath) {
      // A run of legacy options of one device type is listed once.
      UINT16 DeviceType =
          ReadUnaligned16(reinterpret_cast<UINT16 *>(reinterpret_cast<UINT8 *>(Load->FilePathList) + 4));
      // The comparison is with the last legacy type listed, and options of other kinds in between
      // do not reset it. Types 2, 2, 5, 2 are listed as 2, 5, 2. LegacySeen is needed because a
      // first type of 0 would otherwise equal the starting value and be skipped.
      if (LegacySeen && DeviceType == LastLegacyType) {
        continue;
      }
      LegacySeen = TRUE;
      LastLegacyType = DeviceType;
    }
    // The 32-bit element keeps option 0xFFFF as 0x10000; in 16 bits it would wrap to 0 and end the
    // list early.
    Order[Written++] = static_cast<UINT32>(Entry->OptionNumber + 1);
  }
}

// Deletes the marked options' variables and takes just their numbers out
// of the order variable in one replacing write, so hidden and inactive
// options, which the menu does not show, keep their places.
EFI_STATUS DeleteMarkedOptions(IN CONST BMM_OPTION_KIND &Kind) {
  Zel::PoolPtr<UINT16> Order;
  UINTN OrderSize = 0;
  GetGlobalVariableAllocated(Kind.OrderName, reinterpret_cast<VOID **>(Order.Out()), &OrderSize);
  // With no readable order variable the count is 0. The marked options are still deleted, but
  // Changed stays FALSE and no order is written.
  UINTN Count = Order ? OrderSize / sizeof(UINT16) : 0;
  BOOLEAN Changed = FALSE;
  for (UINTN Index = 0; Index < Kind.Menu->MenuNumber;) {
    BMM_MENU_ENTRY *Entry = BmmGetMenuEntry(Kind.Menu, Index);
    auto *Load = static_cast<BMM_LOAD_CONTEXT *>(Entry->Context);
    if (!Load->MarkedForDelete) {
      ++Index;
      continue;
    }
    CHAR16 Name[sizeof("Driver####")];
    UnicodeSPrint(Name, sizeof(Name), u"%s%04x", Kind.Prefix, static_cast<UINT32>(Entry->OptionNumber));
    gRT->SetVariable(Name, &gEfiGlobalVariableGuid, 0, 0, NULL);
    // BootNext would otherwise go on naming an option that has just been deleted.
    if (Load->IsNextBoot) {
      gRT->SetVariable(const_cast<CHAR16 *>(u"BootNext"), &gEfiGlobalVariableGuid, 0, 0, NULL);
    }
    // The array is compacted in place, which works because Kept never runs ahead of Position.
    // Deleting option 1 from 3, 1, 4, 1 leaves 3, 4, with Count falling from 4 to 2, so repeated
    // numbers go as well.
    UINTN Kept = 0;
    for (UINTN Position = 0; Position < Count; ++Position) {
      UINT16 Number = ReadUnaligned16(&Order.Get()[Position]);
      if (Number != Entry->OptionNumber) {
        WriteUnaligned16(&Order.Get()[Kept++], Number);
      }
    }
    Changed = Changed || Kept != Count;
    Count = Kept;
    // This destroys Entry, so its number and flags have to be used before this point. Index is not
    // advanced, as the following entry moves into the freed place.
    BmmRemoveMenuEntry(Kind.Menu, Index);
  }
  if (!Changed) {
    return EFI_SUCCESS;
  }
  // When no number is left, the zero attributes and zero size delete the order variable instead of
  // storing an empty one.
  return gRT->SetVariable(const_cast<CHAR16 *>(Kind.OrderName), &gEfiGlobalVariableGuid,
                          Count == 0 ? 0 : kVariableAttributes, Count * sizeof(UINT16), Order.Get());
}

}  // namespace

EFI_STATUS BmmBuildBootOptionMenu(IN BMM_PRIVATE_DATA *Private) {
  ASSERT_NOT_NULL(Private);
  return BuildOptionMenu(kBootOptionKind);
}

EFI_STATUS BmmBuildDriverOptionMenu(IN BMM_PRIVATE_DATA *Private) {
  ASSERT_NOT_NULL(Private);
  return BuildOptionMenu(kDriverOptionKind);
}

VOID BmmGetBootOptionOrder(IN BMM_PRIVATE_DATA *Private) {
  ASSERT_NOT_NULL(Private);
  // The order comes from the menu as last built, not from the variable, so the menu has to be
  // built first. Only the current answers are filled, not BmmOldNvData.
  GetOptionOrder(BootOptionMenu, Private->BmmFakeNvData.BootOptionOrder);
}

VOID BmmGetDriverOptionOrder(IN BMM_PRIVATE_DATA *Private) {
  ASSERT_NOT_NULL(Private);
  GetOptionOrder(DriverOptionMenu, Private->BmmFakeNvData.DriverOptionOrder);
}

// The flags of all entries are cleared first, and one is set again only after the variable has
// been written, so at most one entry is ever marked.
EFI_STATUS BmmUpdateBootNext(IN BMM_PRIVATE_DATA *Private) {
  for (UINTN Index = 0; Index < BootOptionMenu.MenuNumber; ++Index) {
    static_cast<BMM_LOAD_CONTEXT *>(BmmGetMenuEntry(&BootOptionMenu, Index)->Context)->IsNextBoot = FALSE;
  }
  UINT32 Chosen = Private->BmmFakeNvData.BootNextIndex;
  if (Chosen == BMM_NO_BOOT_NEXT) {
    gRT->SetVariable(const_cast<CHAR16 *>(u"BootNext"), &gEfiGlobalVariableGuid, 0, 0, NULL);
    return EFI_SUCCESS;
  }
  // The answer is a position in the menu, not an option number, and has to be below MenuNumber. If
  // position 2 holds option 7, the value 7 is stored.
  BMM_MENU_ENTRY *Entry = BmmGetMenuEntry(&BootOptionMenu, Chosen);
  UINT16 Number = static_cast<UINT16>(Entry->OptionNumber);
  EFI_STATUS Status = gRT->SetVariable(const_cast<CHAR16 *>(u"BootNext"), &gEfiGlobalVariableGuid, kVariableAttributes,
                                       sizeof(Number), &Number);
  if (!EFI_ERROR(Status)) {
    static_cast<BMM_LOAD_CONTEXT *>(Entry->Context)->IsNextBoot = TRUE;
    // Bringing the old copy level after a successful write keeps this answer from looking changed
    // when the two copies are compared.
    Private->BmmOldNvData.BootNextIndex = Chosen;
  }
  return Status;
}

EFI_STATUS BmmDeleteMarkedBootOptions(VOID) {
  return DeleteMarkedOptions(kBootOptionKind);
}

EFI_STATUS BmmDeleteMarkedDriverOptions(VOID) {
  return DeleteMarkedOptions(kDriverOptionKind);
}
