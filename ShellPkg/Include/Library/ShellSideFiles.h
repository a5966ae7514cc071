// Files beside a file, for replacing it without a moment in which a failure
// loses it: the new content is written to a side file, the old file is set
// aside under a side name of its own, the new file takes the name, and only
// then does the old one go. A file system that refuses renames makes the
// set-aside step fail, so callers can fall back before anything changed.
#pragma once

#include <Library/ShellResourceOwners.h>

// Characters of Path up to and including its last '\' or ':' (0 for none).
UINTN ShellSideFileFolderLength(IN CONST CHAR16 *Path);

// A full name that no entry has yet in Path's folder, "~<Tag>NNNN.tmp".
EFI_STATUS ShellSideFileName(IN CONST CHAR16 *Path, IN CONST CHAR16 *Tag, OUT Zel::PoolPtr<CHAR16> &Name);

// Creates a new, empty side file in Path's folder and opens it for writing.
EFI_STATUS ShellCreateSideFile(IN CONST CHAR16 *Path, IN CONST CHAR16 *Tag, OUT Zel::ShellFile &File);

// Gives an open file a new name (a leaf) in its own folder.
EFI_STATUS ShellRenameOpenFile(IN SHELL_FILE_HANDLE File, IN CONST CHAR16 *Leaf);

// Renames the open file File, which is Path, to a side name.
EFI_STATUS ShellSetOpenFileAside(IN OUT Zel::ShellFile &File, IN CONST CHAR16 *Path);

// Opens the existing file Path and sets it aside; Aside stays empty on
// failure.
EFI_STATUS ShellSetFileAside(IN CONST CHAR16 *Path, OUT Zel::ShellFile &Aside);

// Gives a file set aside its name Path back (what needed the name failed).
VOID ShellRestoreFileAside(IN OUT Zel::ShellFile &Aside, IN CONST CHAR16 *Path);

// Deletes the file an owner holds: a file set aside whose name has been
// taken, or a side file no longer wanted. Nothing for an empty owner.
VOID ShellDeleteHeldFile(IN OUT Zel::ShellFile &File);
