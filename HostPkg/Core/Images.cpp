// Placeholder until the component is written.
#include <HostPkg/Images.h>

namespace Host {

ImageServices::ImageServices(Machine &Owner) : Machine_(Owner) {}
ImageServices::~ImageServices() = default;
void ImageServices::InstallServices(EFI_BOOT_SERVICES &BootServices, EFI_RUNTIME_SERVICES &RuntimeServices) {}

}  // namespace Host
