// Splitting a command line into arguments: blanks separate them, double
// quotes group blanks into one, '^' makes the next character ordinary.
#include "ShellParametersProtocol.h"

#include "ShellBlanks.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>

namespace {

constexpr CHAR16 kEscape = u'^';
constexpr CHAR16 kQuote = u'"';
constexpr CHAR16 kBlank = u' ';

BOOLEAN IsInSet(CHAR16 Char, CONST CHAR16 *Set) {
  for (; *Set != 0; Set++) {
    if (*Set == Char) {
      return TRUE;
    }
  }
  return FALSE;
}

// Removes the escapes, and the quotes when asked, from an argument in place.
VOID RemoveEscapesAndQuotes(CHAR16 *Argument, BOOLEAN StripQuotes) {
  CHAR16 *Walker = FindFirstOfSet(Argument, u"\"^", 0);
  while (*Walker != 0) {
    BOOLEAN Escape = *Walker == kEscape;
    if (Escape || StripQuotes) {
      CopyMem(Walker, Walker + 1, StrSize(Walker + 1));
    }
    // A '^' at the very end leaves nothing to step over.
    if ((Escape || !StripQuotes) && *Walker != 0) {
      Walker++;
    }
    Walker = FindFirstOfSet(Walker, u"\"^", 0);
  }
}

}  // namespace

CHAR16 *FindFirstOfSet(IN CONST CHAR16 *String, IN CONST CHAR16 *Set, IN CHAR16 EscapeCharacter) {
  ASSERT(String != nullptr && Set != nullptr);
  UINTN Index = 0;
  for (; String[Index] != 0; Index++) {
    if (EscapeCharacter != 0 && String[Index] == EscapeCharacter) {
      // An escape at the end has nothing to escape; never step past the end.
      if (String[Index + 1] == 0) {
        Index++;
        break;
      }
      Index++;
      continue;
    }
    if (IsInSet(String[Index], Set)) {
      break;
    }
  }
  return const_cast<CHAR16 *>(String + Index);
}

CHAR16 *FindArgumentEnd(IN CONST CHAR16 *String) {
  if (String == nullptr) {
    return nullptr;
  }
  CHAR16 *Walker = FindFirstOfSet(String, u" \"", kEscape);
  while (*Walker == kQuote) {
    CHAR16 *Closing = FindFirstOfSet(Walker + 1, u"\"", kEscape);
    if (*Closing == 0) {
      return nullptr;
    }
    Walker = FindFirstOfSet(Closing + 1, u" \"", kEscape);
  }
  return Walker;
}

EFI_STATUS TakeNextArgument(IN OUT CHAR16 **Walker, IN OUT CHAR16 **Buffer, IN UINTN BufferSize,
                            IN BOOLEAN StripQuotes) {
  if (Walker == nullptr || *Walker == nullptr || Buffer == nullptr || *Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *Start = *Walker;
  while (*Start == kBlank) {
    Start++;
  }
  if (*Start == 0) {
    *Walker = nullptr;
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *End = FindArgumentEnd(Start);
  if (End == nullptr) {
    *Walker = nullptr;
    return EFI_NOT_FOUND;
  }
  // A buffer without room for the terminator cannot hold any argument.
  UINTN Capacity = BufferSize / sizeof(CHAR16);
  if (Capacity == 0) {
    *Walker = nullptr;
    return EFI_INVALID_PARAMETER;
  }
  UINTN Length = static_cast<UINTN>(End - Start);
  if (Length > Capacity - 1) {
    Length = Capacity - 1;
  }
  CopyMem(*Buffer, Start, Length * sizeof(CHAR16));
  (*Buffer)[Length] = 0;
  *Walker = End;
  RemoveEscapesAndQuotes(*Buffer, StripQuotes);
  return EFI_SUCCESS;
}

EFI_STATUS SplitIntoArguments(IN CONST CHAR16 *CommandLine, IN BOOLEAN StripQuotes, OUT CHAR16 ***Argv,
                              OUT UINTN *Argc) {
  ASSERT(Argv != nullptr);
  ASSERT(Argc != nullptr);
  if (CommandLine == nullptr || *CommandLine == 0) {
    *Argc = 0;
    *Argv = nullptr;
    return EFI_SUCCESS;
  }
  UINTN Size = StrSize(CommandLine);
  CHAR16 *Copy = static_cast<CHAR16 *>(AllocateCopyPool(Size, CommandLine));
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  TrimBlanksAndTabs(Copy);
  Size = StrSize(Copy);
  CHAR16 *Argument = static_cast<CHAR16 *>(AllocateZeroPool(Size));
  if (Argument == nullptr) {
    FreePool(Copy);
    return EFI_OUT_OF_RESOURCES;
  }

  UINTN Count = 0;
  for (CHAR16 *Walker = Copy; Walker != nullptr && *Walker != 0;) {
    if (EFI_ERROR(TakeNextArgument(&Walker, &Argument, Size, TRUE))) {
      break;
    }
    Count++;
  }

  EFI_STATUS Status = EFI_SUCCESS;
  // A zero count still gets its (empty) array: a line of blanks was split.
  CHAR16 **Vector = static_cast<CHAR16 **>(AllocateZeroPool(Count * sizeof(CHAR16 *)));
  if (Vector == nullptr) {
    Status = EFI_OUT_OF_RESOURCES;
  } else {
    *Argv = Vector;
    *Argc = 0;
    for (CHAR16 *Walker = Copy; Walker != nullptr && *Walker != 0;) {
      SetMem(Argument, Size, 0);
      if (EFI_ERROR(TakeNextArgument(&Walker, &Argument, Size, StripQuotes))) {
        Status = EFI_INVALID_PARAMETER;
        break;
      }
      // The first pass found no more arguments than this one.
      if (*Argc >= Count) {
        ASSERT(*Argc < Count);
        Status = EFI_INVALID_PARAMETER;
        break;
      }
      Vector[*Argc] = static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Argument), Argument));
      if (Vector[*Argc] == nullptr) {
        Status = EFI_OUT_OF_RESOURCES;
        break;
      }
      (*Argc)++;
    }
  }
  FreePool(Argument);
  FreePool(Copy);
  return Status;
}
