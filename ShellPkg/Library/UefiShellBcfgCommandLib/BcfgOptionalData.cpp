// bcfg -opt: new optional data of an option from a file or a quoted text,
// or a Key#### hot key bound to a boot option.
#include <Guid/GlobalVariable.h>
#include <Library/ShellResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include "Bcfg.h"

namespace {

// Carries out bcfg -opt on the option at a given position of the order. BcfgAddOptionalData reads
// the position and looks at what follows it: a quoted text or a single word goes to
// SetOptionalData, which replaces the option's optional data through BcfgUpdateOptionalData, while
// several words describe a hot key for AddHotKey, which writes a new Key#### variable. On both
// ways the stored option has to pass BcfgParseLoadOption before anything is written.
constexpr UINTN kKeyOptionHeaderSize = 10;
constexpr UINTN kInputKeySize = 4;
constexpr UINTN kKeyCountShift = 30;
constexpr UINTN kLastKeyNumber = 0xFFFF;

VOID Report(EFI_STRING_ID Message, CONST CHAR16 *Argument = NULL) {
  ShellPrintHiiString(-1, -1, NULL, Message, gShellBcfgHiiHandle, u"bcfg", Argument);
}

CONST CHAR16 *SkipBlanks(CONST CHAR16 *Text) {
  while (*Text == L' ') {
    Text++;
  }
  return Text;
}

// A decimal (or "0x" hexadecimal) number of at most Largest that ends at a
// blank when NeedBlank says so.
BOOLEAN ReadValue(CONST CHAR16 *Text, UINT64 Largest, BOOLEAN NeedBlank, UINT64 *Value) {
  return ShellIsNumber(Text, FALSE, TRUE) && !EFI_ERROR(ShellStrToUint64(Text, Value, FALSE, TRUE)) &&
         *Value <= Largest && (!NeedBlank || StrStr(Text, u" ") != NULL);
}

// Past the next blank and the blanks after it; the end when there is none.
CONST CHAR16 *NextWord(CONST CHAR16 *Text) {
  CONST CHAR16 *Blank = StrStr(Text, u" ");
  return Blank == NULL ? Text + StrLen(Text) : SkipBlanks(Blank);
}

SHELL_STATUS AddHotKey(CONST CHAR16 *Walker, UINT16 OptionNumber) {
  UINT64 KeyData;
  if (!ReadValue(Walker, MAX_UINT32, TRUE, &KeyData)) {
    Report(STR_GEN_PARAM_INV, Walker);
    return SHELL_INVALID_PARAMETER;
  }
  Walker = NextWord(Walker);
  // The top two bits of the key data give the number of keys, so it is at most 3. For 0x40000000
  // it is 1 and the record takes 10 + 4 * 1 = 14 bytes.
  UINTN KeyCount = static_cast<UINTN>(KeyData >> kKeyCountShift);
  UINTN Size = kKeyOptionHeaderSize + kInputKeySize * KeyCount;
  Zel::PoolPtr<UINT8> Record(static_cast<UINT8 *>(AllocateZeroPool(Size)));
  if (!Record) {
    Report(STR_GEN_OUT_MEM);
    return SHELL_OUT_OF_RESOURCES;
  }
  UINT32 Packed = static_cast<UINT32>(KeyData);
  CopyMem(Record.Get(), &Packed, sizeof(Packed));
  // Each key is a pair of words, scan code and then character. The scan code must be followed by a
  // blank, since its character has to come next; the character may end the text.
  for (UINTN Key = 0; Key < KeyCount; Key++) {
    UINT64 ScanCode;
    UINT64 UnicodeChar;
    if (!ReadValue(Walker, MAX_UINT16, TRUE, &ScanCode)) {
      Report(STR_GEN_PARAM_INV, Walker);
      return SHELL_INVALID_PARAMETER;
    }
    Walker = NextWord(Walker);
    if (!ReadValue(Walker, MAX_UINT16, FALSE, &UnicodeChar)) {
      Report(STR_GEN_PARAM_INV, Walker);
      return SHELL_INVALID_PARAMETER;
    }
    Walker = NextWord(Walker);
    UINT16 Input[2] = {static_cast<UINT16>(ScanCode), static_cast<UINT16>(UnicodeChar)};
    CopyMem(Record.Get() + kKeyOptionHeaderSize + kInputKeySize * Key, Input, sizeof(Input));
  }
  // The 10-byte header holds the key data at offset 0, the option's CRC at 4 and the option number
  // at 8; the keys follow it.
  CopyMem(Record.Get() + 8, &OptionNumber, sizeof(OptionNumber));
  UINT32 Crc = 0;
  // Fails when the boot option is missing or malformed. This happens before a name is chosen, so
  // no key variable is written for such an option.
  if (EFI_ERROR(BcfgBootOptionCrc(&Crc, OptionNumber))) {
    Report(STR_GEN_PARAM_INV, u"Option Index");
    return SHELL_INVALID_PARAMETER;
  }
  CopyMem(Record.Get() + 4, &Crc, sizeof(Crc));

  CHAR16 Name[kBcfgNameLength];
  UINTN Number = 0;
  // Takes the first Key#### that does not exist, probing with size 0 so that no data is read.
  // Number is wider than 16 bits, which lets it reach 0x10000 and end the loop when all names are
  // in use.
  for (; Number <= kLastKeyNumber; Number++) {
    BcfgOptionName(Name, u"Key", Number);
    UINTN Probe = 0;
    if (gRT->GetVariable(Name, &gEfiGlobalVariableGuid, NULL, &Probe, NULL) == EFI_NOT_FOUND) {
      break;
    }
  }
  if (Number > kLastKeyNumber) {
    Report(STR_BCFG_NO_KEY_NUMBER);
    return SHELL_INVALID_PARAMETER;
  }
  if (EFI_ERROR(BcfgWriteVariable(Name, Size, Record.Get()))) {
    Report(STR_BCFG_SET_FAIL, Name);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

// Reads the file in one piece and treats a short read as an error. The buffer is one byte larger
// than the file, so an empty file also gets a valid buffer, and the size check before it keeps
// that extra byte from wrapping the sum.
EFI_STATUS ReadWholeFile(CONST CHAR16 *FileName, Zel::PoolPtr<UINT8> &Data, UINTN *Size) {
  Zel::ShellFile File;
  EFI_STATUS Status = ShellOpenFileByName(FileName, File.Out(), EFI_FILE_MODE_READ, 0);
  UINT64 FileSize = 0;
  if (!EFI_ERROR(Status)) {
    Status = ShellGetFileSize(File.Get(), &FileSize);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (FileSize > MAX_UINTN - 1) {
    return EFI_BAD_BUFFER_SIZE;
  }
  *Size = static_cast<UINTN>(FileSize);
  Data.Reset(static_cast<UINT8 *>(AllocateZeroPool(*Size + 1)));
  if (!Data) {
    Report(STR_GEN_OUT_MEM);
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Read = *Size;
  Status = ShellReadFile(File.Get(), &Read, Data.Get());
  // Read now holds the number of bytes delivered; fewer than the file's size becomes
  // EFI_END_OF_FILE.
  return !EFI_ERROR(Status) && Read != *Size ? EFI_END_OF_FILE : Status;
}

// Takes the data from the file when FileName is given and otherwise from Text, which must then not
// be NULL. Text is stored with its NUL: "abc" becomes 8 bytes.
SHELL_STATUS SetOptionalData(UINT16 OptionNumber, UINT32 ListKind, CONST CHAR16 *FileName, CONST CHAR16 *Text) {
  Zel::PoolPtr<UINT8> FileData;
  UINTN Size = 0;
  CONST UINT8 *Data = reinterpret_cast<CONST UINT8 *>(Text);
  EFI_STATUS Status = EFI_SUCCESS;
  if (FileName != NULL) {
    Status = ReadWholeFile(FileName, FileData, &Size);
    Data = FileData.Get();
  } else {
    Size = StrSize(Text);
  }
  CHAR16 Name[kBcfgNameLength];
  BcfgOptionName(Name, BcfgListPrefix(ListKind), OptionNumber);
  if (Status == EFI_OUT_OF_RESOURCES) {
    return SHELL_OUT_OF_RESOURCES;
  }
  if (!EFI_ERROR(Status)) {
    Status = BcfgUpdateOptionalData(OptionNumber, Size, Data, ListKind);
  }
  // A malformed stored option gets a message of its own; the failures left after this share the
  // set-failed message.
  if (Status == EFI_VOLUME_CORRUPTED) {
    Report(STR_BCFG_VAR_CORRUPT, Name);
    return SHELL_INVALID_PARAMETER;
  }
  if (EFI_ERROR(Status)) {
    Report(STR_BCFG_SET_FAIL, Name);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

}  // namespace

// Replaces only the tail of the option: attributes, description and path are copied byte for byte.
// The old option is parsed first, because the place where the optional data starts follows from
// the lengths inside it.
EFI_STATUS BcfgUpdateOptionalData(IN UINT16 OptionNumber, IN UINTN DataSize, IN CONST UINT8 *Data, IN UINT32 ListKind) {
  CHAR16 Name[kBcfgNameLength];
  BcfgOptionName(Name, BcfgListPrefix(ListKind), OptionNumber);
  Zel::PoolPtr<UINT8> Option;
  UINTN Size;
  EFI_STATUS Status = BcfgReadVariable(Name, Option, &Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  BCFG_LOAD_OPTION_VIEW View;
  Status = BcfgParseLoadOption(Option.Get(), Size, &View);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Everything before the optional data: 100 bytes with 22 of optional data keep 78, and 8 new
  // bytes make a variable of 86.
  UINTN Kept = Size - View.OptionalDataSize;
  if (DataSize > MAX_UINTN - Kept) {
    return EFI_BAD_BUFFER_SIZE;
  }
  Zel::PoolPtr<UINT8> NewOption(static_cast<UINT8 *>(AllocateZeroPool(Kept + DataSize + 1)));
  if (!NewOption) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(NewOption.Get(), Option.Get(), Kept);
  CopyMem(NewOption.Get() + Kept, Data, DataSize);
  return BcfgWriteVariable(Name, Kept + DataSize, NewOption.Get());
}

// The CRC covers the whole variable, optional data included, so a later change to the option no
// longer matches a CRC stored earlier. The name is always built with "Boot", and *Crc is written
// only on success.
EFI_STATUS BcfgBootOptionCrc(OUT UINT32 *Crc, IN UINT16 OptionNumber) {
  CHAR16 Name[kBcfgNameLength];
  BcfgOptionName(Name, u"Boot", OptionNumber);
  Zel::PoolPtr<UINT8> Option;
  UINTN Size;
  EFI_STATUS Status = BcfgReadVariable(Name, Option, &Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A hot key bound to a malformed option could never boot it.
  BCFG_LOAD_OPTION_VIEW View;
  Status = BcfgParseLoadOption(Option.Get(), Size, &View);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT32 Value = 0;
  Status = gBS->CalculateCrc32(Option.Get(), Size, &Value);
  if (!EFI_ERROR(Status)) {
    *Crc = Value;
  }
  return Status;
}

SHELL_STATUS BcfgAddOptionalData(IN CONST CHAR16 *OptionText, IN CONST UINT16 *OrderArray, IN UINTN OrderCount,
                                 IN UINT32 ListKind) {
  CONST CHAR16 *Walker = SkipBlanks(OptionText);
  UINT64 Index;
  // Index is a position in the order, not an option number: with order {3, 0, 5}, index 2 means
  // option 5. A blank must follow it, because the new data or key comes after it. The range test
  // runs only once ReadValue has set Index.
  if (!ReadValue(Walker, MAX_UINT16, TRUE, &Index) || Index >= OrderCount) {
    Report(STR_GEN_PARAM_INV, u"Option Index");
    return SHELL_INVALID_PARAMETER;
  }
  UINT16 OptionNumber = OrderArray[Index];
  Walker = NextWord(Walker);
  if (*Walker == L'"') {
    CONST CHAR16 *Closing = StrStr(Walker + 1, u"\"");
    // The next quote must be the last character, so neither a quote inside the text nor anything
    // after it is accepted.
    if (Closing == NULL || Closing[1] != L'\0') {
      Report(STR_GEN_PARAM_INV, Walker);
      return SHELL_INVALID_PARAMETER;
    }
    // Characters between the quotes: for "abc" the closing quote is 4 past the opening one, which
    // gives 3.
    UINTN Length = static_cast<UINTN>(Closing - Walker - 1);
    Zel::PoolPtr<CHAR16> Text(static_cast<CHAR16 *>(AllocateZeroPool((Length + 1) * sizeof(CHAR16))));
    if (!Text) {
      Report(STR_BCFG_MEM_ALLOC);
      return SHELL_OUT_OF_RESOURCES;
    }
    CopyMem(Text.Get(), Walker + 1, Length * sizeof(CHAR16));
    // A quoted text that names an existing path is read as a file, which allows file names with
    // blanks; otherwise the text itself becomes the data.
    BOOLEAN IsFile = !EFI_ERROR(ShellPathExists(Text.Get()));
    return SetOptionalData(OptionNumber, ListKind, IsFile ? Text.Get() : NULL, Text.Get());
  }
  // Without quotes a single word can only be a file name, so a path that does not exist is an
  // error and not taken as text.
  if (StrStr(Walker, u" ") == NULL) {
    if (EFI_ERROR(ShellPathExists(Walker))) {
      Report(STR_GEN_FIND_FAIL, Walker);
      return SHELL_INVALID_PARAMETER;
    }
    return SetOptionalData(OptionNumber, ListKind, Walker, NULL);
  }
  // Hot keys are tied to boot options: AddHotKey takes its CRC from the Boot#### variable, so a
  // driver option's number would name the wrong one.
  if (ListKind != BcfgListBoot) {
    Report(STR_BCFG_BOOT_ONLY);
    return SHELL_INVALID_PARAMETER;
  }
  return AddHotKey(Walker, OptionNumber);
}
