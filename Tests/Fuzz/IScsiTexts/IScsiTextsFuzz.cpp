// The iSCSI driver's text readers on arbitrary text (names, LUNs, IPv4
// addresses, hexadecimal CHAP values, key lists, redirect addresses, DHCP
// root paths) and
// the iBFT builder on arbitrary settings: no read past a terminator or a
// field, no write past a buffer, and a built table always sums to 0 with
// its strings above its structures.
#include <HostPkg/FuzzMachine.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../../../ZelModulePkg/Universal/Network/Quorrel/IScsiDhcp.h"
#include "../../../ZelModulePkg/Universal/Network/Quorrel/IScsiIbft.h"
#include "../../../ZelModulePkg/Universal/Network/Quorrel/IScsiMisc.h"

namespace {

void Texts(const std::vector<CHAR8> &Text) {
  std::vector<CHAR8> Name(Text);
  IScsiNormalizeName(Name.data(), Name.size() > 0 ? Name.size() - 1 : 0);
  UINT8 Lun[8];
  if (IScsiAsciiStrToLun(Text.data(), Lun) == EFI_SUCCESS) {
    CHAR16 Back[ISCSI_LUN_STR_MAX_LEN];
    IScsiLunToUnicodeStr(Lun, Back);
  }
  EFI_IPv4_ADDRESS Ip;
  IScsiAsciiStrToIp(Text.data(), &Ip);
  UINT8 Bin[64];
  UINT32 Length = sizeof(Bin);
  if (IScsiHexToBin(Bin, &Length, Text.data()) == EFI_SUCCESS) {
    Host::FuzzCheck(Length <= sizeof(Bin));
  }
  UINT64 Value;
  IScsiAsciiStrToBoundedDecimal(Text.data(), 16777215, &Value);
  std::vector<CHAR8> Keys(Text.begin(), Text.end() - 1);  // the key text without our terminator
  LIST_ENTRY *List = IScsiBuildKeyValueList(Keys.data(), static_cast<UINT32>(Keys.size()));
  if (List != nullptr) {
    IScsiGetValueByKeyFromList(List, "TargetAddress");
    IScsiFreeKeyValueList(List);
  }
  static ISCSI_SESSION Session;
  std::vector<CHAR8> Redirect(Text.begin(), Text.end() - 1);
  IScsiUpdateTargetAddress(&Session, Redirect.data(), static_cast<UINT32>(Redirect.size()));
  // Option data, unterminated and at most 255 bytes; a taken root path
  // leaves a terminated name.
  ISCSI_SESSION_CONFIG_DATA Config{};
  const UINT8 OptionLength = static_cast<UINT8>(std::min<size_t>(Redirect.size(), 255));
  std::vector<CHAR8> Option(Redirect.begin(), Redirect.begin() + OptionLength);
  if (IScsiDhcpExtractRootPath(Option.data(), OptionLength, &Config) == EFI_SUCCESS) {
    Host::FuzzCheck(std::memchr(Config.NvData.TargetName, '\0', sizeof(Config.NvData.TargetName)) != nullptr);
  }
}

void Table(const uint8_t *Data, size_t Size) {
  static ISCSI_SESSION Sessions[4];
  ISCSI_IBFT_INTERFACE Interfaces[4] = {};
  size_t Count = Size % 5;
  for (size_t Index = 0; Index < Count; Index++) {
    std::memset(&Sessions[Index], 0, sizeof(Sessions[Index]));
    // Settings straight from the input, texts unterminated as a damaged
    // variable could leave them.
    size_t Take = std::min(Size, sizeof(Sessions[Index].ConfigData) + sizeof(Sessions[Index].AuthData.AuthConfig));
    std::memcpy(&Sessions[Index].ConfigData, Data, std::min(Take, sizeof(Sessions[Index].ConfigData)));
    if (Take > sizeof(Sessions[Index].ConfigData)) {
      std::memcpy(&Sessions[Index].AuthData.AuthConfig, Data + sizeof(Sessions[Index].ConfigData),
                  Take - sizeof(Sessions[Index].ConfigData));
    }
    Sessions[Index].AuthData.AuthConfig.CHAPType %= 3;
    std::memset(Sessions[Index].InitiatorName, 'n', sizeof(Sessions[Index].InitiatorName));
    Interfaces[Index].Session = &Sessions[Index];
  }
  std::vector<UINT8> Table(IBFT_TABLE_SIZE, 0);
  UINTN Placed = IScsiBuildIbft(Table.data(), reinterpret_cast<const UINT8 *>("OEMID "),
                                reinterpret_cast<const UINT8 *>("OEMTABLE"), Interfaces, Count);
  Host::FuzzCheck(Placed <= Count);
  if (Placed > 0) {
    Host::FuzzCheck(CalculateSum8(Table.data(), Table.size()) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::FuzzMachine();
  std::vector<CHAR8> Text(reinterpret_cast<const CHAR8 *>(Data), reinterpret_cast<const CHAR8 *>(Data) + Size);
  Text.push_back('\0');
  Texts(Text);
  Table(Data, Size);
  return 0;
}
