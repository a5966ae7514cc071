// A FAT volume mounted on arbitrary bytes: the whole tree is walked, every
// file read and its information taken, then a file is made, written and
// deleted. Nothing may read or write outside the medium, and a volume that
// mounts must answer every call with a status.
#include <HostPkg/FatVolume.h>

#include <Guid/FileSystemInfo.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace {

constexpr UINT32 kBlockSize = 512;
// At 512 bytes a block this is 64 MiB. The two size bytes alone can ask for 65535 * 16 = 1048560
// blocks, so larger volumes are dropped before mounting.
constexpr UINT64 kMaxBlocks = UINT64(1) << 17;

// Block contents come from Written first, then Input, then zeros. Input is never modified; a
// written block shadows it whole.
struct Medium {
  std::vector<UINT8> Input;
  UINT64 Blocks = 0;
  std::map<UINT64, std::vector<UINT8>> Written;
};

// Budget is shared by reference across the recursion and pays for each directory read, so a tree
// that loops back on itself still ends. Depth alone would not bound its width.
void Walk(EFI_FILE_PROTOCOL *Directory, int Depth, int &Budget) {
  if (Depth > 6) {
    return;
  }
  for (;;) {
    if (--Budget < 0) {
      return;
    }
    // Room for the fixed part plus 256 CHAR16, the capacity of Name below, so a name that fits
    // here also fits there.
    alignas(8) UINT8 Buffer[SIZE_OF_EFI_FILE_INFO + 512];
    UINTN Size = sizeof(Buffer);
    if (Directory->Read(Directory, &Size, Buffer) != EFI_SUCCESS || Size == 0) {
      return;
    }
    const auto *Info = reinterpret_cast<const EFI_FILE_INFO *>(Buffer);
    // This also keeps the subtraction in the copy below from wrapping.
    if (Size < SIZE_OF_EFI_FILE_INFO + sizeof(CHAR16) || Info->Size != Size) {
      std::abort();
    }
    CHAR16 Name[256];
    std::memcpy(Name, Info->FileName, Size - SIZE_OF_EFI_FILE_INFO);
    bool IsDirectory = (Info->Attribute & EFI_FILE_DIRECTORY) != 0;
    // Following these entries would walk the same directory or its parent again.
    if (Name[0] == u'.' && (Name[1] == 0 || (Name[1] == u'.' && Name[2] == 0))) {
      continue;
    }
    EFI_FILE_PROTOCOL *Child = nullptr;
    if (Directory->Open(Directory, &Child, Name, EFI_FILE_MODE_READ, 0) != EFI_SUCCESS) {
      continue;
    }
    if (IsDirectory) {
      Walk(Child, Depth + 1, Budget);
    } else {
      UINT8 Data[4096];
      for (int Chunk = 0; Chunk < 64; Chunk++) {
        UINTN Got = sizeof(Data);
        if (Child->Read(Child, &Got, Data) != EFI_SUCCESS || Got == 0) {
          break;
        }
      }
    }
    UINTN InfoSize = sizeof(Buffer);
    Child->GetInfo(Child, &gEfiFileInfoGuid, &InfoSize, Buffer);
    // Each opened child is closed here, which the open-file count at the end relies on.
    Child->Close(Child);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // The first two bytes add blocks past the input, which read as zeros, so
  // a small input can describe a large volume.
  if (Size < 2) {
    return 0;
  }
  Medium Disk;
  Disk.Input.assign(Data + 2, Data + Size);
  // With 1000 bytes after the prefix and prefix bytes 1, 0, this is 2 + 16 = 18 blocks.
  Disk.Blocks = (Disk.Input.size() + kBlockSize - 1) / kBlockSize + (UINT64(Data[0]) | UINT64(Data[1]) << 8) * 16;
  if (Disk.Blocks == 0 || Disk.Blocks > kMaxBlocks) {
    return 0;
  }
  Host::Fat::Device Device;
  Device.BlockSize = kBlockSize;
  Device.Blocks = Disk.Blocks;
  auto Check = [&](UINT64 Lba, UINTN Count) {
    // Subtracting after the Lba test avoids the wrap that Lba + Count could have.
    if (Count == 0 || Lba >= Disk.Blocks || Count > Disk.Blocks - Lba) {
      std::abort();  // outside the medium
    }
  };
  Device.Read = [&](UINT64 Lba, UINTN Count, UINT8 *Buffer) {
    Check(Lba, Count);
    for (UINTN Index = 0; Index < Count; Index++, Buffer += kBlockSize) {
      auto Found = Disk.Written.find(Lba + Index);
      if (Found != Disk.Written.end()) {
        std::memcpy(Buffer, Found->second.data(), kBlockSize);
        continue;
      }
      std::memset(Buffer, 0, kBlockSize);
      UINT64 From = (Lba + Index) * kBlockSize;
      if (From < Disk.Input.size()) {
        // The last input block may be partial: of 1000 bytes, block 1 gets 488 and keeps 24 zeros.
        std::memcpy(Buffer, Disk.Input.data() + From, std::min<UINT64>(kBlockSize, Disk.Input.size() - From));
      }
    }
    return true;
  };
  Device.Write = [&](UINT64 Lba, UINTN Count, const UINT8 *Buffer) {
    Check(Lba, Count);
    for (UINTN Index = 0; Index < Count; Index++, Buffer += kBlockSize) {
      Disk.Written[Lba + Index].assign(Buffer, Buffer + kBlockSize);
    }
    return true;
  };
  Device.Flush = [] { return true; };
  // A fixed time keeps runs of the same input repeatable.
  Device.Now = [] {
    EFI_TIME Now{};
    Now.Year = 2024;
    Now.Month = 5;
    Now.Day = 17;
    Now.Hour = 12;
    return Now;
  };
  std::unique_ptr<Host::Fat::Volume> Volume;
  if (Host::Fat::Volume::Create(Device, Volume) != EFI_SUCCESS) {
    return 0;
  }
  EFI_FILE_PROTOCOL *Root = nullptr;
  if (Volume->OpenRoot(&Root) != EFI_SUCCESS) {
    std::abort();
  }
  int Budget = 2000;
  Walk(Root, 0, Budget);
  UINT8 Info[512];
  UINTN InfoSize = sizeof(Info);
  Root->GetInfo(Root, &gEfiFileSystemInfoGuid, &InfoSize, Info);

  EFI_FILE_PROTOCOL *Made = nullptr;
  // Too long for an 8.3 name, so creating it exercises long-name entries.
  CHAR16 Name[] = u"Fuzzed File Name.data";
  if (Root->Open(Root, &Made, Name, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0) ==
      EFI_SUCCESS) {
    UINT8 Bytes[3000];
    std::memset(Bytes, 0x5A, sizeof(Bytes));
    UINTN Length = sizeof(Bytes);
    Made->Write(Made, &Length, Bytes);
    // The write moved the position past the data; rewind to read it back.
    Made->SetPosition(Made, 0);
    Length = sizeof(Bytes);
    Made->Read(Made, &Length, Bytes);
    // Delete also closes the handle, even when deletion fails, so no Close follows.
    Made->Delete(Made);
  }
  Root->Close(Root);
  if (Volume->OpenFiles() != 0) {
    std::abort();
  }
  return 0;
}
