// PDUs made of several NET_BUF pieces (header, data, padding): the pieces
// sit on a list that the PDU's free callback releases.
#pragma once

#include <Uefi.h>
#include <Library/NetLib.h>

extern CONST UINT8 mIScsiPadBytes[4];

// Frees the list Arg and every piece on it.
VOID EFIAPI IScsiFreeNbufList(IN VOID *Arg);

// Free callback of buffers over memory that someone else owns.
VOID EFIAPI IScsiNbufExtFree(IN VOID *Arg);

LIST_ENTRY *IScsiNewPieceList(VOID);

// One PDU over the pieces; on success the PDU owns the list.
NET_BUF *IScsiPduFromPieces(IN LIST_ENTRY *Pieces);
