// The result of a shell command: the shell's own status values, numbered
// like the EFI_STATUS errors they mirror. The shell lifts a non-zero value
// into the EFI_STATUS space by setting the top bit.
#pragma once

#include <Uefi.h>

enum SHELL_STATUS : UINT32 {
  SHELL_SUCCESS = 0,
  SHELL_LOAD_ERROR = 1,
  SHELL_INVALID_PARAMETER = 2,
  SHELL_UNSUPPORTED = 3,
  SHELL_BAD_BUFFER_SIZE = 4,
  SHELL_BUFFER_TOO_SMALL = 5,
  SHELL_NOT_READY = 6,
  SHELL_DEVICE_ERROR = 7,
  SHELL_WRITE_PROTECTED = 8,
  SHELL_OUT_OF_RESOURCES = 9,
  SHELL_VOLUME_CORRUPTED = 10,
  SHELL_VOLUME_FULL = 11,
  SHELL_NO_MEDIA = 12,
  SHELL_MEDIA_CHANGED = 13,
  SHELL_NOT_FOUND = 14,
  SHELL_ACCESS_DENIED = 15,
  SHELL_TIMEOUT = 18,
  SHELL_NOT_STARTED = 19,
  SHELL_ALREADY_STARTED = 20,
  SHELL_ABORTED = 21,
  SHELL_INCOMPATIBLE_VERSION = 25,
  SHELL_SECURITY_VIOLATION = 26,
  SHELL_NOT_EQUAL = 27,
};
static_assert(sizeof(SHELL_STATUS) == 4, "SHELL_STATUS is 32 bits");

struct EFI_FILE_PROTOCOL;

// A shell file handle is the file-protocol interface itself, whatever object
// (real file, console, variable or memory file) stands behind it.
typedef EFI_FILE_PROTOCOL *SHELL_FILE_HANDLE;
