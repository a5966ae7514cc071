// Reading manual-page text: the name builders, finding a command's title in
// a text or a file, and cutting the requested sections out of what follows.
#include "ShellManParser.h"

#include "ShellBlanks.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellCommandLib.h>
#include <Library/ShellLib.h>
#include <Protocol/SimpleTextIn.h>

namespace {

// Builds help file names and cuts requested sections out of manual-page text, once for text held
// in memory and once for an open file. Reading takes two steps: a title search leaves the position
// or the file handle just after the command's .TH line, and the matching extractor goes on from
// there until the next .TH. The order matters, because an extractor started on a title line would
// stop at once with nothing found. Both extractors test section names with the same helper and
// gather body lines in a growing pool string.
constexpr UINTN kLineBufferSize = 1024;

BOOLEAN EndsWith(CONST CHAR16 *Name, CONST CHAR16 *Suffix) {
  UINTN Length = StrLen(Name);
  UINTN SuffixLength = StrLen(Suffix);
  // The length test has to come first: with a suffix longer than the name, the subtraction would
  // point before the start of the name. Case counts, so "LS.EFI" does not end with ".efi".
  return Length >= SuffixLength && StrCmp(Name + Length - SuffixLength, Suffix) == 0;
}

// The name with its path (up to the last "\", "/" or ":") removed.
CONST CHAR16 *BaseName(CONST CHAR16 *Command) {
  CONST CHAR16 *Base = Command;
  for (CONST CHAR16 *Walk = Command; *Walk != CHAR_NULL; Walk++) {
    if (*Walk == u'\\' || *Walk == u'/' || *Walk == u':') {
      Base = Walk + 1;
    }
  }
  return Base;
}

// TRUE when the Length characters at Name occur in Sections directly
// followed by "," or the end of the list.
BOOLEAN IsSectionRequested(CONST CHAR16 *Sections, CONST CHAR16 *Name, UINTN Length) {
  if (Length == 0) {
    // A length of 0 has to be refused: comparing no characters matches anywhere, so an unnamed
    // section would pass at the first comma of the list.
    return FALSE;
  }
  for (CONST CHAR16 *Walk = Sections; *Walk != CHAR_NULL; Walk++) {
    if (StrnCmp(Walk, Name, Length) != 0) {
      continue;
    }
    // The match is within Sections, so Walk[Length] is still inside it.
    CHAR16 After = Walk[Length];
    // With the list "NAME,SYNOPSIS", NAME is followed by the comma and SYNOPSIS by the terminator,
    // so both pass; SYN is followed by O and does not.
    if (After == u',' || After == CHAR_NULL) {
      return TRUE;
    }
  }
  return FALSE;
}

// Appends Length characters of Line (all when Length is 0) and a line end.
EFI_STATUS AppendLine(CHAR16 **HelpText, UINTN *HelpSize, CONST CHAR16 *Line, UINTN Length) {
  if (ShellStrAppendGrow(HelpText, HelpSize, Line, Length) == nullptr ||
      ShellStrAppendGrow(HelpText, HelpSize, u"\r\n", 0) == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

}  // namespace

CHAR16 *BuildManFileName(IN CONST CHAR16 *Name) {
  if (Name == nullptr) {
    return nullptr;
  }
  UINTN Length = StrLen(Name);
  if (Length >= 4 && EndsWith(Name, u".man")) {
    // The name is copied even though it needs no change, so that the caller can free the result in
    // either case.
    return static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Name), Name));
  }
  // Four characters for ".man" and one for the terminator: "ls" needs 7 characters, 14 bytes.
  UINTN Size = (Length + 5) * sizeof(CHAR16);
  auto *Result = static_cast<CHAR16 *>(AllocateZeroPool(Size));
  if (Result != nullptr) {
    StrCpyS(Result, Length + 5, Name);
    StrCatS(Result, Length + 5, u".man");
  }
  return Result;
}

CHAR16 *BuildExecutableFileName(IN CONST CHAR16 *Name) {
  if (Name == nullptr) {
    return nullptr;
  }
  UINTN Length = StrLen(Name);
  if (EndsWith(Name, u".efi")) {
    return static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Name), Name));
  }
  // ".man" is replaced, any other ending is kept and extended: "ls.man" keeps 2 of its 6
  // characters and becomes "ls.efi", just as "ls" does.
  UINTN Kept = EndsWith(Name, u".man") ? Length - 4 : Length;
  auto *Result = static_cast<CHAR16 *>(AllocateZeroPool((Kept + 5) * sizeof(CHAR16)));
  if (Result != nullptr) {
    // This copies no terminator; the zeroed pool supplies the one StrCatS needs to find the end.
    CopyMem(Result, Name, Kept * sizeof(CHAR16));
    StrCatS(Result, Kept + 5, u".efi");
  }
  return Result;
}

// The title is sought as one exact string, ".TH ls 0 " for "ls" as well as for "fs0:\ls". Case and
// the number of blanks therefore count here, unlike in IsTitleLineForCommand. *Position changes
// only on success.
EFI_STATUS FindTitleInText(IN OUT CONST CHAR16 **Position, IN CONST CHAR16 *Command) {
  if (Position == nullptr || *Position == nullptr || Command == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CONST CHAR16 *Base = BaseName(Command);
  UINTN BaseLength = StrLen(Base);
  // Eight more than the name: four for ".TH ", three for " 0 " and one for the terminator.
  UINTN TitleSize = (BaseLength + 8) * sizeof(CHAR16);
  auto *Title = static_cast<CHAR16 *>(AllocateZeroPool(TitleSize));
  if (Title == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  StrCpyS(Title, BaseLength + 8, u".TH ");
  StrCatS(Title, BaseLength + 8, Base);
  StrCatS(Title, BaseLength + 8, u" 0 ");
  CONST CHAR16 *Found = StrStr(*Position, Title);
  UINTN TitleLength = StrLen(Title);
  FreePool(Title);
  if (Found == nullptr) {
    return EFI_NOT_FOUND;
  }
  CONST CHAR16 *Walk = Found + TitleLength;
  // Steps over the opening quote, so that the next quote found is the closing one. In .TH ls 0
  // "Lists files." this stops at the L.
  while (*Walk == u' ' || *Walk == u'0' || *Walk == u'1' || *Walk == u'"') {
    Walk++;
  }
  CONST CHAR16 *Quote = StrStr(Walk, u"\"");
  if (Quote == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  Walk = Quote;
  while (*Walk != CHAR_NULL && *Walk != CHAR_LINEFEED) {
    Walk++;
  }
  while (*Walk == u' ' || *Walk == CHAR_LINEFEED || *Walk == CHAR_CARRIAGE_RETURN) {
    Walk++;
  }
  *Position = Walk;
  return EFI_SUCCESS;
}

// Names are compared without regard to case, and a blank must follow the name for *Found to be
// set. For "ls", the line ".TH LS 0" is found, while ".TH lsx 0" leaves the loop at the x,
// returning TRUE with *Found still FALSE.
BOOLEAN IsTitleLineForCommand(IN CONST CHAR16 *Command, IN CONST CHAR16 *Line, OUT BOOLEAN *Found) {
  ASSERT(Command != nullptr && Line != nullptr && Found != nullptr);
  *Found = FALSE;
  CONST CHAR16 *Walk = Line;
  while (IsBlankOrTab(*Walk)) {
    Walk++;
  }
  // Walk[3] is within the line, because the three characters before it have just matched and none
  // of them is a terminator.
  if (StrnCmp(Walk, u".TH", 3) != 0 || !IsBlankOrTab(Walk[3])) {
    return FALSE;
  }
  Walk += 4;
  while (IsBlankOrTab(*Walk)) {
    Walk++;
  }
  if (*Walk == CHAR_NULL) {
    return FALSE;
  }
  CONST CHAR16 *Name = Command;
  while (*Walk != CHAR_NULL && !IsBlankOrTab(*Walk)) {
    if (*Name == CHAR_NULL || ShellCharToUpper(*Walk) != ShellCharToUpper(*Name)) {
      return TRUE;
    }
    Walk++;
    Name++;
  }
  if (IsBlankOrTab(*Walk) && *Name == CHAR_NULL) {
    *Found = TRUE;
  }
  return TRUE;
}

// On success the handle stands at the line after the title, which is where ExtractSectionsFromFile
// has to start.
EFI_STATUS FindTitleInFile(IN SHELL_FILE_HANDLE Handle, IN CONST CHAR16 *Command, IN OUT BOOLEAN *Ascii) {
  if (Handle == nullptr || Command == nullptr || Ascii == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Line = static_cast<CHAR16 *>(AllocateZeroPool(kLineBufferSize));
  if (Line == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CONST CHAR16 *Base = BaseName(Command);
  EFI_STATUS Status = EFI_NOT_FOUND;
  while (!ShellCommandIsEndOfFile(Handle)) {
    // The size is in bytes, so the buffer holds 512 characters. It is set anew for each read,
    // because the read can change it.
    UINTN Size = kLineBufferSize;
    EFI_STATUS ReadStatus = ShellFileHandleReadLine(Handle, Line, &Size, TRUE, Ascii);
    // An overlong line is no failure: the read is told to truncate, and the name in a title sits
    // near its front.
    if (EFI_ERROR(ReadStatus) && ReadStatus != EFI_BUFFER_TOO_SMALL) {
      Status = ReadStatus;
      break;
    }
    BOOLEAN Found = FALSE;
    // One file may hold the pages of several commands: other commands'
    // titles are passed over like any other line.
    if (IsTitleLineForCommand(Base, Line, &Found) && Found) {
      Status = EFI_SUCCESS;
      break;
    }
  }
  FreePool(Line);
  return Status;
}

// Reading tells whether the current section is wanted, and each .SH line sets it anew. With
// Sections "NAME", the lines ".SH NAME", "ls", ".SH OPTIONS", "-a" yield just "ls" and a line end.
EFI_STATUS ExtractSectionsFromText(IN CONST CHAR16 *Text, IN CONST CHAR16 *Sections OPTIONAL, IN OUT CHAR16 **HelpText,
                                   IN OUT UINTN *HelpSize) {
  if (Text == nullptr || HelpText == nullptr || HelpSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ASSERT_REPORTING((*HelpText == NULL && *HelpSize == 0) || (*HelpText != NULL),
                   "(*HelpText == ((void *) 0) && *HelpSize == 0) || (*HelpText != ((void *) 0))");
  BOOLEAN Reading = FALSE;
  BOOLEAN Found = FALSE;
  CONST CHAR16 *Line = Text;
  while (TRUE) {
    // Empty lines vanish.
    while (*Line == CHAR_CARRIAGE_RETURN || *Line == CHAR_LINEFEED) {
      Line++;
    }
    if (*Line == CHAR_NULL || StrnCmp(Line, u".TH", 3) == 0) {
      break;
    }
    if (*Line == u'#') {
      // A comment.
    } else if (StrnCmp(Line, u".SH ", 4) == 0) {
      if (Sections == nullptr) {
        Reading = TRUE;
      } else {
        CONST CHAR16 *Name = Line + 4;
        UINTN Length = 0;
        // The name ends at the first space or line end, so only the first word after ".SH " is
        // looked up in the list.
        while (Name[Length] != CHAR_NULL && Name[Length] != u' ' && Name[Length] != CHAR_CARRIAGE_RETURN &&
               Name[Length] != CHAR_LINEFEED) {
          Length++;
        }
        Reading = IsSectionRequested(Sections, Name, Length);
      }
    } else if (Reading) {
      // Set by a body line and not by the .SH line, so a requested section without any lines
      // counts as not found.
      Found = TRUE;
      UINTN Length = 0;
      while (Line[Length] != CHAR_NULL && Line[Length] != CHAR_CARRIAGE_RETURN && Line[Length] != CHAR_LINEFEED) {
        Length++;
      }
      // Length is at least 1 here, since empty lines and the end of the text were dealt with
      // above. AppendLine would take 0 as the whole rest of the text.
      EFI_STATUS Status = AppendLine(HelpText, HelpSize, Line, Length);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
    CONST CHAR16 *Next = StrStr(Line, u"\r\n");
    if (Next == nullptr) {
      break;
    }
    Line = Next + 2;
  }
  return Found ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS ExtractSectionsFromFile(IN SHELL_FILE_HANDLE Handle, IN CONST CHAR16 *Sections OPTIONAL,
                                   IN OUT CHAR16 **HelpText, IN OUT UINTN *HelpSize, IN OUT BOOLEAN *Ascii) {
  if (Handle == nullptr || HelpText == nullptr || HelpSize == nullptr || Ascii == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ASSERT_REPORTING((*HelpText == NULL && *HelpSize == 0) || (*HelpText != NULL),
                   "(*HelpText == ((void *) 0) && *HelpSize == 0) || (*HelpText != ((void *) 0))");
  auto *Line = static_cast<CHAR16 *>(AllocateZeroPool(kLineBufferSize));
  if (Line == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  BOOLEAN Reading = FALSE;
  BOOLEAN Found = FALSE;
  EFI_STATUS Status = EFI_SUCCESS;
  BOOLEAN LastLine = FALSE;
  while (!LastLine && !ShellCommandIsEndOfFile(Handle)) {
    UINTN Size = kLineBufferSize;
    EFI_STATUS ReadStatus = ShellFileHandleReadLine(Handle, Line, &Size, TRUE, Ascii);
    if (ReadStatus == EFI_END_OF_FILE && Line[0] != CHAR_NULL) {
      // A last line without its line end still belongs to the page.
      LastLine = TRUE;
    } else if (EFI_ERROR(ReadStatus) && ReadStatus != EFI_BUFFER_TOO_SMALL) {
      // Status stays EFI_SUCCESS on a read error, so lines gathered before it are still returned;
      // Found decides the result.
      break;
    }
    if (Line[0] == u'#') {
      continue;
    }
    if (StrnCmp(Line, u".TH", 3) == 0) {
      break;
    }
    if (StrnCmp(Line, u".SH", 3) == 0) {
      if (Sections == nullptr) {
        Reading = TRUE;
      } else {
        CONST CHAR16 *Name = Line + 3;
        while (IsBlankOrTab(*Name)) {
          Name++;
        }
        // The name is the whole rest of the line after the blanks, so a name of several words is
        // compared in full.
        Reading = IsSectionRequested(Sections, Name, StrLen(Name));
      }
      continue;
    }
    if (Reading) {
      Found = TRUE;
      Status = AppendLine(HelpText, HelpSize, Line, 0);
      if (EFI_ERROR(Status)) {
        break;
      }
    }
  }
  FreePool(Line);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Found ? EFI_SUCCESS : EFI_NOT_FOUND;
}
