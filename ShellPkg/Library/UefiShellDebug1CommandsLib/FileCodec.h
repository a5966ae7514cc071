// What eficompress and efidecompress share: the argument checks, reading
// the whole input and putting the whole result in place of the output.
#pragma once

#include <Library/ResourceOwners.h>

#include "UefiShellDebug1CommandsLib.h"

struct CODEC_INPUT {
  Zel::PoolPtr<CHAR16> Path;        // the input found on the search path
  CONST CHAR16 *OutputName = NULL;  // as typed
  Zel::PoolPtr<UINT8> Data;
  UINTN Size = 0;
};

// Checks the two file arguments and reads the input, printing what fails:
// SHELL_INVALID_PARAMETER for the argument count or a directory,
// SHELL_NOT_FOUND for an input not found or not opened, SHELL_BAD_BUFFER_SIZE
// for an input of 4 GiB or more, SHELL_OUT_OF_RESOURCES, SHELL_DEVICE_ERROR
// for a failed read.
SHELL_STATUS CodecReadInput(IN CONST CHAR16 *CommandName, IN CONST LIST_ENTRY *Package, OUT CODEC_INPUT &Input);

// Puts Size bytes in place of the output; SHELL_DEVICE_ERROR with the
// write-failed message when that fails.
SHELL_STATUS CodecWriteOutput(IN CONST CHAR16 *CommandName, IN CONST CHAR16 *OutputName, IN CONST VOID *Data,
                              IN UINTN Size);
