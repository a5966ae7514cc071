// The encoder: a dictionary tree over the sliding window finds the longest
// earlier match at each position, a one-step lazy decision picks literal or
// match, and items are buffered into blocks that each carry their own
// length-limited canonical Huffman codes.
#include "Compress.h"

#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>

#include "CompressFormat.h"

namespace {

using namespace CompressFormat;

using NODE = INT32;

// Compresses a buffer into blocks of Huffman-coded literals and matches behind a small header,
// with one zeroed ENCODER as the shared state. Encode moves through the input with Advance, which
// drops the position leaving the window and inserts the current one, leaving its longest match in
// MatchLength and MatchStart. PutItem buffers each choice and counts its symbols; SendBlock builds
// codes from those counts and writes the block. Bytes past the destination's end are counted but
// not stored, so the needed size is known even when it does not fit.
constexpr NODE kNil = 0;
constexpr INT32 kTextSize = 2 * kWindowSize + kMaxMatch;
// Internal nodes and roots; leaves are identified by their text position.
constexpr INT32 kNodeCount = kWindowSize + 256;
// Numbers from kWindowSize up mean a leaf where a child is expected and a root where a parent is
// expected; the ranges overlap, so only the context tells them apart.
constexpr INT32 kLeafEnd = 2 * kWindowSize;
// Bucket heads of the hashed child lists follow the leaves.
constexpr INT32 kLinkCount = kLeafEnd + kNodeCount + 255 * 16;
// Stored positions stay below 16384, so bit 15 of a Recent value is free. It says that the nodes
// above have not yet been told of this position, and as the sign bit it makes the INT16 negative.
constexpr UINT16 kPending = 0x8000;
// Even a block of literals alone holds fewer than 16384 items, so the 16-bit block size and the
// UINT16 frequency sums cannot overflow.
constexpr UINT32 kItemBufferSize = 16384;
constexpr UINT32 kMaxBits = 16;

struct ENCODER {
  // Dictionary.
  UINT8 Text[kTextSize];
  UINT8 Depth[kNodeCount];
  // Consulted for internal nodes only, since roots are never removed. With 256 children the count
  // wraps to 0, and the next decrement still gives the correct 255.
  UINT8 Children[kNodeCount];
  INT16 Recent[kNodeCount];
  INT16 Parent[kLeafEnd];
  INT16 Prev[kLeafEnd];
  // Besides the child lists this holds the bucket heads, the free-node list and the forward links
  // of replaced leaves. The largest index is 28911, which fits an INT16.
  INT16 Next[kLinkCount];
  NODE FreeNode;
  NODE CurPos;
  INT32 MatchLength;
  NODE MatchStart;
  INT32 Lookahead;
  CONST UINT8 *Input;
  CONST UINT8 *InputEnd;
  UINT64 InputCount;

  // Items of the current block.
  UINT8 Items[kItemBufferSize];
  UINT32 ItemPos;
  UINT32 FlagPos;
  UINT32 FlagMask;

  // Codes.
  UINT16 CharFreq[2 * kCharSymbols - 1];
  // The part above the symbols takes the sums of the merged nodes that BuildTree numbers after
  // them.
  UINT16 PosFreq[2 * kPosSymbols - 1];
  UINT16 LenFreq[2 * kExtraSymbols - 1];
  UINT8 CharLen[kCharSymbols];
  UINT16 CharCode[kCharSymbols];
  // Used by the extra set and then by the position set, so one must be written out before the
  // other is built.
  UINT8 ShortLen[kExtraSymbols];
  UINT16 ShortCode[kExtraSymbols];

  // Tree building.
  INT16 Heap[kCharSymbols + 1];
  INT32 HeapSize;
  INT32 TreeSymbols;
  UINT16 *TreeFreq;
  UINT8 *TreeLen;
  UINT16 *SortCursor;
  UINT16 Left[2 * kCharSymbols - 1];
  UINT16 Right[2 * kCharSymbols - 1];
  UINT16 LengthCount[kMaxBits + 1];
  INT32 CountDepth;

  // Bit writer.
  UINT32 PartialByte;
  UINT32 FreeBits;
  UINT8 *Output;
  UINT8 *OutputEnd;
  UINT64 Produced;
};

// Different parents can share a bucket: parent 8210 with byte 0 and parent 8194 with byte 1 both
// give 24594. One parent's bytes land 16 apart, though, so bucket and parent together identify the
// byte.
INT32 Hash(NODE Parent, UINT8 Byte) {
  return Parent + (Byte << 4) + kLeafEnd;
}

INT16 Narrow(INT32 Value) {
  return static_cast<INT16>(static_cast<UINT16>(Value));
}

UINT32 SignificantBits(UINT32 Value) {
  UINT32 Bits = 0;
  for (; Value != 0; Value >>= 1) {
    Bits++;
  }
  return Bits;
}

// ---- dictionary ----

VOID InitDictionary(ENCODER &E) {
  for (NODE Root = kWindowSize; Root < kNodeCount; Root++) {
    E.Depth[Root] = 1;
    E.Recent[Root] = kNil;
  }
  for (NODE Leaf = kWindowSize; Leaf < kLeafEnd; Leaf++) {
    E.Parent[Leaf] = kNil;
  }
  // Nodes 1 to 8191 form the free list. It cannot run dry: an internal node keeps at least two
  // children, so the window's 8192 leaves need at most 8191 of them.
  E.FreeNode = 1;
  for (NODE Node = 1; Node < kWindowSize - 1; Node++) {
    E.Next[Node] = Narrow(Node + 1);
  }
  E.Next[kWindowSize - 1] = kNil;
  for (INT32 Bucket = kLeafEnd; Bucket < kLinkCount; Bucket++) {
    E.Next[Bucket] = kNil;
  }
}

// At the end of the input this copies less than asked and leaves the rest of the destination as it
// was. Matches can run into those old bytes, which is why CutMatchToLookahead exists.
INT32 ReadInput(ENCODER &E, UINT8 *Destination, INT32 Count) {
  INT32 Copied = 0;
  while (Copied < Count && E.Input < E.InputEnd) {
    Destination[Copied++] = *E.Input++;
  }
  E.InputCount += Copied;
  return Copied;
}

NODE FindChild(ENCODER &E, NODE Parent, UINT8 Byte) {
  NODE Node = E.Next[Hash(Parent, Byte)];
  // The list's end is made to look like a hit, so the loop stops there and a miss returns kNil.
  E.Parent[kNil] = Narrow(Parent);
  while (E.Parent[Node] != Parent) {
    Node = E.Next[Node];
  }
  return Node;
}

VOID LinkChild(ENCODER &E, NODE Parent, UINT8 Byte, NODE Node) {
  CONST INT32 Bucket = Hash(Parent, Byte);
  CONST NODE Head = E.Next[Bucket];
  E.Next[Bucket] = Narrow(Node);
  E.Next[Node] = Narrow(Head);
  E.Prev[Head] = Narrow(Node);
  // The first child's Prev names its bucket, so unlinking it updates the head by the same
  // assignment as for a later child.
  E.Prev[Node] = Narrow(Bucket);
  E.Parent[Node] = Narrow(Parent);
  E.Children[Parent]++;
}

// Moves Replacement into Old's place in Old's child list.
VOID TakePlace(ENCODER &E, NODE Old, NODE Replacement) {
  NODE Link = E.Prev[Old];
  E.Prev[Replacement] = Narrow(Link);
  E.Next[Link] = Narrow(Replacement);
  Link = E.Next[Old];
  E.Next[Replacement] = Narrow(Link);
  E.Prev[Link] = Narrow(Replacement);
  E.Parent[Replacement] = E.Parent[Old];
}

// Puts a new node at the common prefix, with Old and the current position as its children. For
// "abcd" against "abce" its depth is 3 and the children hang under d and e. TakePlace must run
// first, because LinkChild overwrites the links that tell where Old was.
VOID SplitNode(ENCODER &E, NODE Old) {
  CONST NODE New = E.FreeNode;
  E.FreeNode = E.Next[New];
  E.Children[New] = 0;
  TakePlace(E, Old, New);
  E.Depth[New] = static_cast<UINT8>(E.MatchLength);
  E.Recent[New] = Narrow(E.CurPos);
  LinkChild(E, New, E.Text[E.MatchStart + E.MatchLength], Old);
  LinkChild(E, New, E.Text[E.CurPos + E.MatchLength], E.CurPos);
}

// A position stored before the last slide reads 8192 lower.
NODE Unslid(ENCODER &E, NODE Position) {
  return Position >= E.CurPos ? Position - kWindowSize : Position;
}

// Adds the string at CurPos to the tree and leaves its longest earlier match in MatchLength and
// MatchStart. The previous call's result is also an input here: a long match gives a shortcut into
// the tree, a short one means a search from the root.
VOID InsertPosition(ENCODER &E) {
  NODE Parent;
  NODE Node;
  if (E.MatchLength >= 4) {
    // The string here matches at least MatchLength - 1 bytes of the one
    // after the previous match, so the search starts near that leaf.
    E.MatchLength--;
    // Leaf slots repeat every 8192 positions, so the OR turns a position below the window back
    // into its slot: 5001 becomes 13193.
    Node = (E.MatchStart + 1) | kWindowSize;
    Parent = E.Parent[Node];
    // A leaf without a parent was replaced by a newer equal string; its Next leads there.
    while (Parent == kNil) {
      Node = E.Next[Node];
      Parent = E.Parent[Node];
    }
    // Climbs to the deepest node shorter than the known match. Roots have depth 1, so the climb
    // ends there at the latest.
    while (E.Depth[Parent] >= E.MatchLength) {
      Node = Parent;
      Parent = E.Parent[Parent];
    }
    NODE Up = Parent;
    // Works like a carry: a pending node takes the new position, loses its mark and passes the
    // update up. The first unmarked internal node takes the mark instead, which saves walking to
    // the root each time.
    while (E.Recent[Up] < 0) {
      E.Recent[Up] = Narrow(E.CurPos);
      Up = E.Parent[Up];
    }
    if (Up < kWindowSize) {
      E.Recent[Up] = Narrow(E.CurPos | kPending);
    }
  } else {
    Parent = E.Text[E.CurPos] + kWindowSize;
    CONST UINT8 Byte = E.Text[E.CurPos + 1];
    Node = FindChild(E, Parent, Byte);
    if (Node == kNil) {
      LinkChild(E, Parent, Byte, E.CurPos);
      E.MatchLength = 1;
      return;
    }
    E.MatchLength = 2;
  }
  for (;;) {
    INT32 Limit;
    if (Node >= kWindowSize) {
      Limit = kMaxMatch;
      E.MatchStart = Node;
    } else {
      Limit = E.Depth[Node];
      // Strips the pending bit and the sign extension it causes, leaving the bare position.
      E.MatchStart = E.Recent[Node] & ~kPending & 0xFFFF;
    }
    E.MatchStart = Unslid(E, E.MatchStart);
    while (E.MatchLength < Limit) {
      if (E.Text[E.CurPos + E.MatchLength] != E.Text[E.MatchStart + E.MatchLength]) {
        SplitNode(E, Node);
        return;
      }
      E.MatchLength++;
    }
    if (E.MatchLength >= kMaxMatch) {
      break;
    }
    // The mark can be dropped here, since the nodes above have already been given this position or
    // a pending mark for it.
    E.Recent[Node] = Narrow(E.CurPos);
    Parent = Node;
    CONST UINT8 Byte = E.Text[E.CurPos + E.MatchLength];
    Node = FindChild(E, Parent, Byte);
    if (Node == kNil) {
      LinkChild(E, Parent, Byte, E.CurPos);
      return;
    }
    E.MatchLength++;
  }
  // Equal over the longest match: the new leaf replaces the old one, which
  // forwards to it.
  TakePlace(E, Node, E.CurPos);
  // Without a parent the old leaf is ignored by DeletePosition, while Next still leads a later
  // search to its successor.
  E.Parent[Node] = kNil;
  E.Next[Node] = Narrow(E.CurPos);
}

// Frees the slot CurPos is about to reuse, which still describes the position 8192 bytes back. An
// internal node left with one child is dissolved, so that branching nodes remain.
VOID DeletePosition(ENCODER &E) {
  CONST NODE Leaf = E.CurPos;
  if (E.Parent[Leaf] == kNil) {
    return;
  }
  E.Next[E.Prev[Leaf]] = E.Next[Leaf];
  E.Prev[E.Next[Leaf]] = E.Prev[Leaf];
  CONST NODE Node = E.Parent[Leaf];
  E.Parent[Leaf] = kNil;
  if (Node >= kWindowSize) {
    return;
  }
  E.Children[Node]--;
  if (E.Children[Node] > 1) {
    return;
  }
  // The node has one child left: fold the pending recent values above it,
  // then let the child take its place.
  CONST NODE Start = Unslid(E, E.Recent[Node] & ~kPending & 0xFFFF);
  NODE Latest = Start;
  NODE Up = E.Parent[Node];
  INT32 Value = E.Recent[Up] & 0xFFFF;
  while ((Value & kPending) != 0) {
    Value = Unslid(E, Value & ~kPending);
    if (Value > Latest) {
      Latest = Value;
    }
    // Values are compared after Unslid but stored as slot numbers again. With CurPos at 9000,
    // 12000 reads as 3808, and 3808 OR 8192 restores 12000.
    E.Recent[Up] = Narrow(Latest | kWindowSize);
    Up = E.Parent[Up];
    Value = E.Recent[Up] & 0xFFFF;
  }
  if (Up < kWindowSize) {
    Value = Unslid(E, Value);
    if (Value > Latest) {
      Latest = Value;
    }
    E.Recent[Up] = Narrow(Latest | kWindowSize | kPending);
  }
  // The text at the node's most recent position shows which byte leads to the remaining child.
  // That child must leave its own list before TakePlace overwrites its links.
  CONST NODE Child = FindChild(E, Node, E.Text[Start + E.Depth[Node]]);
  E.Next[E.Prev[Child]] = E.Next[Child];
  E.Prev[E.Next[Child]] = E.Prev[Child];
  TakePlace(E, Node, Child);
  E.Parent[Node] = kNil;
  E.Next[Node] = Narrow(E.FreeNode);
  E.FreeNode = Node;
}

VOID Advance(ENCODER &E) {
  E.Lookahead--;
  E.CurPos++;
  // At the end of the buffer the upper window moves down and new input fills the space. The tree
  // keeps its slot numbers; Unslid corrects them when they are read as text positions.
  if (E.CurPos == kLeafEnd) {
    // CopyMem allows the overlap of the kept lookahead.
    CopyMem(&E.Text[0], &E.Text[kWindowSize], kWindowSize + kMaxMatch);
    E.Lookahead += ReadInput(E, &E.Text[kWindowSize + kMaxMatch], kWindowSize);
    E.CurPos = kWindowSize;
  }
  // Deletion must come first, because both calls use the slot at CurPos.
  DeletePosition(E);
  InsertPosition(E);
}

// ---- bit writer ----

VOID EmitByte(ENCODER &E, UINT8 Byte) {
  if (E.Output < E.OutputEnd) {
    *E.Output++ = Byte;
  }
  E.Produced++;
}

// Writes the highest bit first. Value must fit in Count bits, at most 16, as nothing masks it.
// With 3 bits free, the 5 bits 10110 complete a byte with 101, and 10 starts the next, leaving 6
// free.
VOID PutBits(ENCODER &E, UINT32 Count, UINT32 Value) {
  if (Count < E.FreeBits) {
    E.FreeBits -= Count;
    E.PartialByte |= Value << E.FreeBits;
    return;
  }
  Count -= E.FreeBits;
  EmitByte(E, static_cast<UINT8>(E.PartialByte | (Value >> Count)));
  if (Count < 8) {
    E.FreeBits = 8 - Count;
  } else {
    EmitByte(E, static_cast<UINT8>(Value >> (Count - 8)));
    E.FreeBits = 16 - Count;
  }
  E.PartialByte = (Value << E.FreeBits) & 0xFF;
}

// Writes the lowest byte first and leaves Produced alone, so the header is not counted as
// compressed data.
VOID PutDword(ENCODER &E, UINT32 Value) {
  for (UINT32 Shift = 0; Shift < 32; Shift += 8) {
    if (E.Output < E.OutputEnd) {
      *E.Output++ = static_cast<UINT8>(Value >> Shift);
    }
  }
}

// ---- Huffman codes ----

VOID SiftDown(ENCODER &E, INT32 Index) {
  CONST INT16 Value = E.Heap[Index];
  for (INT32 Child = 2 * Index; Child <= E.HeapSize; Child = 2 * Index) {
    if (Child < E.HeapSize && E.TreeFreq[E.Heap[Child]] > E.TreeFreq[E.Heap[Child + 1]]) {
      Child++;
    }
    if (E.TreeFreq[Value] <= E.TreeFreq[E.Heap[Child]]) {
      break;
    }
    E.Heap[Index] = E.Heap[Child];
    Index = Child;
  }
  E.Heap[Index] = Value;
}

// The tree has at most 2 x 510 - 1 nodes, so the recursion is shallow.
VOID CountDepths(ENCODER &E, INT32 Node) {
  if (Node < E.TreeSymbols) {
    E.LengthCount[E.CountDepth < static_cast<INT32>(kMaxBits) ? E.CountDepth : kMaxBits]++;
    return;
  }
  E.CountDepth++;
  CountDepths(E, E.Left[Node]);
  CountDepths(E, E.Right[Node]);
  E.CountDepth--;
}

VOID LimitLengths(ENCODER &E, INT32 Root) {
  SetMem(E.LengthCount, sizeof(E.LengthCount), 0);
  E.CountDepth = 0;
  CountDepths(E, Root);
  UINT32 Sum = 0;
  // Measures the code space in units of a 16-bit code. Lengths 1, 2 and 2 take 32768 + 16384 +
  // 16384 = 65536, exactly full.
  for (UINT32 Length = kMaxBits; Length > 0; Length--) {
    Sum += static_cast<UINT32>(E.LengthCount[Length]) << (kMaxBits - Length);
  }
  // Codes cut to 16 bits oversubscribe the code space; lengthen shorter
  // codes until it is exactly full again.
  while (Sum != (1U << kMaxBits)) {
    // One 16-bit code is dropped and a shorter one is split into two that are one bit longer. The
    // number of codes stays the same while the sum falls by 1.
    E.LengthCount[kMaxBits]--;
    for (UINT32 Length = kMaxBits - 1; Length > 0; Length--) {
      if (E.LengthCount[Length] != 0) {
        E.LengthCount[Length]--;
        E.LengthCount[Length + 1] += 2;
        break;
      }
    }
    Sum--;
  }
  for (UINT32 Length = kMaxBits; Length > 0; Length--) {
    // SortCursor lists the rarest symbols first, so they receive the longest codes.
    for (UINT32 Count = E.LengthCount[Length]; Count > 0; Count--) {
      E.TreeLen[*E.SortCursor++] = static_cast<UINT8>(Length);
    }
  }
}

// Numbers codes by length, then by symbol. Lengths 2, 1, 2 start length 1 at 0 and length 2 at
// binary 10, giving 10, 0 and 11.
VOID AssignCodes(ENCODER &E, INT32 Count, CONST UINT8 *Len, UINT16 *Code) {
  UINT16 Start[kMaxBits + 2] = {};
  for (UINT32 Length = 1; Length <= kMaxBits; Length++) {
    Start[Length + 1] = static_cast<UINT16>((Start[Length] + E.LengthCount[Length]) << 1);
  }
  for (INT32 Symbol = 0; Symbol < Count; Symbol++) {
    Code[Symbol] = Start[Len[Symbol]]++;
  }
}

// Returns the root: a node number of Count or above, or the only symbol
// (0 when none occurs), whose length stays 0.
INT32 BuildTree(ENCODER &E, INT32 Count, UINT16 *Freq, UINT8 *Len, UINT16 *Code) {
  E.TreeSymbols = Count;
  E.TreeFreq = Freq;
  E.TreeLen = Len;
  INT32 NextNode = Count;
  E.HeapSize = 0;
  E.Heap[1] = 0;
  for (INT32 Symbol = 0; Symbol < Count; Symbol++) {
    Len[Symbol] = 0;
    if (Freq[Symbol] != 0) {
      E.Heap[++E.HeapSize] = static_cast<INT16>(Symbol);
    }
  }
  // A lone symbol needs no bits: its length stays 0, and SendBlock names it in place of a code
  // table.
  if (E.HeapSize < 2) {
    Code[E.Heap[1]] = 0;
    return E.Heap[1];
  }
  for (INT32 Index = E.HeapSize / 2; Index >= 1; Index--) {
    SiftDown(E, Index);
  }
  // Code holds the symbols in the order they leave the heap until the codes
  // overwrite it.
  E.SortCursor = Code;
  INT32 Node;
  do {
    CONST INT32 First = E.Heap[1];
    if (First < Count) {
      *E.SortCursor++ = static_cast<UINT16>(First);
    }
    E.Heap[1] = E.Heap[E.HeapSize--];
    SiftDown(E, 1);
    CONST INT32 Second = E.Heap[1];
    if (Second < Count) {
      *E.SortCursor++ = static_cast<UINT16>(Second);
    }
    Node = NextNode++;
    // The sums end in the root, whose frequency is therefore the total of all symbols counted.
    Freq[Node] = static_cast<UINT16>(Freq[First] + Freq[Second]);
    E.Heap[1] = static_cast<INT16>(Node);
    SiftDown(E, 1);
    E.Left[Node] = static_cast<UINT16>(First);
    E.Right[Node] = static_cast<UINT16>(Second);
  } while (E.HeapSize > 1);
  E.SortCursor = Code;
  LimitLengths(E, Node);
  AssignCodes(E, Count, Len, Code);
  return Node;
}

INT32 UsedCharLengths(CONST ENCODER &E) {
  INT32 Count = kCharSymbols;
  while (Count > 0 && E.CharLen[Count - 1] == 0) {
    Count--;
  }
  return Count;
}

// Calls Length(l) for each non-zero length and Run(z) for each run of z
// zero lengths of the character-and-length set.
template <typename LENGTH, typename RUN>
VOID WalkCharLengths(CONST ENCODER &E, LENGTH Length, RUN Run) {
  CONST INT32 Count = UsedCharLengths(E);
  INT32 Index = 0;
  while (Index < Count) {
    CONST UINT32 Value = E.CharLen[Index++];
    if (Value != 0) {
      Length(Value);
      continue;
    }
    UINT32 Zeros = 1;
    while (Index < Count && E.CharLen[Index] == 0) {
      Index++;
      Zeros++;
    }
    Run(Zeros);
  }
}

VOID CountLengthFreq(ENCODER &E) {
  // Clearing the symbols is enough, as BuildTree writes the sums above them before reading them.
  SetMem(E.LenFreq, sizeof(UINT16) * kExtraSymbols, 0);
  WalkCharLengths(
      E, [&](UINT32 Length) { E.LenFreq[Length + 2]++; },
      [&](UINT32 Zeros) {
        // These cases must mirror WriteCharLengths, or the codes would not suit what is written.
        // Runs of 3 to 18 zeros use symbol 1 and longer ones from 20 use symbol 2; 19 falls
        // between and is sent as 1 + 18.
        if (Zeros <= 2) {
          E.LenFreq[0] = static_cast<UINT16>(E.LenFreq[0] + Zeros);
        } else if (Zeros <= 18) {
          E.LenFreq[1]++;
        } else if (Zeros == 19) {
          E.LenFreq[0]++;
          E.LenFreq[1]++;
        } else {
          E.LenFreq[2]++;
        }
      });
}

VOID PutShort(ENCODER &E, UINT32 Symbol) {
  PutBits(E, E.ShortLen[Symbol], E.ShortCode[Symbol]);
}

VOID WriteCharLengths(ENCODER &E) {
  PutBits(E, kCharCountBits, static_cast<UINT32>(UsedCharLengths(E)));
  WalkCharLengths(
      E, [&](UINT32 Length) { PutShort(E, Length + 2); },
      [&](UINT32 Zeros) {
        if (Zeros <= 2) {
          for (UINT32 Index = 0; Index < Zeros; Index++) {
            PutShort(E, 0);
          }
        } else if (Zeros <= 18) {
          PutShort(E, 1);
          PutBits(E, 4, Zeros - 3);
        } else if (Zeros == 19) {
          PutShort(E, 0);
          PutShort(E, 1);
          PutBits(E, 4, 15);
        } else {
          PutShort(E, 2);
          PutBits(E, kCharCountBits, Zeros - 20);
        }
      });
}

// SkipAfter: the index after which a 2-bit count of skipped zero lengths
// follows (the extra set), or 0 for none.
VOID WriteShortLengths(ENCODER &E, INT32 Count, UINT32 CountBits, INT32 SkipAfter) {
  while (Count > 0 && E.ShortLen[Count - 1] == 0) {
    Count--;
  }
  PutBits(E, CountBits, static_cast<UINT32>(Count));
  INT32 Index = 0;
  while (Index < Count) {
    CONST UINT32 Length = E.ShortLen[Index++];
    if (Length <= 6) {
      PutBits(E, 3, Length);
    } else {
      // Lengths above 6 are sent as ones closed by a zero: 7 becomes 1110 and 8 becomes 11110.
      PutBits(E, Length - 3, (1U << (Length - 3)) - 2);
    }
    if (Index == SkipAfter) {
      while (Index < 6 && E.ShortLen[Index] == 0) {
        Index++;
      }
      PutBits(E, 2, static_cast<UINT32>(Index - SkipAfter));
    }
  }
}

// Sends the number of significant bits as a code, then the bits below the top one, which is known
// to be 1. Position 5 gives code 3 and the bits 01.
VOID PutPosition(ENCODER &E, UINT32 Value) {
  CONST UINT32 Bits = SignificantBits(Value);
  PutShort(E, Bits);
  if (Bits > 1) {
    PutBits(E, Bits - 1, Value & (0xFFFFU >> (17 - Bits)));
  }
}

VOID SendBlock(ENCODER &E) {
  INT32 Root = BuildTree(E, kCharSymbols, E.CharFreq, E.CharLen, E.CharCode);
  // The root's frequency is the number of items, also with a single symbol; an empty block gives
  // 0.
  CONST UINT32 Size = E.CharFreq[Root];
  PutBits(E, 16, Size);
  if (Root >= kCharSymbols) {
    CountLengthFreq(E);
    Root = BuildTree(E, kExtraSymbols, E.LenFreq, E.ShortLen, E.ShortCode);
    if (Root >= kExtraSymbols) {
      WriteShortLengths(E, kExtraSymbols, kExtraCountBits, 3);
    } else {
      PutBits(E, kExtraCountBits, 0);
      PutBits(E, kExtraCountBits, static_cast<UINT32>(Root));
    }
    WriteCharLengths(E);
  } else {
    PutBits(E, kExtraCountBits, 0);
    PutBits(E, kExtraCountBits, 0);
    PutBits(E, kCharCountBits, 0);
    PutBits(E, kCharCountBits, static_cast<UINT32>(Root));
  }
  // This overwrites ShortLen and ShortCode, so the character lengths must have been written by
  // now.
  Root = BuildTree(E, kPosSymbols, E.PosFreq, E.ShortLen, E.ShortCode);
  if (Root >= kPosSymbols) {
    WriteShortLengths(E, kPosSymbols, kPosCountBits, 0);
  } else {
    PutBits(E, kPosCountBits, 0);
    PutBits(E, kPosCountBits, static_cast<UINT32>(Root));
  }
  UINT32 Pos = 0;
  UINT32 Flags = 0;
  for (UINT32 Item = 0; Item < Size; Item++) {
    // Each flag byte covers eight items, highest bit first; a set bit means a match of three
    // bytes, a clear one a literal of one.
    Flags = (Item % 8 == 0) ? E.Items[Pos++] : (Flags << 1);
    if ((Flags & 0x80) != 0) {
      CONST UINT32 Symbol = E.Items[Pos++] + 256U;
      PutBits(E, E.CharLen[Symbol], E.CharCode[Symbol]);
      CONST UINT32 Position = (static_cast<UINT32>(E.Items[Pos]) << 8) | E.Items[Pos + 1];
      Pos += 2;
      PutPosition(E, Position);
    } else {
      CONST UINT32 Symbol = E.Items[Pos++];
      PutBits(E, E.CharLen[Symbol], E.CharCode[Symbol]);
    }
  }
  SetMem(E.CharFreq, sizeof(UINT16) * kCharSymbols, 0);
  SetMem(E.PosFreq, sizeof(UINT16) * kPosSymbols, 0);
}

VOID PutItem(ENCODER &E, UINT32 Symbol, UINT32 Position) {
  E.FlagMask >>= 1;
  if (E.FlagMask == 0) {
    // A group of eight matches takes 25 bytes, so one started below this
    // limit fits.
    E.FlagMask = 0x80;
    // A block may end only between groups, because SendBlock expects a flag byte at item 0. A
    // group started at 16359 at the latest ends by byte 16383.
    if (E.ItemPos >= kItemBufferSize - 24) {
      SendBlock(E);
      E.ItemPos = 0;
    }
    E.FlagPos = E.ItemPos++;
    E.Items[E.FlagPos] = 0;
  }
  E.Items[E.ItemPos++] = static_cast<UINT8>(Symbol);
  E.CharFreq[Symbol]++;
  if (Symbol >= 256) {
    E.Items[E.FlagPos] = static_cast<UINT8>(E.Items[E.FlagPos] | E.FlagMask);
    E.Items[E.ItemPos++] = static_cast<UINT8>(Position >> 8);
    E.Items[E.ItemPos++] = static_cast<UINT8>(Position);
    E.PosFreq[SignificantBits(Position)]++;
  }
}

VOID CutMatchToLookahead(ENCODER &E) {
  if (E.MatchLength > E.Lookahead) {
    E.MatchLength = E.Lookahead;
  }
}

VOID Encode(ENCODER &E) {
  InitDictionary(E);
  E.FreeBits = 8;
  E.PartialByte = 0;
  E.Lookahead = ReadInput(E, &E.Text[kWindowSize], kWindowSize + kMaxMatch);
  // Zero makes the first insertion search from a root, as there is no earlier match to start from.
  E.MatchLength = 0;
  E.CurPos = kWindowSize;
  InsertPosition(E);
  CutMatchToLookahead(E);
  while (E.Lookahead > 0) {
    CONST INT32 LastLength = E.MatchLength;
    CONST NODE LastStart = E.MatchStart;
    Advance(E);
    CutMatchToLookahead(E);
    // A match waits one byte: a longer one starting there wins.
    if (E.MatchLength > LastLength || LastLength < kMinMatch) {
      // Only the byte before CurPos is settled; the match found at CurPos is weighed in the next
      // round.
      PutItem(E, E.Text[E.CurPos - 1], 0);
      continue;
    }
    // The match began at CurPos - 1, so this stores the distance minus 1. The mask absorbs a slide
    // in between: start 16283 and CurPos 8192 give -8093, which becomes 99 for a distance of 100.
    PutItem(E, static_cast<UINT32>(LastLength + 256 - kMinMatch),
            static_cast<UINT32>(E.CurPos - LastStart - 2) & (kWindowSize - 1));
    // One Advance has already been made, so the match's other bytes remain. Each is inserted too,
    // so later matches can start inside this one.
    for (INT32 Rest = LastLength - 1; Rest > 0; Rest--) {
      Advance(E);
    }
    CutMatchToLookahead(E);
  }
  SendBlock(E);
  // Seven zero bits push out a partly filled last byte and add nothing when none is pending.
  PutBits(E, 7, 0);
}

}  // namespace

// Sets DestinationSize to the full size needed on success and on EFI_BUFFER_TOO_SMALL; other
// errors leave it unchanged. A NULL Destination with size 0 asks for the size alone. When the
// buffer is too small, it still receives the part that fits.
EFI_STATUS Compress(IN CONST VOID *Source, IN UINT64 SourceSize, OUT VOID *Destination,
                    IN OUT UINT64 *DestinationSize) {
  if (DestinationSize == NULL || (Source == NULL && SourceSize != 0) ||
      (Destination == NULL && *DestinationSize != 0) || SourceSize > MAX_UINT32) {
    return EFI_INVALID_PARAMETER;
  }
  // Encode relies on the zeroed memory: the frequencies, ItemPos and FlagMask are not set
  // elsewhere before the first item.
  Zel::PoolPtr<ENCODER> Encoder(static_cast<ENCODER *>(AllocateZeroPool(sizeof(ENCODER))));
  if (!Encoder) {
    return EFI_OUT_OF_RESOURCES;
  }
  ENCODER &E = *Encoder.Get();
  E.Input = static_cast<CONST UINT8 *>(Source);
  E.InputEnd = E.Input + SourceSize;
  E.Output = static_cast<UINT8 *>(Destination);
  E.OutputEnd = E.Output + *DestinationSize;
  // Reserves the header, whose sizes are known only after encoding; the output pointer is then set
  // back to fill it in.
  PutDword(E, 0);
  PutDword(E, 0);
  Encode(E);
  // The stream ends with a zero byte that the compressed size counts.
  if (E.Output < E.OutputEnd) {
    *E.Output++ = 0;
  }
  CONST UINT64 Needed = E.Produced + kHeaderSize + 1;
  if (Needed - kHeaderSize > MAX_UINT32) {
    return EFI_INVALID_PARAMETER;
  }
  E.Output = static_cast<UINT8 *>(Destination);
  PutDword(E, static_cast<UINT32>(E.Produced + 1));
  PutDword(E, static_cast<UINT32>(E.InputCount));
  // The capacity must be compared before the next line overwrites it.
  CONST BOOLEAN Fitted = Needed <= *DestinationSize;
  *DestinationSize = Needed;
  return Fitted ? EFI_SUCCESS : EFI_BUFFER_TOO_SMALL;
}
