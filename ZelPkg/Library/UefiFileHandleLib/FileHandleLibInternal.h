// What the file-handle library's source units share.
#pragma once

#include <Library/FileHandleLib.h>

// The directory walk's one buffer: the fixed record and a name of up to 260
// characters with its terminator.
constexpr UINTN kFileHandleFindBufferSize = SIZE_OF_EFI_FILE_INFO + 261 * sizeof(CHAR16);
static_assert(kFileHandleFindBufferSize == 602, "directory entry buffer");

// Puts Source in front of the text in *Destination, growing the pool buffer.
// Count is Source's size in bytes with its terminator (0: StrSize (Source)).
// With CurrentSize the buffer grows in steps of 2 x Count and *CurrentSize
// follows it; without, *Destination must be NULL and gets a new buffer.
// Returns *Destination, or NULL when Destination is NULL or memory ran out
// (then *Destination is left as it was).
CHAR16 *EFIAPI InternalFileHandleStrPrependGrow(IN OUT CHAR16 **Destination, IN OUT UINTN *CurrentSize OPTIONAL,
                                                IN CONST CHAR16 *Source, IN UINTN Count);
