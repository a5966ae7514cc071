// The data forms of setvar, apart from the command so that they can be
// checked on any text.
#pragma once

#include "UefiShellDebug1CommandsLib.h"

enum class SETVAR_FORM { Hex, Ascii, Ucs2, DevicePath, Invalid, BadDevicePath, NoMemory };

struct SETVAR_DATA {
  Zel::PoolPtr<UINT8> Bytes;
  UINTN Size = 0;
};

// The bytes a data text after "=" stands for: hexadecimal digits (an even
// number), "text" as 8-bit characters, L"text" as UCS-2 (both without a
// terminator and only with their closing quote), or --path as the device
// path it converts to. Anything else is Invalid.
SETVAR_FORM SetVarParseData(IN CONST CHAR16 *Text, OUT SETVAR_DATA *Data);
