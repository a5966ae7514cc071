// The DHCP root path: the five fields, their defaults, the refusals, and
// that a refused text leaves the configured target as it was.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "../IScsiDhcp.h"

namespace {

// Runs a table of root path texts through the extractor. Each row pairs a text with the status it
// must return and, for an accepted text, the address, port, LUN byte and name it must store. Every
// row starts from a freshly configured target: a refused text is checked by comparing the whole
// structure with an untouched copy, an accepted one field by field.
struct Case {
  std::string Text;
  EFI_STATUS Status;
  std::array<UINT8, 4> Ip;
  UINT16 Port;
  UINT8 LunFirst;
  std::string Name;
};

// No accepted row expects port 4000 or LUN 9, so a default of 3260 or 0 passes only if the
// extractor really wrote it.
ISCSI_SESSION_CONFIG_DATA Configured() {
  ISCSI_SESSION_CONFIG_DATA Config{};
  Config.NvData.TargetIp = {{192, 168, 7, 7}};
  Config.NvData.TargetPort = 4000;
  Config.NvData.BootLun[1] = 9;
  std::strcpy(Config.NvData.TargetName, "iqn.2026-01.org.zel:before");
  return Config;
}

TEST(IScsiRootPath, FieldsDefaultsAndRefusals) {
  // 18 bytes before the name and 234 in it make 252, so the length still fits the UINT8 parameter.
  const std::string Long = "iscsi:10.0.0.9::::iqn." + std::string(230, 'a');
  const Case Cases[] = {
      {"iscsi:10.0.0.9::::iqn.x.y:disk1", EFI_SUCCESS, {10, 0, 0, 9}, 3260, 0, "iqn.x.y:disk1"},
      {"iscsi:10.0.0.9:6:3261:1:iqn.x.y", EFI_SUCCESS, {10, 0, 0, 9}, 3261, 1, "iqn.x.y"},
      {"iscsi:10.0.0.9::65535::IQN.X.Upper", EFI_SUCCESS, {10, 0, 0, 9}, 65535, 0, "iqn.x.upper"},
      {"iscsi:10.0.0.9:17:3260:0:iqn.x.y", EFI_INVALID_PARAMETER},
      {"iscsi:10.0.0.9:x:3260:0:iqn.x.y", EFI_INVALID_PARAMETER},
      {"iscsi:10.0.0.9::3260:iqn.x.y", EFI_INVALID_PARAMETER},  // four fields
      {"ISCSI:10.0.0.9::::iqn.x.y", EFI_NOT_FOUND},
      {"iscsi:", EFI_NOT_FOUND},
      {"iscsi:10.0.0.9::65536::iqn.x.y", EFI_INVALID_PARAMETER},
      {"iscsi:10.0.0.9::32a0::iqn.x.y", EFI_INVALID_PARAMETER},
      {"iscsi:10.0.0.9::-1::iqn.x.y", EFI_INVALID_PARAMETER},
      {"iscsi:10.0.0.999::::iqn.x.y", EFI_INVALID_PARAMETER},
      {"iscsi:::::iqn.x.y", EFI_INVALID_PARAMETER},   // no server
      {"iscsi:10.0.0.9::::", EFI_INVALID_PARAMETER},  // no name
      {"iscsi:10.0.0.9::::eui.0123", EFI_PROTOCOL_ERROR},
      {"iscsi:10.0.0.9:::zz:iqn.x.y", EFI_INVALID_PARAMETER},
      {std::string("iscsi:10.0.0.9::::iqn.x\0y", 25), EFI_INVALID_PARAMETER},
      {Long.substr(0, 255), EFI_INVALID_PARAMETER},  // a name of 224 bytes or more
  };
  for (const Case &Each : Cases) {
    ISCSI_SESSION_CONFIG_DATA Config = Configured();
    // The length travels beside the pointer, so the text with a zero byte inside arrives whole,
    // all 25 bytes of it.
    EXPECT_EQ(IScsiDhcpExtractRootPath(Each.Text.data(), static_cast<UINT8>(Each.Text.size()), &Config), Each.Status)
        << Each.Text;
    const ISCSI_SESSION_CONFIG_DATA Before = Configured();
    if (Each.Status != EFI_SUCCESS) {
      // The eui. row has a good address ahead of its bad name, so storing fields while still
      // parsing would show up here.
      EXPECT_EQ(std::memcmp(&Config, &Before, sizeof(Config)), 0) << Each.Text << " changed the settings";
      continue;
    }
    EXPECT_EQ(std::memcmp(Config.NvData.TargetIp.Addr, Each.Ip.data(), 4), 0) << Each.Text;
    // EXPECT_EQ takes its arguments by reference, which cannot bind to a packed field, hence the
    // copy.
    const UINT16 Port = Config.NvData.TargetPort;  // a packed field
    EXPECT_EQ(Port, Each.Port) << Each.Text;
    EXPECT_EQ(Config.NvData.BootLun[0], 0) << Each.Text;
    EXPECT_EQ(Config.NvData.BootLun[1], Each.LunFirst) << Each.Text;
    // Reading up to the terminator also shows that nothing of the longer earlier name is left
    // behind, and that IQN.X.Upper is stored in lower case.
    EXPECT_EQ(std::string(Config.NvData.TargetName), Each.Name) << Each.Text;
  }
}

}  // namespace
