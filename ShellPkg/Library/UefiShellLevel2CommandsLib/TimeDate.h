// The pieces of date, time and timezone that their tests reach one by one.
#pragma once

#include "UefiShellLevel2CommandsLib.h"

// TRUE for digits and between MinSeparators and MaxSeparators Separator
// characters, starting with a digit (after one '-' when MinusAllowed).
BOOLEAN IsSeparatedDigits(IN CONST CHAR16 *String, IN CONST CHAR16 Separator, IN CONST UINTN MinSeparators,
                          IN CONST UINTN MaxSeparators, IN CONST BOOLEAN MinusAllowed);
SHELL_STATUS SetDateFromString(IN CONST CHAR16 *DateString);
// TimeZone is the offset as typed (east positive), 2047 for local time or
// 1441 to keep the clock's; Daylight 0xFF keeps the clock's.
SHELL_STATUS SetTimeFromString(IN CONST CHAR16 *TimeString OPTIONAL, IN CONST INT16 TimeZone, IN CONST UINT8 Daylight);
SHELL_STATUS SetTimeZoneFromString(IN CONST CHAR16 *TimeZoneString);
