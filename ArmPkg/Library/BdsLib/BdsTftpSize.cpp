// How large a TFTP download may be: the server's "tsize" answer and the
// buffers tried when it gives none.
#include <Library/BdsLib.h>

#include <Library/BaseLib.h>
#include <Library/TftpFileSizeLib.h>

BOOLEAN EFIAPI BdsTftpParseTsize(IN CONST CHAR8 *Value, IN UINTN Length, OUT UINT64 *Size) {
  UINTN At = 0;
  while (At < Length && (Value[At] == ' ' || Value[At] == '\t')) {
    At++;
  }
  UINT64 Result = 0;
  for (; At < Length && Value[At] >= '0' && Value[At] <= '9'; At++) {
    UINT64 Digit = (UINT64)(Value[At] - '0');
    if (Result > (MAX_UINT64 - Digit) / 10) {
      return FALSE;
    }
    Result = Result * 10 + Digit;
  }
  *Size = Result;
  return TRUE;
}

EFI_STATUS EFIAPI BdsTftpFirstBufferSize(IN UINT64 FileSize, OUT UINT64 *BufferSize) {
  if (FileSize > BDS_TFTP_MAX_BUFFER_SIZE) {
    return EFI_BAD_BUFFER_SIZE;
  }
  *BufferSize = FileSize != 0 ? FileSize : BDS_TFTP_MAX_BUFFER_SIZE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BdsTftpNextBufferSize(IN UINT64 BufferSize, OUT UINT64 *NextSize) {
  UINT64 Next = (BufferSize + BDS_TFTP_MAX_BUFFER_SIZE) & ~(BDS_TFTP_MAX_BUFFER_SIZE - 1);
  if (Next > BDS_TFTP_MAX_BUFFER_SIZE) {
    return EFI_BAD_BUFFER_SIZE;
  }
  *NextSize = Next;
  return EFI_SUCCESS;
}

// A size past 64 bits counts as none, so the download goes on without one.
EFI_STATUS EFIAPI TftpGetFileSize(IN EFI_MTFTP4_PROTOCOL *Mtftp4, IN CHAR8 *FileName, OUT UINT64 *FileSize) {
  return TftpRequestFileSize(Mtftp4, FileName, BdsTftpParseTsize, EFI_UNSUPPORTED, FileSize);
}
