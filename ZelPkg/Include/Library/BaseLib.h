// The base library every image builds: UCS-2 and 8-bit strings with their
// length limits, bounded copies that report failures as statuses, in-place
// path editing, intrusive lists, 64-bit arithmetic, byte order and unaligned
// access. Nothing here allocates or keeps state.
//
// Contract checks without a status (NULL or misaligned strings, over-long
// strings and lists, a zero divisor) are assertions only: with assertions
// reported but not fatal, the routine then carries on.
#pragma once

#include <Base.h>

// Length and size. Sizes count bytes including the terminator.
UINTN EFIAPI StrLen(IN CONST CHAR16 *String);
UINTN EFIAPI StrSize(IN CONST CHAR16 *String);
UINTN EFIAPI AsciiStrLen(IN CONST CHAR8 *String);
UINTN EFIAPI AsciiStrSize(IN CONST CHAR8 *String);
// Characters before the terminator, at most MaxSize; never reads more than
// MaxSize characters. NULL gives 0.
UINTN EFIAPI StrnLenS(IN CONST CHAR16 *String, IN UINTN MaxSize);
UINTN EFIAPI AsciiStrnLenS(IN CONST CHAR8 *String, IN UINTN MaxSize);

// Comparison and search; characters compare as unsigned values.
INTN EFIAPI StrCmp(IN CONST CHAR16 *FirstString, IN CONST CHAR16 *SecondString);
INTN EFIAPI StrnCmp(IN CONST CHAR16 *FirstString, IN CONST CHAR16 *SecondString, IN UINTN Length);
INTN EFIAPI AsciiStrCmp(IN CONST CHAR8 *FirstString, IN CONST CHAR8 *SecondString);
INTN EFIAPI AsciiStrnCmp(IN CONST CHAR8 *FirstString, IN CONST CHAR8 *SecondString, IN UINTN Length);
CHAR16 *EFIAPI StrStr(IN CONST CHAR16 *String, IN CONST CHAR16 *SearchString);

// A hexadecimal digit of either case as its value 0 to 15; -1 for any other
// character.
INTN EFIAPI HexCharValue(IN CHAR16 Char);

// Text to number: blanks and tabs, then zeros, are skipped; the hex forms take
// one 'x' only right after a '0'. A value too large for the result saturates
// at the result type's maximum.
UINTN EFIAPI StrDecimalToUintn(IN CONST CHAR16 *String);
UINT64 EFIAPI StrDecimalToUint64(IN CONST CHAR16 *String);
UINTN EFIAPI StrHexToUintn(IN CONST CHAR16 *String);
UINT64 EFIAPI StrHexToUint64(IN CONST CHAR16 *String);
UINTN EFIAPI AsciiStrDecimalToUintn(IN CONST CHAR8 *String);
UINTN EFIAPI AsciiStrHexToUintn(IN CONST CHAR8 *String);

// Bounded copies. DestMax and Length count characters (bytes for the 8-bit
// destination); the destination is untouched on every failure.
RETURN_STATUS EFIAPI StrCpyS(OUT CHAR16 *Destination, IN UINTN DestMax, IN CONST CHAR16 *Source);
RETURN_STATUS EFIAPI StrnCpyS(OUT CHAR16 *Destination, IN UINTN DestMax, IN CONST CHAR16 *Source, IN UINTN Length);
RETURN_STATUS EFIAPI StrCatS(IN OUT CHAR16 *Destination, IN UINTN DestMax, IN CONST CHAR16 *Source);
RETURN_STATUS EFIAPI StrnCatS(IN OUT CHAR16 *Destination, IN UINTN DestMax, IN CONST CHAR16 *Source, IN UINTN Length);
RETURN_STATUS EFIAPI AsciiStrCpyS(OUT CHAR8 *Destination, IN UINTN DestMax, IN CONST CHAR8 *Source);
RETURN_STATUS EFIAPI AsciiStrnCpyS(OUT CHAR8 *Destination, IN UINTN DestMax, IN CONST CHAR8 *Source, IN UINTN Length);
// Widens each byte to a UCS-2 character; DestMax counts characters.
RETURN_STATUS EFIAPI AsciiStrToUnicodeStrS(IN CONST CHAR8 *Source, OUT CHAR16 *Destination, IN UINTN DestMax);
// Keeps the low 8 bits of each character.
RETURN_STATUS EFIAPI UnicodeStrToAsciiStrS(IN CONST CHAR16 *Source, OUT CHAR8 *Destination, IN UINTN DestMax);

// Shared with the other string libraries of the system: TRUE when the byte
// ranges [Base1, Base1 + Size1) and [Base2, Base2 + Size2) overlap.
BOOLEAN EFIAPI InternalSafeStringIsOverlap(IN VOID *Base1, IN UINTN Size1, IN VOID *Base2, IN UINTN Size2);
// TRUE when the byte ranges [Str1, Str1 + Size1) and [Str2, Str2 + Size2)
// do not overlap.
BOOLEAN EFIAPI InternalSafeStringNoAsciiStrOverlap(IN CHAR8 *Str1, IN UINTN Size1, IN CHAR8 *Str2, IN UINTN Size2);
// 'a' to 'z' upper-cased, every other character unchanged.
CHAR16 EFIAPI InternalCharToUpper(IN CHAR16 Char);

// In-place edits of "\"-separated paths. PathRemoveLastElement cuts the last
// element and keeps its separator; PathNormalize turns '/' into '\', drops "."
// elements, resolves ".." against the element before it and collapses
// doubled separators.
BOOLEAN EFIAPI PathRemoveLastElement(IN OUT CHAR16 *Path);
CHAR16 *EFIAPI PathNormalize(IN OUT CHAR16 *Path);

// Circular intrusive lists: an empty head points to itself both ways.
LIST_ENTRY *EFIAPI InitializeListHead(IN OUT LIST_ENTRY *ListHead);
LIST_ENTRY *EFIAPI InsertNodeAtHead(IN OUT LIST_ENTRY *ListHead, IN OUT LIST_ENTRY *Entry);
LIST_ENTRY *EFIAPI InsertNodeAtTail(IN OUT LIST_ENTRY *ListHead, IN OUT LIST_ENTRY *Entry);
LIST_ENTRY *EFIAPI GetFirstNode(IN CONST LIST_ENTRY *List);
LIST_ENTRY *EFIAPI GetNextNode(IN CONST LIST_ENTRY *List, IN CONST LIST_ENTRY *Node);
LIST_ENTRY *EFIAPI GetPreviousNode(IN CONST LIST_ENTRY *List, IN CONST LIST_ENTRY *Node);
BOOLEAN EFIAPI IsListEmpty(IN CONST LIST_ENTRY *ListHead);
BOOLEAN EFIAPI IsListHead(IN CONST LIST_ENTRY *List, IN CONST LIST_ENTRY *Node);
BOOLEAN EFIAPI IsNodeAtEnd(IN CONST LIST_ENTRY *List, IN CONST LIST_ENTRY *Node);
LIST_ENTRY *EFIAPI SwapListEntries(IN OUT LIST_ENTRY *FirstEntry, IN OUT LIST_ENTRY *SecondEntry);
// Unlinks Entry and returns the node that followed it; Entry's own links are
// left as they were.
LIST_ENTRY *EFIAPI RemoveListNode(IN CONST LIST_ENTRY *Entry);

// 64-bit arithmetic. Shift counts must be below 64 and divisors non-zero.
UINT64 EFIAPI LShiftU64(IN UINT64 Operand, IN UINTN Count);
UINT64 EFIAPI RShiftU64(IN UINT64 Operand, IN UINTN Count);
UINT64 EFIAPI MultU64x32(IN UINT64 Multiplicand, IN UINT32 Multiplier);
UINT64 EFIAPI MultU64x64(IN UINT64 Multiplicand, IN UINT64 Multiplier);
UINT64 EFIAPI DivU64x32(IN UINT64 Dividend, IN UINT32 Divisor);
UINT32 EFIAPI ModU64x32(IN UINT64 Dividend, IN UINT32 Divisor);
UINT64 EFIAPI DivU64x32Remainder(IN UINT64 Dividend, IN UINT32 Divisor, OUT UINT32 *Remainder OPTIONAL);
UINT64 EFIAPI DivU64x64Remainder(IN UINT64 Dividend, IN UINT64 Divisor, OUT UINT64 *Remainder OPTIONAL);

// Byte order.
UINT16 EFIAPI SwapBytes16(IN UINT16 Value);
UINT32 EFIAPI SwapBytes32(IN UINT32 Value);
UINT64 EFIAPI SwapBytes64(IN UINT64 Value);

// Little-endian access at any address, byte by byte.
UINT16 EFIAPI ReadUnaligned16(IN CONST UINT16 *Buffer);
UINT16 EFIAPI WriteUnaligned16(OUT UINT16 *Buffer, IN UINT16 Value);
UINT32 EFIAPI ReadUnaligned24(IN CONST UINT32 *Buffer);
UINT32 EFIAPI ReadUnaligned32(IN CONST UINT32 *Buffer);
UINT32 EFIAPI WriteUnaligned32(OUT UINT32 *Buffer, IN UINT32 Value);
UINT64 EFIAPI ReadUnaligned64(IN CONST UINT64 *Buffer);
UINT64 EFIAPI WriteUnaligned64(OUT UINT64 *Buffer, IN UINT64 Value);
