// LoadImage, StartImage, Exit and UnloadImage for host images.
#pragma once

#include <HostPkg/Machine.h>

namespace Host {

class ImageServices {
 public:
  explicit ImageServices(Machine &Owner);
  ~ImageServices();
  ImageServices(const ImageServices &) = delete;
  ImageServices &operator=(const ImageServices &) = delete;

  // Puts this component's members into the service tables.
  void InstallServices(EFI_BOOT_SERVICES &BootServices, EFI_RUNTIME_SERVICES &RuntimeServices);

 private:
  Machine &Machine_;
};

}  // namespace Host
