// The console variables of the UEFI specification, filled with the paths of
// the machine's console children as platform firmware fills them.
#include <HostPkg/Console.h>

#include <HostPkg/DevicePathBytes.h>
#include <HostPkg/Variables.h>

#include <Guid/GlobalVariable.h>

namespace Host {

// Builds a child's path by splicing: the parent's path without its end node, then a controller
// node holding Controller, then a new end node. DevicePath_ must therefore finish with an end
// node.
std::vector<UINT8> ConsoleDevice::ChildPath(UINT32 Controller) const {
  std::vector<UINT8> Path(DevicePath_.begin(), DevicePath_.end() - END_DEVICE_PATH_LENGTH);
  CONTROLLER_DEVICE_PATH Node{};
  Node.ControllerNumber = Controller;
  AppendNode(Path, HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP, Node);
  // The node's length is a little-endian 16-bit field, hence the low byte 4 and then 0.
  Path.insert(Path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, END_DEVICE_PATH_LENGTH, 0});
  return Path;
}

void ConsoleDevice::PublishConsoleVariables() {
  constexpr UINT32 kVolatile = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  constexpr UINT32 kNonVolatile = kVolatile | EFI_VARIABLE_NON_VOLATILE;
  struct Console {
    const CHAR16 *Chosen;
    const CHAR16 *Present;
    const std::vector<UINT8> &Path;
  };
  const Console Consoles[] = {{u"ConIn", u"ConInDev", InputPath_},
                              {u"ConOut", u"ConOutDev", OutputPath_},
                              {u"ErrOut", u"ErrOutDev", ErrorPath_}};
  VariableStore &Store = Machine_.Variables();
  for (const Console &Each : Consoles) {
    UINTN Size = 0;
    // A zero size with no buffer only asks whether the variable exists. Any answer but
    // EFI_NOT_FOUND keeps the stored choice, so a console selected earlier survives this call.
    if (Store.GetVariable(Each.Chosen, &gEfiGlobalVariableGuid, nullptr, &Size, nullptr) == EFI_NOT_FOUND) {
      Store.SetVariable(Each.Chosen, &gEfiGlobalVariableGuid, kNonVolatile, Each.Path.size(), Each.Path.data());
    }
    // Written on every call, unlike the choice above, and volatile, so it lists this run's
    // console.
    Store.SetVariable(Each.Present, &gEfiGlobalVariableGuid, kVolatile, Each.Path.size(), Each.Path.data());
  }
}

}  // namespace Host
