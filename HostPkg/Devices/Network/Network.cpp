// The network interface's handle, device path and mode.
#include <HostPkg/Network.h>
#include <HostPkg/DevicePathBytes.h>

#include <Protocol/DevicePath.h>

#include <cstring>
#include <stdexcept>

namespace Host {

namespace {

// RFC 1700 hardware type of Ethernet, the IfType of the mode and MAC node.
constexpr UINT8 kIfTypeEthernet = 1;

}  // namespace

NetworkDevice::NetworkDevice(Machine &Owner) : Machine_(Owner) {
  Interface_.Self = this;
  EFI_SIMPLE_NETWORK_PROTOCOL &Snp = Interface_.Protocol;
  Snp.Revision = EFI_SIMPLE_NETWORK_PROTOCOL_REVISION;
  Snp.Start = SnpStart;
  Snp.Stop = SnpStop;
  Snp.Initialize = SnpInitialize;
  Snp.Reset = SnpReset;
  Snp.Shutdown = SnpShutdown;
  Snp.ReceiveFilters = SnpReceiveFilters;
  Snp.StationAddress = SnpStationAddress;
  Snp.Statistics = SnpStatistics;
  Snp.MCastIpToMac = SnpMCastIpToMac;
  Snp.NvData = SnpNvData;
  Snp.GetStatus = SnpGetStatus;
  Snp.Transmit = SnpTransmit;
  Snp.Receive = SnpReceive;
  Snp.Mode = &Mode_;

  Mode_.State = EfiSimpleNetworkStopped;
  Mode_.HwAddressSize = kPermanentAddress.size();
  Mode_.MediaHeaderSize = 14;  // Ethernet: two addresses and the type
  Mode_.MaxPacketSize = 1500;
  Mode_.ReceiveFilterMask = EFI_SIMPLE_NETWORK_RECEIVE_UNICAST | EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST |
                            EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST | EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS |
                            EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS_MULTICAST;
  Mode_.MaxMCastFilterCount = MAX_MCAST_FILTER_CNT;
  std::memcpy(Mode_.PermanentAddress.Addr, kPermanentAddress.data(), kPermanentAddress.size());
  Mode_.CurrentAddress = Mode_.PermanentAddress;
  std::memset(Mode_.BroadcastAddress.Addr, 0xFF, kPermanentAddress.size());
  Mode_.IfType = kIfTypeEthernet;
  Mode_.MacAddressChangeable = TRUE;
  Mode_.MultipleTxSupported = FALSE;
  Mode_.MediaPresentSupported = TRUE;
  Mode_.MediaPresent = FALSE;
}

NetworkDevice::~NetworkDevice() {
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  if (Handle_ != nullptr) {
    BootServices->UninstallMultipleProtocolInterfaces(Handle_, &gEfiDevicePathProtocolGuid, Path_.data(),
                                                      &gEfiSimpleNetworkProtocolGuid, &Interface_.Protocol, nullptr);
  }
  if (Interface_.Protocol.WaitForPacket != nullptr) {
    BootServices->CloseEvent(Interface_.Protocol.WaitForPacket);
  }
}

void NetworkDevice::Start() {
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  if (BootServices->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, WaitForPacketNotify, this,
                                &Interface_.Protocol.WaitForPacket) != EFI_SUCCESS) {
    throw std::runtime_error("network: cannot create the packet event");
  }

  // The same PCI root the storage controller sits under.
  ACPI_HID_DEVICE_PATH Root{};
  Root.HID = EISA_PNP_ID(0x0A03);
  Root.UID = 0;
  AppendNode(Path_, ACPI_DEVICE_PATH, ACPI_DP, Root);
  PCI_DEVICE_PATH Pci{};
  Pci.Function = kPciFunction;
  Pci.Device = kPciDevice;
  AppendNode(Path_, HARDWARE_DEVICE_PATH, HW_PCI_DP, Pci);
  MAC_ADDR_DEVICE_PATH Mac{};
  Mac.MacAddress = Mode_.PermanentAddress;
  Mac.IfType = kIfTypeEthernet;
  AppendNode(Path_, MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, Mac);
  EFI_DEVICE_PATH_PROTOCOL End{
      END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {static_cast<UINT8>(END_DEVICE_PATH_LENGTH), 0}};
  const UINT8 *EndBytes = reinterpret_cast<const UINT8 *>(&End);
  Path_.insert(Path_.end(), EndBytes, EndBytes + sizeof(End));

  if (BootServices->InstallMultipleProtocolInterfaces(&Handle_, &gEfiDevicePathProtocolGuid, Path_.data(),
                                                      &gEfiSimpleNetworkProtocolGuid, &Interface_.Protocol,
                                                      nullptr) != EFI_SUCCESS) {
    Handle_ = nullptr;
    throw std::runtime_error("network: cannot create the interface handle");
  }
}

void NetworkDevice::ClearFilters() {
  Mode_.ReceiveFilterSetting = 0;
  Mode_.MCastFilterCount = 0;
  std::memset(Mode_.MCastFilter, 0, sizeof(Mode_.MCastFilter));
}

}  // namespace Host
