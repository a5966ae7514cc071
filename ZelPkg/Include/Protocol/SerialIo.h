// Line settings of the serial I/O protocol (UEFI specification, Serial I/O
// Protocol). The UART library takes its parity and stop-bit codes in this
// form; the protocol itself is added with its first user.
#pragma once

#include <Uefi/DataTypes.h>

enum EFI_PARITY_TYPE : UINT32 { DefaultParity, NoParity, EvenParity, OddParity, MarkParity, SpaceParity };
static_assert(sizeof(EFI_PARITY_TYPE) == 4, "EFI_PARITY_TYPE is an enumeration of 32 bits");

enum EFI_STOP_BITS_TYPE : UINT32 { DefaultStopBits, OneStopBit, OneFiveStopBits, TwoStopBits };
static_assert(sizeof(EFI_STOP_BITS_TYPE) == 4, "EFI_STOP_BITS_TYPE is an enumeration of 32 bits");
