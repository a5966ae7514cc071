// The text editor's reader on arbitrary file bytes: what it splits into
// lines saves back as exactly the bytes it read, in the encoding it found;
// only a UCS-2 tagged file of odd size is refused.
#include "ShellFuzzCore.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C++" {
#include "../Edit/TextEditor.h"
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  ShellFuzz::SetUpShellCoreOnce();
  LIST_ENTRY Lines;
  UINTN NumLines = 0;
  EDITOR_FILE_TYPE Type = FileTypeNone;
  EFI_STATUS Status = FileBufferParseText(Data, Size, &Lines, &NumLines, &Type);
  const bool Tagged = Size >= 2 && Data[0] == 0xFF && Data[1] == 0xFE;
  if (Tagged && Size % 2 != 0) {
    Host::FuzzCheck(Status == EFI_LOAD_ERROR && IsListEmpty(&Lines));
    return 0;
  }
  Host::FuzzCheck(!EFI_ERROR(Status));
  Host::FuzzCheck(Type == (Tagged ? FileTypeUnicode : FileTypeAscii));
  UINTN Counted = 0;
  for (LIST_ENTRY *Link = GetFirstNode(&Lines); Link != &Lines; Link = GetNextNode(&Lines, Link)) {
    const EDITOR_LINE *Line = EditorLineFromLink(Link);
    Host::FuzzCheck(Line->Size <= Line->TotalSize && Line->Buffer[Line->Size] == CHAR_NULL);
    ++Counted;
  }
  Host::FuzzCheck(Counted == NumLines);
  UINT8 *Saved = nullptr;
  UINTN SavedSize = 0;
  Host::FuzzCheck(!EFI_ERROR(FileBufferEncodeText(&Lines, Type, &Saved, &SavedSize)));
  Host::FuzzCheck(SavedSize == Size && (Size == 0 || std::memcmp(Saved, Data, Size) == 0));
  FreePool(Saved);
  FileBufferFreeLineList(&Lines);
  return 0;
}
