// Loading a whole file into pages from a device path: a file on a file
// system, a firmware-volume file, a memory range, a load-file device (PXE)
// or a TFTP server. The drivers along the path are connected first, and a short-form
// path (USB class or WWID, hard-disk partition) is expanded to the full
// path of a matching device.
#pragma once

#include <Uefi.h>
#include <Protocol/DevicePath.h>
#include <Protocol/Mtftp4.h>

// *Image: in, the address for AllocateAddress and AllocateMaxAddress; out,
// the pages (EfiBootServicesCode) holding the file. The caller frees
// EFI_SIZE_TO_PAGES (*ImageSize) pages.
EFI_STATUS EFIAPI BdsLoadFileFromPath(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN EFI_ALLOCATE_TYPE Type,
                                      IN OUT EFI_PHYSICAL_ADDRESS *Image, OUT UINTN *ImageSize);

EFI_STATUS EFIAPI BdsConnectAndLoad(IN OUT EFI_DEVICE_PATH_PROTOCOL **DevicePath, IN EFI_ALLOCATE_TYPE Type,
                                    IN OUT EFI_PHYSICAL_ADDRESS *Image, OUT UINTN *ImageSize);

// Connects the drivers along *DevicePath; *Handle is the deepest handle it
// reaches. A short-form path is replaced by the expanded one (the old pool
// path is not freed: it belongs to the caller).
EFI_STATUS EFIAPI BdsConnectPath(IN OUT EFI_DEVICE_PATH_PROTOCOL **DevicePath, OUT EFI_HANDLE *Handle,
                                 OUT EFI_DEVICE_PATH_PROTOCOL **RemainingDevicePath OPTIONAL);

BOOLEAN EFIAPI BdsIsShortFormPath(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath);
EFI_STATUS EFIAPI BdsExpandShortFormPath(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath, OUT EFI_HANDLE *Handle,
                                         OUT EFI_DEVICE_PATH_PROTOCOL **NewDevicePath);

// Connects every handle recursively and dispatches new drivers until no
// more arrive.
EFI_STATUS EFIAPI BdsConnectEverything(VOID);

// TFTP downloads: the progress of one transfer, fed with each packet the
// transfer sees, and the server's announced size.
struct BDS_TFTP_CONTEXT {
  UINT64 FileSize;  // 0: not announced
  UINT64 DownloadedNbOfBytes;
  UINT64 LastReportedNbOfBytes;
};

// The largest file a download takes, and its first buffer without a size.
#define BDS_TFTP_MAX_BUFFER_SIZE 0x1000000ULL

// Room for the longest progress text: the first frame, then 53 backspaces
// and a 55-character line.
#define BDS_TFTP_PROGRESS_TEXT_LENGTH 160

// The text that brings the progress display up to date after Packet (the
// whole TFTP packet, PacketLength bytes), empty when nothing changes. Only
// data packets with their 4-byte header count; shorter packets are ignored.
VOID EFIAPI BdsTftpProgressText(IN OUT BDS_TFTP_CONTEXT *Context, IN CONST UINT8 *Packet, IN UINTN PacketLength,
                                OUT CHAR16 Text[BDS_TFTP_PROGRESS_TEXT_LENGTH]);

// The decimal value of a "tsize" option (Length bytes at most, or up to its
// terminating zero): blanks and tabs, then digits. FALSE when the value does
// not fit in 64 bits, so that the download goes on without a size.
BOOLEAN EFIAPI BdsTftpParseTsize(IN CONST CHAR8 *Value, IN UINTN Length, OUT UINT64 *Size);

// The size the server announces for FileName (GetInfo with "tsize" = "0"):
// EFI_UNSUPPORTED when the answer has no "tsize" or one past 64 bits.
EFI_STATUS EFIAPI TftpGetFileSize(IN EFI_MTFTP4_PROTOCOL *Mtftp4, IN CHAR8 *FileName, OUT UINT64 *FileSize);

// The first buffer for a download of the announced FileSize (0: none):
// EFI_BAD_BUFFER_SIZE when the file is larger than any buffer the loader
// takes.
EFI_STATUS EFIAPI BdsTftpFirstBufferSize(IN UINT64 FileSize, OUT UINT64 *BufferSize);

// The buffer to try after BufferSize proved too small: the next multiple of
// the largest size above it; EFI_BAD_BUFFER_SIZE once past the largest.
EFI_STATUS EFIAPI BdsTftpNextBufferSize(IN UINT64 BufferSize, OUT UINT64 *NextSize);
