// Building the device paths of the machine's devices as byte strings.
#pragma once

#include <Protocol/DevicePath.h>

#include <vector>

namespace Host {

// Appends Value, a node structure of the UEFI device-path layouts, with its
// header filled in for Type, SubType and the structure's size.
template <typename Node>
void AppendNode(std::vector<UINT8> &Path, UINT8 Type, UINT8 SubType, Node Value) {
  Value.Header.Type = Type;
  Value.Header.SubType = SubType;
  Value.Header.Length[0] = static_cast<UINT8>(sizeof(Node) & 0xFF);
  Value.Header.Length[1] = static_cast<UINT8>(sizeof(Node) >> 8);
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(&Value);
  Path.insert(Path.end(), Bytes, Bytes + sizeof(Node));
}

// PciRoot(0x0): the host bridge the machine's own PCI functions sit under;
// another root bridge is PciRoot(Uid).
inline void AppendPciRoot(std::vector<UINT8> &Path, UINT32 Uid = 0) {
  ACPI_HID_DEVICE_PATH Root{};
  Root.HID = EISA_PNP_ID(0x0A03);
  Root.UID = Uid;
  AppendNode(Path, ACPI_DEVICE_PATH, ACPI_DP, Root);
}

// PciRoot(0x0)/Pci(Device,Function).
inline void AppendPciFunction(std::vector<UINT8> &Path, UINT8 Device, UINT8 Function) {
  AppendPciRoot(Path);
  PCI_DEVICE_PATH Pci{};
  Pci.Function = Function;
  Pci.Device = Device;
  AppendNode(Path, HARDWARE_DEVICE_PATH, HW_PCI_DP, Pci);
}

inline void AppendEnd(std::vector<UINT8> &Path) {
  EFI_DEVICE_PATH_PROTOCOL End{
      END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {static_cast<UINT8>(END_DEVICE_PATH_LENGTH), 0}};
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(&End);
  Path.insert(Path.end(), Bytes, Bytes + sizeof(End));
}

}  // namespace Host
