// Configuration strings from outside on arbitrary UCS-2 text: the check,
// ConfigToBlock, BlockToConfig and GetAltConfig must stay inside the
// string and the block, report progress inside the string, and agree with
// each other: what ConfigToBlock or BlockToConfig accepts passes the check,
// and a response BlockToConfig writes converts back to the same bytes.
// ConfigToBlock reads one response of a longer string; what it read must
// pass the check.
#include <HostPkg/FuzzMachine.h>
#include <Library/HiiConfigRoutingLib.h>
#include <Library/HiiConfigStringLib.h>
#include <Library/MemoryAllocationLib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

EFI_HII_CONFIG_ROUTING_PROTOCOL *const R = &gZelHiiConfigRouting;

void CheckProgress(const std::vector<CHAR16> &Text, EFI_STRING Progress) {
  Host::FuzzCheck(Progress >= Text.data() && Progress < Text.data() + Text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::FuzzMachine();
  // An exact-size terminated copy: a read past the terminator is a report.
  std::vector<CHAR16> Text(Size / 2 + 1, 0);
  std::memcpy(Text.data(), Data, Size / 2 * 2);
  EFI_STRING String = Text.data();

  const CHAR16 *Fault = nullptr;
  bool Valid = !EFI_ERROR(HiiConfigStringCheck(String, &Fault));
  if (!Valid) {
    Host::FuzzCheck(Fault >= Text.data() && Fault < Text.data() + Text.size());
  }

  UINT8 Block[64];
  std::memset(Block, 0xA5, sizeof(Block));
  UINTN BlockSize = sizeof(Block);
  EFI_STRING Progress = nullptr;
  EFI_STATUS Status = R->ConfigToBlock(R, String, Block, &BlockSize, &Progress);
  CheckProgress(Text, Progress);
  if (!EFI_ERROR(Status)) {
    // It reads one response, up to the next header: that much is valid.
    std::vector<CHAR16> Read(String, Progress);
    Read.push_back(0);
    Host::FuzzCheck(!EFI_ERROR(HiiConfigStringCheck(Read.data(), &Fault)) && BlockSize < sizeof(Block));
  }

  UINT8 Source[64];
  for (size_t Index = 0; Index < sizeof(Source); Index++) {
    Source[Index] = (UINT8)(Index * 37 + 1);
  }
  EFI_STRING Config = nullptr;
  Status = R->BlockToConfig(R, String, Source, sizeof(Source), &Config, &Progress);
  CheckProgress(Text, Progress);
  if (!EFI_ERROR(Status)) {
    Host::FuzzCheck(!EFI_ERROR(HiiConfigStringCheck(Config, &Fault)));
    UINT8 Back[64];
    std::memcpy(Back, Source, sizeof(Back));
    UINTN BackSize = sizeof(Back);
    Host::FuzzCheck(R->ConfigToBlock(R, Config, Back, &BackSize, &Progress) == EFI_SUCCESS);
    Host::FuzzCheck(std::memcmp(Back, Source, sizeof(Back)) == 0);
    FreePool(Config);
  }

  UINT16 Id = 0;
  for (const UINT16 *AltCfgId : {(const UINT16 *)nullptr, (const UINT16 *)&Id}) {
    EFI_STRING Answer = nullptr;
    Status = R->GetAltConfig(R, String, nullptr, nullptr, nullptr, AltCfgId, &Answer);
    if (!EFI_ERROR(Status)) {
      Host::FuzzCheck(Valid && !EFI_ERROR(HiiConfigStringCheck(Answer, &Fault)));
      FreePool(Answer);
    }
  }
  return 0;
}
