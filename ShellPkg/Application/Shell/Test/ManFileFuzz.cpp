// A ".man" file's bytes as the help search reads them from a file: the
// first byte picks whether the file is UCS-2 (after its tag) or 8-bit, and
// which sections are asked for; the rest is the file. Whatever the bytes,
// finding the title and cutting the sections out either fail with a status
// or give a terminated help text within its buffer, and leave no buffer
// behind.
#include "ShellFuzzCore.h"

#include <cstddef>
#include <cstdint>

extern "C++" {
#include <Library/MemoryAllocationLib.h>

#include "FileHandleWrappers.h"
#include "ShellManParser.h"
}

namespace {

constexpr const CHAR16 *kSections[] = {nullptr, u"NAME", u"SYNOPSIS,EXAMPLES", u"name,description,nothing"};

// The memory file with Data in it, read from its start.
EFI_FILE_PROTOCOL *FileOf(BOOLEAN Unicode, const uint8_t *Data, size_t Size) {
  EFI_FILE_PROTOCOL *File = CreateMemFile(Unicode);
  Host::FuzzCheck(File != nullptr);
  // A narrow memory file keeps the low byte of each character written.
  UINTN Bytes = Unicode ? Size & ~(size_t)1 : Size * sizeof(CHAR16);
  auto *Text = static_cast<UINT8 *>(AllocateZeroPool(Bytes + sizeof(CHAR16)));
  Host::FuzzCheck(Text != nullptr);
  for (size_t Index = 0; Index < Size; Index++) {
    Text[Unicode ? Index : Index * sizeof(CHAR16)] = Data[Index];
  }
  Host::FuzzCheck(!EFI_ERROR(File->Write(File, &Bytes, Text)));
  FreePool(Text);
  Host::FuzzCheck(!EFI_ERROR(File->SetPosition(File, 0)));
  return File;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 1) {
    return 0;
  }
  ShellFuzz::SetUpShellCoreOnce();
  BOOLEAN Unicode = (Data[0] & 1) != 0;
  const CHAR16 *Sections = kSections[(Data[0] >> 1) % ARRAY_SIZE(kSections)];
  EFI_FILE_PROTOCOL *File = FileOf(Unicode, Data + 1, Size - 1);
  BOOLEAN Ascii = FALSE;
  if (!EFI_ERROR(FindTitleInFile((SHELL_FILE_HANDLE)File, u"exit", &Ascii))) {
    CHAR16 *Help = nullptr;
    UINTN HelpSize = 0;
    EFI_STATUS Status = ExtractSectionsFromFile((SHELL_FILE_HANDLE)File, Sections, &Help, &HelpSize, &Ascii);
    if (Help != nullptr) {
      UINTN Length = 0;
      while (Length < HelpSize / sizeof(CHAR16) && Help[Length] != 0) {
        Length++;
      }
      Host::FuzzCheck(Length < HelpSize / sizeof(CHAR16));
      FreePool(Help);
    } else {
      Host::FuzzCheck(EFI_ERROR(Status) || HelpSize == 0);
    }
  }
  File->Close(File);
  return 0;
}
