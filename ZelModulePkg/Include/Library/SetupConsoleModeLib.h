// The switch between the console mode the firmware had and the setup
// pages' mode (resolution and text size). Each page keeps its own record;
// the setup values come, the first time a page records, from the
// image-wide settings, which a console-mode page may change.
#pragma once

#include <Uefi.h>

struct SETUP_CONSOLE_MODES {
  UINT32 BootHorizontalResolution;
  UINT32 BootVerticalResolution;
  UINT32 BootTextColumns;
  UINT32 BootTextRows;
  UINT32 SetupHorizontalResolution;
  UINT32 SetupVerticalResolution;
  UINT32 SetupTextColumns;
  UINT32 SetupTextRows;
  BOOLEAN Recorded;
};

// The image-wide setup mode (80 x 25 text, 800 x 600 graphics as built).
extern UINT32 gSetupTextColumns;
extern UINT32 gSetupTextRows;
extern UINT32 gSetupHorizontalResolution;
extern UINT32 gSetupVerticalResolution;

// Records, once, the console's current mode as the boot mode and the
// image-wide setup values.
VOID EFIAPI SetupConsoleRecordModes(IN OUT SETUP_CONSOLE_MODES *Modes);

// Switches the console to the setup mode or back to the boot mode: the
// graphics mode of the wanted resolution, then the text mode of the wanted
// size; the text consoles are reconnected when the resolution changed.
// EFI_UNSUPPORTED when the console lacks graphics or text output, or has no
// such mode; the console is then left as it is.
EFI_STATUS EFIAPI SetupConsoleSetMode(IN CONST SETUP_CONSOLE_MODES *Modes, IN BOOLEAN IsSetupMode);
