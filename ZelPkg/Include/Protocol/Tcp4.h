// TCP over IPv4 and its service binding (UEFI specification, section 28.1):
// one connection end per child, active or passive, with byte-stream
// transmit and receive tokens.
#pragma once

#include <Uefi.h>
#include <Protocol/Ip4.h>
#include <Protocol/ManagedNetwork.h>

// Describes one end of a TCP connection as a table of calls and the data they take. A child made
// through the service binding is first given a configuration, then opened by Connect or Accept,
// and then moves bytes with Transmit and Receive until Close. These operations are asynchronous:
// each takes a token whose event reports completion. GetModeData reads back the state and settings
// at any stage.
inline EFI_GUID gEfiTcp4ServiceBindingProtocolGuid = {
    0x00720665, 0x67eb, 0x4a99, {0xba, 0xf7, 0xd3, 0xc3, 0x3a, 0x1c, 0x7c, 0xc9}};
inline EFI_GUID gEfiTcp4ProtocolGuid = {0x65530bc7, 0xa359, 0x410f, {0xb0, 0x10, 0x5a, 0xad, 0xc7, 0xec, 0x2b, 0x62}};

struct EFI_TCP4_PROTOCOL;

// ActiveFlag decides the role: TRUE for an end that calls Connect to the remote address and port,
// FALSE for one that listens and calls Accept.
struct EFI_TCP4_ACCESS_POINT {
  BOOLEAN UseDefaultAddress;
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT16 StationPort;
  EFI_IPv4_ADDRESS RemoteAddress;
  UINT16 RemotePort;
  BOOLEAN ActiveFlag;
};

// Times are in seconds; 0 in a field means the driver's default.
struct EFI_TCP4_OPTION {
  UINT32 ReceiveBufferSize;
  UINT32 SendBufferSize;
  UINT32 MaxSynBackLog;
  UINT32 ConnectionTimeout;
  UINT32 DataRetries;
  UINT32 FinTimeout;
  UINT32 TimeWaitTimeout;
  UINT32 KeepAliveProbes;
  UINT32 KeepAliveTime;
  UINT32 KeepAliveInterval;
  BOOLEAN EnableNagle;
  BOOLEAN EnableTimeStamp;
  BOOLEAN EnableWindowScaling;
  BOOLEAN EnableSelectiveAck;
  BOOLEAN EnablePathMtuDiscovery;
};

struct EFI_TCP4_CONFIG_DATA {
  UINT8 TypeOfService;
  UINT8 TimeToLive;
  EFI_TCP4_ACCESS_POINT AccessPoint;
  // A pointer, so it may be NULL, which leaves every option to the driver.
  EFI_TCP4_OPTION *ControlOption;
};

// The numbers do not follow the life of a connection: CloseWait (9) is entered from Established
// (4), not after TimeWait (8). Test for named states rather than ranges.
enum EFI_TCP4_CONNECTION_STATE {
  Tcp4StateClosed = 0,
  Tcp4StateListen = 1,
  Tcp4StateSynSent = 2,
  Tcp4StateSynReceived = 3,
  Tcp4StateEstablished = 4,
  Tcp4StateFinWait1 = 5,
  Tcp4StateFinWait2 = 6,
  Tcp4StateClosing = 7,
  Tcp4StateTimeWait = 8,
  Tcp4StateCloseWait = 9,
  Tcp4StateLastAck = 10
};

// Status is meaningful only once Event has been signalled. Until then the driver still holds the
// token, so it and its buffers must stay allocated.
struct EFI_TCP4_COMPLETION_TOKEN {
  EFI_EVENT Event;
  EFI_STATUS Status;
};

struct EFI_TCP4_CONNECTION_TOKEN {
  EFI_TCP4_COMPLETION_TOKEN CompletionToken;
};

struct EFI_TCP4_LISTEN_TOKEN {
  EFI_TCP4_COMPLETION_TOKEN CompletionToken;
  // Filled in when Accept completes: the new connection lives on this separate child, and the
  // listening one can accept again.
  EFI_HANDLE NewChildHandle;
};

struct EFI_TCP4_FRAGMENT_DATA {
  UINT32 FragmentLength;
  VOID *FragmentBuffer;
};

// FragmentTable is declared with one entry but holds FragmentCount of them, so allocate for the
// real count. With 8-byte pointers the structure is 32 bytes and an entry 16, so three fragments
// need 32 + 2 * 16 = 64.
struct EFI_TCP4_RECEIVE_DATA {
  BOOLEAN UrgentFlag;
  UINT32 DataLength;
  UINT32 FragmentCount;
  EFI_TCP4_FRAGMENT_DATA FragmentTable[1];
};

struct EFI_TCP4_TRANSMIT_DATA {
  BOOLEAN Push;
  BOOLEAN Urgent;
  // The sum of the fragment lengths: fragments of 20 and 100 bytes give 120.
  UINT32 DataLength;
  UINT32 FragmentCount;
  EFI_TCP4_FRAGMENT_DATA FragmentTable[1];
};

struct EFI_TCP4_IO_TOKEN {
  EFI_TCP4_COMPLETION_TOKEN CompletionToken;
  // Nothing in the token tells which member is in use; the call it is passed to does, RxData for
  // Receive and TxData for Transmit.
  union {
    EFI_TCP4_RECEIVE_DATA *RxData;
    EFI_TCP4_TRANSMIT_DATA *TxData;
  } Packet;
};

struct EFI_TCP4_CLOSE_TOKEN {
  EFI_TCP4_COMPLETION_TOKEN CompletionToken;
  // TRUE resets the connection instead of closing it with the normal FIN exchange.
  BOOLEAN AbortOnClose;
};

typedef EFI_STATUS(EFIAPI *EFI_TCP4_GET_MODE_DATA)(IN EFI_TCP4_PROTOCOL *This,
                                                   OUT EFI_TCP4_CONNECTION_STATE *Tcp4State OPTIONAL,
                                                   OUT EFI_TCP4_CONFIG_DATA *Tcp4ConfigData OPTIONAL,
                                                   OUT EFI_IP4_MODE_DATA *Ip4ModeData OPTIONAL,
                                                   OUT EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData OPTIONAL,
                                                   OUT EFI_SIMPLE_NETWORK_MODE *SnpModeData OPTIONAL);
// A NULL configuration resets the instance, dropping its settings and pending work.
typedef EFI_STATUS(EFIAPI *EFI_TCP4_CONFIGURE)(IN EFI_TCP4_PROTOCOL *This,
                                               IN EFI_TCP4_CONFIG_DATA *TcpConfigData OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_TCP4_ROUTES)(IN EFI_TCP4_PROTOCOL *This, IN BOOLEAN DeleteRoute,
                                            IN EFI_IPv4_ADDRESS *SubnetAddress, IN EFI_IPv4_ADDRESS *SubnetMask,
                                            IN EFI_IPv4_ADDRESS *GatewayAddress);
typedef EFI_STATUS(EFIAPI *EFI_TCP4_CONNECT)(IN EFI_TCP4_PROTOCOL *This, IN EFI_TCP4_CONNECTION_TOKEN *ConnectionToken);
typedef EFI_STATUS(EFIAPI *EFI_TCP4_ACCEPT)(IN EFI_TCP4_PROTOCOL *This, IN EFI_TCP4_LISTEN_TOKEN *ListenToken);
typedef EFI_STATUS(EFIAPI *EFI_TCP4_TRANSMIT)(IN EFI_TCP4_PROTOCOL *This, IN EFI_TCP4_IO_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_TCP4_RECEIVE)(IN EFI_TCP4_PROTOCOL *This, IN EFI_TCP4_IO_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_TCP4_CLOSE)(IN EFI_TCP4_PROTOCOL *This, IN EFI_TCP4_CLOSE_TOKEN *CloseToken);
// A NULL token cancels all pending tokens.
typedef EFI_STATUS(EFIAPI *EFI_TCP4_CANCEL)(IN EFI_TCP4_PROTOCOL *This, IN EFI_TCP4_COMPLETION_TOKEN *Token OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_TCP4_POLL)(IN EFI_TCP4_PROTOCOL *This);

struct EFI_TCP4_PROTOCOL {
  EFI_TCP4_GET_MODE_DATA GetModeData;
  EFI_TCP4_CONFIGURE Configure;
  EFI_TCP4_ROUTES Routes;
  EFI_TCP4_CONNECT Connect;
  EFI_TCP4_ACCEPT Accept;
  EFI_TCP4_TRANSMIT Transmit;
  EFI_TCP4_RECEIVE Receive;
  EFI_TCP4_CLOSE Close;
  EFI_TCP4_CANCEL Cancel;
  EFI_TCP4_POLL Poll;
};
