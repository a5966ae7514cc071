// A FIFO of packets read as one byte stream.
#include "NetBufferInternal.h"

VOID EFIAPI NetbufQueInit(IN OUT NET_BUF_QUEUE *NbufQue) {
  NbufQue->Signature = NET_QUE_SIGNATURE;
  NbufQue->RefCnt = 1;
  InitializeListHead(&NbufQue->List);
  InitializeListHead(&NbufQue->BufList);
  NbufQue->BufSize = 0;
  NbufQue->BufNum = 0;
}

VOID EFIAPI NetbufQueAppend(IN OUT NET_BUF_QUEUE *NbufQue, IN OUT NET_BUF *Nbuf) {
  ASSERT(NbufQue->Signature == NET_QUE_SIGNATURE);
  NET_CHECK_NBUF(Nbuf);
  InsertNodeAtTail(&NbufQue->BufList, &Nbuf->List);
  NbufQue->BufSize += Nbuf->TotalSize;
  NbufQue->BufNum++;
}

UINT32 EFIAPI NetbufQueCopy(IN NET_BUF_QUEUE *NbufQue, IN UINT32 Offset, IN UINT32 Len, OUT UINT8 *Dest) {
  ASSERT(NbufQue->Signature == NET_QUE_SIGNATURE);
  ASSERT_NOT_NULL(Dest);
  if (Dest == NULL || Len == 0 || Offset >= NbufQue->BufSize) {
    return 0;
  }
  if (Len > NbufQue->BufSize - Offset) {
    Len = NbufQue->BufSize - Offset;
  }
  UINT32 Copied = 0;
  UINT64 Cur = 0;
  for (LIST_ENTRY *Link = NbufQue->BufList.ForwardLink; Link != &NbufQue->BufList && Copied < Len;
       Link = Link->ForwardLink) {
    NET_BUF *Nbuf = NetbufOfLink(Link);
    ASSERT_NOT_NULL(Nbuf);
    UINT64 At = (UINT64)Offset + Copied;
    if (At < Cur + Nbuf->TotalSize) {
      Copied += NetbufCopy(Nbuf, (UINT32)(At - Cur), Len - Copied, Dest + Copied);
    }
    Cur += Nbuf->TotalSize;
  }
  return Copied;
}

VOID EFIAPI NetbufQueFlush(IN OUT NET_BUF_QUEUE *NbufQue) {
  ASSERT(NbufQue->Signature == NET_QUE_SIGNATURE);
  NetbufFreeList(&NbufQue->BufList);
  NbufQue->BufSize = 0;
  NbufQue->BufNum = 0;
}

VOID EFIAPI NetbufFreeList(IN OUT LIST_ENTRY *Head) {
  while (Head->ForwardLink != Head) {
    NET_BUF *Nbuf = NetbufOfLink(Head->ForwardLink);
    NET_CHECK_NBUF(Nbuf);
    RemoveListNode(&Nbuf->List);
    // A buffer that another holder keeps must not point into this list.
    InitializeListHead(&Nbuf->List);
    NetbufFree(Nbuf);
  }
  ASSERT(IsListEmpty(Head));
}
