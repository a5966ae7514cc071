// Requests and configurations split at their headers and handed to the
// drivers they name; what drivers answer is checked before it is passed on.
#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>

#include "RoutingInternal.h"

namespace {

// Hands each part of String (a header and its elements) as a terminated
// pool copy to Send(Access, Copy, &DriverProgress), in order. A fault
// leaves *Progress at its place in String: a malformed header, a header no
// driver owns (its start), or where the driver stopped in its copy.
template <typename Send>
EFI_STATUS EachPart(CONST CHAR16 *String, EFI_STRING *Progress, Send &&Deliver) {
  CONST CHAR16 *Fault = String;
  HII_CONFIG_TEXT Text;
  EFI_STATUS Status = HiiConfigStringOpen(String, &Text, &Fault);
  while (!EFI_ERROR(Status)) {
    CONST CHAR16 *PartStart = Text.Cursor;
    HII_CONFIG_HEADER Header;
    Status = HiiConfigStringReadHeader(&Text, &Header, &Fault);
    if (EFI_ERROR(Status)) {
      break;
    }
    CONST CHAR16 *PartEnd = HiiConfigStringPartEnd(&Text);
    EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = NULL;
    Fault = PartStart;
    Status = RoutingFindConfigAccess(&Header, &Access);
    if (EFI_ERROR(Status)) {
      break;
    }
    UINTN Length = (UINTN)(PartEnd - PartStart);
    Zel::PoolPtr<CHAR16> Copy(RoutingCopyText(PartStart, Length));
    if (!Copy) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    EFI_STRING DriverProgress = NULL;
    Status = Deliver(Access, Copy.Get(), &DriverProgress);
    if (EFI_ERROR(Status)) {
      if (DriverProgress >= Copy.Get() && DriverProgress <= Copy.Get() + Length) {
        Fault = PartStart + (DriverProgress - Copy.Get());
      }
      break;
    }
    if (PartEnd == Text.End) {
      *Progress = (EFI_STRING)PartEnd;
      return EFI_SUCCESS;
    }
    Text.Cursor = PartEnd + 1;  // past the "&" before the next "GUID="
  }
  *Progress = (EFI_STRING)Fault;
  return Status;
}

}  // namespace

EFI_STATUS EFIAPI RoutingExtractConfig(IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, IN CONST EFI_STRING Request,
                                       OUT EFI_STRING *Progress, OUT EFI_STRING *Results) {
  if (This == NULL || Progress == NULL || Results == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Request;
  *Results = NULL;
  if (Request == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  Zel::PoolPtr<CHAR16> Collected;
  EFI_STATUS Status =
      EachPart(Request, Progress,
               [&](EFI_HII_CONFIG_ACCESS_PROTOCOL *Access, CHAR16 *Part, EFI_STRING *DriverProgress) -> EFI_STATUS {
                 Zel::PoolPtr<CHAR16> Answer;
                 EFI_STATUS Result = Access->ExtractConfig(Access, Part, DriverProgress, Answer.Out());
                 if (EFI_ERROR(Result)) {
                   return Result;
                 }
                 // A driver's answer must be a well-formed response before it goes on.
                 CONST CHAR16 *Fault = NULL;
                 if (!Answer || EFI_ERROR(HiiConfigStringCheck(Answer.Get(), &Fault))) {
                   *DriverProgress = Part;
                   return EFI_INVALID_PARAMETER;
                 }
                 CHAR16 *Joined = Collected.Take();
                 Result = RoutingAppend(&Joined, Answer.Get());
                 Collected.Reset(Joined);
                 return Result;
               });
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Results = Collected.Take();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RoutingRouteConfig(IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, IN CONST EFI_STRING Configuration,
                                     OUT EFI_STRING *Progress) {
  if (This == NULL || Progress == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Configuration;
  if (Configuration == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // The whole string is checked first, so no driver sees a part of a
  // configuration that is refused further on.
  CONST CHAR16 *Fault = NULL;
  if (EFI_ERROR(HiiConfigStringCheck(Configuration, &Fault))) {
    *Progress = (EFI_STRING)Fault;
    return EFI_INVALID_PARAMETER;
  }
  return EachPart(Configuration, Progress,
                  [](EFI_HII_CONFIG_ACCESS_PROTOCOL *Access, CHAR16 *Part, EFI_STRING *DriverProgress) {
                    return Access->RouteConfig(Access, Part, DriverProgress);
                  });
}
