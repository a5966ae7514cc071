// The packet-buffer routines under operation sequences chosen by the input,
// each packet checked after every step against a plain byte vector. Lent
// data is released only through the lender's callback, so a release that
// comes too early is a use after free and one that never comes is counted.
#include <Library/NetLib.h>

#include <HostPkg/TestMachine.h>
#include <Library/ImageEntryLists.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

Host::TestMachine *gMachine = nullptr;
// Raised just before a Loan or QueueLoan is handed to the library and lowered in its Release;
// Run's destructor requires it to be back at zero.
int gOutstandingLoans = 0;

void Check(bool Condition) {
  if (!Condition) {
    std::abort();
  }
}

class Input {
 public:
  Input(const uint8_t *Data, size_t Size) : mData(Data), mSize(Size) {}
  bool Done() const { return mAt >= mSize; }
  // Past the end of the input this gives zeros, so an operation that runs out of bytes midway
  // still finishes with defined values.
  uint8_t Byte() { return mAt < mSize ? mData[mAt++] : 0; }
  // Mostly small lengths and offsets, now and then one near 2^32 to reach
  // the wrap-around checks.
  UINT32 Length() {
    uint8_t Value = Byte();
    // 0xF3 gives 0xFFFFFFFC, 0xEF (239) gives 79, and 0x50 gives 0, so zero lengths occur too.
    return Value >= 0xF0 ? 0xFFFFFFFFu - (Value & 0x0F) : Value % 80;
  }

 private:
  const uint8_t *mData;
  size_t mSize;
  size_t mAt = 0;
};

// Data lent to NetbufFromExt, given back through Release.
struct Loan {
  // Owns the memory the fragment table points at, so it must not change once the table is built.
  std::vector<std::vector<UINT8>> Blocks;
  static VOID EFIAPI Release(VOID *Arg) {
    delete static_cast<Loan *>(Arg);
    gOutstandingLoans--;
  }
};

// A packet built over the queued buffers keeps them alive through clones.
struct QueueLoan {
  // Clones this loan owns; each holds a reference to its storage even after the queue itself is
  // flushed.
  std::vector<NET_BUF *> Held;
  static VOID EFIAPI Release(VOID *Arg) {
    auto *Self = static_cast<QueueLoan *>(Arg);
    for (NET_BUF *Nbuf : Self->Held) {
      NetbufFree(Nbuf);
    }
    delete Self;
    gOutstandingLoans--;
  }
};

// Private: the room this header's windows can claim is memory no other
// header reaches. Clones share their room, and a trim turns data that others
// may still read into room, so both end it.
struct Slot {
  NET_BUF *Nbuf;
  // The bytes the windows of Nbuf must yield in order, updated by each operation without looking
  // at the packet.
  std::vector<UINT8> Model;
  bool Private;
};

// Joins the data of all windows in order. The bounds are checked before the bytes are read, so a
// window that has left its block aborts here instead of reading stray memory.
std::vector<UINT8> WindowBytes(const NET_BUF *Nbuf) {
  std::vector<UINT8> Bytes;
  for (UINT32 Index = 0; Index < Nbuf->BlockOpNum; Index++) {
    const NET_BLOCK_OP &Window = Nbuf->BlockOp[Index];
    Check(Window.BlockHead <= Window.Head && Window.Head <= Window.Tail && Window.Tail <= Window.BlockTail);
    Check(static_cast<UINT32>(Window.Tail - Window.Head) == Window.Size);
    Bytes.insert(Bytes.end(), Window.Head, Window.Tail);
  }
  return Bytes;
}

// Adds big-endian 16-bit words, with a zero after an odd last byte, folds the carries and swaps
// the result's bytes. The sum is not complemented. For 01 02 03: 0x0102 + 0x0300 = 0x0402,
// returned as 0x0204.
UINT16 ReferenceChecksum(const std::vector<UINT8> &Bytes) {
  UINT64 Sum = 0;
  for (size_t Index = 0; Index < Bytes.size(); Index += 2) {
    Sum += (static_cast<UINT32>(Bytes[Index]) << 8) | (Index + 1 < Bytes.size() ? Bytes[Index + 1] : 0);
  }
  // One fold can carry again: 0x1FFFF becomes 0x10000, and only the second fold gives 1.
  while (Sum > 0xFFFF) {
    Sum = (Sum & 0xFFFF) + (Sum >> 16);
  }
  return static_cast<UINT16>((Sum >> 8) | ((Sum & 0xFF) << 8));
}

// Holds up to kSlots packets and one queue, each beside its model. An operation draws its
// parameters from the input, calls the library, compares the direct result and updates the model;
// Step then compares every packet's contents.
class Run {
 public:
  explicit Run(Input &In) : mIn(In) { NetbufQueInit(&mQueue); }

  // Slots and queue can both hold the last reference to lent data, so both are emptied before the
  // loans are counted.
  ~Run() {
    for (Slot &Each : mSlots) {
      NetbufFree(Each.Nbuf);
    }
    NetbufQueFlush(&mQueue);
    Check(gOutstandingLoans == 0);
  }

  void Step() {
    switch (mIn.Byte() % 14) {
      case 0:
        Alloc();
        break;
      case 1:
        AllocSpace();
        break;
      case 2:
        Trim();
        break;
      case 3:
        Copy();
        break;
      case 4:
        Fragment();
        break;
      case 5:
        Clone();
        break;
      case 6:
        Duplicate();
        break;
      case 7:
        FromExt();
        break;
      case 8:
        Free();
        break;
      case 9:
        Checksum();
        break;
      case 10:
        BuildExt();
        break;
      case 11:
        QueueAppend();
        break;
      case 12:
        QueueCopy();
        break;
      default:
        FromQueue();
        break;
    }
    // All slots are compared, not just the one used, because packets can share storage and a stray
    // write through one would show up in another.
    for (Slot &Each : mSlots) {
      Check(Each.Nbuf->TotalSize == Each.Model.size() && WindowBytes(Each.Nbuf) == Each.Model);
    }
  }

 private:
  static constexpr size_t kSlots = 8;

  // The pointer is into mSlots, and the push_back in Keep may invalidate it, so callers make their
  // last change to the slot before calling Keep.
  Slot *Pick() { return mSlots.empty() ? nullptr : &mSlots[mIn.Byte() % mSlots.size()]; }
  // Takes ownership of Nbuf. With all slots full it is freed at once, which may run a loan's
  // Release inside this call.
  void Keep(NET_BUF *Nbuf, std::vector<UINT8> Model, bool Private = true) {
    if (mSlots.size() == kSlots) {
      NetbufFree(Nbuf);
      return;
    }
    mSlots.push_back(Slot{Nbuf, std::move(Model), Private});
  }

  void Alloc() {
    UINT32 Len = 1 + mIn.Byte() % 64;
    // Reserve ranges from 0 to Len inclusive, so the whole room may end up in front of the data.
    UINT32 Reserve = mIn.Byte() % (Len + 1);
    NET_BUF *Nbuf = NetbufAlloc(Len);
    Check(Nbuf != nullptr && Nbuf->TotalSize == 0);
    NetbufReserve(Nbuf, Reserve);
    Keep(Nbuf, {});
  }

  void AllocSpace() {
    Slot *Each = Pick();
    UINT32 Len = mIn.Length();
    BOOLEAN FromHead = mIn.Byte() & 1;
    // Writing into room that another header reaches could change bytes that header's model still
    // expects.
    if (Each == nullptr || Len == 0 || !Each->Private) {
      return;
    }
    UINT8 *Room = NetbufAllocSpace(Each->Nbuf, Len, FromHead);
    // A refusal is allowed and must leave the packet as it was. Fill is sized only after this, so
    // a length near 2^32 never allocates that much here.
    if (Room == nullptr) {
      return;
    }
    std::vector<UINT8> Fill(Len);
    for (UINT8 &Byte : Fill) {
      Byte = mIn.Byte();
    }
    std::copy(Fill.begin(), Fill.end(), Room);
    Each->Model.insert(FromHead ? Each->Model.begin() : Each->Model.end(), Fill.begin(), Fill.end());
  }

  void Trim() {
    Slot *Each = Pick();
    UINT32 Len = mIn.Length();
    BOOLEAN FromHead = mIn.Byte() & 1;
    if (Each == nullptr) {
      return;
    }
    // Trimming more than the packet holds removes everything: Len 0xFFFFFFFF on 10 bytes must
    // return 10.
    UINT32 Want = std::min<UINT64>(Len, Each->Model.size());
    Each->Private = false;
    Check(NetbufTrim(Each->Nbuf, Len, FromHead) == Want);
    if (FromHead) {
      Each->Model.erase(Each->Model.begin(), Each->Model.begin() + Want);
    } else {
      Each->Model.resize(Each->Model.size() - Want);
    }
  }

  void Copy() {
    Slot *Each = Pick();
    UINT32 Offset = mIn.Length();
    UINT32 Len = mIn.Length();
    if (Each == nullptr) {
      return;
    }
    size_t Size = Each->Model.size();
    // Subtracting from Size avoids the overflow that Offset + Len could have: Size 10, Offset 4
    // and Len 0xFFFFFFFF give 6.
    size_t Want = Offset >= Size ? 0 : std::min<size_t>(Len, Size - Offset);
    // The eight extra bytes are a guard that must still read 0xA5 after the copy.
    std::vector<UINT8> Dest(Want + 8, 0xA5);
    Check(NetbufCopy(Each->Nbuf, Offset, Len, Dest.data()) == Want);
    // Offset may lie far past the model's end, so it is added to the iterator only when something
    // was copied.
    Check(std::equal(Dest.begin(), Dest.begin() + Want, Each->Model.begin() + (Want > 0 ? Offset : 0)));
    Check(std::all_of(Dest.begin() + Want, Dest.end(), [](UINT8 Byte) { return Byte == 0xA5; }));
    UINT32 Index;
    UINT8 *Byte = NetbufGetByte(Each->Nbuf, Offset, &Index);
    Check(Offset < Size ? Byte != nullptr && *Byte == Each->Model[Offset] && Index < Each->Nbuf->BlockOpNum
                        : Byte == nullptr);
  }

  void Fragment() {
    Slot *Each = Pick();
    UINT32 Offset = mIn.Length();
    UINT32 Len = mIn.Length();
    UINT32 HeadSpace = mIn.Byte() % 24;
    if (Each == nullptr) {
      return;
    }
    // The fragment shares its parent's storage, so success must add exactly one reference and a
    // refusal must add none.
    INTN Before = Each->Nbuf->Vector->RefCnt;
    NET_BUF *Part = NetbufGetFragment(Each->Nbuf, Offset, Len, HeadSpace);
    // Unlike Copy, a range that runs over the end is refused, not shortened. The sum is 64-bit:
    // Offset 0xFFFFFFF8 with Len 16 would wrap to 8 in 32 bits and seem to fit.
    bool Fits = Len > 0 && static_cast<UINT64>(Offset) + Len <= Each->Model.size();
    Check((Part != nullptr) == Fits);
    Check(Each->Nbuf->Vector->RefCnt == Before + (Fits ? 1 : 0));
    if (Part != nullptr) {
      Keep(Part, std::vector<UINT8>(Each->Model.begin() + Offset, Each->Model.begin() + Offset + Len));
    }
  }

  void Clone() {
    Slot *Each = Pick();
    if (Each == nullptr) {
      return;
    }
    NET_BUF *Copy = NetbufClone(Each->Nbuf);
    Check(Copy != nullptr);
    // From here both headers reach the same room, so neither may use AllocSpace again.
    Each->Private = false;
    Keep(Copy, Each->Model, false);
  }

  void Duplicate() {
    Slot *Each = Pick();
    UINT32 HeadSpace = mIn.Byte() % 24;
    if (Each == nullptr) {
      return;
    }
    NET_BUF *Copy = NetbufDuplicate(Each->Nbuf, nullptr, HeadSpace);
    // A duplicate has storage of its own, so the source keeps its Private state and the copy
    // starts with it set.
    Check(Copy != nullptr && Copy->Vector != Each->Nbuf->Vector);
    Keep(Copy, Each->Model);
  }

  void FromExt() {
    auto *Lent = new Loan;
    std::vector<NET_FRAGMENT> Table;
    std::vector<UINT8> Model;
    UINT32 Count = 1 + mIn.Byte() % 4;
    for (UINT32 Index = 0; Index < Count; Index++) {
      // Zero is a possible length, so empty fragments are tried at any place in the table.
      UINT32 Len = mIn.Byte() % 33;
      std::vector<UINT8> Block(Len);
      for (UINT8 &Byte : Block) {
        Byte = mIn.Byte();
      }
      Model.insert(Model.end(), Block.begin(), Block.end());
      Lent->Blocks.push_back(std::move(Block));
    }
    for (std::vector<UINT8> &Block : Lent->Blocks) {
      Table.push_back(NET_FRAGMENT{static_cast<UINT32>(Block.size()), Block.data()});
    }
    // Saved to prove that the library leaves the caller's fragment table unchanged.
    std::vector<NET_FRAGMENT> Before = Table;
    UINT32 HeadSpace = mIn.Byte() % 24;
    UINT32 HeadLen = mIn.Byte() % 48;
    // Counted before Keep, which may free the packet immediately and so run Release.
    gOutstandingLoans++;
    NET_BUF *Nbuf = NetbufFromExt(Table.data(), Count, HeadSpace, HeadLen, Loan::Release, Lent);
    Check(Nbuf != nullptr);
    for (UINT32 Index = 0; Index < Count; Index++) {
      Check(Table[Index].Len == Before[Index].Len && Table[Index].Bulk == Before[Index].Bulk);
    }
    Keep(Nbuf, Model);
  }

  void Free() {
    if (mSlots.empty()) {
      return;
    }
    size_t Index = mIn.Byte() % mSlots.size();
    NetbufFree(mSlots[Index].Nbuf);
    mSlots.erase(mSlots.begin() + Index);
  }

  void Checksum() {
    Slot *Each = Pick();
    if (Each != nullptr) {
      Check(NetbufChecksum(Each->Nbuf) == ReferenceChecksum(Each->Model));
    }
  }

  void BuildExt() {
    Slot *Each = Pick();
    UINT32 Capacity = mIn.Byte() % 8;
    if (Each == nullptr) {
      return;
    }
    // Empty windows must not take a table entry, so only windows with data count against Capacity.
    UINT32 NonEmpty = 0;
    for (UINT32 Index = 0; Index < Each->Nbuf->BlockOpNum; Index++) {
      NonEmpty += Each->Nbuf->BlockOp[Index].Size != 0;
    }
    // One spare entry gives the call a real table pointer even when Capacity is zero.
    std::vector<NET_FRAGMENT> Table(Capacity + 1);
    UINT32 Count = Capacity;
    EFI_STATUS Status = NetbufBuildExt(Each->Nbuf, Table.data(), &Count);
    Check(Status == (NonEmpty <= Capacity ? EFI_SUCCESS : EFI_BUFFER_TOO_SMALL));
    if (Status == EFI_SUCCESS) {
      std::vector<UINT8> Bytes;
      for (UINT32 Index = 0; Index < Count; Index++) {
        Bytes.insert(Bytes.end(), Table[Index].Bulk, Table[Index].Bulk + Table[Index].Len);
      }
      Check(Count == NonEmpty && Bytes == Each->Model);
    }
  }

  void QueueAppend() {
    if (mSlots.empty()) {
      return;
    }
    size_t Index = mIn.Byte() % mSlots.size();
    // A buffer sits in one list at a time.
    NET_BUF *Nbuf = NetbufClone(mSlots[Index].Nbuf);
    Check(Nbuf != nullptr);
    // The queued clone shares this slot's room, as in Clone.
    mSlots[Index].Private = false;
    NetbufQueAppend(&mQueue, Nbuf);
    mQueueModel.insert(mQueueModel.end(), mSlots[Index].Model.begin(), mSlots[Index].Model.end());
    Check(mQueue.BufSize == mQueueModel.size());
  }

  void QueueCopy() {
    UINT32 Offset = mIn.Length();
    UINT32 Len = mIn.Length();
    // Both lengths are already drawn, so a flush uses up as much input as a copy does.
    if (mIn.Byte() % 8 == 0) {
      NetbufQueFlush(&mQueue);
      mQueueModel.clear();
      Check(mQueue.BufNum == 0 && mQueue.BufSize == 0);
      return;
    }
    size_t Size = mQueueModel.size();
    size_t Want = Offset >= Size ? 0 : std::min<size_t>(Len, Size - Offset);
    std::vector<UINT8> Dest(Want + 1);
    Check(NetbufQueCopy(&mQueue, Offset, Len, Dest.data()) == Want);
    Check(std::equal(Dest.begin(), Dest.begin() + Want, mQueueModel.begin() + (Want > 0 ? Offset : 0)));
  }

  void FromQueue() {
    UINT32 HeadSpace = mIn.Byte() % 24;
    UINT32 HeadLen = mIn.Byte() % 48;
    // Tests bytes, not buffers: a queue holding only empty buffers is skipped too, before any loan
    // is made.
    if (mQueueModel.empty()) {
      return;
    }
    auto *Lent = new QueueLoan;
    // Every queued buffer is cloned, so the new packet's data outlives a later flush of the queue.
    // The clones are freed only when the library calls QueueLoan::Release.
    for (LIST_ENTRY *Link = mQueue.BufList.ForwardLink; Link != &mQueue.BufList; Link = Link->ForwardLink) {
      NET_BUF *Held = NetbufClone(BASE_CR(Link, NET_BUF, List));
      Check(Held != nullptr);
      Lent->Held.push_back(Held);
    }
    gOutstandingLoans++;
    NET_BUF *Nbuf = NetbufFromBufList(&mQueue.BufList, HeadSpace, HeadLen, QueueLoan::Release, Lent);
    Check(Nbuf != nullptr);
    Keep(Nbuf, mQueueModel);
  }

  Input &mIn;
  std::vector<Slot> mSlots;
  // The list head lives inside this object and the queued buffers link back to it, so a Run must
  // not be copied or moved.
  NET_BUF_QUEUE mQueue;
  std::vector<UINT8> mQueueModel;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  gMachine = new Host::TestMachine();
  RunLibraryConstructors(gMachine->ImageHandle(), gMachine->SystemTable());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Input In(Data, Size);
  Run Sequence(In);
  // Each step draws at least one byte, so the input alone would end the loop; the cap bounds the
  // work on long inputs. Sequence is destroyed on return, before In, and does the final loan
  // check.
  for (int Steps = 0; Steps < 256 && !In.Done(); Steps++) {
    Sequence.Step();
  }
  return 0;
}
