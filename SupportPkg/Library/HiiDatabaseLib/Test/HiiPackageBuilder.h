// Small package lists for the database's tests, built byte by byte so that
// each fixture shows the one fault it carries.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

#include <cstring>
#include <string>
#include <vector>

namespace HiiBuild {

using Bytes = std::vector<UINT8>;

inline void Put16(Bytes &Out, UINT32 Value) {
  Out.push_back((UINT8)Value);
  Out.push_back((UINT8)(Value >> 8));
}

inline void Put32(Bytes &Out, UINT32 Value) {
  Put16(Out, Value & 0xFFFF);
  Put16(Out, Value >> 16);
}

inline Bytes Ucs2(const std::u16string &Text) {
  Bytes Out;
  for (char16_t Char : Text) {
    Put16(Out, Char);
  }
  Put16(Out, 0);
  return Out;
}

inline Bytes Concat(std::initializer_list<Bytes> Parts) {
  Bytes Out;
  for (const Bytes &Part : Parts) {
    Out.insert(Out.end(), Part.begin(), Part.end());
  }
  return Out;
}

// A package of Type around Body, its header's length Adjust bytes off.
inline Bytes Package(UINT8 Type, const Bytes &Body, int Adjust = 0) {
  Bytes Out;
  Put32(Out, (UINT32)((int)(Body.size() + 4) + Adjust) | ((UINT32)Type << 24));
  Out.insert(Out.end(), Body.begin(), Body.end());
  return Out;
}

// A string package for Language whose blocks are Blocks (the end block is
// the caller's to add).
inline Bytes Strings(const std::string &Language, const Bytes &Blocks) {
  Bytes Body;
  const UINT32 HeaderSize = (UINT32)(OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, Language) + Language.size() + 1);
  Put32(Body, HeaderSize);
  Put32(Body, HeaderSize);
  Body.resize(Body.size() + 32 + 2, 0);
  Body.insert(Body.end(), Language.begin(), Language.end());
  Body.push_back(0);
  Body.insert(Body.end(), Blocks.begin(), Blocks.end());
  return Package(EFI_HII_PACKAGE_STRINGS, Body);
}

inline Bytes Ucs2Block(const std::u16string &Text) {
  return Concat({{EFI_HII_SIBT_STRING_UCS2}, Ucs2(Text)});
}

inline const Bytes kEndBlock = {EFI_HII_SIBT_END};

// A forms package holding Ops (whole opcodes).
inline Bytes Forms(const Bytes &Ops) {
  return Package(EFI_HII_PACKAGE_FORMS, Ops);
}

// A form-set opcode pair: an opcode header and its end.
inline const Bytes kFormSetOps =
    Concat({{EFI_IFR_FORM_SET_OP, 0x80 | 24}, Bytes(22, 0x5A), {EFI_IFR_END_OP, 0x80 | 2}});

// A package list with the given packages and an end package; its header's
// length Adjust bytes off.
inline Bytes List(std::initializer_list<Bytes> Packages, int Adjust = 0, UINT8 GuidByte = 0x42) {
  Bytes Out(16, GuidByte);
  Put32(Out, 0);
  for (const Bytes &Package : Packages) {
    Out.insert(Out.end(), Package.begin(), Package.end());
  }
  Bytes End = {4, 0, 0, EFI_HII_PACKAGE_END};
  Out.insert(Out.end(), End.begin(), End.end());
  UINT32 Length = (UINT32)((int)Out.size() + Adjust);
  std::memcpy(&Out[16], &Length, 4);
  return Out;
}

}  // namespace HiiBuild
