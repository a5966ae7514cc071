// Forms packages built byte by byte for the tests, and an IFR reader of
// the tests' own that turns an exported package list back into opcodes:
// the library's results are checked against code that shares nothing
// with it.
#pragma once

#include <Uefi/UefiInternalFormRepresentation.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using OpCodeBytes = std::vector<UINT8>;

inline OpCodeBytes FormSetBytes(const EFI_GUID &Guid) {
  OpCodeBytes Bytes(sizeof(EFI_IFR_FORM_SET));
  Bytes[0] = EFI_IFR_FORM_SET_OP;
  Bytes[1] = 0x80 | sizeof(EFI_IFR_FORM_SET);
  std::memcpy(&Bytes[2], &Guid, sizeof(Guid));
  return Bytes;
}
inline OpCodeBytes FormBytes(UINT16 FormId) {
  return {EFI_IFR_FORM_OP, 0x80 | 6, (UINT8)FormId, (UINT8)(FormId >> 8), 0, 0};
}
inline OpCodeBytes EndBytes() {
  return {EFI_IFR_END_OP, 2};
}
inline OpCodeBytes LabelBytes(UINT16 Number) {
  OpCodeBytes Bytes(sizeof(EFI_IFR_GUID_LABEL));
  Bytes[0] = EFI_IFR_GUID_OP;
  Bytes[1] = sizeof(EFI_IFR_GUID_LABEL);
  std::memcpy(&Bytes[2], &gIfrExtensionGuid, sizeof(EFI_GUID));
  Bytes[18] = EFI_IFR_EXTEND_OP_LABEL;
  Bytes[19] = (UINT8)Number;
  Bytes[20] = (UINT8)(Number >> 8);
  return Bytes;
}
inline OpCodeBytes SubtitleBytes(UINT16 Prompt) {
  return {EFI_IFR_SUBTITLE_OP, 7, (UINT8)Prompt, (UINT8)(Prompt >> 8), 0, 0, 0};
}

// A package array (UINT32 length, then one forms package) of the opcodes.
inline std::vector<UINT8> FormsArray(const std::vector<OpCodeBytes> &OpCodes) {
  std::vector<UINT8> Package(4);
  for (const OpCodeBytes &OpCode : OpCodes) {
    Package.insert(Package.end(), OpCode.begin(), OpCode.end());
  }
  UINT32 Header = (UINT32)Package.size() | ((UINT32)EFI_HII_PACKAGE_FORMS << 24);
  std::memcpy(Package.data(), &Header, 4);
  std::vector<UINT8> Array(4);
  UINT32 Total = (UINT32)Package.size() + 4;
  std::memcpy(Array.data(), &Total, 4);
  Array.insert(Array.end(), Package.begin(), Package.end());
  return Array;
}

// The opcodes of each forms package of an exported package list; a
// malformed length fails the test.
inline std::vector<std::vector<OpCodeBytes>> FormsPackagesOf(const std::vector<UINT8> &List) {
  std::vector<std::vector<OpCodeBytes>> Packages;
  UINT32 ListLength = 0;
  EXPECT_GE(List.size(), 20u);
  std::memcpy(&ListLength, &List[16], 4);
  EXPECT_EQ(ListLength, List.size());
  for (size_t Offset = 20; Offset + 4 <= List.size();) {
    UINT32 Word = 0;
    std::memcpy(&Word, &List[Offset], 4);
    size_t Length = Word & 0xFFFFFF;
    if (Length < 4 || Offset + Length > List.size()) {
      ADD_FAILURE() << "package length " << Length << " at " << Offset;
      break;
    }
    if ((Word >> 24) == EFI_HII_PACKAGE_FORMS) {
      std::vector<OpCodeBytes> OpCodes;
      for (size_t At = Offset + 4; At < Offset + Length;) {
        size_t OpLength = List[At + 1] & 0x7F;
        if (OpLength < 2 || At + OpLength > Offset + Length) {
          ADD_FAILURE() << "opcode length " << OpLength << " at " << At;
          break;
        }
        OpCodes.emplace_back(List.begin() + At, List.begin() + At + OpLength);
        At += OpLength;
      }
      Packages.push_back(OpCodes);
    }
    Offset += Length;
  }
  return Packages;
}

// The opcodes inside form FormId of a package (its FORM opcode to the END
// that closes its scope, both left out).
inline std::vector<OpCodeBytes> FormContent(const std::vector<OpCodeBytes> &Package, UINT16 FormId) {
  for (size_t Index = 0; Index < Package.size(); Index++) {
    const OpCodeBytes &OpCode = Package[Index];
    if (OpCode[0] != EFI_IFR_FORM_OP || (UINT16)(OpCode[2] | (OpCode[3] << 8)) != FormId) {
      continue;
    }
    std::vector<OpCodeBytes> Content;
    int Depth = 1;
    for (size_t Inner = Index + 1; Inner < Package.size(); Inner++) {
      const OpCodeBytes &Each = Package[Inner];
      if (Each[0] == EFI_IFR_END_OP && --Depth == 0) {
        return Content;
      }
      if (Each[1] & 0x80) {
        Depth++;
      }
      Content.push_back(Each);
    }
    ADD_FAILURE() << "form " << FormId << " is not closed";
    return Content;
  }
  ADD_FAILURE() << "no form " << FormId;
  return {};
}
