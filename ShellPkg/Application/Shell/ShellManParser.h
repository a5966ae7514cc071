// Help texts in manual-page form: the registered help of a command, a
// ".man" file found on the path or beside the shell, or the strings built
// into an application image; the requested sections are cut out of them.
#pragma once

#include "Shell.h"

// The device path the help search installs an application's package list
// under for the time of the search.
inline constexpr EFI_GUID SHELL_HII_DEVICE_PATH_GUID = {
    0xf62ccd0c, 0x2449, 0x453c, {0x8a, 0xcb, 0x8c, 0xc5, 0x7c, 0xf0, 0x2a, 0x97}};

// The sections (','-separated, NULL: all) of Command's help; *HelpText is a
// pool string the caller frees.
EFI_STATUS GetManPageText(IN CONST CHAR16 *ManFileName, IN CONST CHAR16 *Command, IN CONST CHAR16 *Sections OPTIONAL,
                          OUT CHAR16 **HelpText);

// New pool strings, NULL without memory.
CHAR16 *BuildManFileName(IN CONST CHAR16 *Name);
CHAR16 *BuildExecutableFileName(IN CONST CHAR16 *Name);

// Finds FileName on the search path and opens it read-only.
EFI_STATUS OpenManFile(IN CONST CHAR16 *FileName, OUT SHELL_FILE_HANDLE *Handle);

// Moves *Position to the line after Command's title in a text held in
// memory.
EFI_STATUS FindTitleInText(IN OUT CONST CHAR16 **Position, IN CONST CHAR16 *Command);

// TRUE when Line is a title line; *Found tells whether it is Command's.
BOOLEAN IsTitleLineForCommand(IN CONST CHAR16 *Command, IN CONST CHAR16 *Line, OUT BOOLEAN *Found);

// Reads Handle up to Command's title line, passing over other commands'
// pages.
EFI_STATUS FindTitleInFile(IN SHELL_FILE_HANDLE Handle, IN CONST CHAR16 *Command, IN OUT BOOLEAN *Ascii);

// Append the body lines of the requested sections (NULL: all) to
// *HelpText, a pool string of *HelpSize bytes (NULL and 0 to start).
EFI_STATUS ExtractSectionsFromText(IN CONST CHAR16 *Text, IN CONST CHAR16 *Sections OPTIONAL, IN OUT CHAR16 **HelpText,
                                   IN OUT UINTN *HelpSize);
EFI_STATUS ExtractSectionsFromFile(IN SHELL_FILE_HANDLE Handle, IN CONST CHAR16 *Sections OPTIONAL,
                                   IN OUT CHAR16 **HelpText, IN OUT UINTN *HelpSize, IN OUT BOOLEAN *Ascii);
