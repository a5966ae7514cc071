// The class scan: a class GUID counts only inside its opcode, only FORM_SET
// opcodes count, the walk yields every match in order (the last wins for
// FindFormSetByClassIn), and a malformed opcode ends the scan.
#include <Library/FormSetClassScanLib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

const EFI_GUID kClass = {0xe58809f8, 0xfbc1, 0x48e2, {0x88, 0x3a, 0xa3, 0x0f, 0xdc, 0x4b, 0x44, 0x1e}};
const EFI_GUID kOther = {0x93039971, 0x8545, 0x4b04, {0xb4, 0x5e, 0x32, 0xeb, 0x83, 0x26, 0x04, 0x0e}};

// A FORM_SET opcode with the given title, class count in its flags and
// class GUIDs; Length overrides the opcode's length byte when not 0.
std::vector<UINT8> FormSet(UINT8 FormSetByte, UINT16 Title, UINT8 Count, const std::vector<EFI_GUID> &Classes,
                           UINT8 Length = 0) {
  std::vector<UINT8> Bytes(23, 0);
  Bytes[0] = 0x0E;
  std::memset(&Bytes[2], FormSetByte, sizeof(EFI_GUID));
  std::memcpy(&Bytes[18], &Title, 2);
  UINT16 Help = static_cast<UINT16>(Title + 1);
  std::memcpy(&Bytes[20], &Help, 2);
  Bytes[22] = Count;
  for (const EFI_GUID &Class : Classes) {
    const UINT8 *Raw = reinterpret_cast<const UINT8 *>(&Class);
    Bytes.insert(Bytes.end(), Raw, Raw + sizeof(EFI_GUID));
  }
  Bytes[1] = Length != 0 ? Length : static_cast<UINT8>(Bytes.size());
  return Bytes;
}

std::vector<UINT8> Joined(const std::vector<std::vector<UINT8>> &OpCodes) {
  std::vector<UINT8> Bytes;
  for (const auto &OpCode : OpCodes) {
    Bytes.insert(Bytes.end(), OpCode.begin(), OpCode.end());
  }
  return Bytes;
}

struct Case {
  const char *Name;
  std::vector<UINT8> Buffer;
  BOOLEAN Found;
  UINT16 Title;
  UINT8 FormSetByte;
};

TEST(FormSetClassScan, FindsTheClassOnlyInsideEachOpCode) {
  // The opcode says three classes but holds one; the bytes after it, which
  // happen to be the class GUID, are no class of it.
  std::vector<UINT8> Claims3Holds1 = FormSet(0xA1, 10, 3, {kOther});
  const UINT8 *Raw = reinterpret_cast<const UINT8 *>(&kClass);
  std::vector<UINT8> ClassAfter = Joined({Claims3Holds1, std::vector<UINT8>(Raw, Raw + sizeof(EFI_GUID))});
  std::vector<UINT8> Truncated = FormSet(0xA3, 30, 1, {kClass});
  Truncated[1] = 30;  // the GUID would run 9 bytes past the opcode
  Truncated.resize(30);
  const Case Cases[] = {
      {"one class that matches", FormSet(0xA1, 10, 1, {kClass}), TRUE, 10, 0xA1},
      {"no class", FormSet(0xA1, 10, 0, {}), FALSE, 0, 0},
      {"another class", FormSet(0xA1, 10, 1, {kOther}), FALSE, 0, 0},
      {"the second of two", FormSet(0xA1, 10, 2, {kOther, kClass}), TRUE, 10, 0xA1},
      {"a count past the opcode", ClassAfter, FALSE, 0, 0},
      {"only the second opcode matches", Joined({FormSet(0xA1, 10, 1, {kOther}), FormSet(0xA2, 20, 1, {kClass})}), TRUE,
       20, 0xA2},
      {"the last of two matches", Joined({FormSet(0xA1, 10, 1, {kClass}), FormSet(0xA2, 20, 1, {kClass})}), TRUE, 20,
       0xA2},
      {"a GUID cut by the opcode's length", Truncated, FALSE, 0, 0},
      {"a length past the buffer", FormSet(0xA1, 10, 1, {kClass}, 60), FALSE, 0, 0},
      {"a zero length ends the scan",
       Joined({FormSet(0xA1, 10, 1, {kOther}, 0), {0x0E, 0x00}, FormSet(0xA2, 20, 1, {kClass})}), FALSE, 0, 0},
      {"a short opcode is skipped", Joined({{0x0E, 0x02}, FormSet(0xA2, 20, 1, {kClass})}), TRUE, 20, 0xA2},
      {"another opcode with the same bytes",
       [] {
         std::vector<UINT8> Form = FormSet(0xA1, 10, 1, {kClass});
         Form[0] = 0x01;
         return Form;
       }(),
       FALSE, 0, 0},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Name);
    EFI_STRING_ID Prompt = 0, Help = 0;
    EFI_GUID Guid = {};
    BOOLEAN Found = FindFormSetByClassIn(Each.Buffer.data(), Each.Buffer.size(), &kClass, &Prompt, &Help, &Guid);
    EXPECT_EQ(Found, Each.Found);
    if (Each.Found) {
      EXPECT_EQ(Prompt, Each.Title);
      EXPECT_EQ(Help, Each.Title + 1);
      EXPECT_EQ(reinterpret_cast<const UINT8 *>(&Guid)[0], Each.FormSetByte);
    }
  }
}

TEST(FormSetClassScan, WalkYieldsEveryMatchingFormSetInOrder) {
  std::vector<UINT8> Buffer = Joined({FormSet(0xA1, 10, 1, {kClass}), FormSet(0xA2, 20, 1, {kOther}),
                                      FormSet(0xA3, 30, 2, {kOther, kClass}), FormSet(0xA4, 40, 1, {kClass})});
  HII_WALK Walk;
  HiiWalkOpCodes(Buffer.data(), Buffer.size(), &Walk);
  std::vector<std::pair<UINT16, UINT8>> Seen;
  FORM_SET_CLASS_MATCH Match;
  while (NextFormSetOfClass(&Walk, &kClass, &Match)) {
    Seen.emplace_back(Match.TitleId, reinterpret_cast<const UINT8 *>(&Match.FormSetGuid)[0]);
    EXPECT_EQ(Match.HelpId, Match.TitleId + 1);
  }
  EXPECT_EQ(Seen, (std::vector<std::pair<UINT16, UINT8>>{{10, 0xA1}, {30, 0xA3}, {40, 0xA4}}));
}

}  // namespace
