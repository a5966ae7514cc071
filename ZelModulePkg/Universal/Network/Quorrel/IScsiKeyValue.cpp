// The key=value text of login PDUs: appending pairs to a request, padding
// its data segment, and splitting a response's text into pairs.
#include "IScsiProto.h"

#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>

// Builds and reads the NUL-terminated key=value pairs of login text. On the sending side, pairs
// are appended to a request whose header is already in place, and the segment is padded once the
// last pair is in. On the receiving side, the queued response is copied into one buffer and split
// there; the pairs point into that buffer, so it must outlive the list, and both are released
// together.
EFI_STATUS IScsiAddKeyValuePair(IN OUT NET_BUF *Pdu, IN CONST CHAR8 *Key, IN CONST CHAR8 *Value) {
  ISCSI_LOGIN_REQUEST *Header = (ISCSI_LOGIN_REQUEST *)NetbufGetByte(Pdu, 0, NULL);
  if (Header == NULL) {
    return EFI_PROTOCOL_ERROR;
  }
  UINTN KeyLength = AsciiStrLen(Key);
  UINTN ValueLength = AsciiStrLen(Value);
  // The extra two bytes are the "=" and the NUL, so "A" with "10" adds 5.
  UINT32 Length = (UINT32)(KeyLength + ValueLength + 2);
  CHAR8 *Text = (CHAR8 *)NetbufAllocSpace(Pdu, Length, FALSE);
  if (Text == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Text, Key, KeyLength);
  Text[KeyLength] = '=';
  CopyMem(Text + KeyLength + 1, Value, ValueLength);
  Text[KeyLength + 1 + ValueLength] = '\0';
  IScsiPut24(Header->DataSegmentLength, IScsiGet24(Header->DataSegmentLength) + Length);
  return EFI_SUCCESS;
}

EFI_STATUS IScsiPadSegment(IN OUT NET_BUF *Pdu, IN UINT32 Len) {
  // A Len of 18 gives 2 bytes of padding, and the outer modulo turns the 4 of an aligned length
  // into 0. The header's DataSegmentLength is left alone, since iSCSI does not count padding in
  // it.
  UINT32 PadLength = (4 - Len % 4) % 4;
  if (PadLength == 0) {
    return EFI_SUCCESS;
  }
  UINT8 *Pad = NetbufAllocSpace(Pdu, PadLength, FALSE);
  if (Pad == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  ZeroMem(Pad, PadLength);
  return EFI_SUCCESS;
}

LIST_ENTRY *IScsiBuildKeyValueList(IN CHAR8 *Data, IN UINT32 Len) {
  LIST_ENTRY *List = (LIST_ENTRY *)AllocatePool(sizeof(LIST_ENTRY));
  if (List == NULL) {
    return NULL;
  }
  InitializeListHead(List);
  UINT32 Remaining = Len;
  while (Remaining > 0) {
    UINT32 KeyLength = 0;
    while (KeyLength < Remaining && Data[KeyLength] != '=') {
      KeyLength++;
    }
    // The value must end with its NUL inside the text.
    UINT32 ValueLength = 0;
    UINT32 ValueRoom = (KeyLength < Remaining) ? Remaining - KeyLength - 1 : 0;
    while (ValueLength < ValueRoom && Data[KeyLength + 1 + ValueLength] != '\0') {
      ValueLength++;
    }
    // Either no "=" was found or the value ran to the end without a NUL. For "A=1" without its
    // NUL, ValueRoom and ValueLength are both 1, so the whole text is refused.
    if (KeyLength == Remaining || ValueLength == ValueRoom) {
      IScsiFreeKeyValueList(List);
      return NULL;
    }
    ISCSI_KEY_VALUE_PAIR *Pair = (ISCSI_KEY_VALUE_PAIR *)AllocatePool(sizeof(ISCSI_KEY_VALUE_PAIR));
    if (Pair == NULL) {
      IScsiFreeKeyValueList(List);
      return NULL;
    }
    Data[KeyLength] = '\0';
    Pair->Key = Data;
    Pair->Value = Data + KeyLength + 1;
    InsertNodeAtTail(List, &Pair->List);
    UINT32 Used = KeyLength + ValueLength + 2;
    Data += Used;
    Remaining -= Used;
  }
  return List;
}

CHAR8 *IScsiGetValueByKeyFromList(IN OUT LIST_ENTRY *KeyValueList, IN CONST CHAR8 *Key) {
  for (LIST_ENTRY *Link = KeyValueList->ForwardLink; Link != KeyValueList; Link = Link->ForwardLink) {
    ISCSI_KEY_VALUE_PAIR *Pair = BASE_CR(Link, ISCSI_KEY_VALUE_PAIR, List);
    if (AsciiStrCmp(Pair->Key, Key) == 0) {
      // The value lies in the text buffer, not in the pair, so it stays usable after the pair is
      // freed. Taking the pair out means a repeated key gives its next value on the next call and,
      // once none is left, NULL.
      CHAR8 *Value = Pair->Value;
      RemoveListNode(&Pair->List);
      FreePool(Pair);
      return Value;
    }
  }
  return NULL;
}

VOID IScsiFreeKeyValueList(IN LIST_ENTRY *KeyValueList) {
  while (!IsListEmpty(KeyValueList)) {
    LIST_ENTRY *Link = KeyValueList->ForwardLink;
    RemoveListNode(Link);
    FreePool(BASE_CR(Link, ISCSI_KEY_VALUE_PAIR, List));
  }
  FreePool(KeyValueList);
}

EFI_STATUS IScsiSplitResponseText(IN ISCSI_CONNECTION *Conn, OUT ISCSI_RESPONSE_TEXT *Text) {
  ASSERT(Conn->RspQue.BufNum != 0);
  UINT32 Size = Conn->RspQue.BufSize;
  Text->KeyValueList = NULL;
  Text->Data = (CHAR8 *)AllocatePool(Size + 1);
  if (Text->Data == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  NetbufQueCopy(&Conn->RspQue, 0, Size, (UINT8 *)Text->Data);
  Text->Data[Size] = '\0';
  // Text of size 0 gives an empty list, not NULL, and succeeds.
  Text->KeyValueList = IScsiBuildKeyValueList(Text->Data, Size);
  if (Text->KeyValueList == NULL) {
    FreePool(Text->Data);
    Text->Data = NULL;
    return EFI_PROTOCOL_ERROR;
  }
  return EFI_SUCCESS;
}

VOID IScsiFreeResponseText(IN ISCSI_RESPONSE_TEXT *Text) {
  if (Text->KeyValueList != NULL) {
    IScsiFreeKeyValueList(Text->KeyValueList);
  }
  if (Text->Data != NULL) {
    FreePool(Text->Data);
  }
}
