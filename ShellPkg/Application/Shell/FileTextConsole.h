// Simple text input and output over a shell file, so that redirection also
// reaches programs that read keys from the system table's ConIn or print
// through its ConOut. Each object is installed on a new handle of its own;
// the file handle stays the caller's.
#pragma once

#include "Shell.h"

#include <Protocol/SimpleTextIn.h>
#include <Protocol/SimpleTextOut.h>

// Keys from FileHandle, from its current position on; NULL on failure.
// *NewHandle receives the handle the input is installed on.
EFI_SIMPLE_TEXT_INPUT_PROTOCOL *CreateFileTextIn(IN SHELL_FILE_HANDLE FileHandle, OUT EFI_HANDLE *NewHandle);
EFI_STATUS CloseFileTextIn(IN EFI_SIMPLE_TEXT_INPUT_PROTOCOL *TextIn);

// Strings into FileHandle; QueryMode goes to FrontedConOut. NULL on failure.
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *CreateFileTextOut(IN SHELL_FILE_HANDLE FileHandle, OUT EFI_HANDLE *NewHandle,
                                                   IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *FrontedConOut);
EFI_STATUS CloseFileTextOut(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *TextOut);

// The members.
EFI_STATUS EFIAPI FileTextInReset(IN EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, IN BOOLEAN ExtendedVerification);
EFI_STATUS EFIAPI FileTextInReadKeyStroke(IN EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, OUT EFI_INPUT_KEY *Key);
EFI_STATUS EFIAPI FileTextOutReset(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN BOOLEAN ExtendedVerification);
EFI_STATUS EFIAPI FileTextOutOutputString(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN CHAR16 *WString);
EFI_STATUS EFIAPI FileTextOutTestString(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN CHAR16 *WString);
EFI_STATUS EFIAPI FileTextOutQueryMode(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN ModeNumber,
                                       OUT UINTN *Columns, OUT UINTN *Rows);
EFI_STATUS EFIAPI FileTextOutSetMode(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN ModeNumber);
EFI_STATUS EFIAPI FileTextOutSetAttribute(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN Attribute);
EFI_STATUS EFIAPI FileTextOutClearScreen(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This);
EFI_STATUS EFIAPI FileTextOutSetCursorPosition(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN Column, IN UINTN Row);
EFI_STATUS EFIAPI FileTextOutEnableCursor(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN BOOLEAN Visible);
