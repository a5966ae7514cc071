// How large a TFTP download may be: the server's "tsize" answer and the
// buffers tried when it gives none.
#include <Library/BdsLib.h>

#include <Library/BaseLib.h>
#include <Library/ResourceOwners.h>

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

EFI_STATUS EFIAPI TftpGetFileSize(IN EFI_MTFTP4_PROTOCOL *Mtftp4, IN CHAR8 *FileName, OUT UINT64 *FileSize) {
  CHAR8 Name[] = "tsize";
  CHAR8 Zero[] = "0";
  EFI_MTFTP4_OPTION Asked = {reinterpret_cast<UINT8 *>(Name), reinterpret_cast<UINT8 *>(Zero)};
  UINT32 PacketLength = 0;
  EFI_MTFTP4_PACKET *Packet = NULL;
  EFI_STATUS Status =
      Mtftp4->GetInfo(Mtftp4, NULL, reinterpret_cast<UINT8 *>(FileName), NULL, 1, &Asked, &PacketLength, &Packet);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Zel::PoolPtr<EFI_MTFTP4_PACKET> OwnedPacket(Packet);
  UINT32 Count = 0;
  EFI_MTFTP4_OPTION *Options = NULL;
  Status = Mtftp4->ParseOptions(Mtftp4, PacketLength, Packet, &Count, &Options);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Zel::PoolPtr<EFI_MTFTP4_OPTION> OwnedOptions(Options);
  CONST UINT8 *End = reinterpret_cast<CONST UINT8 *>(Packet) + PacketLength;
  for (UINT32 Index = 0; Index < Count; Index++) {
    CONST UINT8 *Value = Options[Index].ValueStr;
    if (AsciiStrnCmp(reinterpret_cast<CHAR8 *>(Options[Index].OptionStr), "tsize", 5) != 0) {
      continue;
    }
    // The value lies in the packet; a number past 64 bits is no size.
    return Value < End && BdsTftpParseTsize(reinterpret_cast<CONST CHAR8 *>(Value), (UINTN)(End - Value), FileSize)
               ? EFI_SUCCESS
               : EFI_UNSUPPORTED;
  }
  return EFI_UNSUPPORTED;
}
