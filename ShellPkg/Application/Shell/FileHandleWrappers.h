// File objects that are not files: the console streams and the null file,
// variable files, memory files (pipes) and the 8-bit encoding wrapper.
// Each is a SHELL_FILE_HANDLE, the address of a record that starts with the
// members of EFI_FILE_PROTOCOL.
#pragma once

#include "Shell.h"

#include <Protocol/SimpleFileSystem.h>

// The console as files. They live for the whole run; closing them does
// nothing. gStdInFile's Read is the interactive line editor.
extern EFI_FILE_PROTOCOL gStdInFile;
extern EFI_FILE_PROTOCOL gStdOutFile;
extern EFI_FILE_PROTOCOL gStdErrFile;
extern EFI_FILE_PROTOCOL gNulFile;

// A file that reads and appends to the shell variable Name. NULL for a NULL
// name, when the variable's attributes cannot be read, or out of memory.
SHELL_FILE_HANDLE CreateEnvFile(IN CONST CHAR16 *Name);

// A growable in-memory file. A Unicode one starts with the tag 0xFEFF and
// keeps UCS-2 text; otherwise written text is kept narrowed to 8-bit.
EFI_FILE_PROTOCOL *CreateMemFile(IN BOOLEAN Unicode);

// Wraps Wrapped so that UCS-2 text written is stored as 8-bit bytes and
// bytes read come back as UCS-2 (Unicode FALSE). With Unicode TRUE the
// wrapper only passes through. Closing the wrapper closes Wrapped.
EFI_FILE_PROTOCOL *CreateAsciiFile(IN EFI_FILE_PROTOCOL *Wrapped, IN BOOLEAN Unicode);

// Tab completion: the files matching the word before LineLength, and in
// *CompletionStart the index where the replaced text starts. EFI_NOT_FOUND
// when nothing matches. The list is freed with FreeFileList.
EFI_STATUS BuildCompletionList(IN CONST CHAR16 *Line, IN UINTN LineLength, IN UINTN BufferSize,
                               OUT EFI_SHELL_FILE_INFO **List, OUT UINTN *CompletionStart);

// F7: lists the command history, numbered, pausing before the screen fills.
VOID PrintCommandHistory(IN CONST UINTN ScreenColumns, IN CONST UINTN ScreenRows, IN CONST UINTN Indent);

// Moves the editor's idea of the cursor one cell back or forward.
VOID CursorStepBack(IN CONST UINTN ScreenColumns, IN OUT UINTN *Column, IN OUT UINTN *Row);
VOID CursorStepForward(IN CONST UINTN ScreenColumns, IN CONST UINTN ScreenRows, IN OUT UINTN *Column,
                       IN OUT UINTN *Row);

// Narrows the UCS-2 text at Source, up to its NUL and at most
// MaxCharacters, into Destination (room for MaxCharacters + 1 bytes) as the
// print engine's "%S" does: each character keeps its low byte. Returns the
// number of bytes stored before the terminator.
UINTN InternalNarrowText(OUT CHAR8 *Destination, IN CONST CHAR16 *Source, IN UINTN MaxCharacters);

// Members shared by the console objects, variable files and memory files.
EFI_STATUS EFIAPI FileInterfaceOpenNotFound(IN EFI_FILE_PROTOCOL *This, OUT EFI_FILE_PROTOCOL **NewHandle,
                                            IN CHAR16 *FileName, IN UINT64 OpenMode, IN UINT64 Attributes);
EFI_STATUS EFIAPI FileInterfaceNopGeneric(IN EFI_FILE_PROTOCOL *This);
EFI_STATUS EFIAPI FileInterfaceNopGetPosition(IN EFI_FILE_PROTOCOL *This, OUT UINT64 *Position);
EFI_STATUS EFIAPI FileInterfaceNopSetPosition(IN EFI_FILE_PROTOCOL *This, IN UINT64 Position);
EFI_STATUS EFIAPI FileInterfaceNopGetInfo(IN EFI_FILE_PROTOCOL *This, IN EFI_GUID *InformationType,
                                          IN OUT UINTN *BufferSize, OUT VOID *Buffer);
EFI_STATUS EFIAPI FileInterfaceNopSetInfo(IN EFI_FILE_PROTOCOL *This, IN EFI_GUID *InformationType, IN UINTN BufferSize,
                                          IN VOID *Buffer);
EFI_STATUS EFIAPI FileInterfaceReadUnsupported(IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, OUT VOID *Buffer);
EFI_STATUS EFIAPI FileInterfaceWriteUnsupported(IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, IN VOID *Buffer);

// The member table of an object that is no file: Open finds nothing, there
// is no information to get or set and nothing to flush; the rest are the
// object's own. It has no members of the later revision.
constexpr EFI_FILE_PROTOCOL NonFileMembers(EFI_FILE_CLOSE Close, EFI_FILE_DELETE Delete, EFI_FILE_READ Read,
                                           EFI_FILE_WRITE Write,
                                           EFI_FILE_GET_POSITION GetPosition = FileInterfaceNopGetPosition,
                                           EFI_FILE_SET_POSITION SetPosition = FileInterfaceNopSetPosition) {
  return {EFI_FILE_PROTOCOL_REVISION,
          FileInterfaceOpenNotFound,
          Close,
          Delete,
          Read,
          Write,
          GetPosition,
          SetPosition,
          FileInterfaceNopGetInfo,
          FileInterfaceNopSetInfo,
          FileInterfaceNopGeneric,
          NULL,
          NULL,
          NULL,
          NULL};
}

// The console objects' own members.
EFI_STATUS EFIAPI FileInterfaceStdInRead(IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, OUT VOID *Buffer);
EFI_STATUS EFIAPI FileInterfaceStdOutWrite(IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, IN VOID *Buffer);
EFI_STATUS EFIAPI FileInterfaceStdErrWrite(IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, IN VOID *Buffer);
EFI_STATUS EFIAPI FileInterfaceNulRead(IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, OUT VOID *Buffer);
EFI_STATUS EFIAPI FileInterfaceNulWrite(IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, IN VOID *Buffer);

// Variable file members.
EFI_STATUS EFIAPI EnvFileClose(IN EFI_FILE_PROTOCOL *This);
EFI_STATUS EFIAPI EnvFileDelete(IN EFI_FILE_PROTOCOL *This);
EFI_STATUS EFIAPI EnvFileRead(IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, OUT VOID *Buffer);
EFI_STATUS EFIAPI EnvFileWriteVolatile(IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, IN VOID *Buffer);
EFI_STATUS EFIAPI EnvFileWriteNonVolatile(IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, IN VOID *Buffer);

// Memory file members.
EFI_STATUS EFIAPI MemFileClose(IN EFI_FILE_PROTOCOL *This);
EFI_STATUS EFIAPI MemFileRead(IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, OUT VOID *Buffer);
EFI_STATUS EFIAPI MemFileWrite(IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, IN VOID *Buffer);
EFI_STATUS EFIAPI MemFileGetPosition(IN EFI_FILE_PROTOCOL *This, OUT UINT64 *Position);
EFI_STATUS EFIAPI MemFileSetPosition(IN EFI_FILE_PROTOCOL *This, IN UINT64 Position);

// Encoding wrapper members.
EFI_STATUS EFIAPI AsciiFileRead(IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, OUT VOID *Buffer);
EFI_STATUS EFIAPI AsciiFileWrite(IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, IN VOID *Buffer);
