// The console device menus (input, output, standard error), from the
// devices the platform lists, and the console variables rebuilt from the
// chosen devices and terminals. A console variable is replaced in one
// write, so a failed write leaves the old consoles in place.
#include <Guid/GlobalVariable.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include "BootMaintenance.h"
#include "Terminal.h"

namespace {

// One row per console lets the same loops serve all three; the member pointers pick the terminal
// flag and the answers array that belong to the row.
struct CONSOLE_KIND {
  CONST CHAR16 *Name;
  // Name is the variable with the consoles in use, DeviceList the one with the devices that can be
  // chosen.
  CONST CHAR16 *DeviceList;
  BMM_MENU_OPTION *Menu;
  // The terminal's flag for this console.
  BOOLEAN BMM_TERMINAL_CONTEXT::*InConsole;
  UINT8 (BMM_FAKE_NV_DATA::*Select)[BMM_MAX_ENTRIES];
};

// The order of the rows matters: BmmUpdateConIn, BmmUpdateConOut and BmmUpdateErrOut pick theirs
// by index 0, 1 and 2.
constexpr CONSOLE_KIND kConsoles[] = {
    {u"ConIn", u"ConInDev", &ConsoleInpMenu, &BMM_TERMINAL_CONTEXT::InConIn, &BMM_FAKE_NV_DATA::ConInSelect},
    {u"ConOut", u"ConOutDev", &ConsoleOutMenu, &BMM_TERMINAL_CONTEXT::InConOut, &BMM_FAKE_NV_DATA::ConOutSelect},
    {u"ErrOut", u"ErrOutDev", &ConsoleErrMenu, &BMM_TERMINAL_CONTEXT::InErrOut, &BMM_FAKE_NV_DATA::ErrOutSelect},
};

BMM_TERMINAL_CONTEXT *TerminalAt(IN UINTN Index) {
  return static_cast<BMM_TERMINAL_CONTEXT *>(BmmGetMenuEntry(&SerialTerminalMenu, Index)->Context);
}

// TRUE for a terminal's path: a terminal-type node last, after an ISA
// serial node and its UART node.
BOOLEAN IsTerminalPath(IN CONST EFI_DEVICE_PATH_PROTOCOL *Path) {
  // Last stays NULL for a path that is nothing but an end node, and the test below turns that into
  // FALSE.
  CONST EFI_DEVICE_PATH_PROTOCOL *Last = NULL;
  for (auto *Node = Path; !IsDevicePathEndType(Node); Node = NextDevicePathNode(Node)) {
    Last = Node;
  }
  // The length is checked before the GUID is read. It has to be exactly the header plus the GUID,
  // 20 bytes, so a vendor node carrying extra data is not taken for a terminal.
  if (Last == NULL || DevicePathType(Last) != MESSAGING_DEVICE_PATH || DevicePathSubType(Last) != MSG_VENDOR_DP ||
      DevicePathNodeLength(Last) != sizeof(VENDOR_DEVICE_PATH)) {
    return FALSE;
  }
  EFI_GUID Type;
  // Nodes in a device path need not be aligned, so the GUID is copied out before it is compared.
  CopyMem(&Type, &reinterpret_cast<CONST VENDOR_DEVICE_PATH *>(Last)->Guid, sizeof(Type));
  BOOLEAN Known = FALSE;
  for (CONST EFI_GUID &Each : TerminalTypeGuid) {
    Known = Known || CompareGuid(&Each, &Type);
  }
  UINT32 Uid = 0;
  return Known && BmmSerialUid(Path, &Uid);
}

EFI_STATUS BuildConsoleMenu(IN CONST CONSOLE_KIND &Kind) {
  BmmFreeMenu(Kind.Menu);
  Zel::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Devices(BmmReadConsoleVariable(Kind.DeviceList));
  if (!Devices) {
    return EFI_NOT_FOUND;
  }
  Zel::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Chosen(BmmReadConsoleVariable(Kind.Name));
  // GetNextDevicePathInstance moves this pointer along and sets it to NULL after the last
  // instance. Devices keeps the start of the buffer, which is what has to be freed.
  EFI_DEVICE_PATH_PROTOCOL *Walk = Devices.Get();
  while (Walk != NULL) {
    UINTN Size = 0;
    Zel::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Instance(GetNextDevicePathInstance(&Walk, &Size));
    // Terminals are offered through the terminal menu.
    if (!Instance || IsTerminalPath(Instance.Get())) {
      continue;
    }
    BMM_MENU_ENTRY *Entry = BmmCreateMenuEntry(BM_CONSOLE_CONTEXT_SELECT);
    if (Entry == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    auto *Console = static_cast<BMM_CONSOLE_CONTEXT *>(Entry->Context);
    // The comparison needs Instance and so comes before Take, which hands the path over to the
    // entry. Without a readable variable of chosen consoles, nothing is selected.
    Console->IsSelected = Chosen && BmmPathInMultiInstance(Chosen.Get(), Instance.Get());
    Console->DevicePath = Instance.Take();
    // Numbers follow the place in the menu, not in the device list: if the second of three devices
    // is a terminal, the other two get 0 and 1.
    Entry->OptionNumber = Kind.Menu->MenuNumber;
    if (!BmmAppendMenuEntry(Kind.Menu, Entry)) {
      BmmDestroyMenuEntry(Entry);
      return EFI_OUT_OF_RESOURCES;
    }
    // The texts are made only once the menu has taken the entry, so the failure branch above has
    // no strings to give back.
    Entry->DisplayString = BmmDevicePathToText(Console->DevicePath);
    Entry->DisplayStringToken = BmmNewString(Entry->DisplayString);
    Entry->HelpStringToken = Entry->DisplayStringToken;
  }
  return EFI_SUCCESS;
}

// The new value is put together in memory, selected devices first and then terminals, and every
// failure on the way returns before the variable is touched.
EFI_STATUS UpdateConsoleVariable(IN CONST CONSOLE_KIND &Kind) {
  Zel::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Path;
  auto Append = [&Path](CONST EFI_DEVICE_PATH_PROTOCOL *Instance) {
    // The library returns a new buffer, built before Reset lets go of the old one. For the first
    // instance Path is still NULL and the result is a plain copy.
    Path.Reset(AppendDevicePathInstance(Path.Get(), Instance));
    return static_cast<bool>(Path);
  };
  for (UINTN Index = 0; Index < Kind.Menu->MenuNumber; ++Index) {
    auto *Console = static_cast<BMM_CONSOLE_CONTEXT *>(BmmGetMenuEntry(Kind.Menu, Index)->Context);
    if (Console->IsSelected && !Append(Console->DevicePath)) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  for (UINTN Index = 0; Index < SerialTerminalMenu.MenuNumber; ++Index) {
    BMM_TERMINAL_CONTEXT *Terminal = TerminalAt(Index);
    if (!(Terminal->*Kind.InConsole)) {
      continue;
    }
    Zel::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Instance(BmmTerminalPathOfType(*Terminal, Terminal->TerminalType));
    if (!Instance) {
      return EFI_OUT_OF_RESOURCES;
    }
    // The UART nodes have to be patched before the append, since Append copies the instance and a
    // later change would not reach Path.
    BmmPatchUartNodes(Instance.Get());
    if (!Append(Instance.Get())) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  // Running out of memory has already returned, so an empty Path means that nothing was chosen.
  // The variable is then deleted, and it does not matter if there was none.
  if (!Path) {
    gRT->SetVariable(const_cast<CHAR16 *>(Kind.Name), &gEfiGlobalVariableGuid, 0, 0, NULL);
    return EFI_SUCCESS;
  }
  return gRT->SetVariable(const_cast<CHAR16 *>(Kind.Name), &gEfiGlobalVariableGuid,
                          EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                          GetDevicePathSize(Path.Get()), Path.Get());
}

}  // namespace

// The caller owns the returned pool buffer and gets NULL for a missing or malformed variable.
// Validity is tested first because GetDevicePathSize walks the nodes without a bound. The sizes
// must then be equal: a 60-byte path in a 64-byte variable is refused.
EFI_DEVICE_PATH_PROTOCOL *BmmReadConsoleVariable(IN CONST CHAR16 *Name) {
  Zel::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Path;
  UINTN Size = 0;
  if (EFI_ERROR(GetGlobalVariableAllocated(Name, reinterpret_cast<VOID **>(Path.Out()), &Size)) ||
      !IsDevicePathValid(Path.Get(), Size) || GetDevicePathSize(Path.Get()) != Size) {
    return NULL;
  }
  return Path.Take();
}

BOOLEAN BmmPathInMultiInstance(IN EFI_DEVICE_PATH_PROTOCOL *Multi, IN CONST EFI_DEVICE_PATH_PROTOCOL *Single) {
  if (Multi == NULL || Single == NULL) {
    return FALSE;
  }
  UINTN SingleSize = GetDevicePathSize(Single);
  EFI_DEVICE_PATH_PROTOCOL *Walk = Multi;
  while (Walk != NULL) {
    UINTN Size = 0;
    Zel::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Instance(GetNextDevicePathInstance(&Walk, &Size));
    // Each instance is copied out with its own final end node, so it can be compared byte for byte
    // with a single path. Paths that differ only in a UART's baud rate therefore do not match.
    if (Instance && GetDevicePathSize(Instance.Get()) == SingleSize &&
        CompareMem(Instance.Get(), Single, SingleSize) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

// The consoles are independent: one without a device list gets an empty menu and the others are
// still built. The terminal menu is not built here, although BmmFreeConsoleMenus frees it.
VOID BmmBuildConsoleMenus(VOID) {
  for (CONST CONSOLE_KIND &Kind : kConsoles) {
    BuildConsoleMenu(Kind);
  }
}

VOID BmmFreeConsoleMenus(VOID) {
  for (CONST CONSOLE_KIND &Kind : kConsoles) {
    BmmFreeMenu(Kind.Menu);
  }
  BmmFreeMenu(&SerialTerminalMenu);
}

VOID BmmGetConsoleSelects(IN BMM_PRIVATE_DATA *Private) {
  ASSERT_NOT_NULL(Private);
  for (CONST CONSOLE_KIND &Kind : kConsoles) {
    UINT8 *Select = Private->BmmFakeNvData.*Kind.Select;
    for (UINTN Index = 0; Index < Kind.Menu->MenuNumber && Index < BMM_MAX_ENTRIES; ++Index) {
      Select[Index] = static_cast<BMM_CONSOLE_CONTEXT *>(BmmGetMenuEntry(Kind.Menu, Index)->Context)->IsSelected;
    }
    for (UINTN Index = 0; Index < SerialTerminalMenu.MenuNumber; ++Index) {
      // A console's boxes hold its devices first and then the terminals: with 3 devices and 2
      // terminals, boxes 0 to 2 are devices and 3 and 4 terminals. BmmUpdateConsoleFromNvData has
      // to use the same layout. Boxes from BMM_MAX_ENTRIES on are dropped.
      UINTN Box = Kind.Menu->MenuNumber + Index;
      if (Box < BMM_MAX_ENTRIES) {
        Select[Box] = TerminalAt(Index)->*Kind.InConsole;
      }
    }
  }
}

// This changes only the flags in the menus, and an unknown name changes nothing. Entries beyond
// the last box keep the flag they had.
VOID BmmUpdateConsoleFromNvData(IN CONST CHAR16 *ConsoleName, IN CONST BMM_FAKE_NV_DATA &Answers) {
  for (CONST CONSOLE_KIND &Kind : kConsoles) {
    if (StrCmp(Kind.Name, ConsoleName) != 0) {
      continue;
    }
    CONST UINT8 *Select = Answers.*Kind.Select;
    for (UINTN Index = 0; Index < Kind.Menu->MenuNumber && Index < BMM_MAX_ENTRIES; ++Index) {
      static_cast<BMM_CONSOLE_CONTEXT *>(BmmGetMenuEntry(Kind.Menu, Index)->Context)->IsSelected = Select[Index] != 0;
    }
    for (UINTN Index = 0; Index < SerialTerminalMenu.MenuNumber; ++Index) {
      UINTN Box = Kind.Menu->MenuNumber + Index;
      if (Box < BMM_MAX_ENTRIES) {
        TerminalAt(Index)->*Kind.InConsole = Select[Box] != 0;
      }
    }
  }
}

// The variable is built from the menu flags, not from the answers, so BmmUpdateConsoleFromNvData
// has to run first for new check boxes to count. The same holds for the two functions below.
EFI_STATUS BmmUpdateConIn(VOID) {
  return UpdateConsoleVariable(kConsoles[0]);
}
EFI_STATUS BmmUpdateConOut(VOID) {
  return UpdateConsoleVariable(kConsoles[1]);
}
EFI_STATUS BmmUpdateErrOut(VOID) {
  return UpdateConsoleVariable(kConsoles[2]);
}
