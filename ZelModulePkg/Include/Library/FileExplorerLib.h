// The file explorer: lets the user pick a file through the form browser,
// from the platform's file systems and load-file devices, and hands its
// device path to the caller.
#pragma once

#include <Uefi.h>
#include <Protocol/DevicePath.h>

// Called with the device path of each file chosen; TRUE leaves the
// explorer.
typedef BOOLEAN(EFIAPI *FILE_CHOSEN_HANDLER)(IN EFI_DEVICE_PATH_PROTOCOL *FilePath);

// Shows the volumes (or the directory RootDirectory names) and lets the
// user walk them; FileType (".efi", or several such as ".efi;.nsh") hides
// plain files of other types. At least one of ChooseHandler and File must
// be given; *File receives the last chosen path in pool, or NULL.
EFI_STATUS EFIAPI FileExplorerChooseFile(IN EFI_DEVICE_PATH_PROTOCOL *RootDirectory OPTIONAL,
                                         IN CHAR16 *FileType OPTIONAL, IN FILE_CHOSEN_HANDLER ChooseHandler OPTIONAL,
                                         OUT EFI_DEVICE_PATH_PROTOCOL **File OPTIONAL);
