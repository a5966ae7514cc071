// Configuration headers that name a varstore: built, lowered, matched, and
// turned into responses by the configuration routing.
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/HiiConfigStringLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiHiiServicesLib.h>

// Builds the GUID, NAME and PATH header that identifies a varstore and checks given headers
// against it. HiiBuildConfigHeader gets the string from the config string library and lowers its
// hex digits in place. HiiConfigHeaderMatches builds such a header for the wanted GUID and name,
// then compares it with the given one field by field. HiiBlockToConfig stands apart and passes a
// block of bytes to the configuration routing to be encoded as a response.
EFI_STRING EFIAPI HiiBuildConfigHeader(IN CONST EFI_GUID *Guid OPTIONAL, IN CONST CHAR16 *Name OPTIONAL,
                                       IN EFI_HANDLE DriverHandle OPTIONAL) {
  EFI_DEVICE_PATH_PROTOCOL *Path = DriverHandle == NULL ? NULL : DevicePathFromHandle(DriverHandle);
  EFI_STRING Header = HiiConfigStringBuildHeader(Guid, Name, Path);
  return Header == NULL ? NULL : HiiLowerCaseConfigValues(Header);
}

// Changes the string in place and returns the same pointer. Only A to F between a "=" and the next
// "&" are lowered, because keys such as NAME and PATH hold those letters too: "NAME=00AB&PATH=0C"
// becomes "NAME=00ab&PATH=0c".
EFI_STRING EFIAPI HiiLowerCaseConfigValues(IN OUT EFI_STRING ConfigString) {
  BOOLEAN InValue = FALSE;
  for (CHAR16 *Cursor = ConfigString; *Cursor != 0; Cursor++) {
    if (*Cursor == u'=') {
      InValue = TRUE;
    } else if (*Cursor == u'&') {
      InValue = FALSE;
    } else if (InValue && *Cursor >= u'A' && *Cursor <= u'F') {
      *Cursor = (CHAR16)(*Cursor - u'A' + u'a');
    }
  }
  return ConfigString;
}

// Compares the text from the start marker up to, but not including, the stop marker. A marker
// missing from either string counts as no match.
BOOLEAN EFIAPI HiiCompareSubstringsBetween(IN CONST CHAR16 *FirstString, IN CONST CHAR16 *SecondString,
                                           IN CONST CHAR16 *StartSearchString, IN CONST CHAR16 *StopSearchString) {
  ASSERT(FirstString != NULL && SecondString != NULL);
  ASSERT(StartSearchString != NULL && StopSearchString != NULL);
  CONST CHAR16 *FirstStart = StrStr(FirstString, StartSearchString);
  CONST CHAR16 *SecondStart = StrStr(SecondString, StartSearchString);
  if (FirstStart == NULL || SecondStart == NULL) {
    return FALSE;
  }
  // The search goes on from the start marker, so a stop marker earlier in the string is not taken.
  CONST CHAR16 *FirstStop = StrStr(FirstStart, StopSearchString);
  CONST CHAR16 *SecondStop = StrStr(SecondStart, StopSearchString);
  if (FirstStop == NULL || SecondStop == NULL) {
    return FALSE;
  }
  UINTN Length = (UINTN)(FirstStop - FirstStart);
  // Lengths are compared first, or a value that is a prefix of the other would match: "GUID=aa"
  // has 7 characters, "GUID=aabb" has 9.
  return Length == (UINTN)(SecondStop - SecondStart) && StrnCmp(FirstStart, SecondStart, Length) == 0;
}

// A NULL Guid or Name matches anything. The comparison is exact and the built header is in lower
// case, so ConfigHdr needs lower-case hex digits to match.
BOOLEAN EFIAPI HiiConfigHeaderMatches(IN CONST EFI_STRING ConfigHdr, IN CONST EFI_GUID *Guid OPTIONAL,
                                      IN CONST CHAR16 *Name OPTIONAL) {
  ASSERT(ConfigHdr != NULL);
  Zel::PoolPtr<CHAR16> Built(HiiBuildConfigHeader(Guid, Name, NULL));
  if (!Built) {
    return FALSE;
  }
  if (Guid != NULL && !HiiCompareSubstringsBetween(ConfigHdr, Built.Get(), u"GUID=", u"&NAME=")) {
    return FALSE;
  }
  return Name == NULL || HiiCompareSubstringsBetween(ConfigHdr, Built.Get(), u"&NAME=", u"&PATH=");
}

EFI_STRING EFIAPI HiiBlockToConfig(IN CONST EFI_STRING ConfigRequest, IN CONST UINT8 *Block, IN UINTN BlockSize) {
  ASSERT(ConfigRequest != NULL);
  ASSERT(Block != NULL);
  EFI_STRING Response = NULL;
  EFI_STRING Progress = NULL;
  if (EFI_ERROR(
          gHiiConfigRouting->BlockToConfig(gHiiConfigRouting, ConfigRequest, Block, BlockSize, &Response, &Progress))) {
    return NULL;
  }
  return Response;
}
