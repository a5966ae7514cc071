// Adapter information on the network interface's handle: the media state,
// as the interface last saw it (its mode's MediaPresent).
#pragma once

#include <HostPkg/Machine.h>

#include <Protocol/AdapterInformation.h>

namespace Host {

class AdapterInformationDevice {
 public:
  explicit AdapterInformationDevice(Machine &Owner);
  ~AdapterInformationDevice();
  AdapterInformationDevice(const AdapterInformationDevice &) = delete;
  AdapterInformationDevice &operator=(const AdapterInformationDevice &) = delete;

  // Installs the protocol on the network interface's handle.
  void Start(EFI_HANDLE NetworkInterface);

  EFI_ADAPTER_INFORMATION_PROTOCOL *Protocol() { return &Interface_.Protocol; }

 private:
  struct Interface {
    EFI_ADAPTER_INFORMATION_PROTOCOL Protocol;
    AdapterInformationDevice *Self;
  };
  static EFI_STATUS EFIAPI GetInformation(EFI_ADAPTER_INFORMATION_PROTOCOL *This, EFI_GUID *InformationType,
                                          VOID **InformationBlock, UINTN *InformationBlockSize);
  static EFI_STATUS EFIAPI SetInformation(EFI_ADAPTER_INFORMATION_PROTOCOL *This, EFI_GUID *InformationType,
                                          VOID *InformationBlock, UINTN InformationBlockSize);
  static EFI_STATUS EFIAPI GetSupportedTypes(EFI_ADAPTER_INFORMATION_PROTOCOL *This, EFI_GUID **InfoTypesBuffer,
                                             UINTN *InfoTypesBufferCount);

  Machine &Machine_;
  Interface Interface_{};
  EFI_HANDLE Handle_ = nullptr;
};

}  // namespace Host
