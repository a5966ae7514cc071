// Printing to the running command's standard output with the shell's colour
// escapes. The text goes to StdOut, which may be a file or a pipe; colours
// and cursor moves go to the console itself.
#include <Uefi.h>
#include <Protocol/SimpleTextOut.h>

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PcdLib.h>
#include <Library/PrintLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "UefiShellLibInternal.h"

EFI_STATUS EFIAPI ShellWriteToStdOut(IN CONST CHAR16 *String) {
  UINTN Size = StrLen(String) * sizeof(CHAR16);
  if (Size == 0) {
    return EFI_SUCCESS;
  }
  if (gShellParameters != nullptr) {
    return gShellProtocol->WriteFile(gShellParameters->StdOut, &Size, const_cast<CHAR16 *>(String));
  }
  if (mEfiShellInterface != nullptr) {
    // Without redirection the older interface counts characters, not bytes.
    if (mEfiShellInterface->RedirArgc == 0) {
      Size /= 2;
    }
    return mEfiShellInterface->StdOut->Write(mEfiShellInterface->StdOut, &Size, const_cast<CHAR16 *>(String));
  }
  ASSERT(FALSE);
  return EFI_UNSUPPORTED;
}

namespace {

BOOLEAN IsColourEscape(CHAR16 Letter) {
  return Letter == u'N' || Letter == u'E' || Letter == u'H' || Letter == u'B' || Letter == u'V';
}

// The formatter would eat the colour escapes; doubling their "%" lets them
// through to the walk that turns them into attributes. One pass: a doubled
// "%" is followed by "%", so no doubling makes a new escape. Doubled gets
// Size bytes; a format whose doubled form does not fit is cut there.
VOID DoubleEscapes(CONST CHAR16 *Format, CHAR16 *Doubled, UINTN Size) {
  static_assert(PcdGet16(PcdShellPrintBufferSize) >= 2 * sizeof(CHAR16), "room for one character and the end");
  UINTN Room = Size / sizeof(CHAR16) - 1;
  UINTN Length = 0;
  for (CONST CHAR16 *Walk = Format; *Walk != 0; Walk++) {
    BOOLEAN Escape = Walk[0] == u'%' && IsColourEscape(Walk[1]);
    if (Length + (Escape ? 2 : 1) > Room) {
      ASSERT(FALSE);
      break;
    }
    if (Escape) {
      Doubled[Length++] = u'%';
    }
    Doubled[Length++] = *Walk;
  }
  Doubled[Length] = 0;
}

EFI_STATUS SetAttributeOf(UINTN Start, CHAR16 Escape) {
  UINTN Attribute;
  switch (Escape) {
    case u'N':
      Attribute = Start;
      break;
    case u'E':
      Attribute = (Start & 0x70) | 0x0E;
      break;
    case u'H':
      Attribute = (Start & 0x70) | 0x0F;
      break;
    case u'B':
      Attribute = (Start & 0x70) | 0x01;
      break;
    case u'V':
      Attribute = (Start & 0x70) | 0x02;
      break;
    default:
      return EFI_NOT_FOUND;
  }
  gST->ConOut->SetAttribute(gST->ConOut, Attribute);
  return EFI_SUCCESS;
}

// Writes Length characters of Text (not terminated there).
EFI_STATUS WriteRun(CHAR16 *Text, UINTN Length) {
  if (Length == 0) {
    return EFI_SUCCESS;
  }
  CHAR16 Saved = Text[Length];
  Text[Length] = 0;
  EFI_STATUS Status = ShellWriteToStdOut(Text);
  Text[Length] = Saved;
  return Status;
}

}  // namespace

EFI_STATUS EFIAPI InternalShellPrintWorker(IN INT32 Col OPTIONAL, IN INT32 Row OPTIONAL, IN CONST CHAR16 *Format,
                                           IN VA_LIST Marker) {
  UINTN Size = PcdGet16(PcdShellPrintBufferSize);
  // Both buffers are written before they are read, and only up to their
  // terminators.
  CHAR16 *First = static_cast<CHAR16 *>(AllocatePool(Size));
  CHAR16 *Second = static_cast<CHAR16 *>(AllocatePool(Size));
  if (First == nullptr || Second == nullptr) {
    if (First != nullptr) {
      FreePool(First);
    }
    if (Second != nullptr) {
      FreePool(Second);
    }
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN StartAttribute = UINTN(gST->ConOut->Mode->Attribute);
  DoubleEscapes(Format, Second, Size);
  UnicodeVSPrint(First, Size, Second, Marker);

  EFI_STATUS Status = EFI_SUCCESS;
  if (Col != -1 && Row != -1) {
    Status = gST->ConOut->SetCursorPosition(gST->ConOut, UINTN(Col), UINTN(Row));
  }
  CHAR16 *Walk = First;
  while (TRUE) {
    UINTN Length = 0;
    while (Walk[Length] != 0 && Walk[Length] != u'%') {
      Length++;
    }
    BOOLEAN Percent = Walk[Length] == u'%';
    // "^%" is a literal "%": the "^" is never written, so a redirected file
    // gets the same "%" the screen shows.
    BOOLEAN Literal = Percent && Length > 0 && Walk[Length - 1] == u'^';
    EFI_STATUS WriteStatus = WriteRun(Walk, Literal ? Length - 1 : Length);
    if (EFI_ERROR(WriteStatus)) {
      Status = WriteStatus;
      break;
    }
    if (!Percent) {
      break;
    }
    CHAR16 *Mark = Walk + Length;
    if (Literal) {
      Walk = Mark + 1;
    } else if (SetAttributeOf(StartAttribute, Mark[1]) == EFI_SUCCESS) {
      Walk = Mark + 2;
      continue;
    } else {
      Walk = Mark + 1;
    }
    WriteStatus = ShellWriteToStdOut(u"%");
    if (EFI_ERROR(WriteStatus)) {
      Status = WriteStatus;
      break;
    }
  }
  gST->ConOut->SetAttribute(gST->ConOut, StartAttribute);
  FreePool(First);
  FreePool(Second);
  return Status;
}

EFI_STATUS EFIAPI ShellPrintFormat(IN INT32 Col OPTIONAL, IN INT32 Row OPTIONAL, IN CONST CHAR16 *Format, ...) {
  if (Format == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  VA_LIST Marker;
  VA_START(Marker, Format);
  EFI_STATUS Status = InternalShellPrintWorker(Col, Row, Format, Marker);
  VA_END(Marker);
  return Status;
}

EFI_STATUS EFIAPI ShellPrintHiiString(IN INT32 Col OPTIONAL, IN INT32 Row OPTIONAL, IN CONST CHAR8 *Language OPTIONAL,
                                      IN CONST EFI_STRING_ID HiiFormatStringId, IN CONST EFI_HII_HANDLE HiiFormatHandle,
                                      ...) {
  CHAR16 *Format = HiiGetString(HiiFormatHandle, HiiFormatStringId, Language);
  if (Format == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  VA_LIST Marker;
  VA_START(Marker, HiiFormatHandle);
  EFI_STATUS Status = InternalShellPrintWorker(Col, Row, Format, Marker);
  VA_END(Marker);
  FreePool(Format);
  return Status;
}

EFI_STATUS EFIAPI ShellPrintCommandHelp(IN CONST CHAR16 *CommandName, IN CONST CHAR16 *SectionToGetHelpOn OPTIONAL,
                                        IN BOOLEAN BriefOnly) {
  CHAR16 *Text = nullptr;
  EFI_STATUS Status = gShellProtocol->GetHelpText(CommandName, SectionToGetHelpOn, &Text);
  if (EFI_ERROR(Status)) {
    if (Text != nullptr) {
      FreePool(Text);
    }
    return Status;
  }
  if (Text == nullptr || *Text == 0) {
    if (Text != nullptr) {
      FreePool(Text);
    }
    return EFI_NOT_FOUND;
  }
  for (UINTN Length = StrLen(Text); Length > 0; Length--) {
    CHAR16 Last = Text[Length - 1];
    if (Last != u'\r' && Last != u'\n' && Last != u' ') {
      break;
    }
    Text[Length - 1] = 0;
  }
  if (BriefOnly) {
    ShellPrintFormat(-1, -1, u"%H%-14s%N- %s\r\n", CommandName, Text);
  } else {
    ShellPrintFormat(-1, -1, u"%N%s\r\n", Text);
  }
  FreePool(Text);
  return EFI_SUCCESS;
}
