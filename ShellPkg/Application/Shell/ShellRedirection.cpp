// Redirection: the tokens of a command line, the checks on their
// combination, opening the targets as the command's standard files and the
// system table's consoles, and putting everything back after the command.
#include "ShellRedirection.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellCommandLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/UnicodeCollation.h>

#include "FileHandleWrappers.h"
#include "FileTextConsole.h"
#include "ShellEnvVar.h"
#include "ShellProtocol.h"

// Sends a command's input and outputs to files, shell variables or a running pipe, and puts
// everything back afterwards. ApplyRedirections saves the current handles and consoles, finds the
// tokens in a copy of the line, checks the resulting plan and only then opens the targets,
// replacing both the handles in ShellParameters and the consoles in the system table.
// UndoRedirections needs those same saved values once the command is done and closes whatever
// differs from them. This flag is shared with other code: ApplyRedirections clears it, and an
// ASCII input token sets it.
BOOLEAN gAsciiInputRedirected;

namespace {

// First character of a Unicode text file: written to new output, skipped on input and looked for
// before appending.
constexpr CHAR16 kUnicodeTag = 0xFEFF;

// The values index RedirectionPlan::Streams, so they must start at 0 and stay below its size of
// three.
enum class Stream { Error, Output, Input };
enum class Kind { File, Variable };
enum class Encoding { None, Unicode, Ascii };

struct TokenRow {
  CONST CHAR16 *Text;
  Stream Target;
  Kind TargetKind;
  // Only Ascii has an effect; None and Unicode both leave StreamTarget::Unicode at its default of
  // TRUE.
  Encoding TextEncoding;
  BOOLEAN Append;
  // When TRUE, a name already recorded for the same stream and kind makes the line invalid; when
  // FALSE, this row's name replaces the earlier one.
  BOOLEAN RefusedWhenSet;
};

// Searched in this order. Each token carries its blanks on both sides, so
// ">out.txt" or a '>' inside a word is never one.
constexpr TokenRow kTokens[] = {
    {u" 2>>v ", Stream::Error, Kind::Variable, Encoding::None, TRUE, FALSE},
    {u" 1>>v ", Stream::Output, Kind::Variable, Encoding::None, TRUE, FALSE},
    {u" >>v ", Stream::Output, Kind::Variable, Encoding::None, TRUE, FALSE},
    {u" >v ", Stream::Output, Kind::Variable, Encoding::None, FALSE, FALSE},
    {u" 1>>a ", Stream::Output, Kind::File, Encoding::Ascii, TRUE, FALSE},
    {u" 1>> ", Stream::Output, Kind::File, Encoding::Unicode, TRUE, TRUE},
    {u" >> ", Stream::Output, Kind::File, Encoding::Unicode, TRUE, TRUE},
    {u" >>a ", Stream::Output, Kind::File, Encoding::Ascii, TRUE, TRUE},
    {u" 1>a ", Stream::Output, Kind::File, Encoding::Ascii, FALSE, TRUE},
    {u" >a ", Stream::Output, Kind::File, Encoding::Ascii, FALSE, TRUE},
    {u" 2>> ", Stream::Error, Kind::File, Encoding::Unicode, TRUE, TRUE},
    {u" 2>v ", Stream::Error, Kind::Variable, Encoding::None, FALSE, TRUE},
    {u" 1>v ", Stream::Output, Kind::Variable, Encoding::None, FALSE, TRUE},
    {u" 2>a ", Stream::Error, Kind::File, Encoding::Ascii, FALSE, TRUE},
    {u" 2> ", Stream::Error, Kind::File, Encoding::Unicode, FALSE, TRUE},
    {u" 1> ", Stream::Output, Kind::File, Encoding::Unicode, FALSE, TRUE},
    {u" > ", Stream::Output, Kind::File, Encoding::Unicode, FALSE, TRUE},
    {u" < ", Stream::Input, Kind::File, Encoding::Unicode, FALSE, TRUE},
    {u" <a ", Stream::Input, Kind::File, Encoding::Ascii, FALSE, TRUE},
    {u" <v ", Stream::Input, Kind::Variable, Encoding::None, FALSE, TRUE},
};
// Rows 1 to 3 (" 1>>v ", " >>v ", " >v ") are one choice: the first found wins.
constexpr UINTN kFirstOutputVariableChoice = 1;
// Both limits are row numbers counted from 0 in kTokens, so inserting or moving rows there means
// changing them too.
constexpr UINTN kLastOutputVariableChoice = 3;

// What one set-up found, per stream.
struct StreamTarget {
  // Both names point into the copy of the line made by ApplyRedirections and own nothing. They
  // first mark the raw text after a token; ReadTargetNames then moves them to the terminated name.
  CHAR16 *FileName = nullptr;
  CHAR16 *VariableName = nullptr;
  BOOLEAN Append = FALSE;
  BOOLEAN Unicode = TRUE;
};

struct RedirectionPlan {
  StreamTarget Streams[3];
  StreamTarget &Of(Stream Which) { return Streams[static_cast<UINTN>(Which)]; }
};

// Two absent names do not count as the same; otherwise CheckPlan would refuse a line that leaves
// two streams alone.
BOOLEAN SameNameNoCase(CONST CHAR16 *A, CONST CHAR16 *B) {
  if (A == nullptr || B == nullptr) {
    return FALSE;
  }
  return gShellCollation->StriColl(gShellCollation, const_cast<CHAR16 *>(A), const_cast<CHAR16 *>(B)) == 0;
}

// MetaiMatch ignores letter case, so "nul" counts too. OpenWrittenFile writes no tag to such a
// file and sets no position in it.
BOOLEAN IsNullFileName(CONST CHAR16 *Name) {
  return gShellCollation->MetaiMatch(gShellCollation, const_cast<CHAR16 *>(Name), const_cast<CHAR16 *>(u"NUL")) ||
         gShellCollation->MetaiMatch(gShellCollation, const_cast<CHAR16 *>(Name), const_cast<CHAR16 *>(u"NULL"));
}

BOOLEAN FileExists(CONST CHAR16 *Name) {
  return !EFI_ERROR(ShellPathExists(Name));
}

// A variable that does not exist counts as volatile.
BOOLEAN IsNonVolatileVariable(CONST CHAR16 *Name) {
  if (Name == nullptr) {
    return FALSE;
  }
  BOOLEAN Volatile = TRUE;
  if (EFI_ERROR(IsVolatileShellVariable(Name, &Volatile))) {
    return FALSE;
  }
  return !Volatile;
}

BOOLEAN IsReadOnlyTarget(CONST CHAR16 *Name) {
  return Name != nullptr && IsReadOnlyShellVariable(Name);
}

// The first entry of the shell's split list, or nullptr without one. A null ForwardLink means the
// list head was never initialized, which IsListEmpty cannot tell, so it is tested first.
SPLIT_LIST *RunningPipe() {
  LIST_ENTRY *Head = &ShellInfoObject.SplitList.Link;
  if (Head->ForwardLink == nullptr || IsListEmpty(Head)) {
    return nullptr;
  }
  return BASE_CR(GetFirstNode(Head), SPLIT_LIST, Link);
}

// Finds every redirection token, blanks it in Copy and records its
// target. EFI_NOT_FOUND for a repeated token, EFI_INVALID_PARAMETER for
// a target given twice.
EFI_STATUS FindTokens(CHAR16 *Copy, RedirectionPlan &Plan, UINTN &FirstToken) {
  // Every token is a blank, then one of these characters, then more. A
  // token whose first two characters the line lacks is not searched for:
  // most lines have none, and blanking a found token makes no new pair, as
  // every token ends in a blank.
  static constexpr CHAR16 kSecond[] = u"12<>";
  // One flag for each of the four characters in kSecond; ARRAY_SIZE also counts the terminator,
  // hence the - 1.
  BOOLEAN Follows[ARRAY_SIZE(kSecond) - 1] = {};
  BOOLEAN Any = FALSE;
  for (CONST CHAR16 *Walk = Copy; *Walk != 0; Walk++) {
    for (UINTN Index = 0; Walk[0] == u' ' && Index < ARRAY_SIZE(Follows); Index++) {
      if (Walk[1] == kSecond[Index]) {
        Follows[Index] = TRUE;
        Any = TRUE;
      }
    }
  }
  if (!Any) {
    return EFI_SUCCESS;
  }
  auto MayOccur = [&](CONST CHAR16 *Text) {
    for (UINTN Index = 0; Index < ARRAY_SIZE(Follows); Index++) {
      if (Text[1] == kSecond[Index]) {
        return Follows[Index];
      }
    }
    // A token with some other second character is never ruled out, so a new row of that kind would
    // still be searched for.
    return TRUE;
  };
  EFI_STATUS Status = EFI_SUCCESS;
  BOOLEAN OutputVariableChosen = FALSE;
  for (UINTN Row = 0; Row < ARRAY_SIZE(kTokens) && !EFI_ERROR(Status); Row++) {
    CONST TokenRow &Token = kTokens[Row];
    BOOLEAN IsChoice = Row >= kFirstOutputVariableChoice && Row <= kLastOutputVariableChoice;
    if ((IsChoice && OutputVariableChosen) || !MayOccur(Token.Text)) {
      continue;
    }
    CHAR16 *Found = StrStr(Copy, Token.Text);
    if (Found == nullptr) {
      continue;
    }
    OutputVariableChosen = OutputVariableChosen || IsChoice;
    UINTN Position = static_cast<UINTN>(Found - Copy);
    UINTN Length = StrLen(Token.Text);
    // Rows match in table order, not line order, so the smallest position is kept: in "cmd > o 2>
    // e" the token " 2> " is found first, at 7, and " > " then lowers FirstToken to 3.
    if (Position < FirstToken) {
      FirstToken = Position;
    }
    // Overwriting with blanks, rather than removing, keeps each offset as it was. The name
    // pointers therefore still fit when the original text is copied back over Copy. SetMem16 takes
    // its length in bytes.
    SetMem16(Found, Length * sizeof(CHAR16), u' ');

    StreamTarget &Target = Plan.Of(Token.Target);
    // A reference to the plan's own pointer, so assigning Name below fills the plan.
    CHAR16 *&Name = Token.TargetKind == Kind::File ? Target.FileName : Target.VariableName;
    if (Token.RefusedWhenSet && Name != nullptr) {
      Status = EFI_INVALID_PARAMETER;
    } else {
      // Just past the token: in "dir > out.txt" the token is at 3 and is three long, so the name
      // starts at 6. It has no terminator yet, as later rows still search this text.
      Name = Found + Length;
      if (Token.Append) {
        Target.Append = TRUE;
      }
      if (Token.TextEncoding == Encoding::Ascii) {
        Target.Unicode = FALSE;
        if (Token.Target == Stream::Input) {
          gAsciiInputRedirected = TRUE;
        }
      }
    }
    // StrStr gave the first match, so a hit behind it is a second use of the same token. This
    // replaces an EFI_INVALID_PARAMETER set just above, so the line is reported as redundant.
    if (StrStr(Found + Length, Token.Text) != nullptr) {
      Status = EFI_NOT_FOUND;
    }
  }
  return Status;
}

// Refuses plans that cannot be carried out: one name for two streams, a
// stream redirected that a pipe already carries, a file and a variable for
// one stream, stored or read-only variables as targets. The order decides
// which refusal a line with several faults gets.
EFI_STATUS CheckPlan(RedirectionPlan &Plan, CONST CHAR16 *ShortLine, SPLIT_LIST *Pipe) {
  StreamTarget &Err = Plan.Of(Stream::Error);
  StreamTarget &Out = Plan.Of(Stream::Output);
  StreamTarget &In = Plan.Of(Stream::Input);
  if (SameNameNoCase(Err.FileName, Out.FileName) || SameNameNoCase(Err.FileName, In.FileName) ||
      SameNameNoCase(Out.FileName, In.FileName) || SameNameNoCase(Err.VariableName, In.VariableName) ||
      SameNameNoCase(Out.VariableName, In.VariableName) || SameNameNoCase(Err.VariableName, Out.VariableName)) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN InputGiven = In.FileName != nullptr || In.VariableName != nullptr;
  BOOLEAN OutputGiven = Out.FileName != nullptr || Out.VariableName != nullptr;
  BOOLEAN ErrorGiven = Err.FileName != nullptr || Err.VariableName != nullptr;
  // A pipe end and a redirection would compete for the same handle in ShellParameters. Error
  // output needs no such test, since a pipe does not carry it.
  if (Pipe != nullptr && Pipe->SplitStdIn != nullptr && InputGiven) {
    return EFI_INVALID_PARAMETER;
  }
  if (Pipe != nullptr && Pipe->SplitStdOut != nullptr && OutputGiven) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Err.FileName != nullptr && Err.VariableName != nullptr) ||
      (Out.FileName != nullptr && Out.VariableName != nullptr) ||
      (In.FileName != nullptr && In.VariableName != nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  // Only the written streams are tested here and below; a stored or read-only variable may still
  // serve as input.
  if (IsNonVolatileVariable(Err.VariableName) || IsNonVolatileVariable(Out.VariableName)) {
    return EFI_INVALID_PARAMETER;
  }
  // The shell's own read-only variables are refused here as SetEnv refuses them.
  if (IsReadOnlyTarget(Err.VariableName) || IsReadOnlyTarget(Out.VariableName)) {
    return EFI_INVALID_PARAMETER;
  }
  // ShortLine is already cut at the first token, so "connect -r > log" arrives as "connect -r".
  // Input redirection alone is let through.
  if (StrStr(ShortLine, u"connect -r") != nullptr && (OutputGiven || ErrorGiven)) {
    return EFI_INVALID_PARAMETER;
  }
  StreamTarget *Written[] = {&Out, &Err};
  for (StreamTarget *Target : Written) {
    // Appending must not mix two encodings in one file. A file that is to be replaced, or does not
    // exist yet, has no old text to clash with.
    if (Target->FileName == nullptr || !Target->Append || !FileExists(Target->FileName)) {
      continue;
    }
    BOOLEAN Tagged = HasUnicodeTag(Target->FileName) == EFI_SUCCESS;
    // For example, " >>a " on a tagged file compares FALSE with TRUE and is refused, as is " >> "
    // on a file without the tag.
    if (Target->Unicode != Tagged) {
      return EFI_INVALID_PARAMETER;
    }
  }
  return EFI_SUCCESS;
}

// Opens an output or error file as the plan says: deleted first unless
// appending, the tag written for new Unicode text, positioned at the end
// when appending, wrapped for ASCII.
EFI_STATUS OpenWrittenFile(CONST StreamTarget &Target, SHELL_FILE_HANDLE *Handle) {
  *Handle = nullptr;
  if (!Target.Append) {
    // Opening alone would keep the old bytes, and shorter new output would leave their tail
    // behind. The result is not needed, as the file may not exist.
    gShellProtocol->DeleteFileByName(Target.FileName);
  }
  SHELL_FILE_HANDLE File = nullptr;
  EFI_STATUS Status =
      ShellOpenFileByName(Target.FileName, &File, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (File == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!IsNullFileName(Target.FileName)) {
    if (!Target.Append) {
      if (Target.Unicode) {
        Status = WriteUnicodeTag(File);
      }
    } else {
      UINT64 Size = 0;
      Status = gShellProtocol->GetFileSize(File, &Size);
      if (!EFI_ERROR(Status)) {
        // A file that the append mode has just created is empty and needs its tag like any new
        // one; writing it also leaves the position at the end.
        if (Size == 0 && Target.Unicode) {
          Status = WriteUnicodeTag(File);
        } else {
          Status = gShellProtocol->SetFilePosition(File, Size);
        }
      }
    }
    if (EFI_ERROR(Status)) {
      // The caller gets no handle on failure, so the file has to be closed here.
      gShellProtocol->CloseFile(File);
      return Status;
    }
  }
  if (!Target.Unicode) {
    // From here on only the wrapper is handed out. If it cannot be made, File has no other holder
    // and is closed at once.
    SHELL_FILE_HANDLE Wrapped = CreateAsciiFile(File, FALSE);
    ASSERT(Wrapped != nullptr);
    if (Wrapped == nullptr) {
      gShellProtocol->CloseFile(File);
      return EFI_OUT_OF_RESOURCES;
    }
    File = Wrapped;
  }
  *Handle = File;
  return EFI_SUCCESS;
}

// A file object over a shell variable to write to; emptied first unless
// appending.
EFI_STATUS OpenWrittenVariable(CONST StreamTarget &Target, SHELL_FILE_HANDLE *Handle) {
  *Handle = nullptr;
  if (!Target.Append) {
    // A data size of 0 makes SetVariable delete the variable; one that does not exist needs no
    // deleting.
    gRT->SetVariable(Target.VariableName, &SHELL_VARIABLE_GUID, EFI_VARIABLE_BOOTSERVICE_ACCESS, 0, nullptr);
    // The in-memory copy goes too, so that nothing stale is read when the
    // command writes nothing.
    RemoveShellVariable(Target.VariableName);
  }
  SHELL_FILE_HANDLE File = CreateEnvFile(Target.VariableName);
  ASSERT(File != nullptr);
  if (File == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Handle = File;
  return EFI_SUCCESS;
}

// Makes Handle the standard output (or error) of the protocol and of the
// system table. The table keeps its console when no text output can be
// made, so it never holds NULL.
EFI_STATUS UseAsOutput(EFI_SHELL_PARAMETERS_PROTOCOL *Parameters, Stream Which, SHELL_FILE_HANDLE Handle) {
  BOOLEAN Error = Which == Stream::Error;
  (Error ? Parameters->StdErr : Parameters->StdOut) = Handle;
  // A reference to the system table's own field, so the assignment below switches the console
  // itself.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *&Console = Error ? gST->StdErr : gST->ConOut;
  EFI_HANDLE NewHandle = nullptr;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *TextOut = CreateFileTextOut(Handle, &NewHandle, Console);
  if (TextOut == nullptr) {
    // Handle is already in Parameters at this point, so UndoRedirections still finds and closes
    // it.
    return EFI_OUT_OF_RESOURCES;
  }
  Console = TextOut;
  (Error ? gST->StandardErrorHandle : gST->ConsoleOutHandle) = NewHandle;
  return EFI_SUCCESS;
}

// Makes Handle the standard input of the protocol and of the system table. If no text input can be
// made, the table keeps its console and StdIn holds Handle, which UndoRedirections then closes.
EFI_STATUS UseAsInput(EFI_SHELL_PARAMETERS_PROTOCOL *Parameters, SHELL_FILE_HANDLE Handle) {
  Parameters->StdIn = Handle;
  EFI_HANDLE NewHandle = nullptr;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *TextIn = CreateFileTextIn(Handle, &NewHandle);
  if (TextIn == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  gST->ConIn = TextIn;
  gST->ConsoleInHandle = NewHandle;
  return EFI_SUCCESS;
}

// A file object over a shell variable to read from, wrapped for ASCII when the token asks for it.
// A variable with nothing in it is refused instead of being opened as empty input.
EFI_STATUS OpenInputVariable(CONST StreamTarget &Target, SHELL_FILE_HANDLE *Handle) {
  *Handle = nullptr;
  SHELL_FILE_HANDLE File = CreateEnvFile(Target.VariableName);
  if (File == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (!Target.Unicode) {
    SHELL_FILE_HANDLE Wrapped = CreateAsciiFile(File, FALSE);
    if (Wrapped == nullptr) {
      gShellProtocol->CloseFile(File);
      return EFI_OUT_OF_RESOURCES;
    }
    File = Wrapped;
  }
  UINTN Size = 0;
  // Asking for 0 bytes takes nothing from the file. EFI_BUFFER_TOO_SMALL means that data is
  // waiting, and any other answer is treated as having none.
  if (gShellProtocol->ReadFile(File, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) {
    // Empty or missing: nothing to read, and nothing may stay open.
    gShellProtocol->CloseFile(File);
    return EFI_INVALID_PARAMETER;
  }
  *Handle = File;
  return EFI_SUCCESS;
}

// Opens an input file; a Unicode file is positioned after its tag, so the
// tag never reaches the reader as a character.
EFI_STATUS OpenInputFile(CONST StreamTarget &Target, SHELL_FILE_HANDLE *Handle) {
  *Handle = nullptr;
  SHELL_FILE_HANDLE File = nullptr;
  EFI_STATUS Status = ShellOpenFileByName(Target.FileName, &File, EFI_FILE_MODE_READ, 0);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (File == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Target.Unicode) {
    CHAR16 First = 0;
    UINTN Size = sizeof(First);
    Status = gShellProtocol->ReadFile(File, &Size, &First);
    // A file without the tag is accepted as well: going back to 0 gives the reader the character
    // just consumed. A file too short for one character takes the same way.
    if (EFI_ERROR(Status) || Size != sizeof(First) || First != kUnicodeTag) {
      gShellProtocol->SetFilePosition(File, 0);
    }
  } else {
    SHELL_FILE_HANDLE Wrapped = CreateAsciiFile(File, FALSE);
    if (Wrapped == nullptr) {
      gShellProtocol->CloseFile(File);
      return EFI_OUT_OF_RESOURCES;
    }
    File = Wrapped;
  }
  *Handle = File;
  return EFI_SUCCESS;
}

// Opens the targets in a fixed order, stopping at the first that fails.
EFI_STATUS OpenTargets(EFI_SHELL_PARAMETERS_PROTOCOL *Parameters, RedirectionPlan &Plan) {
  StreamTarget &Err = Plan.Of(Stream::Error);
  StreamTarget &Out = Plan.Of(Stream::Output);
  StreamTarget &In = Plan.Of(Stream::Input);
  EFI_STATUS Status = EFI_SUCCESS;
  // Opens one target and puts it in its stream's place.
  auto Step = [&](CONST CHAR16 *Name, EFI_STATUS (*Open)(CONST StreamTarget &, SHELL_FILE_HANDLE *),
                  CONST StreamTarget &Target, Stream Which) {
    // Status is shared by all the steps, so once one has failed the later ones do nothing. A null
    // name means the stream has no target of that kind.
    if (EFI_ERROR(Status) || Name == nullptr) {
      return;
    }
    SHELL_FILE_HANDLE Handle = nullptr;
    Status = Open(Target, &Handle);
    if (!EFI_ERROR(Status)) {
      Status = Which == Stream::Input ? UseAsInput(Parameters, Handle) : UseAsOutput(Parameters, Which, Handle);
    }
  };
  // Error output comes before standard output for files and after it for variables, and input
  // comes last. CheckPlan has already refused a file and a variable for one stream, so no stream
  // is replaced twice.
  Step(Err.FileName, OpenWrittenFile, Err, Stream::Error);
  Step(Out.FileName, OpenWrittenFile, Out, Stream::Output);
  Step(Out.VariableName, OpenWrittenVariable, Out, Stream::Output);
  Step(Err.VariableName, OpenWrittenVariable, Err, Stream::Error);
  Step(In.VariableName, OpenInputVariable, In, Stream::Input);
  Step(In.FileName, OpenInputFile, In, Stream::Input);
  return Status;
}

// Terminates every target name in place; FALSE when one is empty.
BOOLEAN ReadTargetNames(RedirectionPlan &Plan) {
  BOOLEAN AllRead = TRUE;
  for (StreamTarget &Target : Plan.Streams) {
    if (Target.FileName != nullptr) {
      // The terminator is written into the copied line itself. This must wait until FindTokens is
      // done, because its searches would stop at the first such terminator.
      Target.FileName = ReadRedirectFileName(Target.FileName);
      AllRead = AllRead && Target.FileName != nullptr;
    }
    if (Target.VariableName != nullptr) {
      Target.VariableName = ReadRedirectVariableName(Target.VariableName);
      AllRead = AllRead && Target.VariableName != nullptr;
    }
  }
  return AllRead;
}

}  // namespace

// Sets up one command's redirections and cuts CmdLine at its first token, so that the command and
// its arguments before it remain. The saved values are the key to the way back: after a failure in
// OpenTargets, targets already opened stay in place until UndoRedirections is called with them.
EFI_STATUS ApplyRedirections(IN EFI_SHELL_PARAMETERS_PROTOCOL *ShellParameters, IN OUT CHAR16 *CmdLine,
                             OUT SHELL_FILE_HANDLE *OldStdIn, OUT SHELL_FILE_HANDLE *OldStdOut,
                             OUT SHELL_FILE_HANDLE *OldStdErr, OUT SAVED_CONSOLES *SavedConsoles) {
  if (ShellParameters == nullptr || SavedConsoles == nullptr || OldStdIn == nullptr || OldStdOut == nullptr ||
      OldStdErr == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Saved before anything can be replaced and before the early returns below, so that
  // UndoRedirections has valid values to compare with in those cases too.
  SavedConsoles->ConIn = gST->ConIn;
  SavedConsoles->ConsoleInHandle = gST->ConsoleInHandle;
  SavedConsoles->ConOut = gST->ConOut;
  SavedConsoles->ConsoleOutHandle = gST->ConsoleOutHandle;
  SavedConsoles->StdErr = gST->StdErr;
  SavedConsoles->StandardErrorHandle = gST->StandardErrorHandle;
  *OldStdIn = ShellParameters->StdIn;
  *OldStdOut = ShellParameters->StdOut;
  *OldStdErr = ShellParameters->StdErr;
  gAsciiInputRedirected = FALSE;
  if (CmdLine == nullptr) {
    return EFI_SUCCESS;
  }

  UINTN Size = StrSize(CmdLine);
  CHAR16 *Copy = static_cast<CHAR16 *>(AllocateCopyPool(Size, CmdLine));
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The full length stands for "no token found"; FindTokens only ever lowers it.
  UINTN FirstToken = StrLen(Copy);
  // Quoted text must not look like a token: in echo "a > b" the '>' becomes a blank. Each
  // character is replaced by one blank, so offsets in Copy still match CmdLine.
  BlankQuotedText(Copy);

  SPLIT_LIST *Pipe = RunningPipe();
  if (Pipe != nullptr) {
    // The pipe's ends go in before the plan is known; CheckPlan then refuses a line that redirects
    // a stream the pipe already carries.
    if (Pipe->SplitStdIn != nullptr) {
      ShellParameters->StdIn = Pipe->SplitStdIn;
    }
    if (Pipe->SplitStdOut != nullptr) {
      ShellParameters->StdOut = Pipe->SplitStdOut;
    }
  }

  RedirectionPlan Plan;
  EFI_STATUS Status = FindTokens(Copy, Plan, FirstToken);
  // Only a repeated token is "redundant"; a target that is not found later
  // is a failure to redirect like any other.
  BOOLEAN Repeated = Status == EFI_NOT_FOUND;

  // Back to the caller's text; the target pointers keep their places.
  CopyMem(Copy, CmdLine, Size);
  // With "dir > out.txt" FirstToken is 3 and CmdLine becomes "dir". The cut has to come after the
  // copy above, which needs the whole line.
  if (FirstToken < StrLen(CmdLine)) {
    CmdLine[FirstToken] = 0;
  }

  if (!EFI_ERROR(Status)) {
    if (!ReadTargetNames(Plan)) {
      Status = EFI_INVALID_PARAMETER;
    } else {
      Status = CheckPlan(Plan, CmdLine, Pipe);
    }
    if (EFI_ERROR(Status)) {
      // No target has been opened yet, so taking the pipe's ends out again is all there is to
      // undo.
      ShellParameters->StdIn = *OldStdIn;
      ShellParameters->StdOut = *OldStdOut;
      ShellParameters->StdErr = *OldStdErr;
    } else {
      Status = OpenTargets(ShellParameters, Plan);
    }
  }

  // The names in Plan point into Copy, so it has to live until OpenTargets has used them.
  FreePool(Copy);
  // The header's CRC covers the console fields, so it is stale once one of them has been replaced.
  RefreshSystemTableCrc(&gST->Hdr);
  if (gST->ConIn == nullptr || gST->ConOut == nullptr) {
    Status = EFI_OUT_OF_RESOURCES;
  }
  if (Repeated) {
    ShellPrintHiiString(-1, -1, nullptr, STR_SHELL_REDUNDA_REDIR, ShellInfoObject.HiiHandle);
  } else if (EFI_ERROR(Status)) {
    ShellPrintHiiString(-1, -1, nullptr, STR_SHELL_INVALID_REDIR, ShellInfoObject.HiiHandle);
  }
  return Status;
}

// Closes and restores only what differs from the saved values, so it also fits a set-up that
// stopped halfway or changed nothing. The arguments must be the ones ApplyRedirections filled for
// this command.
EFI_STATUS UndoRedirections(IN EFI_SHELL_PARAMETERS_PROTOCOL *ShellParameters, IN SHELL_FILE_HANDLE *OldStdIn,
                            IN SHELL_FILE_HANDLE *OldStdOut, IN SHELL_FILE_HANDLE *OldStdErr,
                            IN SAVED_CONSOLES *SavedConsoles) {
  if (ShellParameters == nullptr || OldStdIn == nullptr || OldStdOut == nullptr || OldStdErr == nullptr ||
      SavedConsoles == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  SPLIT_LIST *Pipe = RunningPipe();
  if (ShellParameters->StdIn != *OldStdIn) {
    // A pipe's end belongs to its split list entry, so it is taken out of ShellParameters without
    // being closed.
    if (Pipe == nullptr || ShellParameters->StdIn != Pipe->SplitStdIn) {
      gShellProtocol->CloseFile(ShellParameters->StdIn);
    }
    ShellParameters->StdIn = *OldStdIn;
  }
  if (ShellParameters->StdOut != *OldStdOut) {
    if (Pipe == nullptr || ShellParameters->StdOut != Pipe->SplitStdOut) {
      gShellProtocol->CloseFile(ShellParameters->StdOut);
    }
    ShellParameters->StdOut = *OldStdOut;
  }
  if (ShellParameters->StdErr != *OldStdErr) {
    // No pipe test here: ApplyRedirections puts a pipe's ends only into StdIn and StdOut.
    gShellProtocol->CloseFile(ShellParameters->StdErr);
    ShellParameters->StdErr = *OldStdErr;
  }

  if (gST->ConIn != SavedConsoles->ConIn) {
    // A console other than the saved one came from UseAsInput or UseAsOutput and is closed through
    // the matching function. That needs the table's pointer, so the saved one goes back only
    // afterwards.
    CloseFileTextIn(gST->ConIn);
    gST->ConIn = SavedConsoles->ConIn;
    gST->ConsoleInHandle = SavedConsoles->ConsoleInHandle;
  }
  if (gST->ConOut != SavedConsoles->ConOut) {
    CloseFileTextOut(gST->ConOut);
    gST->ConOut = SavedConsoles->ConOut;
    gST->ConsoleOutHandle = SavedConsoles->ConsoleOutHandle;
  }
  if (gST->StdErr != SavedConsoles->StdErr) {
    CloseFileTextOut(gST->StdErr);
    gST->StdErr = SavedConsoles->StdErr;
    gST->StandardErrorHandle = SavedConsoles->StandardErrorHandle;
  }
  // Done last, when all six console fields have their final values.
  RefreshSystemTableCrc(&gST->Hdr);
  return EFI_SUCCESS;
}

// EFI_SUCCESS when the file starts with the tag, EFI_BUFFER_TOO_SMALL when it does not or cannot
// be read that far, and otherwise the error from opening it. CheckPlan counts anything but success
// as untagged.
EFI_STATUS HasUnicodeTag(IN CONST CHAR16 *FileName) {
  SHELL_FILE_HANDLE File = nullptr;
  EFI_STATUS Status = gShellProtocol->OpenFileByName(FileName, &File, EFI_FILE_MODE_READ);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT64 Original = 0;
  gShellProtocol->GetFilePosition(File, &Original);
  gShellProtocol->SetFilePosition(File, 0);
  CHAR16 First = 0;
  UINTN Size = sizeof(First);
  Status = gShellProtocol->ReadFile(File, &Size, &First);
  if (EFI_ERROR(Status) || Size != sizeof(First) || First != kUnicodeTag) {
    Status = EFI_BUFFER_TOO_SMALL;
  }
  gShellProtocol->SetFilePosition(File, Original);
  gShellProtocol->CloseFile(File);
  return Status;
}

// Writes at the current position, so it belongs at the start of a file that is still empty.
EFI_STATUS WriteUnicodeTag(IN SHELL_FILE_HANDLE FileHandle) {
  CHAR16 Tag = kUnicodeTag;
  UINTN Size = sizeof(Tag);
  EFI_STATUS Status = gShellProtocol->WriteFile(FileHandle, &Size, &Tag);
  // A write that reports success is expected to have taken both bytes of the tag.
  ASSERT(EFI_ERROR(Status) || Size == sizeof(Tag));
  return Status;
}

// Blanks the text between quotes in place, one blank per character, and leaves the quotes
// themselves. A quote that is never closed blanks the rest of the line; a null or empty line is
// left alone.
EFI_STATUS BlankQuotedText(IN OUT CHAR16 *Line) {
  BOOLEAN InQuotes = FALSE;
  for (CHAR16 *Walker = Line; Walker != nullptr && *Walker != 0; Walker++) {
    // An escaped quote neither opens nor closes quoted text. This step passes the '^' and the
    // loop's own step passes the quote, so both also stay unblanked.
    if (Walker[0] == u'^' && Walker[1] == u'"') {
      Walker++;
    } else if (*Walker == u'"') {
      InQuotes = !InQuotes;
    } else if (InQuotes) {
      *Walker = u' ';
    }
  }
  return EFI_SUCCESS;
}

// Finds the name at the start of Text, after any blanks, and terminates it in place. The result
// points into Text and is not to be freed. An empty name, such as "" or blanks up to the end,
// gives nullptr.
CHAR16 *ReadRedirectFileName(IN CHAR16 *Text) {
  if (Text == nullptr) {
    return nullptr;
  }
  while (*Text == u' ') {
    Text++;
  }
  CHAR16 *End;
  if (*Text == u'"') {
    Text++;
    End = Text;
    // Blanks inside quotes belong to the name, and the closing quote is overwritten by the
    // terminator. Without one the name runs to the end of the line.
    while (*End != 0 && *End != u'"') {
      End++;
    }
  } else {
    End = Text;
    while (*End != 0 && *End != u' ') {
      End++;
    }
  }
  *End = 0;
  return *Text == 0 ? nullptr : Text;
}

// Takes a variable's name either bare or between percent signs, so "%out% x" and "out x" both give
// "out". Like the file name, it is terminated inside Text.
CHAR16 *ReadRedirectVariableName(IN CHAR16 *Text) {
  if (Text == nullptr) {
    return nullptr;
  }
  while (*Text == u' ') {
    Text++;
  }
  if (*Text == u'%') {
    Text++;
    CHAR16 *End = Text;
    while (*End != 0 && *End != u'%') {
      End++;
    }
    *End = 0;
  }
  // What is left is cut by the rules for file names, so quotes work here too, and a blank between
  // percent signs ends the name: "%a b%" gives "a".
  return ReadRedirectFileName(Text);
}

VOID RefreshSystemTableCrc(IN OUT EFI_TABLE_HEADER *Header) {
  if (Header == nullptr) {
    return;
  }
  UINT32 Crc = 0;
  // The UEFI checksum is defined over the table with this field at 0, so the old value must be
  // cleared before the calculation.
  Header->CRC32 = 0;
  // HeaderSize spans the whole table and not just the header structure, which is how the console
  // fields come to be covered.
  gBS->CalculateCrc32(Header, Header->HeaderSize, &Crc);
  Header->CRC32 = Crc;
}
