// The serial terminals' attribute lists and the device path work shared by
// the terminal menu, the console menus and their pages.
#pragma once

#include "BootMaintenance.h"

constexpr UINTN BMM_BAUD_RATE_COUNT = 19;
constexpr UINTN BMM_DATA_BITS_COUNT = 4;
constexpr UINTN BMM_PARITY_COUNT = 5;
constexpr UINTN BMM_STOP_BITS_COUNT = 3;
constexpr UINTN BMM_TERMINAL_TYPE_COUNT = 5;

extern CONST UINT64 BaudRateList[BMM_BAUD_RATE_COUNT];
extern CONST UINT8 DataBitsList[BMM_DATA_BITS_COUNT];
extern CONST UINT8 ParityList[BMM_PARITY_COUNT];
extern CONST UINT8 StopBitsList[BMM_STOP_BITS_COUNT];
// By terminal type: PC-ANSI, VT-100, VT-100+, VT-UTF8 and TTY.
extern EFI_GUID TerminalTypeGuid[BMM_TERMINAL_TYPE_COUNT];

BOOLEAN BmmIsIsaSerialNode(IN CONST EFI_DEVICE_PATH_PROTOCOL *Node);
// The UID of the ISA serial node right before the path's first UART node;
// FALSE when the path has no such pair.
BOOLEAN BmmSerialUid(IN CONST EFI_DEVICE_PATH_PROTOCOL *Path, OUT UINT32 *Uid);
// Writes each terminal's line settings into the UART nodes of its
// instances of DevicePath.
VOID BmmPatchUartNodes(IN OUT EFI_DEVICE_PATH_PROTOCOL *DevicePath);
// A pool copy of the terminal's path ended by the node of that type.
EFI_DEVICE_PATH_PROTOCOL *BmmTerminalPathOfType(IN CONST BMM_TERMINAL_CONTEXT &Terminal, IN UINT8 TerminalType);
// A pool copy of a console variable when it holds a well-formed path.
EFI_DEVICE_PATH_PROTOCOL *BmmReadConsoleVariable(IN CONST CHAR16 *Name);
BOOLEAN BmmPathInMultiInstance(IN EFI_DEVICE_PATH_PROTOCOL *Multi, IN CONST EFI_DEVICE_PATH_PROTOCOL *Single);
// The offset of the first terminal attribute outside its list, or MAX_UINTN.
UINTN BmmFirstBadTerminalAnswer(IN CONST BMM_FAKE_NV_DATA &Answers);
