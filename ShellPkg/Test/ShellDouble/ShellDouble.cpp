// The shell test double: see ShellDouble.h.
#include "ShellDouble.h"

#include <Guid/FileInfo.h>
#include <Protocol/SimpleTextOut.h>

#include <cstring>
#include <stdexcept>

namespace ShellTest {

namespace {

// The protocol members receive no instance pointer, so they find their state through this pointer.
// The constructor sets it and the destructor clears it.
ShellDouble *gCurrent = nullptr;

// Upper-cases ASCII a to z and leaves every other character alone, so accented letters still
// differ by case. Aliases_ keys, mapping lookup and wildcard matching all go through this, which
// keeps their idea of "same name" identical.
std::u16string Fold(std::u16string Text) {
  for (char16_t &C : Text) {
    if (C >= u'a' && C <= u'z') {
      C = static_cast<char16_t>(C - u'a' + u'A');
    }
  }
  return Text;
}

bool SameText(const std::u16string &A, const std::u16string &B) {
  return Fold(A) == Fold(B);
}

std::u16string Text(const CHAR16 *Value) {
  return Value == nullptr ? std::u16string() : std::u16string(Value);
}

// Fetches the boot services of the current machine on each call, because the free functions here
// have no machine reference of their own.
EFI_BOOT_SERVICES *Bs() {
  return Host::Machine::Current().BootServices();
}

// Returns zeroed boot-services pool memory, or null when the allocation fails. The zeroing matters
// for list heads and nodes, whose unset pointers must read as null. Blocks from here are released
// with FreePool, not delete.
VOID *Pool(size_t Size) {
  VOID *Buffer = nullptr;
  if (EFI_ERROR(Bs()->AllocatePool(EfiBootServicesData, Size, &Buffer))) {
    return nullptr;
  }
  std::memset(Buffer, 0, Size);
  return Buffer;
}

CHAR16 *PoolText(const std::u16string &Value) {
  // One extra character makes room for the terminator: "FS0:" has 4 characters and takes 10 bytes.
  // The memcpy below relies on c_str() supplying that final zero.
  auto *Copy = static_cast<CHAR16 *>(Pool((Value.size() + 1) * sizeof(CHAR16)));
  if (Copy != nullptr) {
    std::memcpy(Copy, Value.c_str(), (Value.size() + 1) * sizeof(CHAR16));
  }
  return Copy;
}

// "*" any run, "?" any one character, without regard to case.
bool Matches(const char16_t *Pattern, const char16_t *Name) {
  if (*Pattern == 0) {
    return *Name == 0;
  }
  if (*Pattern == u'*') {
    // Tries the rest of the pattern at each tail of Name, starting with the whole of it, so the
    // star may also match nothing. For "*.efi" against "a.efi", ".efi" fails at "a.efi" and then
    // matches at the tail ".efi".
    for (const char16_t *At = Name;; ++At) {
      if (Matches(Pattern + 1, At)) {
        return true;
      }
      // Tested after the recursive call, so the empty tail is tried as well. That is how "a*"
      // matches "a".
      if (*At == 0) {
        return false;
      }
    }
  }
  // The pattern still wants a character here, so an exhausted name fails, even for "?". It also
  // keeps the final recursion from stepping past the terminator.
  if (*Name == 0) {
    return false;
  }
  if (*Pattern != u'?' && Fold(std::u16string(1, *Pattern)) != Fold(std::u16string(1, *Name))) {
    return false;
  }
  return Matches(Pattern + 1, Name + 1);
}

bool HasWildcard(const std::u16string &Name) {
  return Name.find_first_of(u"*?") != std::u16string::npos;
}

// Asks twice: the first call passes a size of zero to learn the size needed, the second fills a
// pool buffer of that size. The result is null on any failure, including for console files, whose
// GetInfo is unsupported. The caller frees the buffer with FreePool.
EFI_FILE_INFO *InfoOf(EFI_FILE_PROTOCOL *File) {
  UINTN Size = 0;
  EFI_STATUS Status = File->GetInfo(File, &gEfiFileInfoGuid, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return nullptr;
  }
  auto *Info = static_cast<EFI_FILE_INFO *>(Pool(Size));
  if (Info == nullptr) {
    return nullptr;
  }
  if (EFI_ERROR(File->GetInfo(File, &gEfiFileInfoGuid, &Size, Info))) {
    Bs()->FreePool(Info);
    return nullptr;
  }
  return Info;
}

// Walks the nodes and returns the length in bytes, with the closing end node included. Callers
// that want a bare prefix subtract END_DEVICE_PATH_LENGTH themselves.
size_t DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const auto *Bytes = reinterpret_cast<const UINT8 *>(Path);
  size_t Size = 0;
  for (;;) {
    // The node length is little-endian in bytes 2 and 3 and counts the 4-byte header: 0x2C, 0x01
    // gives 0x012C, or 300 bytes.
    size_t Length = Bytes[Size + 2] | (Bytes[Size + 3] << 8);
    // Subtype 0xFF ends the entire path. An end node with another subtype closes just one
    // instance, so it is stepped over like an ordinary node.
    if (Bytes[Size] == END_DEVICE_PATH_TYPE && Bytes[Size + 1] == 0xFF) {
      return Size + Length;
    }
    // A length below the header size cannot be valid, and a length of zero would keep the loop on
    // the same node forever.
    if (Length < 4) {
      throw std::runtime_error("malformed device path");
    }
    Size += Length;
  }
}

}  // namespace

// StdIn, StdOut, StdErr and null files.
struct ShellDouble::ConsoleFile {
  enum class Kind { Input, Output, Error, Null };
  // Must stay the first member: callers hold a pointer to this protocol, and From turns it back
  // into the ConsoleFile by a plain cast.
  EFI_FILE_PROTOCOL Protocol;
  Kind Role;
  // True for a file made with new, which Close must delete. The three standard streams belong to
  // unique_ptrs in ShellDouble and carry false, so closing them leaves them usable.
  bool PoolOwned;

  static ConsoleFile *From(EFI_FILE_PROTOCOL *This) { return reinterpret_cast<ConsoleFile *>(This); }

  static EFI_STATUS EFIAPI Open(EFI_FILE_PROTOCOL *, EFI_FILE_PROTOCOL **, CHAR16 *, UINT64, UINT64) {
    return EFI_UNSUPPORTED;
  }
  static EFI_STATUS EFIAPI Close(EFI_FILE_PROTOCOL *This) {
    if (From(This)->PoolOwned) {
      delete From(This);
    }
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Delete(EFI_FILE_PROTOCOL *This) {
    // Deleting a file handle closes it whatever the outcome, so an owned null file is gone after
    // this line. The status returned is a warning, which EFI_ERROR does not count as a failure.
    Close(This);
    return EFI_WARN_DELETE_FAILURE;
  }
  static EFI_STATUS EFIAPI Read(EFI_FILE_PROTOCOL *This, UINTN *Size, VOID *Buffer) {
    // A null file reads as an immediate end of file, with success and a size of 0, while the
    // output streams refuse to be read.
    if (From(This)->Role != Kind::Input) {
      if (From(This)->Role != Kind::Null) {
        return EFI_UNSUPPORTED;
      }
      *Size = 0;
      return EFI_SUCCESS;
    }
    ShellDouble &Self = Current();
    // InputPosition_ and the sizes here count bytes, not characters. With the input "dir" (6
    // bytes), a read of 4 returns 4, the next read of 4 returns the remaining 2, and later reads
    // return 0 with success, which marks the end of input.
    size_t Bytes = Self.Input_.size() * sizeof(CHAR16);
    size_t Left = Bytes - Self.InputPosition_;
    size_t Count = *Size < Left ? *Size : Left;
    std::memcpy(Buffer, reinterpret_cast<const UINT8 *>(Self.Input_.data()) + Self.InputPosition_, Count);
    Self.InputPosition_ += Count;
    *Size = Count;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Write(EFI_FILE_PROTOCOL *This, UINTN *Size, VOID *Buffer) {
    Kind Role = From(This)->Role;
    // Leaving *Size alone reports the whole buffer as written, so the text is discarded without
    // looking like a short write.
    if (Role == Kind::Null) {
      return EFI_SUCCESS;
    }
    if (Role == Kind::Input) {
      return EFI_UNSUPPORTED;
    }
    // The size is in bytes, so 6 bytes make 3 characters and an odd last byte is dropped. Copying
    // into a string also adds the terminator that OutputString needs, since the caller's buffer
    // need not have one.
    std::u16string Piece(static_cast<const char16_t *>(Buffer), *Size / sizeof(CHAR16));
    ShellDouble &Self = Current();
    (Role == Kind::Output ? Self.Output_ : Self.Error_) += Piece;
    // The text is recorded before this point, so a machine without a console output still captures
    // it. Error text goes to the same console as normal output.
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Console = Host::Machine::Current().SystemTable()->ConOut;
    if (Console != nullptr && !Piece.empty()) {
      Console->OutputString(Console, Piece.data());
    }
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI GetPosition(EFI_FILE_PROTOCOL *, UINT64 *) { return EFI_UNSUPPORTED; }
  static EFI_STATUS EFIAPI SetPosition(EFI_FILE_PROTOCOL *, UINT64) { return EFI_UNSUPPORTED; }
  static EFI_STATUS EFIAPI GetInfo(EFI_FILE_PROTOCOL *, EFI_GUID *, UINTN *, VOID *) { return EFI_UNSUPPORTED; }
  static EFI_STATUS EFIAPI SetInfo(EFI_FILE_PROTOCOL *, EFI_GUID *, UINTN, VOID *) { return EFI_UNSUPPORTED; }
  static EFI_STATUS EFIAPI Flush(EFI_FILE_PROTOCOL *) { return EFI_SUCCESS; }

  ConsoleFile(Kind What, bool Owned) : Protocol{}, Role(What), PoolOwned(Owned) {
    Protocol.Revision = 0x10000;
    Protocol.Open = Open;
    Protocol.Close = Close;
    Protocol.Delete = Delete;
    Protocol.Read = Read;
    Protocol.Write = Write;
    Protocol.GetPosition = GetPosition;
    Protocol.SetPosition = SetPosition;
    Protocol.GetInfo = GetInfo;
    Protocol.SetInfo = SetInfo;
    Protocol.Flush = Flush;
  }
};
static_assert(offsetof(ShellDouble::ConsoleFile, Protocol) == 0, "the file protocol leads");

namespace {

// The protocol members.
EFI_STATUS EFIAPI Execute(EFI_HANDLE *, CHAR16 *, CHAR16 **, EFI_STATUS *) {
  return EFI_UNSUPPORTED;
}

CONST CHAR16 *EFIAPI GetEnv(CONST CHAR16 *Name) {
  if (Name == nullptr) {
    return nullptr;
  }
  // The returned pointer refers to the string inside the map entry. It survives the adding of
  // other variables, because map nodes do not move, but not a change to or removal of this one.
  // The caller must not free it.
  auto &Vars = ShellDouble::Current().Variables_;
  auto Found = Vars.find(Name);
  return Found == Vars.end() ? nullptr : Found->second.Value.c_str();
}

CONST CHAR16 *EFIAPI GetEnvEx(CONST CHAR16 *Name, UINT32 *Attributes) {
  if (Name == nullptr) {
    return nullptr;
  }
  auto &Vars = ShellDouble::Current().Variables_;
  auto Found = Vars.find(Name);
  if (Found == Vars.end()) {
    return nullptr;
  }
  if (Attributes != nullptr) {
    *Attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | (Found->second.Volatile ? 0 : EFI_VARIABLE_NON_VOLATILE);
  }
  return Found->second.Value.c_str();
}

EFI_STATUS EFIAPI SetEnv(CONST CHAR16 *Name, CONST CHAR16 *Value, BOOLEAN Volatile) {
  if (Name == nullptr || Value == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ShellDouble &Self = ShellDouble::Current();
  // An empty value deletes the variable. Deleting a name that does not exist also reports success,
  // because the count from erase is ignored.
  if (*Value == 0) {
    Self.Variables_.erase(Name);
  } else {
    Self.SetVariable(Name, Value, Volatile != FALSE);
  }
  return EFI_SUCCESS;
}

CONST CHAR16 *EFIAPI GetAlias(CONST CHAR16 *Alias, BOOLEAN *Volatile) {
  if (Alias == nullptr) {
    return nullptr;
  }
  auto &Aliases = ShellDouble::Current().Aliases_;
  // Looks up the folded name, matching the key SetAliasEntry stores. The pointer returned below
  // belongs to the entry and must not be freed by the caller.
  auto Found = Aliases.find(Fold(Alias));
  if (Found == Aliases.end()) {
    return nullptr;
  }
  if (Volatile != nullptr) {
    *Volatile = Found->second.Volatile ? TRUE : FALSE;
  }
  return Found->second.Value.c_str();
}

EFI_STATUS EFIAPI SetAlias(CONST CHAR16 *Command, CONST CHAR16 *Alias, BOOLEAN Replace, BOOLEAN Volatile) {
  ShellDouble &Self = ShellDouble::Current();
  if (Command == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Alias == nullptr) {
    // No alias: Command names the alias to delete.
    return Self.Aliases_.erase(Fold(Command)) != 0 ? EFI_SUCCESS : EFI_NOT_FOUND;
  }
  // An existing alias is overwritten only when the caller asks for replacement. The test uses the
  // folded name, so "LS" collides with "ls".
  if (Self.Aliases_.count(Fold(Alias)) != 0 && Replace == FALSE) {
    return EFI_ACCESS_DENIED;
  }
  // The argument order is swapped on purpose: the protocol passes the command first, while the
  // entry is keyed by the alias and holds the command as its value.
  Self.SetAliasEntry(Alias, Command, Volatile != FALSE);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetHelpText(CONST CHAR16 *, CONST CHAR16 *, CHAR16 **) {
  return EFI_UNSUPPORTED;
}

CONST EFI_DEVICE_PATH_PROTOCOL *EFIAPI GetDevicePathFromMap(CONST CHAR16 *Mapping) {
  if (Mapping == nullptr) {
    return nullptr;
  }
  // FindMapping ignores case and accepts a name without its colon. The path returned points into
  // the mapping's own bytes, end node included, so the caller must copy it before changing it.
  ShellDouble::Mapping *Map = ShellDouble::Current().FindMapping(Mapping);
  return Map == nullptr ? nullptr : reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Map->DevicePath.data());
}

// Finds the first mapping whose device path begins the given path, and sets Prefix to the number
// of bytes matched. Prefix is left untouched when nothing matches.
ShellDouble::Mapping *MappingOfPath(const EFI_DEVICE_PATH_PROTOCOL *Path, size_t &Prefix) {
  const size_t Size = DevicePathSize(Path);
  for (ShellDouble::Mapping &Map : ShellDouble::Current().Maps_) {
    // The stored path includes its end node, which has to be left out of the comparison: a full
    // path continues with file nodes where the volume's path ends. A 34-byte stored path is
    // compared over its first 30 bytes.
    size_t Own = Map.DevicePath.size() - END_DEVICE_PATH_LENGTH;
    // The length test comes first so that memcmp cannot read beyond a path shorter than the
    // mapping's.
    if (Own <= Size && std::memcmp(Map.DevicePath.data(), Path, Own) == 0) {
      Prefix = Own;
      return &Map;
    }
  }
  return nullptr;
}

CONST CHAR16 *EFIAPI GetMapFromDevicePath(EFI_DEVICE_PATH_PROTOCOL **DevicePath) {
  if (DevicePath == nullptr || *DevicePath == nullptr) {
    return nullptr;
  }
  // On success the caller's pointer is moved past the volume's part, to the first file node or the
  // end node. It still points into the caller's buffer, so a caller that must free the path has to
  // keep the original pointer. On failure it is unchanged.
  size_t Prefix = 0;
  ShellDouble::Mapping *Map = MappingOfPath(*DevicePath, Prefix);
  if (Map == nullptr) {
    return nullptr;
  }
  *DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<UINT8 *>(*DevicePath) + Prefix);
  return Map->Name.c_str();
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI GetDevicePathFromFilePath(CONST CHAR16 *) {
  return nullptr;
}

CHAR16 *EFIAPI GetFilePathFromDevicePath(CONST EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == nullptr) {
    return nullptr;
  }
  size_t Prefix = 0;
  ShellDouble::Mapping *Map = MappingOfPath(Path, Prefix);
  if (Map == nullptr) {
    return nullptr;
  }
  // Builds the name by joining file-path nodes onto the mapping name. The nodes "\EFI" and "a.efi"
  // after the prefix of FS0: give "FS0:\EFI", then "FS0:\EFI\a.efi". The result is a pool copy for
  // the caller to free.
  std::u16string Result = Map->Name;
  const auto *Bytes = reinterpret_cast<const UINT8 *>(Path) + Prefix;
  while (Bytes[0] != END_DEVICE_PATH_TYPE) {
    size_t Length = Bytes[2] | (Bytes[3] << 8);
    // After the volume's part, only media file-path nodes (subtype 4) can be turned into text; any
    // other node means the path has no file name.
    if (Bytes[0] != MEDIA_DEVICE_PATH || Bytes[1] != 4) {
      return nullptr;
    }
    // The text follows the 4-byte node header. The next line cuts it at the first terminator, so
    // padding or the terminator itself does not end up in the middle of the joined name.
    std::u16string Piece(reinterpret_cast<const char16_t *>(Bytes + 4), (Length - 4) / sizeof(CHAR16));
    Piece = Piece.substr(0, Piece.find(u'\0'));
    // These two tests leave exactly one backslash at a join: one is added when neither side has
    // it, and the piece's own is dropped when both do.
    if (!Piece.empty() && Piece[0] != u'\\' && Result.back() != u'\\') {
      Result += u'\\';
    }
    if (!Piece.empty() && Piece[0] == u'\\' && Result.back() == u'\\') {
      Piece.erase(0, 1);
    }
    Result += Piece;
    Bytes += Length;
  }
  return PoolText(Result);
}

EFI_STATUS EFIAPI SetMap(CONST EFI_DEVICE_PATH_PROTOCOL *, CONST CHAR16 *) {
  return EFI_UNSUPPORTED;
}

CONST CHAR16 *EFIAPI GetCurDir(CONST CHAR16 *FileSystemMapping) {
  ShellDouble &Self = ShellDouble::Current();
  if (FileSystemMapping == nullptr) {
    // The text comes from Full, which SetCurrentDirectory rebuilds, so the pointer may go stale at
    // the next directory change. Maps_ must be tested first, because CurrentMap_ is 0 even when
    // there are no mappings.
    return Self.Maps_.empty() ? nullptr : Self.Maps_[Self.CurrentMap_].Full.c_str();
  }
  ShellDouble::Mapping *Map = Self.FindMapping(FileSystemMapping);
  return Map == nullptr ? nullptr : Map->Full.c_str();
}

EFI_STATUS EFIAPI SetCurDir(CONST CHAR16 *FileSystem, CONST CHAR16 *Dir) {
  ShellDouble &Self = ShellDouble::Current();
  if (Dir == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Name = Text(Dir);
  if (FileSystem != nullptr) {
    ShellDouble::Mapping *Map = Self.FindMapping(FileSystem);
    if (Map == nullptr) {
      return EFI_NOT_FOUND;
    }
    Name = Map->Name + (Name.empty() || Name[0] != u'\\' ? Map->Directory + u"\\" : u"") + Name;
  }
  ShellDouble::Mapping *Map = nullptr;
  std::u16string Path;
  if (!Self.Resolve(Name, Map, Path)) {
    return EFI_NOT_FOUND;
  }
  EFI_FILE_PROTOCOL *File = nullptr;
  // The target is opened to prove that it exists and is a directory before any state changes, so a
  // failed call leaves the current directory and "cwd" as they were.
  EFI_STATUS Status = Self.OpenResolved(*Map, Path, EFI_FILE_MODE_READ, 0, &File);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_FILE_INFO *Info = InfoOf(File);
  File->Close(File);
  // A target whose information cannot be read is treated as not being a directory.
  bool Directory = Info != nullptr && (Info->Attribute & EFI_FILE_DIRECTORY) != 0;
  if (Info != nullptr) {
    Bs()->FreePool(Info);
  }
  if (!Directory) {
    return EFI_NOT_FOUND;
  }
  Self.SetCurrentDirectory(Map->Name, Path);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FreeFileList(EFI_SHELL_FILE_INFO **FileList) {
  if (FileList == nullptr || *FileList == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The head is a plain list anchor without names or a handle, so the loop frees the nodes behind
  // it and the head goes last. Casting a link to its node relies on Link being the first member of
  // EFI_SHELL_FILE_INFO.
  LIST_ENTRY *Head = &(*FileList)->Link;
  while (Head->ForwardLink != Head) {
    auto *Node = reinterpret_cast<EFI_SHELL_FILE_INFO *>(Head->ForwardLink);
    // The next link is saved in the head before the node is freed. The back links are not
    // maintained, which is fine because the whole list is being torn down.
    Head->ForwardLink = Node->Link.ForwardLink;
    if (Node->Handle != nullptr) {
      Node->Handle->Close(Node->Handle);
    }
    Bs()->FreePool(const_cast<CHAR16 *>(Node->FullName));
    Bs()->FreePool(const_cast<CHAR16 *>(Node->FileName));
    if (Node->Info != nullptr) {
      Bs()->FreePool(Node->Info);
    }
    Bs()->FreePool(Node);
  }
  Bs()->FreePool(*FileList);
  *FileList = nullptr;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OpenFileList(CHAR16 *Path, UINT64 OpenMode, EFI_SHELL_FILE_INFO **FileList) {
  if (Path == nullptr || FileList == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Remembers whether this call created the list. When a call fails, a new list is freed and the
  // caller's pointer returns to null, but a list passed in keeps its earlier entries for the
  // caller.
  bool Made = false;
  if (*FileList == nullptr) {
    *FileList = static_cast<EFI_SHELL_FILE_INFO *>(Pool(sizeof(EFI_SHELL_FILE_INFO)));
    if (*FileList == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    (*FileList)->Link.ForwardLink = (*FileList)->Link.BackLink = &(*FileList)->Link;
    Made = true;
  }
  EFI_STATUS Status = ShellDouble::Current().AppendList(Path, OpenMode, *FileList);
  if (EFI_ERROR(Status) && Made) {
    FreeFileList(FileList);
  }
  return Status;
}

EFI_STATUS EFIAPI RemoveDupInFileList(EFI_SHELL_FILE_INFO **FileList) {
  if (FileList == nullptr || *FileList == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  LIST_ENTRY *Head = &(*FileList)->Link;
  // Compares each node with all later ones by full name, ignoring ASCII case, and removes the
  // later copy. The first occurrence therefore stays, in its original place.
  for (LIST_ENTRY *At = Head->ForwardLink; At != Head; At = At->ForwardLink) {
    auto *Node = reinterpret_cast<EFI_SHELL_FILE_INFO *>(At);
    for (LIST_ENTRY *Later = At->ForwardLink; Later != Head;) {
      auto *Other = reinterpret_cast<EFI_SHELL_FILE_INFO *>(Later);
      // Steps on before the node may be unlinked and freed, since its links cannot be read
      // afterwards.
      Later = Later->ForwardLink;
      if (SameText(Node->FullName, Other->FullName)) {
        Other->Link.BackLink->ForwardLink = Other->Link.ForwardLink;
        Other->Link.ForwardLink->BackLink = Other->Link.BackLink;
        if (Other->Handle != nullptr) {
          Other->Handle->Close(Other->Handle);
        }
        Bs()->FreePool(const_cast<CHAR16 *>(Other->FullName));
        Bs()->FreePool(const_cast<CHAR16 *>(Other->FileName));
        if (Other->Info != nullptr) {
          Bs()->FreePool(Other->Info);
        }
        Bs()->FreePool(Other);
      }
    }
  }
  return EFI_SUCCESS;
}

BOOLEAN EFIAPI BatchIsActive() {
  return FALSE;
}
BOOLEAN EFIAPI IsRootShell() {
  return TRUE;
}
VOID EFIAPI EnablePageBreak() {
  ShellDouble::Current().PageBreak_ = true;
}
VOID EFIAPI DisablePageBreak() {
  ShellDouble::Current().PageBreak_ = false;
}
BOOLEAN EFIAPI GetPageBreak() {
  return ShellDouble::Current().PageBreak_ ? TRUE : FALSE;
}
EFI_STATUS EFIAPI GetDeviceName(EFI_HANDLE, EFI_SHELL_DEVICE_NAME_FLAGS, CHAR8 *, CHAR16 **) {
  return EFI_UNSUPPORTED;
}

EFI_FILE_INFO *EFIAPI GetFileInfo(SHELL_FILE_HANDLE File) {
  // The information is a pool buffer from InfoOf that the caller must free.
  return File == nullptr ? nullptr : InfoOf(File);
}

EFI_STATUS EFIAPI SetFileInfo(SHELL_FILE_HANDLE File, CONST EFI_FILE_INFO *Info) {
  if (File == nullptr || Info == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return File->SetInfo(File, &gEfiFileInfoGuid, static_cast<UINTN>(Info->Size), const_cast<EFI_FILE_INFO *>(Info));
}

EFI_STATUS EFIAPI OpenFileByName(CONST CHAR16 *FileName, SHELL_FILE_HANDLE *FileHandle, UINT64 OpenMode) {
  if (FileName == nullptr || FileHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ShellDouble &Self = ShellDouble::Current();
  // Recorded before the attempt, so names that fail to open are kept too, which is what shows a
  // search order. DeleteFileByName comes through here and is recorded as well; CreateFile is not.
  Self.Opened_.push_back(FileName);
  return Self.Open(FileName, OpenMode, 0, FileHandle);
}

EFI_STATUS EFIAPI CloseFile(SHELL_FILE_HANDLE File) {
  return File == nullptr ? EFI_INVALID_PARAMETER : File->Close(File);
}

EFI_STATUS EFIAPI CreateFile(CONST CHAR16 *FileName, UINT64 FileAttribs, SHELL_FILE_HANDLE *FileHandle) {
  if (FileName == nullptr || FileHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return ShellDouble::Current().Open(FileName, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE,
                                     FileAttribs, FileHandle);
}

EFI_STATUS EFIAPI ReadFile(SHELL_FILE_HANDLE File, UINTN *Size, VOID *Buffer) {
  return File == nullptr ? EFI_INVALID_PARAMETER : File->Read(File, Size, Buffer);
}
EFI_STATUS EFIAPI WriteFile(SHELL_FILE_HANDLE File, UINTN *Size, VOID *Buffer) {
  return File == nullptr ? EFI_INVALID_PARAMETER : File->Write(File, Size, Buffer);
}
EFI_STATUS EFIAPI DeleteFile(SHELL_FILE_HANDLE File) {
  return File == nullptr ? EFI_INVALID_PARAMETER : File->Delete(File);
}
EFI_STATUS EFIAPI DeleteFileByName(CONST CHAR16 *FileName) {
  SHELL_FILE_HANDLE File = nullptr;
  // Deleting needs write access, so the file is opened for both. OpenFileByName also rejects a
  // null name, and Delete consumes the handle, so no Close follows.
  EFI_STATUS Status = OpenFileByName(FileName, &File, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
  return EFI_ERROR(Status) ? Status : File->Delete(File);
}
EFI_STATUS EFIAPI GetFilePosition(SHELL_FILE_HANDLE File, UINT64 *Position) {
  return File == nullptr ? EFI_INVALID_PARAMETER : File->GetPosition(File, Position);
}
EFI_STATUS EFIAPI SetFilePosition(SHELL_FILE_HANDLE File, UINT64 Position) {
  return File == nullptr ? EFI_INVALID_PARAMETER : File->SetPosition(File, Position);
}
EFI_STATUS EFIAPI FlushFile(SHELL_FILE_HANDLE File) {
  return File == nullptr ? EFI_INVALID_PARAMETER : File->Flush(File);
}
EFI_STATUS EFIAPI FindFiles(CONST CHAR16 *, EFI_SHELL_FILE_INFO **) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI FindFilesInDir(SHELL_FILE_HANDLE, EFI_SHELL_FILE_INFO **) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI GetFileSize(SHELL_FILE_HANDLE File, UINT64 *Size) {
  if (File == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_FILE_INFO *Info = InfoOf(File);
  // Standard streams and null files end up here, because their GetInfo is unsupported.
  if (Info == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  *Size = Info->FileSize;
  Bs()->FreePool(Info);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI OpenRoot(EFI_DEVICE_PATH_PROTOCOL *, SHELL_FILE_HANDLE *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI OpenRootByHandle(EFI_HANDLE, SHELL_FILE_HANDLE *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI RegisterGuidName(CONST EFI_GUID *, CONST CHAR16 *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI GetGuidName(CONST EFI_GUID *, CONST CHAR16 **) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI GetGuidFromName(CONST CHAR16 *, EFI_GUID *) {
  return EFI_UNSUPPORTED;
}

}  // namespace

ShellDouble &ShellDouble::Current() {
  if (gCurrent == nullptr) {
    throw std::logic_error("no shell double");
  }
  return *gCurrent;
}

ShellDouble::ShellDouble(Host::TestMachine &Machine) : Machine_(Machine) {
  if (gCurrent != nullptr) {
    throw std::logic_error("one shell double at a time");
  }
  gCurrent = this;
  EFI_BOOT_SERVICES *BS = Machine.BootServices();

  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  // When no handle carries a file system the lookup fails and Maps_ stays empty. That is a valid
  // state, in which names needing a mapping do not resolve.
  if (!EFI_ERROR(BS->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Handles))) {
    for (UINTN Index = 0; Index < Count; ++Index) {
      EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
      Mapping Map{u"", Handles[Index], {}, u"\\", u""};
      std::string Number = std::to_string(Index);
      Map.Name = u"FS" + std::u16string(Number.begin(), Number.end()) + u":";
      if (!EFI_ERROR(
              BS->HandleProtocol(Handles[Index], &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&Path)))) {
        const auto *Bytes = reinterpret_cast<const UINT8 *>(Path);
        // Copies the whole path with its end node, so GetDevicePathFromMap can hand it out as it
        // stands and MappingOfPath can subtract the end node's length.
        Map.DevicePath.assign(Bytes, Bytes + DevicePathSize(Path));
      } else {
        // A handle without a device path gets a lone end node of length 4, so the stored path is
        // still well formed and at least END_DEVICE_PATH_LENGTH long.
        Map.DevicePath = {END_DEVICE_PATH_TYPE, 0xFF, 4, 0};
      }
      Map.Full = Map.Name + Map.Directory;
      Maps_.push_back(std::move(Map));
    }
    // The handle buffer was allocated by LocateHandleBuffer and is the caller's to free.
    BS->FreePool(Handles);
  }
  if (!Maps_.empty()) {
    // Besides choosing the first mapping, this gives "cwd" its initial value.
    SetCurrentDirectory(Maps_[0].Name, u"\\");
  }

  StdIn_ = std::make_unique<ConsoleFile>(ConsoleFile::Kind::Input, false);
  StdOut_ = std::make_unique<ConsoleFile>(ConsoleFile::Kind::Output, false);
  StdErr_ = std::make_unique<ConsoleFile>(ConsoleFile::Kind::Error, false);
  Parameters_.StdIn = &StdIn_->Protocol;
  Parameters_.StdOut = &StdOut_->Protocol;
  Parameters_.StdErr = &StdErr_->Protocol;
  // Starts with Argc 0 and Argv pointing at a single null, so code under test can read the
  // parameters before a test sets any.
  SetArguments({});

  // The initialisers are positional and must follow the member order of EFI_SHELL_PROTOCOL. The
  // nullptr before the version numbers is the slot of ExecutionBreak.
  Shell_ = EFI_SHELL_PROTOCOL{Execute,
                              GetEnv,
                              SetEnv,
                              GetAlias,
                              SetAlias,
                              GetHelpText,
                              GetDevicePathFromMap,
                              GetMapFromDevicePath,
                              GetDevicePathFromFilePath,
                              GetFilePathFromDevicePath,
                              SetMap,
                              GetCurDir,
                              SetCurDir,
                              OpenFileList,
                              FreeFileList,
                              RemoveDupInFileList,
                              BatchIsActive,
                              IsRootShell,
                              EnablePageBreak,
                              DisablePageBreak,
                              GetPageBreak,
                              GetDeviceName,
                              GetFileInfo,
                              SetFileInfo,
                              OpenFileByName,
                              CloseFile,
                              CreateFile,
                              ReadFile,
                              WriteFile,
                              DeleteFile,
                              DeleteFileByName,
                              GetFilePosition,
                              SetFilePosition,
                              FlushFile,
                              FindFiles,
                              FindFilesInDir,
                              GetFileSize,
                              OpenRoot,
                              OpenRootByHandle,
                              nullptr,
                              EFI_SHELL_MAJOR_VERSION,
                              EFI_SHELL_MINOR_VERSION,
                              RegisterGuidName,
                              GetGuidName,
                              GetGuidFromName,
                              GetEnvEx};
  // Must come after the assignment above, which would otherwise overwrite the event with null.
  // Type 0 creates an event without a notification function, one that can be signalled and
  // checked.
  if (EFI_ERROR(BS->CreateEvent(0, TPL_CALLBACK, nullptr, nullptr, &Shell_.ExecutionBreak))) {
    throw std::runtime_error("no break event");
  }
  // ShellHandle_ is still null here, which makes the boot services create a new handle and store
  // it in the member.
  if (EFI_ERROR(BS->InstallProtocolInterface(&ShellHandle_, &gEfiShellProtocolGuid, EFI_NATIVE_INTERFACE, &Shell_))) {
    throw std::runtime_error("shell protocol not installed");
  }
  // InstallProtocolInterface takes the handle by address, so a local copy is passed. It is not
  // null, so the interface is added to the existing image handle.
  EFI_HANDLE Image = Machine.ImageHandle();
  if (EFI_ERROR(
          BS->InstallProtocolInterface(&Image, &gEfiShellParametersProtocolGuid, EFI_NATIVE_INTERFACE, &Parameters_))) {
    throw std::runtime_error("shell-parameters protocol not installed");
  }
}

// Both installed interfaces point into this object, so they are removed before its members go
// away. The machine is still used here and must outlive the double.
ShellDouble::~ShellDouble() {
  EFI_BOOT_SERVICES *BS = Machine_.BootServices();
  BS->UninstallProtocolInterface(Machine_.ImageHandle(), &gEfiShellParametersProtocolGuid, &Parameters_);
  BS->UninstallProtocolInterface(ShellHandle_, &gEfiShellProtocolGuid, &Shell_);
  BS->CloseEvent(Shell_.ExecutionBreak);
  gCurrent = nullptr;
}

void ShellDouble::SetArguments(const std::vector<std::u16string> &Arguments) {
  // The strings are stored first because the pointers built below refer to these copies, not to
  // the caller's. Each call invalidates an Argv obtained earlier.
  ArgumentText_ = Arguments;
  ArgumentPointers_.clear();
  for (std::u16string &Argument : ArgumentText_) {
    ArgumentPointers_.push_back(Argument.data());
  }
  // Argv ends with a null that Argc does not count: {"cmd", "-a"} gives three pointers and an Argc
  // of 2.
  ArgumentPointers_.push_back(nullptr);
  Parameters_.Argv = ArgumentPointers_.data();
  Parameters_.Argc = ArgumentText_.size();
}

void ShellDouble::SetVariable(const std::u16string &Name, const std::u16string &Value, bool Volatile) {
  Variables_[Name] = Entry{Name, Value, Volatile};
}

std::optional<std::u16string> ShellDouble::Variable(const std::u16string &Name) const {
  auto Found = Variables_.find(Name);
  if (Found == Variables_.end()) {
    return std::nullopt;
  }
  return Found->second.Value;
}

void ShellDouble::SetAliasEntry(const std::u16string &Alias, const std::u16string &Command, bool Volatile) {
  // The key is folded for lookup, while the entry keeps the alias as it was spelled.
  Aliases_[Fold(Alias)] = Entry{Alias, Command, Volatile};
}

std::vector<std::u16string> ShellDouble::Mappings() const {
  std::vector<std::u16string> Names;
  for (const Mapping &Map : Maps_) {
    Names.push_back(Map.Name);
  }
  return Names;
}

void ShellDouble::SetCurrentDirectory(const std::u16string &MapName, const std::u16string &Directory) {
  Mapping *Map = FindMapping(MapName);
  if (Map == nullptr) {
    throw std::invalid_argument("no such mapping");
  }
  // Brings the directory into the form the rest of the code expects, with a leading backslash and
  // no trailing one except for the root: "EFI\Boot\" becomes "\EFI\Boot", and "" becomes "\".
  Map->Directory = Directory.empty() || Directory[0] != u'\\' ? u"\\" + Directory : Directory;
  while (Map->Directory.size() > 1 && Map->Directory.back() == u'\\') {
    Map->Directory.pop_back();
  }
  Map->Full = Map->Name + Map->Directory;
  // FindMapping returns a pointer into Maps_, so its distance from the start is the index.
  CurrentMap_ = static_cast<size_t>(Map - Maps_.data());
  // The shell keeps "cwd" in step with the current directory.
  SetVariable(u"cwd", Map->Full);
}

void ShellDouble::SetInput(const std::u16string &Text) {
  Input_ = Text;
  // Rewinds, so new input is read from its beginning even if the previous text was partly
  // consumed.
  InputPosition_ = 0;
}

void ShellDouble::SignalBreak() {
  Machine_.BootServices()->SignalEvent(Shell_.ExecutionBreak);
}

ShellDouble::Mapping *ShellDouble::FindMapping(const std::u16string &Name) {
  std::u16string Wanted = Fold(Name);
  // Adds the colon when it is missing, so "fs0" and "fs0:" both become "FS0:". Stored names are
  // already upper case and can be compared directly.
  if (Wanted.empty() || Wanted.back() != u':') {
    Wanted += u':';
  }
  for (Mapping &Map : Maps_) {
    if (Map.Name == Wanted) {
      return &Map;
    }
  }
  return nullptr;
}

bool ShellDouble::Resolve(const std::u16string &Name, Mapping *&Map, std::u16string &Path) {
  size_t Colon = Name.find(u':');
  std::u16string Rest;
  // A name with a colon is looked up in that mapping alone; an unknown one fails and does not fall
  // back to the current mapping.
  if (Colon != std::u16string::npos) {
    Map = FindMapping(Name.substr(0, Colon + 1));
    Rest = Name.substr(Colon + 1);
  } else {
    Map = Maps_.empty() ? nullptr : &Maps_[CurrentMap_];
    Rest = Name;
  }
  if (Map == nullptr) {
    return false;
  }
  // A relative name is joined to the directory of the chosen mapping, which need not be the
  // current one. With "\EFI" current, "a.nsh" becomes "\EFI\a.nsh"; at the root it becomes
  // "\a.nsh". The path therefore always starts with a backslash, while "." and ".." are passed on
  // unresolved.
  if (Rest.empty() || Rest[0] != u'\\') {
    Rest = Map->Directory + (Map->Directory.back() == u'\\' ? u"" : u"\\") + Rest;
  }
  Path = Rest;
  return true;
}

EFI_STATUS ShellDouble::OpenResolved(Mapping &Map, const std::u16string &Path, UINT64 Mode, UINT64 Attributes,
                                     EFI_FILE_PROTOCOL **File) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Volume = nullptr;
  EFI_STATUS Status = Machine_.BootServices()->HandleProtocol(Map.Handle, &gEfiSimpleFileSystemProtocolGuid,
                                                              reinterpret_cast<VOID **>(&Volume));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_FILE_PROTOCOL *Root = nullptr;
  Status = Volume->OpenVolume(Volume, &Root);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The path is opened relative to the volume's root, so the outer backslashes are stripped:
  // "\EFI\" becomes "EFI".
  std::u16string Relative = Path;
  while (!Relative.empty() && Relative[0] == u'\\') {
    Relative.erase(0, 1);
  }
  while (!Relative.empty() && Relative.back() == u'\\') {
    Relative.pop_back();
  }
  // Nothing left means the root itself is wanted. The handle just opened goes to the caller, who
  // closes it; Mode and Attributes play no part here.
  if (Relative.empty()) {
    *File = Root;
    return EFI_SUCCESS;
  }
  Status = Root->Open(Root, File, Relative.data(), Mode, Attributes);
  // The root was needed only to start the open, and is closed whether or not that succeeded. The
  // opened file has its own handle.
  Root->Close(Root);
  return Status;
}

EFI_STATUS ShellDouble::Open(const std::u16string &Name, UINT64 Mode, UINT64 Attributes, EFI_FILE_PROTOCOL **File) {
  // Checked before mappings are resolved, so the null file opens even on a machine without
  // volumes. Each open creates a new object, which its own Close or Delete frees.
  if (SameText(Name, u"NUL") || SameText(Name, u"NULL")) {
    *File = &(new ConsoleFile(ConsoleFile::Kind::Null, true))->Protocol;
    return EFI_SUCCESS;
  }
  Mapping *Map = nullptr;
  std::u16string Path;
  if (!Resolve(Name, Map, Path)) {
    return EFI_NOT_FOUND;
  }
  return OpenResolved(*Map, Path, Mode, Attributes, File);
}

EFI_STATUS ShellDouble::AppendList(const std::u16string &Pattern, UINT64 Mode, EFI_SHELL_FILE_INFO *Head) {
  Mapping *Map = nullptr;
  std::u16string Path;
  if (!Resolve(Pattern, Map, Path)) {
    return EFI_NOT_FOUND;
  }
  // Resolve guarantees a backslash, so a cut is always found. "\EFI\*.efi" splits into "\EFI\" and
  // "*.efi"; wildcards in the directory part are not expanded.
  size_t Cut = Path.find_last_of(u'\\');
  std::u16string Directory = Path.substr(0, Cut + 1);
  std::u16string Last = Path.substr(Cut + 1);

  // Adds a node at the tail of the circular list, keeping the order in which files are found. The
  // node takes over the file handle, which FreeFileList closes later.
  auto Append = [&](EFI_FILE_PROTOCOL *File, EFI_STATUS OpenStatus, const std::u16string &FileName) {
    auto *Node = static_cast<EFI_SHELL_FILE_INFO *>(Pool(sizeof(EFI_SHELL_FILE_INFO)));
    Node->Status = OpenStatus;
    Node->FullName = PoolText(Map->Name + Directory + FileName);
    Node->FileName = PoolText(FileName);
    Node->Handle = File;
    Node->Info = File != nullptr ? InfoOf(File) : nullptr;
    Node->Link.ForwardLink = &Head->Link;
    Node->Link.BackLink = Head->Link.BackLink;
    Head->Link.BackLink->ForwardLink = &Node->Link;
    Head->Link.BackLink = &Node->Link;
  };

  // A plain name must open, or nothing is added and the call fails. This differs from wildcard
  // matches below, which are listed even when they cannot be opened.
  if (!HasWildcard(Last)) {
    EFI_FILE_PROTOCOL *File = nullptr;
    if (EFI_ERROR(OpenResolved(*Map, Path, Mode, 0, &File))) {
      return EFI_NOT_FOUND;
    }
    Append(File, EFI_SUCCESS, Last);
    return EFI_SUCCESS;
  }

  EFI_FILE_PROTOCOL *Dir = nullptr;
  if (EFI_ERROR(OpenResolved(*Map, Directory, EFI_FILE_MODE_READ, 0, &Dir))) {
    return EFI_NOT_FOUND;
  }
  bool Found = false;
  std::vector<UINT8> Buffer(4096);
  for (;;) {
    // Size is set again on every pass, because Read replaces it with the length of the entry it
    // returned. A size of 0 marks the end of the directory.
    UINTN Size = Buffer.size();
    if (EFI_ERROR(Dir->Read(Dir, &Size, Buffer.data())) || Size == 0) {
      break;
    }
    const auto *Info = reinterpret_cast<const EFI_FILE_INFO *>(Buffer.data());
    std::u16string FileName(reinterpret_cast<const char16_t *>(Info->FileName));
    if (FileName == u"." || FileName == u".." || !Matches(Last.c_str(), FileName.c_str())) {
      continue;
    }
    EFI_FILE_PROTOCOL *File = nullptr;
    // Opened relative to the directory being listed, with the mode the caller asked for. On
    // failure the node still joins the list, with a null handle and the error in its Status, and
    // it counts as found.
    EFI_STATUS Status = Dir->Open(Dir, &File, FileName.data(), Mode, 0);
    Append(EFI_ERROR(Status) ? nullptr : File, Status, FileName);
    Found = true;
  }
  Dir->Close(Dir);
  return Found ? EFI_SUCCESS : EFI_NOT_FOUND;
}

}  // namespace ShellTest
