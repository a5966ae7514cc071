// The managed network driver's records: one device per simple network
// interface it binds to, one service per VLAN of the device (VLAN 0 is the
// untagged service on the interface's own handle; every other one sits on a
// child controller whose device path ends in a VLAN node), one instance per
// child of a service. Every instance sees its VLAN's frames through its own
// filters; the device sets the interface's filters to what all configured
// instances want together.
#pragma once

#include <Uefi.h>

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/ManagedNetwork.h>
#include <Protocol/ServiceBinding.h>
#include <Protocol/SimpleNetwork.h>
#include <Protocol/VlanConfig.h>

inline constexpr UINT32 MNP_DEVICE_SIGNATURE = SIGNATURE_32('M', 'n', 'p', 'D');
inline constexpr UINT32 MNP_SERVICE_SIGNATURE = SIGNATURE_32('M', 'n', 'p', 'S');
inline constexpr UINT32 MNP_INSTANCE_SIGNATURE = SIGNATURE_32('M', 'n', 'p', 'I');
inline constexpr UINT32 MNP_DELIVERY_SIGNATURE = SIGNATURE_32('M', 'n', 'p', 'R');
inline constexpr UINT32 MNP_MEDIA_HEADER_SIZE = 14;  // Ethernet: two addresses and the type
inline constexpr UINT32 MNP_MAX_FRAME = 1536;
// IEEE 802.1Q: the tag's type, its size, the largest VLAN id and priority.
inline constexpr UINT16 MNP_VLAN_TYPE = 0x8100;
inline constexpr UINT32 MNP_VLAN_TAG_SIZE = 4;
inline constexpr UINT16 MNP_MAX_VLAN_ID = 4094;
inline constexpr UINT8 MNP_MAX_VLAN_PRIORITY = 7;
inline constexpr UINT32 MNP_MAX_VLANS = 16;
inline constexpr UINT32 MNP_MAX_GROUPS = 16;
// Frames an instance keeps for receive tokens it does not have yet.
inline constexpr UINT32 MNP_MAX_QUEUED_FRAMES = 32;
// How often the service polls its interface (100 ns units).
inline constexpr UINT64 MNP_POLL_INTERVAL = 10 * 1000 * 10;

struct MNP_DEVICE {
  UINT32 Signature;
  EFI_HANDLE Controller;
  EFI_HANDLE ImageHandle;
  EFI_SIMPLE_NETWORK_PROTOCOL *Snp;
  EFI_VLAN_CONFIG_PROTOCOL VlanConfig;
  EFI_EVENT PollTimer;
  LIST_ENTRY Services;         // MNP_SERVICE, the untagged one first
  UINT8 Frame[MNP_MAX_FRAME];  // the receive buffer of the interface
};

struct MNP_SERVICE {
  UINT32 Signature;
  LIST_ENTRY Link;  // in the device's services
  MNP_DEVICE *Device;
  EFI_SERVICE_BINDING_PROTOCOL ServiceBinding;
  EFI_HANDLE Handle;                     // the interface's handle, or the VLAN's child controller
  EFI_DEVICE_PATH_PROTOCOL *DevicePath;  // a VLAN's own path (pool); NULL for the untagged service
  UINT16 VlanId;
  UINT8 Priority;
  LIST_ENTRY Children;
  UINTN ChildCount;
};

// A received frame as an instance hands it out: the receive data points
// into Frame, and the recycle event frees the record.
struct MNP_DELIVERY {
  UINT32 Signature;
  LIST_ENTRY Link;  // in the instance's queue until a token takes it
  EFI_MANAGED_NETWORK_RECEIVE_DATA RxData;
  UINT8 Frame[1];
};

struct MNP_GROUP {
  EFI_MAC_ADDRESS Address;
};

struct MNP_INSTANCE {
  UINT32 Signature;
  LIST_ENTRY Link;  // in the service's children
  MNP_SERVICE *Service;
  EFI_HANDLE Handle;
  EFI_MANAGED_NETWORK_PROTOCOL Protocol;
  BOOLEAN Configured;
  BOOLEAN Destroying;
  EFI_MANAGED_NETWORK_CONFIG_DATA Config;
  MNP_GROUP Groups[MNP_MAX_GROUPS];
  UINT32 GroupCount;
  LIST_ENTRY RxTokens;  // MNP_TOKEN_ENTRY, waiting for frames
  LIST_ENTRY RxFrames;  // MNP_DELIVERY, waiting for tokens
  UINT32 RxFrameCount;
};

struct MNP_TOKEN_ENTRY {
  LIST_ENTRY Link;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token;
};

#define MNP_SERVICE_FROM_BINDING(This) CR(This, MNP_SERVICE, ServiceBinding, MNP_SERVICE_SIGNATURE)
#define MNP_DEVICE_FROM_VLAN_CONFIG(This) CR(This, MNP_DEVICE, VlanConfig, MNP_DEVICE_SIGNATURE)
#define MNP_INSTANCE_FROM_PROTOCOL(This) CR(This, MNP_INSTANCE, Protocol, MNP_INSTANCE_SIGNATURE)

extern EFI_DRIVER_BINDING_PROTOCOL gMnpDriverBinding;

// Service binding members (MnpService.cpp).
EFI_STATUS EFIAPI MnpCreateChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN OUT EFI_HANDLE *ChildHandle);
EFI_STATUS EFIAPI MnpDestroyChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN EFI_HANDLE ChildHandle);

// The protocol members (MnpConfig.cpp, MnpIo.cpp).
EFI_STATUS EFIAPI MnpGetModeData(IN EFI_MANAGED_NETWORK_PROTOCOL *This,
                                 OUT EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData OPTIONAL,
                                 OUT EFI_SIMPLE_NETWORK_MODE *SnpModeData OPTIONAL);
EFI_STATUS EFIAPI MnpConfigure(IN EFI_MANAGED_NETWORK_PROTOCOL *This,
                               IN EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData OPTIONAL);
EFI_STATUS EFIAPI MnpMcastIpToMac(IN EFI_MANAGED_NETWORK_PROTOCOL *This, IN BOOLEAN Ipv6Flag,
                                  IN EFI_IP_ADDRESS *IpAddress, OUT EFI_MAC_ADDRESS *MacAddress);
EFI_STATUS EFIAPI MnpGroups(IN EFI_MANAGED_NETWORK_PROTOCOL *This, IN BOOLEAN JoinFlag,
                            IN EFI_MAC_ADDRESS *MacAddress OPTIONAL);
EFI_STATUS EFIAPI MnpTransmit(IN EFI_MANAGED_NETWORK_PROTOCOL *This, IN EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token);
EFI_STATUS EFIAPI MnpReceive(IN EFI_MANAGED_NETWORK_PROTOCOL *This, IN EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token);
EFI_STATUS EFIAPI MnpCancel(IN EFI_MANAGED_NETWORK_PROTOCOL *This,
                            IN EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token OPTIONAL);
EFI_STATUS EFIAPI MnpPoll(IN EFI_MANAGED_NETWORK_PROTOCOL *This);

// Sets the interface's receive filters to the union of what the configured
// instances of all the device's services want.
EFI_STATUS MnpUpdateFilters(MNP_DEVICE *Device);

// The largest payload a service's children may send: a VLAN's tag takes
// room from the interface's.
UINT32 MnpMaxPacketSize(CONST MNP_SERVICE *Service);

// Services (MnpService.cpp): a new one for VlanId on Handle (the untagged
// service on the interface's handle, else a new child controller), and its
// removal with every child it has.
EFI_STATUS MnpAddService(MNP_DEVICE *Device, UINT16 VlanId, UINT8 Priority, MNP_SERVICE **Made);
EFI_STATUS MnpRemoveService(MNP_SERVICE *Service);
MNP_SERVICE *MnpFindService(MNP_DEVICE *Device, UINT16 VlanId);

// The VLAN configuration protocol and its store, one variable per card
// named by the card's MAC address text (MnpVlan.cpp).
extern CONST EFI_VLAN_CONFIG_PROTOCOL gMnpVlanConfig;
// Makes the VLAN services the card's variable lists.
VOID MnpRestoreVlans(MNP_DEVICE *Device);

// Drops an instance's configuration: its tokens end with EFI_ABORTED, its
// queued frames are freed, its groups are left.
VOID MnpResetInstance(MNP_INSTANCE *Instance);

// Reads every frame the interface has (a bounded number) and delivers each
// to its VLAN's instances (MnpReceivePath.cpp).
VOID MnpPollInterface(MNP_DEVICE *Device);

// Hands one received frame of Length bytes to the service of its VLAN (its
// tag taken out) and there to every instance whose filters take it. The
// frame is checked before anything is read from it.
VOID MnpDeliverFrame(MNP_DEVICE *Device, CONST UINT8 *Frame, UINT32 Length);

// Frees a delivery that no token took.
VOID MnpFreeDelivery(MNP_DELIVERY *Delivery);

// Gives queued frames to waiting tokens of Instance.
VOID MnpMatchTokens(MNP_INSTANCE *Instance);

// Ends every token in List with Status (a cancel when Token is not NULL:
// that one only); EFI_NOT_FOUND when Token was not there.
EFI_STATUS MnpEndTokens(LIST_ENTRY *List, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token, EFI_STATUS Status);
