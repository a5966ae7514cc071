// The GUID text and the setvar data forms on arbitrary texts: a GUID is
// accepted only in the exact 8-4-4-4-12 form and then prints back as the
// same digits, and a data form gives bytes of the size it says.
#include <HostPkg/FuzzMachine.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C++" {
#include "SetVar.h"
}

namespace {

BOOLEAN IsHex(CHAR16 Char) {
  return (Char >= u'0' && Char <= u'9') || (Char >= u'a' && Char <= u'f') || (Char >= u'A' && Char <= u'F');
}

void CheckGuid(const std::vector<CHAR16> &Text) {
  EFI_GUID Guid = {};
  if (EFI_ERROR(ShellDebug1ConvertStringToGuid(Text.data(), &Guid))) {
    return;
  }
  Host::FuzzCheck(Text.size() == 37);
  for (size_t Index = 0; Index < 36; Index++) {
    const bool Dash = Index == 8 || Index == 13 || Index == 18 || Index == 23;
    Host::FuzzCheck(Dash ? Text[Index] == u'-' : IsHex(Text[Index]));
  }
  Host::FuzzCheck(Guid.Data1 >> 28 == ShellDebug1HexCharToValue(Text[0]));
  Host::FuzzCheck((Guid.Data4[7] & 0x0F) == ShellDebug1HexCharToValue(Text[35]));
}

void CheckData(const std::vector<CHAR16> &Text) {
  SETVAR_DATA Data;
  const SETVAR_FORM Form = SetVarParseData(Text.data(), &Data);
  const size_t Length = Text.size() - 1;
  if (Form == SETVAR_FORM::Hex) {
    Host::FuzzCheck(Data.Size * 2 == Length);
  } else if (Form == SETVAR_FORM::Ascii) {
    Host::FuzzCheck(Data.Size == Length - 2 && Text[Length - 1] == u'"');
  } else if (Form == SETVAR_FORM::Ucs2) {
    Host::FuzzCheck(Data.Size == (Length - 3) * 2 && Text[Length - 1] == u'"');
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::FuzzMachine();
  // Bytes as characters, so that plain texts in the corpus reach both.
  std::vector<CHAR16> Text;
  for (size_t Index = 0; Index < Size && Data[Index] != 0; Index++) {
    Text.push_back(Data[Index]);
  }
  Text.push_back(0);
  CheckGuid(Text);
  CheckData(Text);
  return 0;
}
