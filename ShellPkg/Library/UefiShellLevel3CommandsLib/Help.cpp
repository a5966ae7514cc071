// help: lists the registered and dynamic commands, prints chosen sections
// of the manual pages of the commands a name, pattern or alias matches, or
// the table of the command line's special characters.
#include <Library/HandleParsingLib.h>
#include <Library/HiiLib.h>

#include "UefiShellLevel3CommandsLib.h"

namespace {

// Only -section carries a value, which ChoosePage reads; the others are plain flags, and -v and
// -verbose are tested together wherever they matter.
constexpr SHELL_OPTION_ROW kHelpOptions[] = {{u"-usage", OptionFlag},
                                             {u"-section", OptionRestOfLine},
                                             {u"-verbose", OptionFlag},
                                             {u"-v", OptionFlag},
                                             {NULL, OptionKindEnd}};

// Used by ChoosePage when none of -section, -usage, -verbose and -v is given.
constexpr CONST CHAR16 *kDefaultSections = u"NAME,SYNOPSIS,OPTIONS,DESCRIPTION,EXAMPLES";

// A name matches the pattern itself, or the command of the alias the
// pattern names (so "help cat" finds type).
BOOLEAN NameMatches(CONST CHAR16 *Name, CONST CHAR16 *Pattern) {
  // MetaiMatch ignores case and understands wildcards, so "*" matches every name. The casts are
  // there because the protocol takes pointers to non-const text.
  if (gShellCollation->MetaiMatch(gShellCollation, const_cast<CHAR16 *>(Name), const_cast<CHAR16 *>(Pattern))) {
    return TRUE;
  }
  CONST CHAR16 *Alias = gShellProtocol->GetAlias(Pattern, NULL);
  return Alias != NULL &&
         gShellCollation->MetaiMatch(gShellCollation, const_cast<CHAR16 *>(Name), const_cast<CHAR16 *>(Alias));
}

// A device error selects one message and every other failure the not-found message, with the name
// filled in.
VOID ReportHelpFailure(EFI_STATUS Status, CONST CHAR16 *Name) {
  ShellPrintHiiString(-1, -1, NULL, Status == EFI_DEVICE_ERROR ? STR_HELP_INV : STR_HELP_NF, gShellLevel3HiiHandle,
                      Name);
}

// Returns a pool copy that the caller frees, or NULL when Text is NULL or the allocation fails.
// StrSize counts bytes including the terminator.
CHAR16 *CopyText(CONST CHAR16 *Text) {
  return Text == NULL ? NULL : static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Text), Text));
}

}  // namespace

// Keeps *List as one buffer of terminated names packed end to end in caseless order, with *Size
// its exact length in bytes. The buffer may move on each call, so pointers into it do not survive
// an insertion. Start with a NULL list and size 0; the caller frees the result.
EFI_STATUS HelpInsertSortedName(IN OUT CHAR16 **List, IN OUT UINTN *Size, IN CONST CHAR16 *Name) {
  // An empty name would look like the end of the list to the loops that walk it, so it is skipped
  // and counts as success.
  if (Name == NULL || *Name == L'\0') {
    return EFI_SUCCESS;
  }
  CONST UINTN NameChars = StrLen(Name) + 1;
  CONST UINTN OldSize = *Size;
  // With "mid" and "Zed" stored, OldSize is 16 bytes; adding "alpha" takes 6 characters with its
  // terminator, so NewSize is 28.
  CONST UINTN NewSize = OldSize + NameChars * sizeof(CHAR16);
  CHAR16 *Names = static_cast<CHAR16 *>(ReallocatePool(OldSize, NewSize, *List));
  // A failed reallocation leaves the old buffer in place, and *List and *Size still describe it.
  if (Names == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  ZeroMem(reinterpret_cast<UINT8 *>(Names) + OldSize, NewSize - OldSize);
  *List = Names;
  *Size = NewSize;
  CONST UINTN OldChars = OldSize / sizeof(CHAR16);
  UINTN Position = 0;
  // Equal names go after the ones already there.
  while (Position < OldChars && Names[Position] != L'\0' &&
         gShellCollation->StriColl(gShellCollation, &Names[Position], const_cast<CHAR16 *>(Name)) <= 0) {
    // Steps over one name and its terminator to the start of the next.
    Position += StrLen(&Names[Position]) + 1;
  }
  if (Position < OldChars && Names[Position] != L'\0') {
    // Moves the tail, terminators included, up by the length of the new name. For "alpha" before
    // "mid" and "Zed", 8 characters move from index 0 to index 6. Source and destination can
    // overlap, which CopyMem allows.
    CopyMem(&Names[Position + NameChars], &Names[Position], (OldChars - Position) * sizeof(CHAR16));
  }
  // The limit NameChars includes the terminator, so the name fills the gap exactly and the
  // following name stays intact.
  StrCpyS(&Names[Position], NameChars, Name);
  return EFI_SUCCESS;
}

// Walks the registration list and inserts each command string; a NULL head adds nothing and is no
// error.
EFI_STATUS HelpAddRegisteredNames(IN OUT CHAR16 **List, IN OUT UINTN *Size, IN CONST LIST_ENTRY *Head) {
  if (Head == NULL) {
    return EFI_SUCCESS;
  }
  for (LIST_ENTRY *Node = GetFirstNode(Head); Node != Head; Node = GetNextNode(Head, Node)) {
    // BASE_CR goes from the embedded Link back to the registration record that holds it.
    HelpInsertSortedName(List, Size, BASE_CR(Node, COMMAND_REGISTRATION, Link)->CommandString);
  }
  return EFI_SUCCESS;
}

// Adds the names of the commands that handles publish through the dynamic command protocol.
// Finding no handles is a success.
EFI_STATUS HelpAddDynamicNames(IN OUT CHAR16 **List, IN OUT UINTN *Size) {
  EFI_HANDLE *Handles = HandleParsingLocateHandles(&gEfiShellDynamicCommandProtocolGuid);
  if (Handles == NULL) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  // The handle array ends with NULL. The first handle whose protocol cannot be fetched ends the
  // walk and gives the result; names added before it stay in the list.
  for (EFI_HANDLE *Walker = Handles; *Walker != NULL && !EFI_ERROR(Status); Walker++) {
    EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *Command = NULL;
    Status = gBS->HandleProtocol(*Walker, &gEfiShellDynamicCommandProtocolGuid, reinterpret_cast<VOID **>(&Command));
    if (!EFI_ERROR(Status)) {
      HelpInsertSortedName(List, Size, Command->CommandName);
    }
  }
  FreePool(Handles);
  return Status;
}

// Prints the page of each dynamic command that Name matches, directly or through an alias.
// PrintMatchingPages falls back to it when the ordinary lookup gives no page.
EFI_STATUS HelpPrintDynamicCommand(IN CONST CHAR16 *Name, IN CONST CHAR16 *Sections OPTIONAL, IN BOOLEAN BriefOnly) {
  EFI_HANDLE *Handles = HandleParsingLocateHandles(&gEfiShellDynamicCommandProtocolGuid);
  if (Handles == NULL) {
    return EFI_NOT_FOUND;
  }
  // This start value is what the caller gets if no command matches.
  EFI_STATUS Status = EFI_NOT_FOUND;
  BOOLEAN Found = FALSE;
  for (EFI_HANDLE *Walker = Handles; *Walker != NULL; Walker++) {
    EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *Command = NULL;
    // A handle without a usable protocol is passed over, so the remaining commands are still
    // tried.
    if (EFI_ERROR(
            gBS->HandleProtocol(*Walker, &gEfiShellDynamicCommandProtocolGuid, reinterpret_cast<VOID **>(&Command)))) {
      continue;
    }
    if (ShellCheckExecutionBreak()) {
      Status = EFI_ABORTED;
      break;
    }
    if (!NameMatches(Command->CommandName, Name)) {
      continue;
    }
    Status = ShellPrintCommandHelp(Command->CommandName, Sections, BriefOnly);
    if (EFI_ERROR(Status)) {
      ReportHelpFailure(Status, Command->CommandName);
    } else {
      Found = TRUE;
    }
  }
  FreePool(Handles);
  // One printed page makes the call a success even if the page of another match failed.
  return Found ? EFI_SUCCESS : Status;
}

namespace {

// State of one help run, filled by RunHelp and its helpers. The three buffers belong to
// ShellCommandRunHelp, which frees them on every path after the parse, so the helpers may return
// early without cleaning up.
struct HELP_RUN {
  CHAR16 *Pattern = NULL;
  // NULL asks for every section.
  CHAR16 *Sections = NULL;
  CHAR16 *Names = NULL;
  // Length of Names in bytes, not characters.
  UINTN NamesSize = 0;
  BOOLEAN BriefOnly = FALSE;
  BOOLEAN Found = FALSE;
  BOOLEAN Broken = FALSE;
};

// Pattern and sections for one command's page.
BOOLEAN ChoosePage(LIST_ENTRY *Package, CONST CHAR16 *Pattern, HELP_RUN *Run) {
  Run->Pattern = CopyText(Pattern);
  // The order sets the priority: -section beats -usage, which beats the verbose flags. With only a
  // verbose flag Sections stays NULL, and the whole page shows.
  if (ShellParamHasFlag(Package, u"-section")) {
    // "-section" without a name forms no list, so every section shows.
    Run->Sections = CopyText(ShellParamGetValue(Package, u"-section"));
  } else if (ShellParamHasFlag(Package, u"-usage")) {
    Run->Sections = CopyText(u"NAME,SYNOPSIS");
  } else if (!ShellParamHasFlag(Package, u"-verbose") && !ShellParamHasFlag(Package, u"-v")) {
    Run->Sections = CopyText(kDefaultSections);
  }
  return Run->Pattern != NULL;
}

VOID PrintSpecialCharacters(HELP_RUN *Run) {
  ShellPrintHiiString(-1, -1, NULL, STR_HELP_SC_HEADER, gShellLevel3HiiHandle);
  // The table holds "%", so it is printed as text, not as a format.
  CHAR16 *Table = HiiGetString(gShellLevel3HiiHandle, STR_HELP_SC_DATA, NULL);
  if (Table != NULL) {
    ShellPrintFormat(-1, -1, u"%s", Table);
    FreePool(Table);
  }
  // RunHelp turns this into a success status.
  Run->Found = TRUE;
}

// Builds the merged name list, prints the page of each name the pattern matches, and falls back to
// the pattern itself if that printed nothing. The outcome is left in Found and Broken.
VOID PrintMatchingPages(HELP_RUN *Run) {
  HelpAddRegisteredNames(&Run->Names, &Run->NamesSize, ShellCommandListHead());
  HelpAddDynamicNames(&Run->Names, &Run->NamesSize);
  CONST UINTN Chars = Run->NamesSize / sizeof(CHAR16);
  // Size and empty name both bound the walk, so a list that stayed empty is never read.
  for (UINTN Position = 0; Position < Chars && Run->Names[Position] != L'\0';
       Position += StrLen(&Run->Names[Position]) + 1) {
    // The check clears the break, so it is recorded in Broken for ShellCommandRunHelp to report.
    if (ShellCheckExecutionBreak()) {
      Run->Broken = TRUE;
      return;
    }
    CONST CHAR16 *Name = &Run->Names[Position];
    if (!NameMatches(Name, Run->Pattern)) {
      continue;
    }
    EFI_STATUS Status = ShellPrintCommandHelp(Name, Run->Sections, Run->BriefOnly);
    if (EFI_ERROR(Status)) {
      // Dynamic commands share the list with registered ones, so a name without an ordinary page
      // is tried as a dynamic command before it counts as failed.
      Status = HelpPrintDynamicCommand(Name, Run->Sections, Run->BriefOnly);
    }
    if (Status == EFI_ABORTED) {
      Run->Broken = TRUE;
      return;
    }
    if (EFI_ERROR(Status)) {
      ReportHelpFailure(Status, Name);
    } else {
      Run->Found = TRUE;
    }
  }
  if (!Run->Found) {
    // Reaches what the list does not hold, such as an application with a
    // manual file.
    EFI_STATUS Status = ShellPrintCommandHelp(Run->Pattern, Run->Sections, FALSE);
    if (EFI_ERROR(Status)) {
      ReportHelpFailure(Status, Run->Pattern);
    } else {
      Run->Found = TRUE;
    }
  }
}

// Checks the arguments, chooses pattern and sections, then prints. It owns nothing: what it
// allocates stays in Run for the caller, on failure too.
SHELL_STATUS RunHelp(LIST_ENTRY *Package, HELP_RUN *Run) {
  CONST BOOLEAN Verbose = ShellParamHasFlag(Package, u"-verbose") || ShellParamHasFlag(Package, u"-v");
  // Only all three together are refused; with two of them ChoosePage's order decides.
  if (ShellParamHasFlag(Package, u"-usage") && ShellParamHasFlag(Package, u"-section") && Verbose) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_CON, gShellLevel3HiiHandle, u"help");
    return SHELL_INVALID_PARAMETER;
  }
  CONST UINTN Count = Level3ArgumentCount(Package);
  if (Count > 1) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gShellLevel3HiiHandle, u"help");
    return SHELL_INVALID_PARAMETER;
  }
  BOOLEAN Ready;
  if (Count == 1) {
    Ready = ChoosePage(Package, ShellParamGetPositional(Package, 1), Run);
  } else if (ShellParamHasFlag(Package, u"-?")) {
    Ready = ChoosePage(Package, u"help", Run);
  } else {
    // Plain "help" lists everything: the pattern matches every name, and each entry is cut down to
    // its NAME section in brief form.
    Run->Pattern = CopyText(u"*");
    Run->Sections = CopyText(u"NAME");
    Run->BriefOnly = TRUE;
    Ready = Run->Pattern != NULL && Run->Sections != NULL;
  }
  if (!Ready) {
    return SHELL_OUT_OF_RESOURCES;
  }
  // The comparison ignores case but takes no wildcards, so "SPECIAL" prints the table while
  // "spec*" is matched against command names.
  if (gShellCollation->StriColl(gShellCollation, Run->Pattern, const_cast<CHAR16 *>(u"special")) == 0) {
    PrintSpecialCharacters(Run);
  } else {
    PrintMatchingPages(Run);
  }
  return Run->Found ? SHELL_SUCCESS : SHELL_NOT_FOUND;
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunHelp(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Level3InitializeLibraries();
  LIST_ENTRY *Package = NULL;
  if (!Level3ParseArguments(u"help", kHelpOptions, FALSE, &Package)) {
    return SHELL_INVALID_PARAMETER;
  }
  HELP_RUN Run;
  SHELL_STATUS ShellStatus = RunHelp(Package, &Run);
  ShellParamFreePackage(Package);
  // The closing hint follows the full list, whether from plain "help" or "help *". It must come
  // before Pattern is freed.
  if (Run.Pattern != NULL && StrCmp(Run.Pattern, u"*") == 0) {
    ShellPrintHiiString(-1, -1, NULL, STR_HELP_COMMAND, gShellLevel3HiiHandle);
  }
  if (Run.Pattern != NULL) {
    FreePool(Run.Pattern);
  }
  if (Run.Sections != NULL) {
    FreePool(Run.Sections);
  }
  if (Run.Names != NULL) {
    FreePool(Run.Names);
  }
  // A break noticed during the walk counts even though its check cleared it.
  if (Run.Broken || ShellCheckExecutionBreak()) {
    return SHELL_ABORTED;
  }
  return ShellStatus;
}
