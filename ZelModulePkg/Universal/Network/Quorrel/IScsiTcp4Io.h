// The blocking socket of one iSCSI connection: create, connect within a
// timeout, send a NET_BUF whole, receive exactly what a NET_BUF holds, reset
// and destroy. The login and full-feature code reach the network only
// through these routines.
#pragma once

#include <Uefi.h>
#include <Library/NetLib.h>
#include <Protocol/Tcp4.h>

struct TCP4_IO_SETTINGS {
  EFI_IPv4_ADDRESS LocalIp;
  EFI_IPv4_ADDRESS SubnetMask;
  EFI_IPv4_ADDRESS Gateway;
  EFI_IPv4_ADDRESS RemoteIp;
  UINT16 RemotePort;
};

struct TCP4_IO {
  EFI_HANDLE Image;       // agent of the opens
  EFI_HANDLE Controller;  // the network interface
  EFI_HANDLE Handle;      // the TCP4 service-binding child
  EFI_TCP4_PROTOCOL *Tcp4;
  // One token of each kind; its event only sets the matching flag, and the
  // caller polls the instance until the flag is up.
  EFI_TCP4_CONNECTION_TOKEN ConnToken;
  EFI_TCP4_IO_TOKEN TxToken;
  EFI_TCP4_IO_TOKEN RxToken;
  EFI_TCP4_CLOSE_TOKEN CloseToken;
  BOOLEAN IsConnDone;
  BOOLEAN IsTxDone;
  BOOLEAN IsRxDone;
  BOOLEAN IsCloseDone;
};

EFI_STATUS TcpIoCreateSocket(IN EFI_HANDLE Image, IN EFI_HANDLE Controller, IN TCP4_IO_SETTINGS *Settings,
                             OUT TCP4_IO *TcpIo);
VOID TcpIoDestroySocket(IN TCP4_IO *TcpIo);

// EFI_TIMEOUT when TimeoutEvent is signalled before the connection is made.
EFI_STATUS TcpIoConnect(IN OUT TCP4_IO *TcpIo, IN EFI_EVENT TimeoutEvent);

// Abortive close.
VOID TcpIoReset(IN OUT TCP4_IO *TcpIo);

EFI_STATUS TcpIoTransmit(IN TCP4_IO *TcpIo, IN NET_BUF *Packet);

// Returns when every window of Packet is full, on a failure, or with
// EFI_TIMEOUT when TimeoutEvent (optional) is signalled first.
EFI_STATUS TcpIoReceive(IN OUT TCP4_IO *TcpIo, IN NET_BUF *Packet, IN BOOLEAN AsyncMode,
                        IN EFI_EVENT TimeoutEvent OPTIONAL);
