// The size a TFTP server announces for a file: the "tsize" option of
// RFC 2349, asked for with the value 0 in a GetInfo exchange and read back
// from the option acknowledgement. Its callers differ in what text they
// take as a size, so each brings its own reader of the value.
#pragma once

#include <Uefi.h>
#include <Protocol/Mtftp4.h>

// Reads a tsize value of at most Length bytes (it may end earlier at a
// zero) into *Size; FALSE when the text is no size for this caller.
typedef BOOLEAN(EFIAPI *TFTP_TSIZE_READER)(IN CONST CHAR8 *Value, IN UINTN Length, OUT UINT64 *Size);

// Asks the server behind Mtftp4 (configured) for FileName's size and reads
// the value of the first answered option whose name begins with "tsize"
// with ReadValue, bounded by the end of the answer. GetInfo's and
// ParseOptions's failures are returned as they are; EFI_UNSUPPORTED when
// the answer has no such option; Refused when ReadValue refuses the value
// or the value lies outside the answer. *FileSize changes only on success.
EFI_STATUS EFIAPI TftpRequestFileSize(IN EFI_MTFTP4_PROTOCOL *Mtftp4, IN CONST CHAR8 *FileName,
                                      IN TFTP_TSIZE_READER ReadValue, IN EFI_STATUS Refused, OUT UINT64 *FileSize);
