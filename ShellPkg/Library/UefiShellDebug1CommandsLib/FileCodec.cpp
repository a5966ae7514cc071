// The input and output ends of eficompress and efidecompress.
#include "FileCodec.h"

#include <Library/ShellResourceOwners.h>

#include "UefiShellDebug1CommandsLibStrDefs.h"

// Loads the whole input into memory for the codecs and later puts the whole result in place of the
// output. CodecReadInput checks the argument count, the path, directories and the size before it
// allocates and reads. Input is filled along the way, so its Data and Size count only when
// SHELL_SUCCESS comes back. Failures are printed here before returning, so callers need no message
// of their own.
SHELL_STATUS CodecReadInput(IN CONST CHAR16 *CommandName, IN CONST LIST_ENTRY *Package, OUT CODEC_INPUT &Input) {
  CONST UINTN Count = ShellParamCountPositional(Package);
  // The input and output are positionals 1 and 2, so together with number 0 a correct call has 3.
  if (Count != 3) {
    ShellPrintHiiString(-1, -1, NULL, Count > 3 ? STR_GEN_TOO_MANY : STR_GEN_TOO_FEW, gShellDebug1HiiHandle,
                        CommandName);
    return SHELL_INVALID_PARAMETER;
  }
  CONST CHAR16 *InputName = ShellParamGetPositional(Package, 1);
  Input.OutputName = ShellParamGetPositional(Package, 2);
  Input.Path.Reset(ShellFindFileOnPath(InputName));
  if (!Input.Path) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_NF, gShellDebug1HiiHandle, CommandName, InputName);
    return SHELL_NOT_FOUND;
  }
  SHELL_STATUS Result = SHELL_SUCCESS;
  CONST CHAR16 *CONST Names[] = {Input.Path.Get(), Input.OutputName};
  for (CONST CHAR16 *Name : Names) {
    // Success means a directory. An output that does not exist yet fails this test and is
    // accepted, and both names are tested before leaving so that each directory gets its message.
    if (!EFI_ERROR(ShellIsDirectory(Name))) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_NO_DIRS, gShellDebug1HiiHandle, CommandName, Name);
      Result = SHELL_INVALID_PARAMETER;
    }
  }
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  Zel::ShellFile File;
  if (EFI_ERROR(ShellOpenFileByName(Input.Path.Get(), File.Out(), EFI_FILE_MODE_READ, 0))) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_OPEN_FAIL, gShellDebug1HiiHandle, CommandName, InputName);
    return SHELL_NOT_FOUND;
  }
  UINT64 Size = 0;
  if (EFI_ERROR(ShellGetFileSize(File.Get(), &Size))) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_READ_FAIL, gShellDebug1HiiHandle, CommandName, InputName);
    return SHELL_DEVICE_ERROR;
  }
  // Both sizes of the compressed format are 32 bits wide.
  if (Size > MAX_UINT32) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_LARGE, gShellDebug1HiiHandle, CommandName, InputName);
    return SHELL_BAD_BUFFER_SIZE;
  }
  Input.Size = static_cast<UINTN>(Size);
  // One byte more than needed so that an empty file has a buffer too.
  Input.Data.Reset(static_cast<UINT8 *>(AllocateZeroPool(Input.Size + 1)));
  if (!Input.Data) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_OUT_MEM, gShellDebug1HiiHandle, CommandName);
    return SHELL_OUT_OF_RESOURCES;
  }
  UINTN Read = Input.Size;
  // Read comes back as the count delivered; a short read fails too, since the rest of the zeroed
  // buffer would otherwise pass for file data.
  if (EFI_ERROR(ShellReadFile(File.Get(), &Read, Input.Data.Get())) || Read != Input.Size) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_READ_FAIL, gShellDebug1HiiHandle, CommandName, InputName);
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS CodecWriteOutput(IN CONST CHAR16 *CommandName, IN CONST CHAR16 *OutputName, IN CONST VOID *Data,
                              IN UINTN Size) {
  if (EFI_ERROR(Debug1ReplaceFile(OutputName, Data, Size))) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_WRITE_FAIL, gShellDebug1HiiHandle, CommandName, OutputName);
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}
