// A read-only firmware volume made of a folder of a file-system volume, so
// that a driver loaded from that volume (by a boot script, on a firmware
// with no firmware volumes) reads the other sections of its own file as it
// would from the volume it was dispatched from.
//
// The folder \EFI\Zel\FirmwareVolume holds one folder per firmware file,
// named by the file's GUID; each section is a file in it named by its type
// (PE32, TE, RAW), with ".N" after the name for instance N > 0. A file with
// an image section is a driver, any other a free-form file.
#pragma once

#include <Uefi.h>

// Installs the firmware-volume-2 protocol on Handle, a handle with the
// simple file system protocol. EFI_NOT_FOUND when its volume has no such
// folder; the status of installing otherwise.
EFI_STATUS FolderVolumeInstall(IN EFI_HANDLE Handle);

// The characters of a firmware file's folder name.
#define FOLDER_VOLUME_GUID_TEXT_LENGTH 36

// Reads a firmware file's folder name, the GUID in its registry format
// ("8-4-4-4-12" hexadecimal digits, either case) and nothing after it; FALSE
// for any other name.
BOOLEAN FolderVolumeGuidFromName(IN CONST CHAR16 *Name, OUT EFI_GUID *Guid);
