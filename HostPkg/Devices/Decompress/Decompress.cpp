// The decompress protocol over the shell library's decoder. The decoder
// keeps its tables on the stack, so no scratch buffer is asked for.
#include <HostPkg/Decompress.h>

#include <stdexcept>

#include "Compress.h"

namespace Host {

namespace {

// Answers the decompress protocol by handing the work to DecompressGetInfo and Decompress. GetInfo
// reports how much the caller has to allocate, and DecompressData reads that size from the source
// again instead of relying on the caller's figure. Both report a decoder failure as an invalid
// parameter. The device class publishes the two functions in Start and withdraws them when
// destroyed.
EFI_STATUS EFIAPI GetInfo(EFI_DECOMPRESS_PROTOCOL *This, VOID *Source, UINT32 SourceSize, UINT32 *DestinationSize,
                          UINT32 *ScratchSize) {
  if (This == nullptr || Source == nullptr || DestinationSize == nullptr || ScratchSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (EFI_ERROR(DecompressGetInfo(Source, SourceSize, DestinationSize))) {
    return EFI_INVALID_PARAMETER;
  }
  *ScratchSize = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DecompressData(EFI_DECOMPRESS_PROTOCOL *This, VOID *Source, UINT32 SourceSize, VOID *Destination,
                                 UINT32 DestinationSize, VOID *Scratch, UINT32 ScratchSize) {
  UINT32 Claimed = 0;
  // A null destination is accepted only when the output is empty.
  if (This == nullptr || Source == nullptr || EFI_ERROR(DecompressGetInfo(Source, SourceSize, &Claimed)) ||
      DestinationSize < Claimed || (Destination == nullptr && Claimed != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  // The decoder gets the claimed size, not the buffer's: 1000 claimed bytes with a 4096-byte
  // buffer pass 1000.
  return EFI_ERROR(Decompress(Source, SourceSize, Destination, Claimed)) ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

}  // namespace

DecompressDevice::DecompressDevice(Machine &Owner) : Machine_(Owner) {}

DecompressDevice::~DecompressDevice() {
  if (Handle_ != nullptr) {
    Machine_.BootServices()->UninstallMultipleProtocolInterfaces(Handle_, &gEfiDecompressProtocolGuid, &Protocol_,
                                                                 nullptr);
  }
}

void DecompressDevice::Start(EFI_HANDLE Handle) {
  Protocol_ = {GetInfo, DecompressData};
  if (EFI_ERROR(Machine_.BootServices()->InstallMultipleProtocolInterfaces(&Handle, &gEfiDecompressProtocolGuid,
                                                                           &Protocol_, nullptr))) {
    throw std::runtime_error("decompress: cannot install its protocol");
  }
  // Set last, because the destructor takes a non-null handle to mean the protocol is installed.
  Handle_ = Handle;
}

}  // namespace Host
