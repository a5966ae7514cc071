// Owners of what the shell library hands out: a shell file handle, closed
// with ShellCloseFile, and a shell file list, freed with ShellFreeFileList.
// Commands keep them in scope so that every path out releases them.
#pragma once

#include <Library/ResourceOwners.h>
#include <Library/ShellLib.h>

namespace Zel {

namespace ShellInternal {
inline VOID CloseShellFile(SHELL_FILE_HANDLE Handle) {
  ShellCloseFile(&Handle);
}
inline VOID FreeShellFileList(EFI_SHELL_FILE_INFO *List) {
  ShellFreeFileList(&List);
}
}  // namespace ShellInternal

using ShellFile = Owner<SHELL_FILE_HANDLE, ShellInternal::CloseShellFile>;
using ShellFileList = Owner<EFI_SHELL_FILE_INFO *, ShellInternal::FreeShellFileList>;

}  // namespace Zel
