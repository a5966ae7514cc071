// The tsize request and the reading of its answer.
#include <Library/TftpFileSizeLib.h>

#include <Library/BaseLib.h>
#include <Library/ResourceOwners.h>

// Asks the TFTP server for a file's size by sending the option tsize with value 0, then looks
// through the options of the reply. The first option whose name begins with tsize decides the
// result: ReadValue turns its text into a number, or Refused is returned. A reply without one
// gives EFI_UNSUPPORTED, and FileSize is written only on success.
EFI_STATUS EFIAPI TftpRequestFileSize(IN EFI_MTFTP4_PROTOCOL *Mtftp4, IN CONST CHAR8 *FileName,
                                      IN TFTP_TSIZE_READER ReadValue, IN EFI_STATUS Refused, OUT UINT64 *FileSize) {
  CHAR8 Name[] = "tsize";
  CHAR8 Zero[] = "0";
  EFI_MTFTP4_OPTION Asked = {reinterpret_cast<UINT8 *>(Name), reinterpret_cast<UINT8 *>(Zero)};
  UINT32 PacketLength = 0;
  EFI_MTFTP4_PACKET *Packet = NULL;
  EFI_STATUS Status = Mtftp4->GetInfo(Mtftp4, NULL, reinterpret_cast<UINT8 *>(const_cast<CHAR8 *>(FileName)), NULL, 1,
                                      &Asked, &PacketLength, &Packet);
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
  // Another firmware's ParseOptions may hand back pointers it did not
  // check, so the value is read only within the answer.
  CONST UINT8 *Start = reinterpret_cast<CONST UINT8 *>(Packet);
  CONST UINT8 *End = Start + PacketLength;
  for (UINT32 Index = 0; Index < Count; Index++) {
    if (AsciiStrnCmp(reinterpret_cast<CHAR8 *>(Options[Index].OptionStr), "tsize", 5) != 0) {
      continue;
    }
    CONST UINT8 *Value = Options[Index].ValueStr;
    UINT64 Size = 0;
    // The length runs to the end of the packet, not of the value, so ReadValue must stop at the
    // terminator itself.
    if (Value < Start || Value >= End ||
        !ReadValue(reinterpret_cast<CONST CHAR8 *>(Value), static_cast<UINTN>(End - Value), &Size)) {
      return Refused;
    }
    *FileSize = Size;
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}
