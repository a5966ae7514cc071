// A test application that shows the values a PCD driver serves: it walks
// the tokens of the default token space through the PCD protocol and
// prints each one's name, type and value, one line per token, then a line
// with the count. Without the protocols it says so and fails.
#include <Uefi.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/Pcd.h>
#include <Protocol/PcdInfo.h>

namespace {

// Pointer values show this many bytes at most.
constexpr UINTN kShownBytes = 16;

VOID PrintValue(IN PCD_PROTOCOL *Pcd, IN UINTN Token, IN CONST EFI_PCD_INFO &Info) {
  switch (Info.PcdType) {
    case EFI_PCD_TYPE_8:
      Print(u"uint8 %u\r\n", (UINT32)Pcd->Get8(Token));
      return;
    case EFI_PCD_TYPE_16:
      Print(u"uint16 %u\r\n", (UINT32)Pcd->Get16(Token));
      return;
    case EFI_PCD_TYPE_32:
      Print(u"uint32 %u\r\n", Pcd->Get32(Token));
      return;
    case EFI_PCD_TYPE_64:
      Print(u"uint64 %Lu\r\n", Pcd->Get64(Token));
      return;
    case EFI_PCD_TYPE_BOOL:
      Print(u"bool %s\r\n", Pcd->GetBool(Token) ? u"true" : u"false");
      return;
    case EFI_PCD_TYPE_PTR:
      break;
  }
  const UINTN Size = Pcd->GetSize(Token);
  CONST UINT8 *Bytes = static_cast<CONST UINT8 *>(Pcd->GetPtr(Token));
  Print(u"ptr[%Lu]", (UINT64)Size);
  for (UINTN Index = 0; Bytes != NULL && Index < Size && Index < kShownBytes; Index++) {
    Print(u" %02x", (UINT32)Bytes[Index]);
  }
  Print(u"\r\n");
}

}  // namespace

EFI_STATUS EFIAPI PcdProbeMain(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  PCD_PROTOCOL *Pcd = NULL;
  GET_PCD_INFO_PROTOCOL *Info = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gPcdProtocolGuid, NULL, reinterpret_cast<VOID **>(&Pcd))) ||
      EFI_ERROR(gBS->LocateProtocol(&gGetPcdInfoProtocolGuid, NULL, reinterpret_cast<VOID **>(&Info)))) {
    Print(u"PcdProbe: no PCD protocol\r\n");
    return EFI_NOT_FOUND;
  }
  UINTN Count = 0;
  UINTN Token = 0;
  while (!EFI_ERROR(Pcd->GetNextToken(NULL, &Token)) && Token != 0) {
    EFI_PCD_INFO Details = {};
    EFI_STATUS Status = Info->GetInfo(Token, &Details);
    if (EFI_ERROR(Status)) {
      Print(u"PcdProbe: token %Lu: no information: %r\r\n", (UINT64)Token, Status);
      return Status;
    }
    Print(u"PCD %a = ", Details.PcdName != NULL ? Details.PcdName : "(no name)");
    PrintValue(Pcd, Token, Details);
    if (Details.PcdName != NULL) {
      gBS->FreePool(Details.PcdName);
    }
    Count++;
  }
  Print(u"PcdProbe: %Lu tokens\r\n", (UINT64)Count);
  return EFI_SUCCESS;
}
