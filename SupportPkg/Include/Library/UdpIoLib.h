// Small helpers the drivers over UDP4 share: sending a datagram from a
// copy that its completion frees, and gathering a received datagram into
// one buffer.
#pragma once

#include <Uefi.h>
#include <Protocol/Udp4.h>

// Sends Length bytes of Data to the session's destination; the bytes are
// copied, so the caller's buffer may go at once.
EFI_STATUS UdpIoSendCopy(EFI_UDP4_PROTOCOL *Udp, CONST VOID *Data, UINT32 Length, CONST EFI_UDP4_SESSION_DATA *Session);

// Copies at most Room bytes of a received datagram's fragments into
// Buffer; the number copied (never more than DataLength).
UINT32 UdpIoGather(CONST EFI_UDP4_RECEIVE_DATA *RxData, VOID *Buffer, UINT32 Room);
