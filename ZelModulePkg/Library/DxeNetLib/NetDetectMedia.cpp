// Whether a network interface has a medium (a cable with a link).
#include <Library/NetLib.h>

#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>

namespace {

// An interface in use: cycle it and put its receive filters back, so that
// its user sees no change but a fresh link state.
EFI_STATUS InternalCycleInitialized(EFI_SIMPLE_NETWORK_PROTOCOL *Snp, BOOLEAN *MediaPresent) {
  EFI_SIMPLE_NETWORK_MODE *Mode = Snp->Mode;
  UINT32 EnableFilterBits = Mode->ReceiveFilterSetting;
  UINT32 DisableFilterBits = Mode->ReceiveFilterMask ^ EnableFilterBits;
  UINTN MCastFilterCount = Mode->MCastFilterCount;
  EFI_MAC_ADDRESS *MCastFilter = NULL;
  if (MCastFilterCount != 0) {
    MCastFilter = (EFI_MAC_ADDRESS *)AllocateCopyPool(MCastFilterCount * sizeof(EFI_MAC_ADDRESS), Mode->MCastFilter);
    ASSERT_NOT_NULL(MCastFilter);
  }
  EFI_STATUS Status = Snp->Shutdown(Snp);
  if (!EFI_ERROR(Status)) {
    Status = Snp->Stop(Snp);
  }
  if (!EFI_ERROR(Status)) {
    Status = Snp->Start(Snp);
  }
  if (!EFI_ERROR(Status)) {
    Status = Snp->Initialize(Snp, 0, 0);
  }
  if (!EFI_ERROR(Status)) {
    *MediaPresent = Mode->MediaPresent;
    Status = Snp->ReceiveFilters(Snp, EnableFilterBits, DisableFilterBits, MCastFilter == NULL, MCastFilterCount,
                                 MCastFilter);
  }
  if (MCastFilter != NULL) {
    FreePool(MCastFilter);
  }
  return Status;
}

// An interface not in use: bring it up just long enough to read the link,
// and leave it in the state it was found in.
EFI_STATUS InternalCycleIdle(EFI_SIMPLE_NETWORK_PROTOCOL *Snp, BOOLEAN *MediaPresent) {
  BOOLEAN WasStopped = Snp->Mode->State == EfiSimpleNetworkStopped;
  if (WasStopped) {
    EFI_STATUS Status = Snp->Start(Snp);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  EFI_STATUS Status = Snp->Initialize(Snp, 0, 0);
  if (EFI_ERROR(Status)) {
    Status = EFI_DEVICE_ERROR;
  } else {
    *MediaPresent = Snp->Mode->MediaPresent;
    Snp->Shutdown(Snp);
  }
  if (WasStopped) {
    Snp->Stop(Snp);
  }
  return Status;
}

}  // namespace

EFI_STATUS EFIAPI NetLibDetectMedia(IN EFI_HANDLE ServiceHandle, OUT BOOLEAN *MediaPresent) {
  ASSERT_NOT_NULL(MediaPresent);
  EFI_SIMPLE_NETWORK_PROTOCOL *Snp = NULL;
  if (NetLibGetSnpHandle(ServiceHandle, &Snp) == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_SIMPLE_NETWORK_MODE *Mode = Snp->Mode;
  if (!Mode->MediaPresentSupported) {
    return EFI_UNSUPPORTED;
  }
  UINT32 InterruptStatus = 0;
  EFI_STATUS Status = Snp->GetStatus(Snp, &InterruptStatus, NULL);
  // An interface that is stopped or only started cannot answer GetStatus;
  // bringing it up below reads its link instead.
  BOOLEAN Idle = Mode->State == EfiSimpleNetworkStopped || Mode->State == EfiSimpleNetworkStarted;
  if (EFI_ERROR(Status) && !Idle) {
    return Status;
  }
  if (!EFI_ERROR(Status) && Mode->MediaPresent) {
    *MediaPresent = TRUE;
    return EFI_SUCCESS;
  }
  if (Mode->State > EfiSimpleNetworkInitialized) {
    return EFI_DEVICE_ERROR;
  }
  if (Mode->State == EfiSimpleNetworkInitialized) {
    return InternalCycleInitialized(Snp, MediaPresent);
  }
  return InternalCycleIdle(Snp, MediaPresent);
}
