// Packets over lent data, fragment tables, checksums, queues and the
// release after IPsec.
#include <Library/NetLib.h>

#include <HostPkg/FirmwareTestMachine.h>

#include "NetBufferTestSupport.h"

#include <random>

using NetBufferExternalTest = FirmwareMachineTest;

namespace {

// Checks packets built over memory that the test lends: the packet's windows point into the lent
// blocks, and a callback tells the lender when they are released. LentPacket supplies the blocks,
// the fragment table and the expected bytes, Wrap turns them into a packet, and PacketBytes reads
// the windows back. The Frees counters show which release was the last one. A LentPacket has to
// outlive its packet, because both the windows and the callback argument point into it.
TEST_F(NetBufferExternalTest, SingleFragmentIsNeverCopied) {
  // A header length of 20 exceeds the 8 bytes present, yet nothing is copied: a single fragment is
  // already contiguous, so the window keeps the lent address and the vector owns no first block.
  for (UINT32 HeadLen : {0u, 4u, 20u}) {
    SCOPED_TRACE(HeadLen);
    LentPacket Lent({8});
    NET_BUF *Nbuf = Lent.Wrap(0, HeadLen);
    ASSERT_NE(Nbuf, nullptr);
    EXPECT_EQ(Nbuf->BlockOpNum, 1u);
    EXPECT_EQ(Nbuf->BlockOp[0].Head, Lent.Blocks[0].data());
    EXPECT_EQ(Nbuf->Vector->Flag & NET_VECTOR_OWN_FIRST, 0u);
    NetbufFree(Nbuf);
    EXPECT_EQ(Lent.Owner.Frees, 1);
  }
}

// When the first of several fragments is shorter than HeadLen, the header is gathered into a block
// owned by the packet. With sizes 2, 3, 5 and HeadLen 4, that block takes 2 + 2 bytes, and the
// windows become 4, 1 and 5.
TEST_F(NetBufferExternalTest, ShortFirstFragmentIsConsolidated) {
  struct Case {
    std::vector<UINT32> Sizes;
    UINT32 HeadSpace, HeadLen;
    UINT32 Windows;  // head block plus the lent rest
    UINT32 FirstSize;
  };
  const Case Cases[] = {
      {{2, 3, 5}, 0, 4, 3, 4},    // the second fragment is split
      {{2, 3, 5}, 6, 5, 2, 5},    // two whole fragments copied
      {{2, 3, 5}, 0, 10, 1, 10},  // everything copied
      {{2, 3, 5}, 0, 50, 1, 10},  // more header than data
      {{2, 0, 5}, 0, 3, 2, 3},    // an empty fragment on the way drops out
      {{4, 3}, 8, 2, 3, 0},       // the first fragment holds the header: head room only
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(testing::Message() << Each.HeadSpace << "/" << Each.HeadLen);
    LentPacket Lent(Each.Sizes);
    // Splitting a fragment must not show in the caller's table, so its entries are kept here for
    // comparison after the build.
    std::vector<NET_FRAGMENT> TableBefore = Lent.Table;
    NET_BUF *Nbuf = Lent.Wrap(Each.HeadSpace, Each.HeadLen);
    ASSERT_NE(Nbuf, nullptr);
    for (size_t Index = 0; Index < TableBefore.size(); Index++) {
      EXPECT_EQ(Lent.Table[Index].Len, TableBefore[Index].Len);
      EXPECT_EQ(Lent.Table[Index].Bulk, TableBefore[Index].Bulk);
    }
    EXPECT_EQ(PacketBytes(Nbuf), Lent.Expected);
    EXPECT_EQ(Nbuf->TotalSize, Lent.Expected.size());
    // The vector's length includes the head room while TotalSize does not: the second case gives 6
    // + 10 = 16 against 10.
    EXPECT_EQ(Nbuf->Vector->Len, Each.HeadSpace + Lent.Expected.size());
    EXPECT_EQ(Nbuf->BlockOpNum, Each.Windows);
    EXPECT_EQ(Nbuf->BlockOp[0].Size, Each.FirstSize);
    EXPECT_EQ(Nbuf->BlockOp[0].Head - Nbuf->BlockOp[0].BlockHead, Each.HeadSpace);
    EXPECT_EQ(Nbuf->Vector->Flag & NET_VECTOR_OWN_FIRST, NET_VECTOR_OWN_FIRST);
    NetbufFree(Nbuf);
    // One release is due even when no lent window remains, as with HeadLen 10, where every byte
    // was copied.
    EXPECT_EQ(Lent.Owner.Frees, 1);
  }
}

TEST_F(NetBufferExternalTest, LengthsBeyondAPacketAreRefused) {
  // Never read: the sum is refused before any byte is touched.
  UINT8 Byte = 0;
  struct Case {
    NET_FRAGMENT Table[2];
    UINT32 HeadSpace;
  };
  // In 32 bits the first sum would wrap to 0x10 and the third to 0, both looking like small
  // packets. In the second, the data alone still fits and the single byte of head room tips it
  // over.
  const Case Cases[] = {
      {{{0xFFFFFFF0, &Byte}, {0x20, &Byte}}, 0},
      {{{0xFFFFFFFF, &Byte}, {0, &Byte}}, 1},
      {{{0x80000000, &Byte}, {0x80000000, &Byte}}, 0},
  };
  for (const Case &Each : Cases) {
    Lender Owner;
    NET_FRAGMENT Table[2] = {Each.Table[0], Each.Table[1]};
    EXPECT_EQ(NetbufFromExt(Table, 2, Each.HeadSpace, 0, Lender::Free, &Owner), nullptr);
    // A refused build leaves the memory with the caller, so the callback must not run.
    EXPECT_EQ(Owner.Frees, 0);
  }
}

TEST_F(NetBufferExternalTest, BuildExtNeedsAnEntryPerNonEmptyWindow) {
  LentPacket Lent({3, 0, 4, 5});
  NET_BUF *Nbuf = Lent.Wrap();
  ASSERT_NE(Nbuf, nullptr);
  NET_FRAGMENT Table[4] = {};
  // Count goes in as the capacity of the table and comes out as the number of entries filled.
  // Three suffice for sizes 3, 0, 4, 5, and entry 1 then describes the 4-byte block.
  UINT32 Count = 3;
  EXPECT_EQ(NetbufBuildExt(Nbuf, Table, &Count), EFI_SUCCESS);
  EXPECT_EQ(Count, 3u);
  EXPECT_EQ(Table[1].Bulk, Lent.Blocks[2].data());
  EXPECT_EQ(Table[1].Len, 4u);
  Count = 2;
  EXPECT_EQ(NetbufBuildExt(Nbuf, Table, &Count), EFI_BUFFER_TOO_SMALL);
  // On failure Count keeps the caller's value, so it cannot be read as the capacity needed.
  EXPECT_EQ(Count, 2u);
  NetbufFree(Nbuf);
}

TEST_F(NetBufferExternalTest, BufListBecomesOnePacket) {
  LentPacket First({3, 0, 2});
  LentPacket Second({4});
  NET_BUF *A = First.Wrap();
  NET_BUF *B = Second.Wrap();
  ASSERT_NE(A, nullptr);
  ASSERT_NE(B, nullptr);
  LIST_ENTRY List;
  InitializeListHead(&List);
  InsertNodeAtTail(&List, &A->List);
  InsertNodeAtTail(&List, &B->List);
  Lender Whole;
  NET_BUF *Joined = NetbufFromBufList(&List, 2, 4, Lender::Free, &Whole);
  ASSERT_NE(Joined, nullptr);
  std::vector<UINT8> Want = First.Expected;
  Want.insert(Want.end(), Second.Expected.begin(), Second.Expected.end());
  EXPECT_EQ(PacketBytes(Joined), Want);
  // The joined packet does not own the listed ones: freeing it runs only its own callback, and the
  // two lenders are called once the list itself is freed.
  NetbufFree(Joined);
  EXPECT_EQ(Whole.Frees, 1);
  EXPECT_EQ(First.Owner.Frees, 0);
  NetbufFreeList(&List);
  EXPECT_EQ(First.Owner.Frees + Second.Owner.Frees, 2);
}

TEST_F(NetBufferExternalTest, ChecksumsMatchTheReferenceSum) {
  // A fixed seed makes a failing byte pattern repeatable.
  std::mt19937 Random(17);
  struct Case {
    std::vector<UINT32> Sizes;
  };
  // Odd window sizes matter because a 16-bit word can then straddle two windows. In {1, 2} the
  // first word takes its high byte from one window and its low byte from the next.
  const Case Cases[] = {
      {{1}},          {{2}},    {{3}},    {{1, 2}},    {{2, 1}},   {{1, 1, 1}},
      {{5, 0, 3, 7}}, {{0, 9}}, {{1500}}, {{1, 1499}}, {{200000}},  // beyond what a 32-bit sum holds before folding
  };
  for (const Case &Each : Cases) {
    LentPacket Lent(Each.Sizes);
    for (auto &Block : Lent.Blocks) {
      for (auto &Byte : Block) {
        Byte = static_cast<UINT8>(Random());
      }
    }
    Lent.Expected.clear();
    // Expected still holds the pattern bytes, so it is rebuilt from the random ones. The copy
    // stops at the window size, not the block's end, because an empty window's block has one spare
    // byte outside the packet.
    for (size_t Index = 0; Index < Each.Sizes.size(); Index++) {
      Lent.Expected.insert(Lent.Expected.end(), Lent.Blocks[Index].begin(),
                           Lent.Blocks[Index].begin() + Each.Sizes[Index]);
    }
    SCOPED_TRACE(testing::Message() << Lent.Expected.size() << " bytes in " << Each.Sizes.size() << " windows");
    UINT16 Want = ReferenceChecksum(Lent.Expected);
    EXPECT_EQ(NetblockChecksum(Lent.Expected.data(), static_cast<UINT32>(Lent.Expected.size())), Want);
    NET_BUF *Nbuf = Lent.Wrap();
    ASSERT_NE(Nbuf, nullptr);
    EXPECT_EQ(NetbufChecksum(Nbuf), Want);
    NetbufFree(Nbuf);
  }
}

TEST_F(NetBufferExternalTest, BlockSumsMatchTheReferenceAtEveryLengthAndStart) {
  // The block is summed in words wider than 16 bits: every tail length and
  // every start against a word boundary meets the reference.
  std::mt19937 Random(23);
  // The largest start, 7, plus the largest length, 64, reaches 71, which stays inside these 72
  // bytes.
  std::vector<UINT8> Bytes(64 + 8);
  for (auto &Byte : Bytes) {
    Byte = static_cast<UINT8>(Random());
  }
  for (size_t Start = 0; Start < 8; Start++) {
    for (size_t Length = 0; Length <= 64; Length++) {
      const std::vector<UINT8> Block(Bytes.begin() + Start, Bytes.begin() + Start + Length);
      EXPECT_EQ(NetblockChecksum(Bytes.data() + Start, static_cast<UINT32>(Length)), ReferenceChecksum(Block))
          << Length << " bytes from offset " << Start;
    }
  }
}

TEST_F(NetBufferExternalTest, OddBlockSumsOnlyTheBytesGiven) {
  // 01 02 03 adds the words 01 02 and 03 00 in memory order; the byte after
  // the block never counts.
  UINT8 Bytes[4] = {0x01, 0x02, 0x03, 0xFF};
  // Written as little-endian loads: 01 02 reads as 0x0201 and 03 00 as 0x0003, giving 0x0204.
  EXPECT_EQ(NetblockChecksum(Bytes, 3), static_cast<UINT16>(0x0201 + 0x0003));
  EXPECT_EQ(NetblockChecksum(Bytes, 0), 0);
}

TEST_F(NetBufferExternalTest, QueueReadsAsOneStream) {
  NET_BUF_QUEUE Queue;
  NetbufQueInit(&Queue);
  LentPacket A({10}), B({0}), C({5});
  NET_BUF *Kept = nullptr;
  for (LentPacket *Lent : {&A, &B, &C}) {
    NET_BUF *Nbuf = Lent->Wrap();
    ASSERT_NE(Nbuf, nullptr);
    NetbufQueAppend(&Queue, Nbuf);
    Kept = Nbuf;
  }
  // The empty packet counts in BufNum but adds nothing to BufSize or to the stream.
  EXPECT_EQ(Queue.BufSize, 15u);
  EXPECT_EQ(Queue.BufNum, 3u);
  std::vector<UINT8> Stream = A.Expected;
  Stream.insert(Stream.end(), C.Expected.begin(), C.Expected.end());
  struct Case {
    UINT32 Offset, Len, Copied;
  };
  // Offset 8 with length 100 yields the last 2 bytes of the first packet and the 5 of the third,
  // so 7. In the last case, offset plus length would wrap to 13 in 32 bits, yet the one remaining
  // byte must still arrive.
  const Case Cases[] = {{8, 100, 7}, {15, 1, 0}, {0, 15, 15}, {9, 2, 2}, {10, 5, 5}, {3, 0, 0}, {14, 0xFFFFFFFF, 1}};
  for (const Case &Each : Cases) {
    SCOPED_TRACE(testing::Message() << Each.Offset << "+" << Each.Len);
    // The filler shows any write beyond the count returned.
    std::vector<UINT8> Dest(20, 0xEE);
    EXPECT_EQ(NetbufQueCopy(&Queue, Each.Offset, Each.Len, Dest.data()), Each.Copied);
    std::vector<UINT8> Want(20, 0xEE);
    std::copy_n(Stream.begin() + std::min<size_t>(Each.Offset, Stream.size()), Each.Copied, Want.begin());
    EXPECT_EQ(Dest, Want);
  }
  // A holder outside the queue keeps its buffer through the flush.
  Kept->RefCnt++;
  NetbufQueFlush(&Queue);
  EXPECT_EQ(Queue.BufNum, 0u);
  EXPECT_EQ(Queue.BufSize, 0u);
  EXPECT_TRUE(IsListEmpty(&Queue.BufList));
  EXPECT_EQ(A.Owner.Frees + B.Owner.Frees, 2);
  EXPECT_EQ(C.Owner.Frees, 0);
  EXPECT_EQ(PacketBytes(Kept), C.Expected);
  NetbufQueAppend(&Queue, Kept);  // reusable without initialising again
  EXPECT_EQ(Queue.BufSize, 5u);
  EXPECT_EQ(C.Owner.Frees, 0);
  NetbufQueFlush(&Queue);
  // The second append handed the test's remaining reference to the queue, so this flush drops the
  // last one and the lender is called.
  EXPECT_EQ(C.Owner.Frees, 1);
}

// NetbufFree calls the lender with the last reference, but this release drops the vector without
// doing so. The lent storage stays with its owner, who gets no notice.
TEST_F(NetBufferExternalTest, IpSecReleaseNeverCallsTheLender) {
  LentPacket Lent({2, 6});
  NET_BUF *Nbuf = Lent.Wrap(4, 3);  // with an owned first block
  ASSERT_NE(Nbuf, nullptr);
  NET_BUF *Clone = NetbufClone(Nbuf);
  ASSERT_NE(Clone, nullptr);
  NetIpSecNetbufFree(Clone);
  EXPECT_EQ(Nbuf->Vector->RefCnt, 1);
  NetIpSecNetbufFree(Nbuf);
  EXPECT_EQ(Lent.Owner.Frees, 0);
}

}  // namespace
