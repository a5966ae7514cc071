// The ARP driver's records (RFC 826 over Ethernet and IPv4): one service
// per managed network service it binds to, with the cache its children
// share, and one instance per child with its own station address.
#pragma once

#include <Uefi.h>

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Protocol/Arp.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/ManagedNetwork.h>
#include <Protocol/ServiceBinding.h>

inline constexpr UINT32 ARP_SERVICE_SIGNATURE = SIGNATURE_32('A', 'r', 'p', 'S');
inline constexpr UINT32 ARP_INSTANCE_SIGNATURE = SIGNATURE_32('A', 'r', 'p', 'I');
inline constexpr UINT16 ARP_ETHER_TYPE = 0x0806;
inline constexpr UINT16 ARP_IPV4_TYPE = 0x0800;
inline constexpr UINT16 ARP_HW_ETHERNET = 1;
inline constexpr UINT16 ARP_OP_REQUEST = 1;
inline constexpr UINT16 ARP_OP_REPLY = 2;
inline constexpr UINT32 ARP_HW_LENGTH = 6;
inline constexpr UINT32 ARP_SW_LENGTH = 4;
inline constexpr UINT32 ARP_MESSAGE_LENGTH = 28;
// The cache ages in ticks of this many 100 ns units (100 ms).
inline constexpr UINT32 ARP_TICK = 1000 * 1000;
inline constexpr UINT32 ARP_DEFAULT_ENTRY_TIMEOUT = 1200U * 10 * 1000 * 1000;  // 20 minutes
inline constexpr UINT32 ARP_DEFAULT_RETRY_TIMEOUT = 10 * 1000 * 1000;          // 1 second
inline constexpr UINT32 ARP_DEFAULT_RETRY_COUNT = 2;
inline constexpr UINT32 ARP_MAX_ENTRIES = 256;

struct ARP_SERVICE;

struct ARP_INSTANCE {
  UINT32 Signature;
  LIST_ENTRY Link;  // in the service's children
  ARP_SERVICE *Service;
  EFI_HANDLE Handle;
  EFI_ARP_PROTOCOL Protocol;
  BOOLEAN Configured;
  BOOLEAN Destroying;
  EFI_ARP_CONFIG_DATA Config;  // StationAddress points at Station
  UINT8 Station[ARP_SW_LENGTH];
};

// Someone waiting for an address: their event and where the answer goes.
struct ARP_WAITER {
  LIST_ENTRY Link;
  ARP_INSTANCE *Instance;
  EFI_EVENT Event;
  UINT8 *HwAddress;
};

// A cache entry. An unresolved one is a request on the wire: it has
// waiters and retries left, and is sent again each RetryTimeOut.
struct ARP_ENTRY {
  LIST_ENTRY Link;
  UINT8 SwAddress[ARP_SW_LENGTH];
  UINT8 HwAddress[ARP_HW_LENGTH];
  BOOLEAN Resolved;
  BOOLEAN Deny;
  BOOLEAN Static;
  UINT64 Remaining;  // 100 ns units until the entry goes; 0 never (resolved) or the next retry
  UINT32 DefaultTimeout;
  UINT32 RetriesLeft;
  ARP_INSTANCE *Asker;  // whose station address the request carries
  LIST_ENTRY Waiters;
};

struct ARP_SERVICE {
  UINT32 Signature;
  EFI_SERVICE_BINDING_PROTOCOL ServiceBinding;
  EFI_HANDLE Controller;
  EFI_HANDLE ImageHandle;
  EFI_HANDLE MnpChild;
  EFI_MANAGED_NETWORK_PROTOCOL *Mnp;
  UINT8 StationMac[ARP_HW_LENGTH];
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN RxToken;
  EFI_EVENT TxEvent;
  EFI_EVENT Timer;
  LIST_ENTRY Children;
  UINTN ChildCount;
  LIST_ENTRY Cache;
  UINTN EntryCount;
};

#define ARP_SERVICE_FROM_BINDING(This) CR(This, ARP_SERVICE, ServiceBinding, ARP_SERVICE_SIGNATURE)
#define ARP_INSTANCE_FROM_PROTOCOL(This) CR(This, ARP_INSTANCE, Protocol, ARP_INSTANCE_SIGNATURE)

// Service binding (ArpService.cpp).
EFI_STATUS EFIAPI ArpCreateChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN OUT EFI_HANDLE *ChildHandle);
EFI_STATUS EFIAPI ArpDestroyChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN EFI_HANDLE ChildHandle);

// Protocol members (ArpCache.cpp, ArpRequest.cpp).
EFI_STATUS EFIAPI ArpConfigure(IN EFI_ARP_PROTOCOL *This, IN EFI_ARP_CONFIG_DATA *ConfigData OPTIONAL);
EFI_STATUS EFIAPI ArpAdd(IN EFI_ARP_PROTOCOL *This, IN BOOLEAN DenyFlag, IN VOID *TargetSwAddress OPTIONAL,
                         IN VOID *TargetHwAddress OPTIONAL, IN UINT32 TimeoutValue, IN BOOLEAN Overwrite);
EFI_STATUS EFIAPI ArpFind(IN EFI_ARP_PROTOCOL *This, IN BOOLEAN BySwAddress, IN VOID *AddressBuffer OPTIONAL,
                          OUT UINT32 *EntryLength OPTIONAL, OUT UINT32 *EntryCount OPTIONAL,
                          OUT EFI_ARP_FIND_DATA **Entries OPTIONAL, IN BOOLEAN Refresh);
EFI_STATUS EFIAPI ArpDelete(IN EFI_ARP_PROTOCOL *This, IN BOOLEAN BySwAddress, IN VOID *AddressBuffer OPTIONAL);
EFI_STATUS EFIAPI ArpFlush(IN EFI_ARP_PROTOCOL *This);
EFI_STATUS EFIAPI ArpRequest(IN EFI_ARP_PROTOCOL *This, IN VOID *TargetSwAddress OPTIONAL,
                             IN EFI_EVENT ResolvedEvent OPTIONAL, OUT VOID *TargetHwAddress);
EFI_STATUS EFIAPI ArpCancel(IN EFI_ARP_PROTOCOL *This, IN VOID *TargetSwAddress OPTIONAL,
                            IN EFI_EVENT ResolvedEvent OPTIONAL);

// The cache (ArpCache.cpp).
ARP_ENTRY *ArpFindEntry(ARP_SERVICE *Service, CONST UINT8 *SwAddress);
ARP_ENTRY *ArpNewEntry(ARP_SERVICE *Service, CONST UINT8 *SwAddress);
// Frees an entry; its waiters' events are signalled (the answer not filled).
VOID ArpRemoveEntry(ARP_SERVICE *Service, ARP_ENTRY *Entry);
// Gives a resolved entry's address to its waiters and signals them.
VOID ArpResolveWaiters(ARP_ENTRY *Entry);
// Drops the waiters of Instance (all of them when Event is NULL and
// SwAddress is NULL); the number dropped.
UINTN ArpDropWaiters(ARP_SERVICE *Service, ARP_INSTANCE *Instance, CONST UINT8 *SwAddress, EFI_EVENT Event);
// One tick of time: entries age, requests are sent again or given up.
VOID EFIAPI ArpTimerNotify(IN EFI_EVENT Event, IN VOID *Context);

// The wire (ArpRequest.cpp, ArpReceivePath.cpp).
EFI_STATUS ArpSend(ARP_SERVICE *Service, UINT16 Operation, CONST UINT8 *TargetMac, CONST UINT8 *SenderSw,
                   CONST UINT8 *TargetSw);
// Handles one ARP message of Length bytes (after the media header); it is
// checked before anything is read from it.
VOID ArpOnMessage(ARP_SERVICE *Service, CONST UINT8 *Message, UINT32 Length);
VOID EFIAPI ArpRxNotify(IN EFI_EVENT Event, IN VOID *Context);
