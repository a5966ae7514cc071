// A varstore's values that the form browser holds but has not submitted,
// read into and written from a byte buffer.
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Protocol/FormBrowser2.h>

namespace {

// The header the routing needs in front of browser results to take them
// as a response; the browser's results carry none.
constexpr CHAR16 kZeroHeader[] = u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00";
// The terminator is not counted: "GUID=" and 32 digits make 37, "&NAME=0000" adds 10 and
// "&PATH=00" adds 8, which gives 55.
constexpr UINTN kZeroHeaderLength = sizeof(kZeroHeader) / sizeof(CHAR16) - 1;
static_assert(kZeroHeaderLength == 55, "zero header");

// Located on first use and kept for the image's life.
EFI_FORM_BROWSER2_PROTOCOL *mFormBrowser2 = NULL;

EFI_FORM_BROWSER2_PROTOCOL *FormBrowser() {
  if (mFormBrowser2 == NULL) {
    gBS->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, NULL, (VOID **)&mFormBrowser2);
  }
  return mFormBrowser2;
}

}  // namespace

// Works in two directions. With SetResultsData it hands those results to the browser and returns
// the same pointer, so nothing new is allocated. Without it, it returns the browser's results in a
// pool buffer that the caller frees. NULL means failure in both.
EFI_STRING EFIAPI HiiBrowserResultsData(IN CONST EFI_GUID *VariableGuid OPTIONAL,
                                        IN CONST CHAR16 *VariableName OPTIONAL,
                                        IN CONST EFI_STRING SetResultsData OPTIONAL) {
  EFI_FORM_BROWSER2_PROTOCOL *Browser = FormBrowser();
  if (Browser == NULL) {
    return NULL;
  }
  UINTN Size = 0;
  if (SetResultsData != NULL) {
    EFI_STATUS Status = Browser->BrowserCallback(Browser, &Size, SetResultsData, FALSE, VariableGuid, VariableName);
    return EFI_ERROR(Status) ? NULL : SetResultsData;
  }
  // The first call offers a size of zero to learn the size needed; Scratch only supplies a valid
  // pointer.
  CHAR16 Scratch[1] = {0};
  EFI_STATUS Status = Browser->BrowserCallback(Browser, &Size, Scratch, TRUE, VariableGuid, VariableName);
  // Success with no room means there are no results. That is answered with an empty string from
  // pool, so the caller can tell it from a failure and free it like any other result.
  if (Status == EFI_SUCCESS) {
    return (EFI_STRING)AllocateZeroPool(sizeof(CHAR16));
  }
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return NULL;
  }
  Zel::PoolPtr<CHAR16> Results((CHAR16 *)AllocateZeroPool(Size));
  if (!Results) {
    return NULL;
  }
  Status = Browser->BrowserCallback(Browser, &Size, Results.Get(), TRUE, VariableGuid, VariableName);
  return EFI_ERROR(Status) ? NULL : Results.Take();
}

// Turns the browser's results into a full response by putting the zero header in front, then lets
// the routing decode that into Buffer.
BOOLEAN EFIAPI HiiReadBrowserData(IN CONST EFI_GUID *VariableGuid OPTIONAL, IN CONST CHAR16 *VariableName OPTIONAL,
                                  IN UINTN BufferSize, OUT UINT8 *Buffer) {
  Zel::PoolPtr<CHAR16> Results(HiiBrowserResultsData(VariableGuid, VariableName, NULL));
  if (!Results) {
    return FALSE;
  }
  // The 1 is for the "&" between header and results; StrSize already counts the terminator.
  UINTN Size = (kZeroHeaderLength + 1) * sizeof(CHAR16) + StrSize(Results.Get());
  Zel::PoolPtr<CHAR16> Response((CHAR16 *)AllocateZeroPool(Size));
  if (!Response) {
    return FALSE;
  }
  UnicodeSPrint(Response.Get(), Size, u"%s&%s", kZeroHeader, Results.Get());
  Results.Reset();
  EFI_STRING Progress = NULL;
  // The routing updates the local copy of BufferSize, so the caller does not learn the size used.
  return !EFI_ERROR(
      gHiiConfigRouting->ConfigToBlock(gHiiConfigRouting, Response.Get(), Buffer, &BufferSize, &Progress));
}

// The reverse of HiiReadBrowserData: the routing encodes Buffer as a response, which goes to the
// browser without its header. RequestElement limits what is written; NULL writes all BufferSize
// bytes.
BOOLEAN EFIAPI HiiWriteBrowserData(IN CONST EFI_GUID *VariableGuid OPTIONAL, IN CONST CHAR16 *VariableName OPTIONAL,
                                   IN UINTN BufferSize, IN CONST UINT8 *Buffer,
                                   IN CONST CHAR16 *RequestElement OPTIONAL) {
  ASSERT(Buffer != NULL);
  // The 32 is "&OFFSET=0&WIDTH=" with 16 characters plus 16 hex digits of width; the 1 is the
  // terminator.
  UINTN Length = RequestElement == NULL ? kZeroHeaderLength + 32 + 1 : kZeroHeaderLength + StrLen(RequestElement) + 1;
  Zel::PoolPtr<CHAR16> Request((CHAR16 *)AllocateZeroPool(Length * sizeof(CHAR16)));
  if (!Request) {
    return FALSE;
  }
  if (RequestElement == NULL) {
    UnicodeSPrint(Request.Get(), Length * sizeof(CHAR16), u"%s&OFFSET=0&WIDTH=%016LX", kZeroHeader, (UINT64)BufferSize);
  } else {
    // No "&" is put in between, so RequestElement has to begin with its own.
    UnicodeSPrint(Request.Get(), Length * sizeof(CHAR16), u"%s%s", kZeroHeader, RequestElement);
  }
  Zel::PoolPtr<CHAR16> Response(HiiBlockToConfig(Request.Get(), Buffer, BufferSize));
  if (!Response) {
    return FALSE;
  }
  // The browser takes the elements without the header and its "&".
  if (StrLen(Response.Get()) < kZeroHeaderLength + 1) {
    return FALSE;
  }
  // The result points into Response, which still owns the memory, so it is only compared with NULL
  // and not freed.
  return HiiBrowserResultsData(VariableGuid, VariableName, Response.Get() + kZeroHeaderLength + 1) != NULL;
}
