// Shell library: how a command reaches the shell. ShellLibInitialize binds
// the library to the shell protocol and the running image's shell-parameters
// protocol (or to the older shell's environment and interface protocols);
// the file, environment and directory functions then go through whichever
// was found.
#pragma once

#include <Uefi.h>
#include <ShellTypes.h>
#include <Guid/FileInfo.h>
#include <Protocol/DevicePath.h>
#include <Protocol/Shell.h>
#include <Protocol/ShellParameters.h>
#include <Protocol/SimpleFileSystem.h>

// The shell protocol in use and the running image's shell-parameters
// protocol; NULL until ShellLibInitialize finds them.
extern EFI_SHELL_PROTOCOL *gShellProtocol;
extern EFI_SHELL_PARAMETERS_PROTOCOL *gShellParameters;

// Set-up.
EFI_STATUS EFIAPI ShellLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI ShellLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI ShellLibInitialize(VOID);

// File wrappers; results are those of the function called.
EFI_FILE_INFO *EFIAPI ShellGetFileInfo(IN SHELL_FILE_HANDLE FileHandle);
EFI_STATUS EFIAPI ShellSetFileInfo(IN SHELL_FILE_HANDLE FileHandle, IN EFI_FILE_INFO *FileInfo);
EFI_STATUS EFIAPI ShellReadFile(IN SHELL_FILE_HANDLE FileHandle, IN OUT UINTN *ReadSize, OUT VOID *Buffer);
EFI_STATUS EFIAPI ShellWriteFile(IN SHELL_FILE_HANDLE FileHandle, IN OUT UINTN *BufferSize, IN VOID *Buffer);
EFI_STATUS EFIAPI ShellCloseFile(IN SHELL_FILE_HANDLE *FileHandle);
EFI_STATUS EFIAPI ShellDeleteFile(IN SHELL_FILE_HANDLE *FileHandle);
EFI_STATUS EFIAPI ShellSetFilePosition(IN SHELL_FILE_HANDLE FileHandle, IN UINT64 Position);
EFI_STATUS EFIAPI ShellGetFilePosition(IN SHELL_FILE_HANDLE FileHandle, OUT UINT64 *Position);
EFI_STATUS EFIAPI ShellGetFileSize(IN SHELL_FILE_HANDLE FileHandle, OUT UINT64 *Size);

// Opening and creating.
EFI_STATUS EFIAPI ShellOpenFileByName(IN CONST CHAR16 *FileName, OUT SHELL_FILE_HANDLE *FileHandle, IN UINT64 OpenMode,
                                      IN UINT64 Attributes);
EFI_STATUS EFIAPI ShellCreateDirectory(IN CONST CHAR16 *DirectoryName, OUT SHELL_FILE_HANDLE *FileHandle);
EFI_STATUS EFIAPI ShellOpenFileByDevicePath(IN OUT EFI_DEVICE_PATH_PROTOCOL **FilePath, OUT EFI_HANDLE *DeviceHandle,
                                            OUT SHELL_FILE_HANDLE *FileHandle, IN UINT64 OpenMode,
                                            IN UINT64 Attributes);
EFI_STATUS EFIAPI ShellDeletePath(IN CONST CHAR16 *Name);

// Environment, current directory, page break and break request.
CONST CHAR16 *EFIAPI ShellGetEnvValue(IN CONST CHAR16 *EnvKey);
EFI_STATUS EFIAPI ShellSetEnvValue(IN CONST CHAR16 *EnvKey, IN CONST CHAR16 *EnvVal, IN BOOLEAN Volatile);
CONST CHAR16 *EFIAPI ShellGetCwd(IN CONST CHAR16 *DeviceName OPTIONAL);
VOID EFIAPI ShellSwitchPageBreak(IN BOOLEAN Enable);
BOOLEAN EFIAPI ShellCheckExecutionBreak(VOID);

// File lists and search.
EFI_STATUS EFIAPI ShellOpenFileList(IN CHAR16 *Arg, IN UINT64 OpenMode, IN OUT EFI_SHELL_FILE_INFO **ListHead);
EFI_STATUS EFIAPI ShellFreeFileList(IN EFI_SHELL_FILE_INFO **ListHead);
EFI_STATUS EFIAPI ShellPathExists(IN CONST CHAR16 *Name);
EFI_STATUS EFIAPI ShellStripQuotesCopy(IN CONST CHAR16 *OriginalString, OUT CHAR16 **CleanString);
CHAR16 *EFIAPI ShellFindFileOnPath(IN CONST CHAR16 *FileName);
CHAR16 *EFIAPI ShellFindFileOnPathWithExtensions(IN CONST CHAR16 *FileName, IN CONST CHAR16 *FileExtension);
EFI_STATUS EFIAPI ShellIsDirectory(IN CONST CHAR16 *DirName);
EFI_STATUS EFIAPI ShellIsFile(IN CONST CHAR16 *Name);
EFI_STATUS EFIAPI ShellIsFileOnPath(IN CONST CHAR16 *Name);

// ---- Printing, numbers, questions, line reading and the parameter parser ----

#include <Uefi/UefiInternalFormRepresentation.h>

// Prints Format with the colour escapes "%N", "%E", "%H", "%B", "%V" and
// "^%" to standard output; Col and Row both other than -1 place the cursor.
EFI_STATUS EFIAPI ShellPrintFormat(IN INT32 Col OPTIONAL, IN INT32 Row OPTIONAL, IN CONST CHAR16 *Format, ...);
// The same with the format taken from the HII database; EFI_DEVICE_ERROR
// when the string is missing. Language NULL is the best language.
EFI_STATUS EFIAPI ShellPrintHiiString(IN INT32 Col OPTIONAL, IN INT32 Row OPTIONAL, IN CONST CHAR8 *Language OPTIONAL,
                                      IN CONST EFI_STRING_ID HiiFormatStringId, IN CONST EFI_HII_HANDLE HiiFormatHandle,
                                      ...);
// The worker of both prints.
EFI_STATUS EFIAPI InternalShellPrintWorker(IN INT32 Col OPTIONAL, IN INT32 Row OPTIONAL, IN CONST CHAR16 *Format,
                                           IN VA_LIST Marker);
// Text without its terminator to the running command's standard output.
EFI_STATUS EFIAPI ShellWriteToStdOut(IN CONST CHAR16 *String);
// A command's help from the shell; BriefOnly prints the one-line form.
EFI_STATUS EFIAPI ShellPrintCommandHelp(IN CONST CHAR16 *CommandName, IN CONST CHAR16 *SectionToGetHelpOn OPTIONAL,
                                        IN BOOLEAN BriefOnly);

// Copies SourceString into NewString (NewSize bytes) with every FindTarget
// replaced; SkipPreCarrot leaves occurrences after "^" alone,
// ParameterReplacing quotes a replacement that holds a blank.
EFI_STATUS EFIAPI ShellReplaceAllInCopy(IN CONST CHAR16 *SourceString, IN OUT CHAR16 *NewString, IN UINTN NewSize,
                                        IN CONST CHAR16 *FindTarget, IN CONST CHAR16 *ReplaceWith,
                                        IN CONST BOOLEAN SkipPreCarrot, IN CONST BOOLEAN ParameterReplacing);
// Appends Count characters (0: all) of Source to a pool string whose buffer
// size in bytes is *CurrentSize, growing it; NULL on allocation failure.
CHAR16 *EFIAPI ShellStrAppendGrow(IN OUT CHAR16 **Destination, IN OUT UINTN *CurrentSize, IN CONST CHAR16 *Source,
                                  IN UINTN Count);

BOOLEAN EFIAPI ShellIsHexDigit(IN CONST CHAR16 Char);
BOOLEAN EFIAPI ShellIsDecimalDigit(IN CONST CHAR16 Char);
CHAR16 EFIAPI ShellCharToUpper(IN CHAR16 Char);
UINTN EFIAPI ShellHexDigitValue(IN CHAR16 Char);
BOOLEAN EFIAPI ShellIsHexOrDecimal(IN CONST CHAR16 *String, IN CONST BOOLEAN ForceHex, IN CONST BOOLEAN StopAtSpace,
                                   IN CONST BOOLEAN TimeNumbers);
// EFI_INVALID_PARAMETER for a text that is no unsigned number,
// EFI_DEVICE_ERROR past 64 bits; without Value EFI_NOT_FOUND for a number.
EFI_STATUS EFIAPI ShellStrToUint64(IN CONST CHAR16 *String, OUT UINT64 *Value OPTIONAL, IN CONST BOOLEAN ForceHex,
                                   IN CONST BOOLEAN StopAtSpace);
BOOLEAN EFIAPI ShellIsNumber(IN CONST CHAR16 *String, IN CONST BOOLEAN ForceHex, IN CONST BOOLEAN StopAtSpace);
// All ones for anything that is not a number.
UINTN EFIAPI ShellParseHexUintn(IN CONST CHAR16 *String);
UINTN EFIAPI ShellParseUintn(IN CONST CHAR16 *String);

enum SHELL_PROMPT_KIND : UINT32 {
  PromptYesNo = 0,
  PromptYesNoCancel = 1,
  PromptFreeText = 2,
  PromptQuitContinue = 3,
  PromptYesNoAllCancel = 4,
  PromptEnterContinue = 5,
  PromptAnyKeyContinue = 6,
};

enum SHELL_PROMPT_ANSWER : UINT32 {
  AnswerYes = 0,
  AnswerNo = 1,
  AnswerCancel = 2,
  AnswerQuit = 3,
  AnswerContinue = 4,
  AnswerAll = 5,
  AnswerNone = 6,
};

// *Response receives a pool UINT32 answer, or the typed text for
// PromptFreeText; the caller frees it.
EFI_STATUS EFIAPI ShellAskUser(IN SHELL_PROMPT_KIND Type, IN CHAR16 *Prompt OPTIONAL, IN OUT VOID **Response OPTIONAL);
EFI_STATUS EFIAPI ShellAskUserHii(IN SHELL_PROMPT_KIND Type, IN EFI_STRING_ID HiiFormatStringId,
                                  IN EFI_HII_HANDLE HiiFormatHandle, IN OUT VOID **Response OPTIONAL);

// One line of the file into Buffer (Size bytes); EFI_BUFFER_TOO_SMALL sets
// *Size to what the line needs. *Ascii is set at the start of the file.
EFI_STATUS EFIAPI ShellFileHandleReadLine(IN SHELL_FILE_HANDLE Handle, IN OUT CHAR16 *Buffer, IN OUT UINTN *Size,
                                          IN BOOLEAN Truncate, IN OUT BOOLEAN *Ascii);
// One line in a new pool string, NULL at the end of the file.
CHAR16 *EFIAPI ShellReadLineAlloc(IN SHELL_FILE_HANDLE Handle, IN OUT BOOLEAN *Ascii);

enum SHELL_OPTION_KIND : UINT32 {
  OptionFlag = 0,
  OptionValue = 1,
  OptionPosition = 2,
  OptionPrefix = 3,
  OptionDoubleValue = 4,
  OptionRestOfLine = 5,
  OptionSignedValue = 6,
  OptionKindEnd = 7,
};

// One row of a command's option table; the table ends at a NULL Name.
struct SHELL_OPTION_ROW {
  CONST CHAR16 *Name;
  UINT32 Type;
};

// One item of a parameter package; Name is NULL for a positional item.
struct PARSED_PARAM {
  LIST_ENTRY Link;
  CHAR16 *Name;
  UINT32 Type;
  CHAR16 *Value;
  UINTN OriginalPosition;
};

// EFI_VOLUME_CORRUPTED for an undeclared flag, which *ProblemParam then
// holds (the caller frees it).
EFI_STATUS EFIAPI ShellParamParse(IN CONST SHELL_OPTION_ROW *CheckList, OUT LIST_ENTRY **CheckPackage,
                                  OUT CHAR16 **ProblemParam OPTIONAL, IN BOOLEAN AutoPageBreak,
                                  IN BOOLEAN AlwaysAllowNumbers);
VOID EFIAPI ShellParamFreePackage(IN LIST_ENTRY *Package);
BOOLEAN EFIAPI ShellParamHasFlag(IN CONST LIST_ENTRY *CONST Package, IN CONST CHAR16 *KeyString);
CONST CHAR16 *EFIAPI ShellParamGetValue(IN CONST LIST_ENTRY *Package, IN CONST CHAR16 *KeyString);
CONST CHAR16 *EFIAPI ShellParamGetPositional(IN CONST LIST_ENTRY *CONST Package, IN UINTN Position);
UINTN EFIAPI ShellParamCountPositional(IN CONST LIST_ENTRY *Package);
BOOLEAN EFIAPI ShellParamIsListed(IN CONST CHAR16 *Name, IN CONST SHELL_OPTION_ROW *CheckList, OUT UINT32 *Type);
BOOLEAN EFIAPI ShellParamIsFlag(IN CONST CHAR16 *Name, IN CONST BOOLEAN AlwaysAllowNumbers,
                                IN CONST BOOLEAN TimeNumbers);

// ---- end of printing, numbers, questions, line reading and the parameter parser ----
