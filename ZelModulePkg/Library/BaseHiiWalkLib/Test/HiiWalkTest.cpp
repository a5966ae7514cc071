// The bounded walks over package lists and opcodes: every item they yield
// lies inside its container, and a length of 0, one shorter than a header
// or one past the container ends the walk with EFI_NOT_FOUND.
#include <Library/HiiWalkLib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Feeds hand-made byte vectors to the walks and compares the item lengths they yield, and their
// final status, with expected values. List lays packages behind a 20-byte header whose length
// field, at offset 16, can be falsified through LengthAdjust, and Package can likewise state a
// length that differs from its real size. WalkPackages drives the package cases and checks the
// bounds of each item; the opcode and forms package tests run their walks directly.
std::vector<UINT8> List(const std::vector<std::vector<UINT8>> &Packages, INT32 LengthAdjust = 0) {
  std::vector<UINT8> Bytes(20, 0x11);
  for (const auto &Package : Packages) {
    Bytes.insert(Bytes.end(), Package.begin(), Package.end());
  }
  UINT32 Length = (UINT32)((INT32)Bytes.size() + LengthAdjust);
  std::memcpy(&Bytes[16], &Length, 4);
  return Bytes;
}

// The length takes the low 24 bits and the type the top 8: Package(2, 9, 8) starts 09 00 00 02 but
// holds only 8 bytes. Size must be at least 4 for the header copy.
std::vector<UINT8> Package(UINT8 Type, UINT32 Length, size_t Size) {
  std::vector<UINT8> Bytes(Size, 0);
  UINT32 Header = Length | ((UINT32)Type << 24);
  std::memcpy(Bytes.data(), &Header, 4);
  return Bytes;
}

// The lengths of the packages a walk yields, and its status.
std::pair<std::vector<UINTN>, EFI_STATUS> WalkPackages(const std::vector<UINT8> &Bytes) {
  HII_WALK Walk;
  std::vector<UINTN> Lengths;
  if (EFI_ERROR(HiiWalkPackageList(Bytes.data(), Bytes.size(), &Walk))) {
    // A list that is refused must still leave a walk that can be asked for items and yields none.
    EXPECT_EQ(HiiNextPackage(&Walk), nullptr);
    return {Lengths, Walk.Status};
  }
  while (const EFI_HII_PACKAGE_HEADER *Next = HiiNextPackage(&Walk)) {
    EXPECT_GE((const UINT8 *)Next, Bytes.data() + 20);
    EXPECT_LE((const UINT8 *)Next + Next->Length, Bytes.data() + Bytes.size());
    Lengths.push_back(Next->Length);
  }
  EXPECT_EQ(HiiNextPackage(&Walk), nullptr);  // it stays ended
  return {Lengths, Walk.Status};
}

TEST(HiiWalk, PackageListsEndAtTheirLengthOrAtAMalformedPackage) {
  std::vector<UINT8> Forms = Package(EFI_HII_PACKAGE_FORMS, 6, 6);
  std::vector<UINT8> End = Package(EFI_HII_PACKAGE_END, 4, 4);
  struct {
    const char *Name;
    std::vector<UINT8> Bytes;
    std::vector<UINTN> Lengths;
    EFI_STATUS Status;
  } Cases[] = {
      {"two packages", List({Forms, End}), {6, 4}, EFI_SUCCESS},
      {"header only", List({}), {}, EFI_SUCCESS},
      {"shorter than a header", std::vector<UINT8>(19), {}, EFI_NOT_FOUND},
      {"list length below its header", List({Forms}, -7), {}, EFI_NOT_FOUND},
      {"list length past the buffer", List({Forms}, 1), {}, EFI_NOT_FOUND},
      {"a package of length 0", List({Forms, Package(2, 0, 4), End}), {6}, EFI_NOT_FOUND},
      {"a package shorter than its header", List({Package(2, 3, 4)}), {}, EFI_NOT_FOUND},
      {"a package past the list", List({Forms, Package(2, 9, 8)}), {6}, EFI_NOT_FOUND},
      {"a package cut by the list's length", List({Forms, End}, -2), {6}, EFI_NOT_FOUND},
      {"a header cut by the list's end", List({Forms, std::vector<UINT8>(3)}), {6}, EFI_NOT_FOUND},
  };
  // In the case of the list cut by 2, 30 bytes claim to be 28. After the 20-byte header and the
  // 6-byte package 2 bytes remain, too few for a package header, so the walk fails after one item.
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    auto [Lengths, Status] = WalkPackages(Case.Bytes);
    EXPECT_EQ(Lengths, Case.Lengths);
    EXPECT_EQ(Status, Case.Status);
  }
}

TEST(HiiWalk, OpCodesEndAtTheirContainerOrAtAMalformedOpCode) {
  struct {
    const char *Name;
    std::vector<UINT8> Bytes;
    std::vector<UINTN> Lengths;
    EFI_STATUS Status;
  } Cases[] = {
      {"two opcodes, scope bits ignored", {0x0E, 0x83, 0, 0x29, 0x02}, {3, 2}, EFI_SUCCESS},
      {"empty", {}, {}, EFI_SUCCESS},
      {"length 0", {0x29, 0x02, 0x02, 0x00, 0x29, 0x02}, {2}, EFI_NOT_FOUND},
      {"length 1", {0x02, 0x81}, {}, EFI_NOT_FOUND},
      {"past the container", {0x29, 0x02, 0x02, 0x05, 0, 0}, {2}, EFI_NOT_FOUND},
      {"a lone byte", {0x29, 0x02, 0x29}, {2}, EFI_NOT_FOUND},
  };
  // The low 7 bits of the second byte are the length: 0x83 means 3 with the scope bit set, and
  // 0x81 means 1, which is shorter than the 2-byte header.
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    HII_WALK Walk;
    HiiWalkOpCodes(Case.Bytes.data(), Case.Bytes.size(), &Walk);
    std::vector<UINTN> Lengths;
    while (const EFI_IFR_OP_HEADER *OpCode = HiiNextOpCode(&Walk)) {
      Lengths.push_back(OpCode->Length);
    }
    EXPECT_EQ(Lengths, Case.Lengths);
    EXPECT_EQ(Walk.Status, Case.Status);
  }
}

TEST(HiiWalk, AFormsPackageIsWalkedFromItsFirstOpCodeToItsLength) {
  // The package says 8 bytes: its opcodes are the 4 after the header, not
  // the bytes that follow it in the buffer.
  std::vector<UINT8> Bytes = Package(EFI_HII_PACKAGE_FORMS, 8, 12);
  // These fill the buffer to its end with four valid opcodes, so a walk that ignored the package
  // length would count 4 instead of 2.
  const UINT8 OpCodes[] = {0x02, 0x02, 0x29, 0x02, 0x29, 0x02, 0x29, 0x02};
  std::memcpy(&Bytes[4], OpCodes, sizeof(OpCodes));
  HII_WALK Walk;
  HiiWalkFormPackage((const EFI_HII_PACKAGE_HEADER *)Bytes.data(), &Walk);
  size_t Count = 0;
  while (HiiNextOpCode(&Walk) != nullptr) {
    Count++;
  }
  EXPECT_EQ(Count, 2u);
  EXPECT_EQ(Walk.Status, EFI_SUCCESS);
}

}  // namespace
