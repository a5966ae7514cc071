// The ready-to-boot event group: signalled just before a boot option's
// image is loaded, so drivers can finish what must be done before an
// operating system runs.
#include "InternalBm.h"

#include <Guid/EventGroup.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

namespace {

// CreateEventEx and event groups came with UEFI 2.0.
constexpr UINT32 kEventGroupRevision = 0x00020000;

}  // namespace

EFI_STATUS EFIAPI CreateReadyToBootGroupEventEx(IN EFI_TPL NotifyTpl, IN EFI_EVENT_NOTIFY NotifyFunction OPTIONAL,
                                                IN VOID *NotifyContext OPTIONAL, OUT EFI_EVENT *Event) {
  ASSERT_NOT_NULL(Event);
  if (gST->Hdr.Revision < kEventGroupRevision) {
    DEBUG((DEBUG_ERROR, "EFI1.1 can't support ReadyToBootEvent!"));
    ASSERT(FALSE);
    return EFI_UNSUPPORTED;
  }
  return gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, NotifyTpl, NotifyFunction != NULL ? NotifyFunction : EmptyEventNotify,
                            NotifyContext, &gEfiEventReadyToBootGuid, Event);
}

EFI_STATUS EFIAPI CreateReadyToBootGroupEvent(OUT EFI_EVENT *Event) {
  return CreateReadyToBootGroupEventEx(TPL_CALLBACK, EmptyEventNotify, NULL, Event);
}

VOID EFIAPI SignalReadyToBootGroup(VOID) {
  EFI_EVENT Event = NULL;
  if (!EFI_ERROR(CreateReadyToBootGroupEvent(&Event))) {
    gBS->SignalEvent(Event);
    gBS->CloseEvent(Event);
  }
}
