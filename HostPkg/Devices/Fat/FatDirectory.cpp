// Directories of a FAT volume: entries, long names, generated short names,
// time stamps and the volume label.
#include <HostPkg/FatVolume.h>
#include <HostPkg/StorageNames.h>

#include <algorithm>
#include <cstring>

namespace Host::Fat {

namespace {

// A directory holds at most 65536 entries. ReadDirectory rejects a longer chain and AddEntry
// refuses to grow past the limit, so both must use the same value or a directory could grow until
// it can't be read.
constexpr UINT32 kMaxDirectoryBytes = 65536 * kEntrySize;
constexpr int kNameCharsPerLong = 13;

// Tells whether a character may stand in a short name unchanged. Lower-case letters, spaces and
// dots fail: ExactShortName then gives up, while ShortNameBasis folds, drops or replaces them
// first.
bool ShortCharacter(char16_t Character) {
  if (Character >= u'A' && Character <= u'Z') {
    return true;
  }
  if (Character >= u'0' && Character <= u'9') {
    return true;
  }
  return std::u16string_view(u"!#$%&'()-@^_`{}~").find(Character) != std::u16string_view::npos;
}

// The 13 characters a long entry holds, in their three runs.
void LongChars(const LongEntry &Long, char16_t Out[kNameCharsPerLong]) {
  const UINT8 *Runs[3] = {Long.Name1, Long.Name2, Long.Name3};
  const int Counts[3] = {5, 6, 2};
  int At = 0;
  for (int Run = 0; Run < 3; Run++) {
    for (int Index = 0; Index < Counts[Run]; Index++) {
      // Characters are stored low byte first: bytes 0x41, 0x30 give 0x3041. Going byte by byte
      // also needs no alignment.
      Out[At++] = char16_t(Runs[Run][2 * Index] | Runs[Run][2 * Index + 1] << 8);
    }
  }
}

// The inverse of LongChars. The run lengths must stay the same in both, or names written here
// would not read back.
void SetLongChars(LongEntry &Long, const char16_t In[kNameCharsPerLong]) {
  UINT8 *Runs[3] = {Long.Name1, Long.Name2, Long.Name3};
  const int Counts[3] = {5, 6, 2};
  int At = 0;
  for (int Run = 0; Run < 3; Run++) {
    for (int Index = 0; Index < Counts[Run]; Index++) {
      Runs[Run][2 * Index] = UINT8(In[At]);
      Runs[Run][2 * Index + 1] = UINT8(In[At] >> 8);
      At++;
    }
  }
}

bool IsDotEntry(const DirEntry &Entry) {
  return Entry.Name[0] == '.' &&
         (std::memcmp(Entry.Name, ".          ", 11) == 0 || std::memcmp(Entry.Name, "..         ", 11) == 0);
}

}  // namespace

// Rotates the sum right by one bit, then adds the next byte modulo 256: a sum of 0x41 rotates to
// 0xA0, and adding 0x42 gives 0xE2. It ties long entries to their short one, so AddEntry must
// write what ListDirectory computes.
UINT8 ShortNameChecksum(const UINT8 Name[11]) {
  UINT8 Sum = 0;
  for (int Index = 0; Index < 11; Index++) {
    Sum = UINT8(((Sum & 1) << 7) + (Sum >> 1) + Name[Index]);
  }
  return Sum;
}

// Rebuilds the text from the padded 8 and 3 byte fields: "README  TXT" gives "README.TXT", or
// "readme.TXT" when only kLowerBase is set.
std::u16string ShortNameText(const DirEntry &Entry) {
  auto Part = [&](int From, int Length, bool Lower) {
    std::u16string Text;
    for (int Index = From; Index < From + Length; Index++) {
      UINT8 Byte = Entry.Name[Index];
      // A name that really starts with the kDeleted byte is stored with 0x05 instead, as the slot
      // would otherwise count as deleted.
      if (Index == 0 && Byte == 0x05) {
        Byte = kDeleted;
      }
      char16_t Character = Byte;
      if (Lower && Character >= u'A' && Character <= u'Z') {
        Character = char16_t(Character + (u'a' - u'A'));
      }
      Text.push_back(Character);
    }
    while (!Text.empty() && Text.back() == u' ') {
      Text.pop_back();
    }
    return Text;
  };
  std::u16string Name = Part(0, 8, (Entry.CaseFlags & kLowerBase) != 0);
  std::u16string Extension = Part(8, 3, (Entry.CaseFlags & kLowerExtension) != 0);
  if (!Extension.empty()) {
    Name += u'.';
    Name += Extension;
  }
  return Name;
}

// Accepts only a name that is 8.3 exactly as written, with no folding: "A.B" fills bytes 0 and 8,
// while "a.b", "A.", ".A" and "A.B.C" fail. Out may be partly filled after a failure and must not
// be used then.
bool ExactShortName(std::u16string_view Name, UINT8 Out[11]) {
  std::memset(Out, ' ', 11);
  size_t Dot = Name.find(u'.');
  std::u16string_view Base = Name.substr(0, Dot);
  std::u16string_view Extension = Dot == std::u16string_view::npos ? std::u16string_view() : Name.substr(Dot + 1);
  if (Base.empty() || Base.size() > 8 || Extension.size() > 3 ||
      (Dot != std::u16string_view::npos && (Extension.empty() || Extension.find(u'.') != Extension.npos))) {
    return false;
  }
  for (size_t Index = 0; Index < Base.size(); Index++) {
    if (!ShortCharacter(Base[Index])) {
      return false;
    }
    Out[Index] = UINT8(Base[Index]);
  }
  for (size_t Index = 0; Index < Extension.size(); Index++) {
    if (!ShortCharacter(Extension[Index])) {
      return false;
    }
    Out[8 + Index] = UINT8(Extension[Index]);
  }
  if (Out[0] == kDeleted) {
    Out[0] = 0x05;
  }
  return true;
}

// Makes the stem to which AddEntry adds its "~N" tail. Leading dots are skipped and the last dot
// starts the extension: "archive.tar.gz" gives "ARCHIVET" and "GZ". Nothing here checks that the
// result is unused.
void ShortNameBasis(std::u16string_view Name, UINT8 Out[11]) {
  std::memset(Out, ' ', 11);
  size_t Start = Name.find_first_not_of(u'.');
  if (Start == std::u16string_view::npos) {
    Start = Name.size();
  }
  size_t Dot = Name.rfind(u'.');
  // The last dot is one of the leading ones, so there is no extension: ".bashrc" has Dot 0 and
  // Start 1 and gives just "BASHRC".
  if (Dot != std::u16string_view::npos && Dot < Start) {
    Dot = std::u16string_view::npos;
  }
  auto Fill = [&](std::u16string_view Part, UINT8 *To, size_t Room) {
    size_t Used = 0;
    for (char16_t Character : Part) {
      if (Used == Room) {
        break;
      }
      // Skipped characters take no room, so the stem has no gaps and AddEntry can find its length
      // by trimming spaces from the right.
      if (Character == u' ' || Character == u'.') {
        continue;
      }
      char16_t Upper = Storage::FoldCase(Character);
      To[Used++] = ShortCharacter(Upper) ? UINT8(Upper) : UINT8('_');
    }
  };
  Fill(Name.substr(Start, Dot == std::u16string_view::npos ? std::u16string_view::npos : Dot - Start), Out, 8);
  if (Dot != std::u16string_view::npos) {
    Fill(Name.substr(Dot + 1), Out + 8, 3);
  }
  // Nothing usable was left, as with "...", and the base must not be empty.
  if (Out[0] == ' ') {
    Out[0] = '_';
  }
}

// Values come from the disk, so each field is clamped to a valid range: a Date of 0 reads as 1
// January 1980. The day is not checked against the month.
EFI_TIME TimeFromFat(UINT16 Date, UINT16 Time, UINT8 Tenths) {
  EFI_TIME Out{};
  Out.Year = UINT16(1980 + (Date >> 9));
  Out.Month = UINT8(std::clamp((Date >> 5) & 0x0F, 1, 12));
  Out.Day = UINT8(std::clamp(Date & 0x1F, 1, 31));
  Out.Hour = UINT8(std::min(Time >> 11, 23));
  Out.Minute = UINT8(std::min((Time >> 5) & 0x3F, 59));
  // Time counts steps of two seconds and Tenths adds hundredths, with the odd second: 5 steps and
  // Tenths 150 give 11 seconds and 500000000 nanoseconds.
  UINT32 Seconds = (Time & 0x1F) * 2 + Tenths / 100;
  Out.Second = UINT8(std::min<UINT32>(Seconds, 59));
  Out.Nanosecond = UINT32(Tenths % 100) * 10000000;
  Out.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
  return Out;
}

// The inverse of TimeFromFat. The year has seven bits above 1980, hence the limit of 2107. On
// false the outputs are untouched.
bool FatFromTime(const EFI_TIME &Time, UINT16 &Date, UINT16 &FatTime, UINT8 &Tenths) {
  if (Time.Year < 1980 || Time.Year > 2107 || Time.Month < 1 || Time.Month > 12 || Time.Day < 1 || Time.Day > 31 ||
      Time.Hour > 23 || Time.Minute > 59 || Time.Second > 59 || Time.Nanosecond > 999999999) {
    return false;
  }
  Date = UINT16((Time.Year - 1980) << 9 | Time.Month << 5 | Time.Day);
  FatTime = UINT16(Time.Hour << 11 | Time.Minute << 5 | Time.Second / 2);
  // For 13.25 seconds, FatTime holds 6 steps and Tenths holds 125.
  Tenths = UINT8((Time.Second % 2) * 100 + Time.Nanosecond / 10000000);
  return true;
}

// Changes the entry in memory only; the caller must write it. Without a clock, or with a time FAT
// can't hold, the old stamps stay and no error is reported. The access date is set whatever the
// flags say.
void Volume::Stamp(DirEntry &Entry, bool Create, bool Write) {
  if (!Medium_.Now) {
    return;
  }
  UINT16 Date = 0;
  UINT16 Time = 0;
  UINT8 Tenths = 0;
  if (!FatFromTime(Medium_.Now(), Date, Time, Tenths)) {
    return;
  }
  if (Create) {
    Entry.CreateDate = Date;
    Entry.CreateTime = Time;
    Entry.CreateTenths = Tenths;
  }
  if (Write) {
    Entry.WriteDate = Date;
    Entry.WriteTime = Time;
  }
  Entry.AccessDate = Date;
}

// Cluster 0 stands for the fixed root area, which FAT32 does not have. The whole directory is
// read, so an offset into Bytes is also the offset that WriteDirectory takes.
EFI_STATUS Volume::ReadDirectory(UINT32 DirCluster, std::vector<UINT8> &Bytes) {
  if (DirCluster == 0) {
    if (Kind_ == Kind::Fat32) {
      return EFI_VOLUME_CORRUPTED;
    }
    Bytes.resize(RootBytes_);
    return ReadBytes(RootStart_, Bytes.data(), Bytes.size());
  }
  std::vector<UINT32> Clusters;
  EFI_STATUS Status = Chain(DirCluster, Clusters);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (UINT64(Clusters.size()) * ClusterSize_ > kMaxDirectoryBytes) {
    return EFI_VOLUME_CORRUPTED;
  }
  Bytes.resize(Clusters.size() * ClusterSize_);
  return ChainIo(Clusters, 0, Bytes.data(), Bytes.size(), false);
}

// Overwrites bytes of an existing directory and never extends it; AddEntry links new clusters
// before it writes into them.
EFI_STATUS Volume::WriteDirectory(UINT32 DirCluster, UINT32 Offset, const UINT8 *Data, UINT32 Length) {
  if (DirCluster == 0) {
    if (Kind_ == Kind::Fat32 || UINT64(Offset) + Length > RootBytes_) {
      return EFI_VOLUME_CORRUPTED;
    }
    return WriteBytes(RootStart_ + Offset, Data, Length);
  }
  std::vector<UINT32> Clusters;
  EFI_STATUS Status = Chain(DirCluster, Clusters);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The cast is there because ChainIo uses one pointer for both directions; the final true selects
  // writing, which only reads from Data.
  return ChainIo(Clusters, Offset, const_cast<UINT8 *>(Data), Length, true);
}

// Turns slots into items, leaving out deleted entries, labels and the long entries themselves. Dot
// entries stay in. Raw, if given, gets the bytes of the same read, so its offsets match those in
// Items.
EFI_STATUS Volume::ListDirectory(UINT32 DirCluster, std::vector<Item> &Items, std::vector<UINT8> *Raw) {
  std::vector<UINT8> Bytes;
  EFI_STATUS Status = ReadDirectory(DirCluster, Bytes);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Items.clear();
  // The long name being gathered: its slots count down to 1 before the
  // short entry they belong to.
  std::u16string Long;
  // Expected is the order number due next, Sum the checksum the pieces must share, LongStart the
  // first piece's slot, and Ready is set once order 1 has arrived.
  int Expected = 0;
  UINT8 Sum = 0;
  UINT32 LongStart = 0;
  bool Ready = false;
  for (UINT32 At = 0; At + kEntrySize <= Bytes.size(); At += kEntrySize) {
    const UINT8 *Slot = &Bytes[At];
    if (Slot[0] == 0) {
      break;
    }
    if (Slot[0] == kDeleted) {
      Expected = 0;
      Ready = false;
      continue;
    }
    // This test must come before the label test below, because the long name attributes include
    // the label bit.
    if ((Slot[11] & 0x3F) == kAttrLongName) {
      LongEntry Entry;
      std::memcpy(&Entry, Slot, sizeof(Entry));
      int Order = Entry.Order & 0x3F;
      char16_t Chars[kNameCharsPerLong];
      LongChars(Entry, Chars);
      std::u16string Piece;
      for (char16_t Character : Chars) {
        if (Character == 0) {
          break;
        }
        Piece.push_back(Character);
      }
      // The piece marked last comes first on disk and starts a new name, dropping an unfinished
      // one. Twenty pieces of 13 characters make 260, enough for the limit of 255.
      if ((Entry.Order & kLastLong) != 0 && Order >= 1 && Order <= 20) {
        Long = Piece;
        Expected = Order - 1;
        Sum = Entry.Checksum;
        LongStart = At;
        Ready = Order == 1;
      } else if (Expected > 0 && Order == Expected && Entry.Checksum == Sum && !Ready) {
        // Pieces arrive from the end of the name, so each goes in front: a 30-character name comes
        // as orders 3, 2 and 1.
        Long = Piece + Long;
        Expected--;
        Ready = Order == 1;
      } else {
        Expected = 0;
        Ready = false;
      }
      continue;
    }
    DirEntry Entry;
    std::memcpy(&Entry, Slot, sizeof(Entry));
    // The checksum shows that the gathered name belongs to this short entry. If it differs, or the
    // pieces were incomplete, the file is listed under its short name.
    bool Complete = Ready && ShortNameChecksum(Entry.Name) == Sum && !Long.empty() && Long.size() <= 255;
    Expected = 0;
    Ready = false;
    if ((Entry.Attributes & kAttrLabel) != 0) {
      continue;
    }
    Item Found;
    Found.Entry = Entry;
    Found.EntryOffset = At;
    // RemoveEntry marks from FirstSlot to EntryOffset, so long slots are claimed only when they
    // were proved to belong to this entry.
    Found.FirstSlot = Complete ? LongStart : At;
    Found.Name = Complete ? Long : ShortNameText(Entry);
    Items.push_back(std::move(Found));
  }
  if (Raw != nullptr) {
    *Raw = std::move(Bytes);
  }
  return EFI_SUCCESS;
}

// Matches the long or the short name without regard to case, and takes the first hit in directory
// order. Out is written only on success.
EFI_STATUS Volume::Find(UINT32 DirCluster, std::u16string_view Name, Item &Out) {
  std::vector<Item> Items;
  EFI_STATUS Status = ListDirectory(DirCluster, Items);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (const Item &Each : Items) {
    if (Storage::NamesEqualNoCase(Each.Name, Name) || Storage::NamesEqualNoCase(ShortNameText(Each.Entry), Name)) {
      Out = Each;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// Chooses an unused short name, finds or makes room, writes all slots in one go and commits. Entry
// arrives with its attributes, stamps and cluster, and gets its short name here. A long name
// already in use is not detected, so DoOpen and Rename call Find first.
EFI_STATUS Volume::AddEntry(UINT32 DirCluster, std::u16string_view Name, DirEntry &Entry, Item &Out) {
  std::vector<Item> Items;
  std::vector<UINT8> Bytes;
  EFI_STATUS Status = ListDirectory(DirCluster, Items, &Bytes);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The short name: the name itself when it is a plain 8.3 one, else a
  // basis with the first free "~N" tail, and long entries for the name.
  bool NeedsLong = !ExactShortName(Name, Entry.Name);
  // A plain 8.3 name can still clash with a short name generated for another file; it then needs a
  // tail and long entries too.
  if (!NeedsLong) {
    for (const Item &Each : Items) {
      if (std::memcmp(Each.Entry.Name, Entry.Name, 11) == 0) {
        NeedsLong = true;
      }
    }
  }
  // A name that is 8.3 but for its case keeps its upper-case form as the
  // short name, as other systems make it.
  if (NeedsLong) {
    std::u16string Upper;
    for (char16_t Character : Name) {
      Upper.push_back(Storage::FoldCase(Character));
    }
    UINT8 Candidate[11];
    if (ExactShortName(Upper, Candidate) && std::none_of(Items.begin(), Items.end(), [&](const Item &Each) {
          return std::memcmp(Each.Entry.Name, Candidate, 11) == 0;
        })) {
      std::memcpy(Entry.Name, Candidate, 11);
    } else {
      // A zero first byte means no short name has been chosen yet and sends the code into the
      // numbered search below.
      Entry.Name[0] = 0;
    }
  }
  if (NeedsLong && Entry.Name[0] == 0) {
    UINT8 Basis[11];
    ShortNameBasis(Name, Basis);
    bool Unique = false;
    // The longest tail is "~999999", seven characters, which still leaves one for the base.
    for (UINT32 Number = 1; Number < 1000000 && !Unique; Number++) {
      char Tail[8];
      int Length = 0;
      Tail[Length++] = '~';
      char Digits[7];
      int Count = 0;
      for (UINT32 Left = Number; Left != 0; Left /= 10) {
        Digits[Count++] = char('0' + Left % 10);
      }
      while (Count > 0) {
        Tail[Length++] = Digits[--Count];
      }
      int BaseLength = 8;
      while (BaseLength > 0 && Basis[BaseLength - 1] == ' ') {
        BaseLength--;
      }
      // The base gives up only what the tail needs: "LONGFILE" becomes "LONGFI~1" and later
      // "LONGF~10", while "AB" becomes "AB~1".
      BaseLength = std::min(BaseLength, 8 - Length);
      std::memcpy(Entry.Name, Basis, 11);
      std::memset(Entry.Name + BaseLength, ' ', 8 - BaseLength);
      std::memcpy(Entry.Name + BaseLength, Tail, Length);
      Unique = std::none_of(Items.begin(), Items.end(),
                            [&](const Item &Each) { return std::memcmp(Each.Entry.Name, Entry.Name, 11) == 0; });
    }
    if (!Unique) {
      return EFI_VOLUME_FULL;
    }
  }
  // Rounds up: 13 characters take one long entry, 14 take two. The short entry adds one more slot.
  UINT32 Longs = NeedsLong ? UINT32((Name.size() + kNameCharsPerLong - 1) / kNameCharsPerLong) : 0;
  UINT32 Needed = Longs + 1;
  // The first run of free slots long enough; the end of the entries counts
  // as free to the end of the directory.
  UINT32 Run = 0;
  UINT32 Start = 0;
  bool Placed = false;
  UINT32 At = 0;
  for (; At + kEntrySize <= Bytes.size(); At += kEntrySize) {
    if (Bytes[At] == 0 || Bytes[At] == kDeleted) {
      if (Run == 0) {
        Start = At;
      }
      if (++Run == Needed) {
        Placed = true;
        break;
      }
    } else {
      Run = 0;
    }
  }
  if (!Placed) {
    // The fixed root area cannot grow.
    if (DirCluster == 0) {
      return EFI_VOLUME_FULL;
    }
    // Free slots at the very end are used too, so with Needed 3 and Run 1 only two more slots have
    // to be made.
    UINT32 Missing = (Needed - Run) * kEntrySize;
    UINT32 NewClusters = (Missing + ClusterSize_ - 1) / ClusterSize_;
    if (Bytes.size() + UINT64(NewClusters) * ClusterSize_ > kMaxDirectoryBytes) {
      return EFI_VOLUME_FULL;
    }
    if (Run == 0) {
      Start = UINT32(Bytes.size());
    }
    std::vector<UINT32> Clusters;
    Status = Chain(DirCluster, Clusters);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    std::vector<UINT32> Added;
    Status = Allocate(NewClusters, Added);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // New clusters are zeroed before they are linked, since stale bytes would be listed as
    // entries; a zero first byte ends the listing.
    for (UINT32 Cluster : Added) {
      Status = ZeroCluster(Cluster);
      if (EFI_ERROR(Status)) {
        for (UINT32 Each : Added) {
          SetNext(Each, 0);
        }
        return Status;
      }
    }
    SetNext(Clusters.back(), Added.front());
    Bytes.resize(Bytes.size() + Added.size() * ClusterSize_, 0);
  }
  UINT8 Sum = ShortNameChecksum(Entry.Name);
  std::vector<UINT8> Slots(Needed * kEntrySize);
  for (UINT32 Index = 0; Index < Longs; Index++) {
    // Pieces go out last first. A 20-character name writes order 2 with characters 13 to 19, then
    // order 1 with characters 0 to 12.
    UINT32 Order = Longs - Index;
    LongEntry Long{};
    Long.Order = UINT8(Order | (Index == 0 ? kLastLong : 0));
    Long.Attributes = kAttrLongName;
    Long.Checksum = Sum;
    char16_t Chars[kNameCharsPerLong];
    for (int Char = 0; Char < kNameCharsPerLong; Char++) {
      size_t From = (Order - 1) * kNameCharsPerLong + Char;
      // In that example order 2 holds seven characters, one NUL and five 0xFFFF. A name that fills
      // its last piece exactly gets no NUL.
      Chars[Char] = From < Name.size() ? Name[From] : From == Name.size() ? u'\0' : u'\xFFFF';
    }
    SetLongChars(Long, Chars);
    std::memcpy(&Slots[Index * kEntrySize], &Long, kEntrySize);
  }
  std::memcpy(&Slots[Longs * kEntrySize], &Entry, kEntrySize);
  Status = WriteDirectory(DirCluster, Start, Slots.data(), UINT32(Slots.size()));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Out.Entry = Entry;
  Out.FirstSlot = Start;
  Out.EntryOffset = Start + Longs * kEntrySize;
  Out.Name = std::u16string(Name);
  return Commit();
}

// Marks the slots only. Freeing the clusters and committing are left to the caller.
EFI_STATUS Volume::RemoveEntry(UINT32 DirCluster, UINT32 FirstSlot, UINT32 EntryOffset) {
  for (UINT32 At = FirstSlot; At <= EntryOffset; At += kEntrySize) {
    const UINT8 Mark = kDeleted;
    EFI_STATUS Status = WriteDirectory(DirCluster, At, &Mark, 1);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

// Rewrites the short entry at its recorded offset, so DirCluster and EntryOffset must be current.
// The long slots are not touched.
EFI_STATUS Volume::WriteEntry(const Node &Target) {
  if (Target.Parent == nullptr) {
    return EFI_SUCCESS;  // the root has no entry
  }
  EFI_STATUS Status =
      WriteDirectory(Target.DirCluster, Target.EntryOffset, reinterpret_cast<const UINT8 *>(&Target.Entry), kEntrySize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Commit();
}

// Keeps one live node per directory entry, so all handles on a file share its size, clusters and
// Deleted flag. The map holds weak references; handles and child nodes keep a node alive.
std::shared_ptr<Node> Volume::NodeFor(const std::shared_ptr<Node> &Parent, const Item &Found) {
  auto Key = std::make_pair(Parent->First(), Found.EntryOffset);
  auto Known = Nodes_.find(Key);
  if (Known != Nodes_.end()) {
    if (std::shared_ptr<Node> Alive = Known->second.lock()) {
      // A handle may still hold the node of a deleted file whose slot has been reused, and the new
      // file must not inherit it.
      if (!Alive->Deleted) {
        return Alive;
      }
    }
  }
  auto Made = std::make_shared<Node>();
  Made->Parent = Parent;
  Made->Directory = (Found.Entry.Attributes & kAttrDirectory) != 0;
  Made->DirCluster = Parent->First();
  Made->FirstSlot = Found.FirstSlot;
  Made->EntryOffset = Found.EntryOffset;
  Made->Entry = Found.Entry;
  Made->Name = Found.Name;
  Nodes_[Key] = Made;
  return Made;
}

// A label entry in the root directory wins; BootLabel_ serves when there is none or the root can't
// be read.
std::u16string Volume::Label() {
  UINT8 Bytes[11];
  std::memcpy(Bytes, BootLabel_, sizeof(Bytes));
  std::vector<UINT8> Root;
  if (!EFI_ERROR(ReadDirectory(RootCluster(), Root))) {
    for (UINT32 At = 0; At + kEntrySize <= Root.size() && Root[At] != 0; At += kEntrySize) {
      UINT8 Attributes = Root[At + 11];
      if (Root[At] != kDeleted && (Attributes & 0x3F) != kAttrLongName && (Attributes & kAttrLabel) != 0) {
        std::memcpy(Bytes, &Root[At], sizeof(Bytes));
        break;
      }
    }
  }
  std::u16string Text(Bytes, Bytes + 11);
  while (!Text.empty() && Text.back() == u' ') {
    Text.pop_back();
  }
  // SetLabel stores this text for an empty label, so it reads back as empty.
  if (Text == u"NO NAME") {
    Text.clear();
  }
  return Text;
}

// Checks the whole label before changing anything, then updates the root entry, the boot sectors
// and BootLabel_ in that order. Letters are folded, so "My Disk" is stored as "MY DISK"; a dot is
// refused.
EFI_STATUS Volume::SetLabel(std::u16string_view Label) {
  if (Medium_.ReadOnly) {
    return EFI_WRITE_PROTECTED;
  }
  UINT8 Bytes[11];
  std::memset(Bytes, ' ', sizeof(Bytes));
  if (Label.size() > 11) {
    return EFI_INVALID_PARAMETER;
  }
  for (size_t Index = 0; Index < Label.size(); Index++) {
    char16_t Upper = Storage::FoldCase(Label[Index]);
    if (!(ShortCharacter(Upper) || Upper == u' ')) {
      return EFI_INVALID_PARAMETER;
    }
    Bytes[Index] = UINT8(Upper);
  }
  std::vector<UINT8> Root;
  EFI_STATUS Status = ReadDirectory(RootCluster(), Root);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT32 Existing = UINT32(-1);
  for (UINT32 At = 0; At + kEntrySize <= Root.size() && Root[At] != 0; At += kEntrySize) {
    UINT8 Attributes = Root[At + 11];
    if (Root[At] != kDeleted && (Attributes & 0x3F) != kAttrLongName && (Attributes & kAttrLabel) != 0) {
      Existing = At;
      break;
    }
  }
  if (Label.empty()) {
    if (Existing != UINT32(-1)) {
      const UINT8 Mark = kDeleted;
      Status = WriteDirectory(RootCluster(), Existing, &Mark, 1);
    }
    std::memcpy(Bytes, "NO NAME    ", 11);
  } else if (Existing != UINT32(-1)) {
    DirEntry Entry;
    std::memcpy(&Entry, &Root[Existing], sizeof(Entry));
    std::memcpy(Entry.Name, Bytes, 11);
    Stamp(Entry, false, true);
    Status = WriteDirectory(RootCluster(), Existing, reinterpret_cast<const UINT8 *>(&Entry), kEntrySize);
  } else {
    UINT32 Free = UINT32(-1);
    for (UINT32 At = 0; At + kEntrySize <= Root.size(); At += kEntrySize) {
      if (Root[At] == 0 || Root[At] == kDeleted) {
        Free = At;
        break;
      }
    }
    // The root is not extended to make room for a label.
    if (Free == UINT32(-1)) {
      return EFI_VOLUME_FULL;
    }
    DirEntry Entry{};
    std::memcpy(Entry.Name, Bytes, 11);
    Entry.Attributes = kAttrLabel;
    Stamp(Entry, false, true);
    // Stamp has just set the access date; a new label entry keeps only its write stamps.
    Entry.AccessDate = 0;
    Status = WriteDirectory(RootCluster(), Free, reinterpret_cast<const UINT8 *>(&Entry), kEntrySize);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT32 LabelAt = UINT32(sizeof(BootSector)) +
                   (Kind_ == Kind::Fat32 ? OFFSET_OF(BootSector32, Label) : OFFSET_OF(BootSector16, Label));
  // The boot sector's copy follows (and its backup's), as other systems
  // read either.
  for (UINT64 Sector : {UINT64(0), UINT64(BackupSector_)}) {
    UINT64 Base = Sector * SectorSize_;
    UINT8 Signature = 0;
    // The label field exists only when the extended boot signature 0x29 is present, five bytes
    // earlier and just before the four-byte serial number. Without it the sector is left alone,
    // and that is no error.
    Status = ReadBytes(Base + LabelAt - 5, &Signature, 1);
    if (!EFI_ERROR(Status) && Signature == 0x29) {
      Status = WriteBytes(Base + LabelAt, Bytes, sizeof(Bytes));
    }
    // With no backup sector the second pass would only repeat sector 0.
    if (EFI_ERROR(Status) || BackupSector_ == 0) {
      break;
    }
  }
  if (!EFI_ERROR(Status)) {
    std::memcpy(BootLabel_, Bytes, sizeof(Bytes));
  }
  return Status;
}

// Also true for an empty list. Labels never reach Items, so they don't keep a directory from being
// empty.
bool DirectoryIsEmpty(const std::vector<Item> &Items) {
  return std::all_of(Items.begin(), Items.end(), [](const Item &Each) { return IsDotEntry(Each.Entry); });
}

}  // namespace Host::Fat
