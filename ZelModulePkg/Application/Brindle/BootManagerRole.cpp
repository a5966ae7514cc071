// Brindle as the platform's boot manager, when its command line says
// "boot": the shell beside Brindle is the default boot option; a countdown
// of "Timeout" seconds lets a key open the front page; then BootNext and
// the active options of BootOrder are booted in turn until one succeeds.
// When a booted option returns, or none could boot, the front page opens,
// and leaving it boots again.
#include <Guid/GlobalVariable.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootManagerLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleFileSystem.h>

#include "FrontPage.h"

namespace {

// The countdown when the platform has no "Timeout" variable.
constexpr UINT16 kDefaultTimeoutSeconds = 3;
constexpr UINT64 kOneSecond = 10000000;  // in 100 ns units
CONST CHAR16 kShellFile[] = u"\\Shell.efi";

using ScopedEvent = Zel::Owner<EFI_EVENT, [](EFI_EVENT Event) { gBS->CloseEvent(Event); }>;

EFI_LOADED_IMAGE_PROTOCOL *LoadedImage(IN EFI_HANDLE ImageHandle) {
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = NULL;
  gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded));
  return Loaded;
}

// Whether the volume Brindle came from holds the shell.
BOOLEAN VolumeHasShell(IN EFI_HANDLE Volume) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = NULL;
  EFI_FILE_PROTOCOL *Root = NULL;
  if (EFI_ERROR(
          gBS->HandleProtocol(Volume, &gEfiSimpleFileSystemProtocolGuid, reinterpret_cast<VOID **>(&FileSystem))) ||
      EFI_ERROR(FileSystem->OpenVolume(FileSystem, &Root))) {
    return FALSE;
  }
  Zel::FileHandle RootHandle(Root);
  EFI_FILE_PROTOCOL *Shell = NULL;
  if (EFI_ERROR(Root->Open(Root, &Shell, const_cast<CHAR16 *>(kShellFile), EFI_FILE_MODE_READ, 0))) {
    return FALSE;
  }
  Shell->Close(Shell);
  return TRUE;
}

// The shell beside Brindle becomes a boot option, at the end of BootOrder,
// unless an option for it exists.
VOID AddDefaultShellOption(IN EFI_HANDLE ImageHandle) {
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = LoadedImage(ImageHandle);
  if (Loaded == NULL || Loaded->DeviceHandle == NULL || !VolumeHasShell(Loaded->DeviceHandle)) {
    return;
  }
  Zel::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Path(FileDevicePath(Loaded->DeviceHandle, kShellFile));
  EFI_BOOT_MANAGER_LOAD_OPTION Shell = {};
  if (!Path || EFI_ERROR(EfiBootManagerInitializeLoadOption(&Shell, LoadOptionNumberUnassigned, LoadOptionTypeBoot,
                                                            LOAD_OPTION_ACTIVE, u"Zel Shell", Path.Get(), NULL, 0))) {
    return;
  }
  UINTN Count = 0;
  EFI_BOOT_MANAGER_LOAD_OPTION *Options = EfiBootManagerGetLoadOptions(&Count, LoadOptionTypeBoot);
  if (EfiBootManagerFindLoadOption(&Shell, Options, Count) < 0) {
    EfiBootManagerAddLoadOptionVariable(&Shell, static_cast<UINTN>(-1));
  }
  if (Options != NULL) {
    EfiBootManagerFreeLoadOptions(Options, Count);
  }
  EfiBootManagerFreeLoadOption(&Shell);
}

// Counts down the "Timeout" seconds on the console; TRUE when a key was
// pressed meanwhile (it is taken).
BOOLEAN KeyDuringCountdown(VOID) {
  UINT16 Seconds = kDefaultTimeoutSeconds;
  UINTN Size = sizeof(Seconds);
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"Timeout"), &gEfiGlobalVariableGuid, NULL, &Size, &Seconds)) ||
      Size != sizeof(Seconds)) {
    Seconds = kDefaultTimeoutSeconds;
  }
  EFI_INPUT_KEY Key;
  EFI_EVENT Raw = NULL;
  if (EFI_ERROR(gBS->CreateEvent(EVT_TIMER, TPL_CALLBACK, NULL, NULL, &Raw))) {
    return gST->ConIn->ReadKeyStroke(gST->ConIn, &Key) == EFI_SUCCESS;
  }
  ScopedEvent Timer(Raw);
  for (UINT16 Left = Seconds; Left > 0; --Left) {
    Print(u"\rPress any key for the front page; booting in %u s. ", static_cast<UINT32>(Left));
    gBS->SetTimer(Timer.Get(), TimerRelative, kOneSecond);
    EFI_EVENT Events[] = {gST->ConIn->WaitForKey, Timer.Get()};
    UINTN Index = 0;
    if (!EFI_ERROR(gBS->WaitForEvent(2, Events, &Index)) && Index == 0 &&
        gST->ConIn->ReadKeyStroke(gST->ConIn, &Key) == EFI_SUCCESS) {
      Print(u"\r\n");
      return TRUE;
    }
  }
  Print(u"\r\n");
  return Seconds == 0 && gST->ConIn->ReadKeyStroke(gST->ConIn, &Key) == EFI_SUCCESS;
}

}  // namespace

BOOLEAN StartedAsBootManager(IN EFI_HANDLE ImageHandle) {
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = LoadedImage(ImageHandle);
  if (Loaded == NULL || Loaded->LoadOptions == NULL || Loaded->LoadOptionsSize < sizeof(CHAR16)) {
    return FALSE;
  }
  // The command line, terminated within its size; its first word is the
  // image's name.
  const UINTN Length = Loaded->LoadOptionsSize / sizeof(CHAR16);
  Zel::PoolPtr<CHAR16> Line(static_cast<CHAR16 *>(AllocateZeroPool((Length + 1) * sizeof(CHAR16))));
  if (!Line) {
    return FALSE;
  }
  CopyMem(Line.Get(), Loaded->LoadOptions, Length * sizeof(CHAR16));
  BOOLEAN First = TRUE;
  for (CHAR16 *Word = Line.Get(); *Word != u'\0';) {
    while (*Word == u' ') {
      ++Word;
    }
    CHAR16 *End = Word;
    while (*End != u'\0' && *End != u' ') {
      ++End;
    }
    const CHAR16 Kept = *End;
    *End = u'\0';
    if (!First && StrCmp(Word, u"boot") == 0) {
      return TRUE;
    }
    First = FALSE;
    *End = Kept;
    Word = End;
  }
  return FALSE;
}

EFI_STATUS RunAsBootManager(IN EFI_HANDLE ImageHandle, IN CONST SETUP_CONSOLE_MODES *Modes) {
  EfiBootManagerConnectAll();
  EfiBootManagerRefreshBootOptions();
  AddDefaultShellOption(ImageHandle);
  BOOLEAN ShowFrontPage = KeyDuringCountdown();
  for (;;) {
    if (ShowFrontPage) {
      SetupConsoleSetMode(Modes, TRUE);
      EFI_STATUS Status = RunFrontPage(TRUE);
      SetupConsoleSetMode(Modes, FALSE);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
    gST->ConOut->ClearScreen(gST->ConOut);
    EfiBootManagerBootNextThenOrder();
    ShowFrontPage = TRUE;
  }
}
