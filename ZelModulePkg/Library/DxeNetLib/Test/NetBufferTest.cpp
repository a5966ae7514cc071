// Packet buffers: fragments, trims, copies, clones, duplicates and room.
#include <Library/NetLib.h>

#include <Library/MemoryAllocationLib.h>

#include <HostPkg/FirmwareTestMachine.h>

#include "NetBufferTestSupport.h"

#include <cstring>

using NetBufferTest = FirmwareMachineTest;

namespace {

// Exercises packet buffers by taking fragments, trimming, copying, cloning, duplicating and making
// room at either end. Several tests wrap the same 12 bytes in windows of 3, 0, 4 and 5, so that
// offsets 3 and 7 are window boundaries and window 1 is empty. Results are compared with ranges
// that Slice cuts from the expected bytes; such a range must lie inside them. Reference counts and
// the lender's counter show who still shares the storage.
std::vector<UINT8> Slice(const std::vector<UINT8> &Bytes, size_t Offset, size_t Len) {
  return std::vector<UINT8>(Bytes.begin() + Offset, Bytes.begin() + Offset + Len);
}

// Windows of 3, 0, 4 and 5 bytes: 12 bytes in all.
const std::vector<UINT32> kWindows = {3, 0, 4, 5};

TEST_F(NetBufferTest, FragmentsShareTheRangeTheyName) {
  struct Case {
    UINT32 Offset, Len, HeadSpace;
    bool Made;
    UINT32 FirstParentWindow;  // where the fragment's data starts
    UINT32 DataWindows;
  };
  // A fragment starting at offset 3 skips the empty window and begins in window 2, but an empty
  // window in the middle is kept: offset 1 with length 6 covers windows 0, 1 and 2. The last two
  // cases would wrap to 1 and 4 if offset and length were added in 32 bits.
  const Case Cases[] = {
      {0, 3, 0, true, 0, 1},           {0, 3, 8, true, 0, 1},           {3, 4, 0, true, 2, 1},  // a window's first byte
      {1, 6, 0, true, 0, 3},           {2, 8, 4, true, 0, 4},           {0, 12, 0, true, 0, 4}, {11, 1, 0, true, 3, 1},
      {3, 9, 2, true, 2, 2},           {0, 0, 0, false, 0, 0},          {8, 5, 0, false, 0, 0}, {12, 1, 0, false, 0, 0},
      {0xFFFFFFFF, 2, 0, false, 0, 0}, {5, 0xFFFFFFFF, 0, false, 0, 0},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(testing::Message() << Each.Offset << "+" << Each.Len << " head " << Each.HeadSpace);
    LentPacket Lent(kWindows);
    NET_BUF *Parent = Lent.Wrap();
    ASSERT_NE(Parent, nullptr);
    Parent->ProtoData[5] = 0x5C;
    NET_BUF *Fragment = NetbufGetFragment(Parent, Each.Offset, Each.Len, Each.HeadSpace);
    if (!Each.Made) {
      EXPECT_EQ(Fragment, nullptr);
      // A refused fragment takes no reference, so freeing the parent alone releases the storage.
      EXPECT_EQ(Parent->Vector->RefCnt, 1);
      NetbufFree(Parent);
      EXPECT_EQ(Lent.Owner.Frees, 1);
      continue;
    }
    ASSERT_NE(Fragment, nullptr);
    EXPECT_EQ(Parent->Vector->RefCnt, 2);
    EXPECT_EQ(Fragment->TotalSize, Each.Len);
    EXPECT_EQ(Fragment->ProtoData[5], 0x5C);
    EXPECT_EQ(PacketBytes(Fragment), Slice(Lent.Expected, Each.Offset, Each.Len));
    // Requested head room becomes window 0 of the fragment and moves the data windows up by one.
    UINT32 DataStart = Each.HeadSpace > 0 ? 1 : 0;
    EXPECT_EQ(Fragment->BlockOpNum, DataStart + Each.DataWindows);
    EXPECT_GE(Fragment->BlockOp[DataStart].Head, Parent->BlockOp[Each.FirstParentWindow].Head);
    EXPECT_LT(Fragment->BlockOp[DataStart].Head, Parent->BlockOp[Each.FirstParentWindow].Tail);
    if (Each.HeadSpace > 0) {
      // Its own head room takes a header in front of the shared data.
      EXPECT_NE(NetbufAllocSpace(Fragment, Each.HeadSpace, TRUE), nullptr);
      EXPECT_EQ(Fragment->TotalSize, Each.Len + Each.HeadSpace);
      // Once its own head room is used up, the fragment gets no more, even where the parent has
      // bytes in front. With offset 2, those two bytes belong to the parent's data and must not be
      // overwritten.
      EXPECT_EQ(NetbufAllocSpace(Fragment, 1, TRUE), nullptr);
    }
    // The parent goes first to show that the fragment's reference alone keeps the lent bytes
    // alive.
    NetbufFree(Parent);
    EXPECT_EQ(Lent.Owner.Frees, 0);
    NetbufFree(Fragment);
    EXPECT_EQ(Lent.Owner.Frees, 1);
  }
}

TEST_F(NetBufferTest, TrimRemovesUpToWhatThePacketHolds) {
  struct Case {
    UINT32 Len;
    BOOLEAN FromHead;
    UINT32 Removed;
  };
  // Four bytes from the head take all 3 of window 0, pass the empty window and take 1 from window
  // 2. Six from the tail take the 5 of window 3 and 1 from window 2. Requests above 12 are cut to
  // 12 rather than refused.
  const Case Cases[] = {
      {0, TRUE, 0},   {1, TRUE, 1},   {3, TRUE, 3},           {4, TRUE, 4},  {11, TRUE, 11},
      {12, TRUE, 12}, {13, TRUE, 12}, {0xFFFFFFFF, TRUE, 12}, {1, FALSE, 1}, {5, FALSE, 5},
      {6, FALSE, 6},  {9, FALSE, 9},  {20, FALSE, 12},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(testing::Message() << Each.Len << (Each.FromHead ? " from head" : " from tail"));
    LentPacket Lent(kWindows);
    NET_BUF *Nbuf = Lent.Wrap();
    ASSERT_NE(Nbuf, nullptr);
    EXPECT_EQ(NetbufTrim(Nbuf, Each.Len, Each.FromHead), Each.Removed);
    EXPECT_EQ(Nbuf->TotalSize, 12 - Each.Removed);
    std::vector<UINT8> Left = Each.FromHead ? Slice(Lent.Expected, Each.Removed, 12 - Each.Removed)
                                            : Slice(Lent.Expected, 0, 12 - Each.Removed);
    EXPECT_EQ(PacketBytes(Nbuf), Left);
    NetbufFree(Nbuf);
  }
}

TEST_F(NetBufferTest, TrimOfAnEmptyPacketChangesNothing) {
  NET_BUF *Nbuf = NetbufAlloc(16);
  ASSERT_NE(Nbuf, nullptr);
  // A new packet holds no data although its block has 16 bytes of room. The saved window proves
  // that trimming moves neither its pointers nor its size.
  NET_BLOCK_OP Before = Nbuf->BlockOp[0];
  EXPECT_EQ(NetbufTrim(Nbuf, 5, TRUE), 0u);
  EXPECT_EQ(NetbufTrim(Nbuf, 5, FALSE), 0u);
  EXPECT_EQ(std::memcmp(&Before, &Nbuf->BlockOp[0], sizeof(Before)), 0);
  NetbufFree(Nbuf);
}

TEST_F(NetBufferTest, BlockTrimPastTheWindowIsRefused) {
  UINT8 Bytes[4] = {};
  NET_BLOCK_OP Window = {Bytes, Bytes + 4, Bytes, Bytes + 4, 4};
  // NetbufTrim cuts an excessive request down, but NetblockTrim asserts instead, so its caller
  // must check the window's size first.
  EXPECT_ASSERTS(NetblockTrim(&Window, 5, TRUE), "(BlockOp != ((void *) 0)) && (BlockOp->Size >= Len)");
}

TEST_F(NetBufferTest, CopyIsCutAtTheEnd) {
  struct Case {
    UINT32 Offset, Len, Copied;
  };
  // Offset 2 with length 6 gathers 1 byte from window 0, 4 from window 2 and 1 from window 3. The
  // huge lengths check that the end is found without a wrapping sum: offset 5 still gives the 7
  // bytes left.
  const Case Cases[] = {
      {0, 12, 12}, {0, 100, 12}, {2, 2, 2},  {2, 6, 6}, {3, 4, 4},          {7, 5, 5},
      {11, 9, 1},  {12, 1, 0},   {40, 1, 0}, {5, 0, 0}, {5, 0xFFFFFFFF, 7}, {0xFFFFFFFF, 0xFFFFFFFF, 0},
  };
  LentPacket Lent(kWindows);
  NET_BUF *Nbuf = Lent.Wrap();
  ASSERT_NE(Nbuf, nullptr);
  for (const Case &Each : Cases) {
    SCOPED_TRACE(testing::Message() << Each.Offset << "+" << Each.Len);
    std::vector<UINT8> Dest(16, 0xEE);
    EXPECT_EQ(NetbufCopy(Nbuf, Each.Offset, Each.Len, Dest.data()), Each.Copied);
    std::vector<UINT8> Want(16, 0xEE);
    // The guard keeps the iterator valid, since an offset such as 40 lies beyond the end of
    // Expected.
    if (Each.Copied > 0) {
      std::copy_n(Lent.Expected.begin() + Each.Offset, Each.Copied, Want.begin());
    }
    EXPECT_EQ(Dest, Want);
  }
  for (UINT32 Offset = 0; Offset < 13; Offset++) {
    UINT32 Index = 99;
    UINT8 *Byte = NetbufGetByte(Nbuf, Offset, &Index);
    if (Offset == 12) {
      EXPECT_EQ(Byte, nullptr);
    } else {
      ASSERT_NE(Byte, nullptr);
      EXPECT_EQ(*Byte, Lent.Expected[Offset]);
      // An empty window holds no byte, so the index jumps from 0 at offset 2 to 2 at offset 3.
      EXPECT_EQ(Index, Offset < 3 ? 0u : Offset < 7 ? 2u : 3u);
    }
  }
  NetbufFree(Nbuf);
}

TEST_F(NetBufferTest, ClonesShareAndDuplicatesCopy) {
  LentPacket Lent(kWindows);
  NET_BUF *Nbuf = Lent.Wrap();
  ASSERT_NE(Nbuf, nullptr);
  Nbuf->ProtoData[0] = 0xA1;
  NET_BUF *Clone = NetbufClone(Nbuf);
  ASSERT_NE(Clone, nullptr);
  EXPECT_EQ(Clone->Vector, Nbuf->Vector);
  EXPECT_EQ(Nbuf->Vector->RefCnt, 2);
  EXPECT_EQ(Clone->RefCnt, 1);
  EXPECT_TRUE(IsListEmpty(&Clone->List));
  EXPECT_EQ(PacketBytes(Clone), Lent.Expected);
  NetbufTrim(Clone, 4, TRUE);  // the clone's windows are its own
  EXPECT_EQ(PacketBytes(Nbuf), Lent.Expected);

  NET_BUF *Duplicate = NetbufDuplicate(Nbuf, nullptr, 6);
  ASSERT_NE(Duplicate, nullptr);
  EXPECT_NE(Duplicate->Vector, Nbuf->Vector);
  EXPECT_EQ(Duplicate->ProtoData[0], 0xA1);
  EXPECT_EQ(PacketBytes(Duplicate), Lent.Expected);
  // The third argument of NetbufDuplicate is the head room in front of the copied data.
  EXPECT_EQ(Duplicate->BlockOp[0].Head - Duplicate->BlockOp[0].BlockHead, 6);
  // Changing a lent byte would show in anything still sharing the storage; the duplicate must keep
  // the old value.
  Lent.Blocks[0][0] ^= 0xFF;
  EXPECT_EQ(PacketBytes(Duplicate), Lent.Expected);

  NetbufFree(Nbuf);
  NetbufFree(Clone);
  // The packet and its clone share one vector, so the lender hears once, after both are gone. The
  // duplicate has its own vector and adds no call.
  EXPECT_EQ(Lent.Owner.Frees, 1);
  NetbufFree(Duplicate);
  EXPECT_EQ(Lent.Owner.Frees, 1);
}

TEST_F(NetBufferTest, DuplicateOfAnEmptyPacket) {
  NET_BUF *Empty = NetbufAlloc(4);
  ASSERT_NE(Empty, nullptr);
  NET_BUF *Duplicate = NetbufDuplicate(Empty, nullptr, 0);
  // With no bytes to copy the result is still a packet, not null, so null keeps meaning failure.
  ASSERT_NE(Duplicate, nullptr);
  EXPECT_EQ(Duplicate->TotalSize, 0u);
  NetbufFree(Duplicate);
  NetbufFree(Empty);
}

TEST_F(NetBufferTest, DuplicateIntoATooSmallBufferIsRefused) {
  LentPacket Lent(kWindows);
  NET_BUF *Nbuf = Lent.Wrap();
  NET_BUF *Small = NetbufAlloc(8);
  ASSERT_NE(Nbuf, nullptr);
  ASSERT_NE(Small, nullptr);
  // A destination passed in must have room for the whole packet; here 12 bytes meet a block of 8.
  EXPECT_ASSERTS(NetbufDuplicate(Nbuf, Small, 0), "Fresh");
}

TEST_F(NetBufferTest, RoomAtTheHeadOnlyAfterAReserve) {
  NET_BUF *Nbuf = NetbufAlloc(32);
  ASSERT_NE(Nbuf, nullptr);
  EXPECT_EQ(NetbufAllocSpace(Nbuf, 1, TRUE), nullptr);
  // The reserve moves the empty window 10 bytes into the block, dividing 32 bytes into 10 at the
  // head and 22 at the tail. Before it, the window starts at the block's first byte and the head
  // has no room.
  NetbufReserve(Nbuf, 10);
  UINT8 *Payload = NetbufAllocSpace(Nbuf, 22, FALSE);
  ASSERT_NE(Payload, nullptr);
  EXPECT_EQ(NetbufAllocSpace(Nbuf, 1, FALSE), nullptr);
  EXPECT_EQ(NetbufAllocSpace(Nbuf, 11, TRUE), nullptr);
  UINT8 *Header = NetbufAllocSpace(Nbuf, 10, TRUE);
  EXPECT_EQ(Header + 10, Payload);
  EXPECT_EQ(Nbuf->TotalSize, 32u);
  EXPECT_EQ(NetbufAllocSpace(Nbuf, 1, TRUE), nullptr);
  NetbufFree(Nbuf);
}

TEST_F(NetBufferTest, ReservePastTheBlockIsRefused) {
  NET_BUF *Nbuf = NetbufAlloc(8);
  ASSERT_NE(Nbuf, nullptr);
  // The asserted condition also limits reserving to packets whose vector has no free callback.
  EXPECT_ASSERTS(NetbufReserve(Nbuf, 9), "(Nbuf->Vector->Free == ((void *) 0)) && (Nbuf->Vector->Len >= Len)");
}

TEST_F(NetBufferTest, RoomInTheEmptyNeighbourWindow) {
  // A fragment with head room: window 0 is empty head room before the data.
  LentPacket Lent({4});
  NET_BUF *Nbuf = Lent.Wrap();
  // The fragment covers bytes 1 and 2 of the four lent ones. Byte 3 lies right behind it but is
  // the parent's data, so it is not offered as tail room.
  NET_BUF *Fragment = NetbufGetFragment(Nbuf, 1, 2, 3);
  ASSERT_NE(Fragment, nullptr);
  UINT8 *Header = NetbufAllocSpace(Fragment, 3, TRUE);
  ASSERT_NE(Header, nullptr);
  EXPECT_EQ(Header, Fragment->BlockOp[0].Head);
  EXPECT_EQ(Fragment->BlockOp[0].Size, 3u);
  // The data window has no tail room and no window follows it.
  EXPECT_EQ(NetbufAllocSpace(Fragment, 1, FALSE), nullptr);
  NetbufFree(Fragment);
  NetbufFree(Nbuf);
  EXPECT_EQ(Lent.Owner.Frees, 1);
}

}  // namespace
