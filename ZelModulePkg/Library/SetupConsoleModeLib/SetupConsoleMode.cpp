// The setup pages' console-mode switch.
#include <Library/SetupConsoleModeLib.h>

#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/GraphicsOutput.h>
#include <Protocol/SimpleTextOut.h>

// Switches the console between the resolution and text size found at boot and those wanted for
// setup. SetupConsoleRecordModes fills a caller-owned record once, and SetupConsoleSetMode later
// picks one of its two halves, so recording has to come first. If the resolution already fits,
// only the text mode changes; otherwise the graphics mode is set and the text consoles are
// reconnected. These four globals are read only while recording, so a later change does not reach
// a record already made.
UINT32 gSetupTextColumns = 80;
UINT32 gSetupTextRows = 25;
UINT32 gSetupHorizontalResolution = 800;
UINT32 gSetupVerticalResolution = 600;

namespace {

// Returns the interface installed on the active console output handle, or NULL if there is no such
// handle or it lacks the protocol. The interface belongs to the handle and is not freed here.
template <typename T>
T *ConsoleProtocol(EFI_GUID *Guid) {
  VOID *Interface = NULL;
  if (gST->ConsoleOutHandle == NULL || EFI_ERROR(gBS->HandleProtocol(gST->ConsoleOutHandle, Guid, &Interface))) {
    return NULL;
  }
  return static_cast<T *>(Interface);
}

// Sets the text mode of Columns x Rows unless it is the current one.
EFI_STATUS SetTextMode(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Text, IN UINT32 Columns, IN UINT32 Rows) {
  UINTN CurrentColumns = 0, CurrentRows = 0;
  EFI_STATUS Status = Text->QueryMode(Text, static_cast<UINTN>(Text->Mode->Mode), &CurrentColumns, &CurrentRows);
  ASSERT_EFI_ERROR(Status);
  if (CurrentColumns == Columns && CurrentRows == Rows) {
    return EFI_SUCCESS;
  }
  // Mode numbers may have gaps, so a mode that QueryMode refuses is passed over instead of ending
  // the search.
  for (INT32 Mode = 0; Mode < Text->Mode->MaxMode; ++Mode) {
    UINTN ModeColumns = 0, ModeRows = 0;
    if (!EFI_ERROR(Text->QueryMode(Text, static_cast<UINTN>(Mode), &ModeColumns, &ModeRows)) &&
        ModeColumns == Columns && ModeRows == Rows) {
      Status = Text->SetMode(Text, static_cast<UINTN>(Mode));
      ASSERT_EFI_ERROR(Status);
      return EFI_SUCCESS;
    }
  }
  return EFI_UNSUPPORTED;
}

// A new resolution makes the text consoles rebuild their modes.
VOID ReconnectTextConsoles(VOID) {
  Zel::HandleBuffer Handles;
  if (EFI_ERROR(Handles.Locate(ByProtocol, &gEfiSimpleTextOutProtocolGuid))) {
    return;
  }
  // All consoles are disconnected before the first is connected again. The handles were collected
  // beforehand, because a disconnected one may no longer carry the protocol it was found by.
  for (EFI_HANDLE Handle : Handles) {
    gBS->DisconnectController(Handle, NULL, NULL);
  }
  for (EFI_HANDLE Handle : Handles) {
    gBS->ConnectController(Handle, NULL, NULL, TRUE);
  }
}

}  // namespace

VOID EFIAPI SetupConsoleRecordModes(IN OUT SETUP_CONSOLE_MODES *Modes) {
  // Recording just once keeps the boot values: a second pass made in setup mode would store the
  // setup resolution as the boot one.
  if (Modes->Recorded) {
    return;
  }
  auto *Graphics = ConsoleProtocol<EFI_GRAPHICS_OUTPUT_PROTOCOL>(&gEfiGraphicsOutputProtocolGuid);
  auto *Text = ConsoleProtocol<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL>(&gEfiSimpleTextOutProtocolGuid);
  if (Graphics != NULL) {
    Modes->BootHorizontalResolution = Graphics->Mode->Info->HorizontalResolution;
    Modes->BootVerticalResolution = Graphics->Mode->Info->VerticalResolution;
  }
  if (Text != NULL) {
    UINTN Columns = 0, Rows = 0;
    Text->QueryMode(Text, static_cast<UINTN>(Text->Mode->Mode), &Columns, &Rows);
    Modes->BootTextColumns = static_cast<UINT32>(Columns);
    Modes->BootTextRows = static_cast<UINT32>(Rows);
  }
  Modes->SetupHorizontalResolution = gSetupHorizontalResolution;
  Modes->SetupVerticalResolution = gSetupVerticalResolution;
  Modes->SetupTextColumns = gSetupTextColumns;
  Modes->SetupTextRows = gSetupTextRows;
  Modes->Recorded = TRUE;
}

EFI_STATUS EFIAPI SetupConsoleSetMode(IN CONST SETUP_CONSOLE_MODES *Modes, IN BOOLEAN IsSetupMode) {
  auto *Graphics = ConsoleProtocol<EFI_GRAPHICS_OUTPUT_PROTOCOL>(&gEfiGraphicsOutputProtocolGuid);
  auto *Text = ConsoleProtocol<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL>(&gEfiSimpleTextOutProtocolGuid);
  if (Graphics == NULL || Text == NULL) {
    return EFI_UNSUPPORTED;
  }
  const UINT32 Horizontal = IsSetupMode ? Modes->SetupHorizontalResolution : Modes->BootHorizontalResolution;
  const UINT32 Vertical = IsSetupMode ? Modes->SetupVerticalResolution : Modes->BootVerticalResolution;
  const UINT32 Columns = IsSetupMode ? Modes->SetupTextColumns : Modes->BootTextColumns;
  const UINT32 Rows = IsSetupMode ? Modes->SetupTextRows : Modes->BootTextRows;
  for (UINT32 Mode = 0; Mode < Graphics->Mode->MaxMode; ++Mode) {
    UINTN InfoSize = 0;
    // Declared inside the loop so that each mode's information, which QueryMode allocates, is
    // freed on every turn, also on continue.
    Zel::PoolPtr<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION> Info;
    if (EFI_ERROR(Graphics->QueryMode(Graphics, Mode, &InfoSize, Info.Out())) ||
        Info->HorizontalResolution != Horizontal || Info->VerticalResolution != Vertical) {
      continue;
    }
    // With the resolution already right, say 800 x 600 wanted and active, the graphics mode is
    // left alone and no console is reconnected.
    if (Graphics->Mode->Info->HorizontalResolution == Horizontal &&
        Graphics->Mode->Info->VerticalResolution == Vertical) {
      return SetTextMode(Text, Columns, Rows);
    }
    // If setting this mode fails, the loop goes on, as a later mode may have the same resolution.
    if (!EFI_ERROR(Graphics->SetMode(Graphics, Mode))) {
      // Graphics and Text may be stale once the consoles have been reconnected, so neither is used
      // after this.
      ReconnectTextConsoles();
      return EFI_SUCCESS;
    }
  }
  return EFI_UNSUPPORTED;
}
