// Automatic boot options: the devices enumerated, their descriptions, and
// the refresh across runs of a machine whose disks change.
#include "../InternalBm.h"

#include "BootDisk.h"
#include "BootManagerTestSupport.h"

#include <HostPkg/FirmwareTestMachine.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Protocol/LoadFile.h>

#include <gtest/gtest.h>

#include <filesystem>

using namespace BootManagerTest;
using namespace DevicePathTest;

namespace {

// A copy of what the tests compare, so that it outlives the option list it was read from.
struct Listed {
  UINT16 Number;
  std::u16string Description;
  bool Automatic;
};

// The entries come in the order of BootOrder and not by number: in the refresh test below, order
// 1, 2, 0 goes with the descriptions in that same sequence.
std::vector<Listed> StoredBootOptions() {
  std::vector<Listed> Result;
  UINTN Count = 0;
  EFI_BOOT_MANAGER_LOAD_OPTION *Options = EfiBootManagerGetLoadOptions(&Count, LoadOptionTypeBoot);
  for (UINTN Index = 0; Index < Count; Index++) {
    Result.push_back({UINT16(Options[Index].OptionNumber), Wide(Options[Index].Description),
                      BmIsAutoCreateBootOption(&Options[Index]) == TRUE});
  }
  // The list belongs to the caller and is null when there are no options. The descriptions were
  // copied above, so freeing it here leaves the result intact.
  if (Options != nullptr) {
    EfiBootManagerFreeLoadOptions(Options, Count);
  }
  return Result;
}

std::vector<std::u16string> Descriptions(const std::vector<Listed> &Options) {
  std::vector<std::u16string> Result;
  for (const Listed &Option : Options) {
    Result.push_back(Option.Description);
  }
  return Result;
}

// A network boot device the test serves: a load-file protocol over nothing.
EFI_STATUS EFIAPI NoFile(EFI_LOAD_FILE_PROTOCOL *, EFI_DEVICE_PATH_PROTOCOL *, BOOLEAN, UINTN *, VOID *) {
  return EFI_NOT_FOUND;
}

}  // namespace

TEST(BootDescription, BlanksCollapse) {
  struct Case {
    std::u16string In;
    std::u16string Out;
  };
  // Leading blanks vanish and each later run shrinks to one, so a trailing run leaves a single
  // blank. A text of blanks alone is all leading run and becomes empty.
  const Case Cases[] = {{u" two  words  ", u"two words "}, {u"", u""}, {u"   ", u""}, {u"a", u"a"}, {u"a b", u"a b"}};
  for (const Case &C : Cases) {
    std::u16string Text = C.In;
    // The text is changed in place. It can only get shorter, so the string's own buffer is large
    // enough.
    BmCollapseBlanks(const_cast<CHAR16 *>(Ucs2(Text)));
    EXPECT_EQ(Wide(Ucs2(Text)), C.Out);
  }
}

TEST(BootDescription, DevicesAreClassifiedByTheirLastMessagingNode) {
  struct Case {
    const char *What;
    Bytes Path;
    BM_BOOT_DEVICE_CLASS Class;
  };
  // A logical unit node after the USB node is passed over, so the device still counts as USB. A
  // file node after it is not, and the device falls to the general class.
  const Case Cases[] = {
      {"SATA disk", Path({Pci(0x1F, 2), Node(MESSAGING_DEVICE_PATH, MSG_SATA_DP, {0, 0, 0xFF, 0xFF, 0, 0})}),
       BmDeviceSata},
      {"USB with a unit",
       Path({Pci(0x14, 0), Node(MESSAGING_DEVICE_PATH, MSG_USB_DP, {1, 0}),
             Node(MESSAGING_DEVICE_PATH, MSG_DEVICE_LOGICAL_UNIT_DP, {0})}),
       BmDeviceUsb},
      {"USB not last", Path({Node(MESSAGING_DEVICE_PATH, MSG_USB_DP, {1, 0}), FileNode(u"x")}), BmDeviceOther},
      {"controller", Path({Pci(1, 0), Controller(0)}), BmDeviceController},
      {"floppy", Path({Node(ACPI_DEVICE_PATH, ACPI_DP, {0xD0, 0x41, 0x04, 0x06, 0, 0, 0, 0})}), BmDeviceFloppy},
      {"nothing known", Path({Pci(1, 0)}), BmDeviceOther},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(BmClassifyBootDevice(AsPath(C.Path)), C.Class) << C.What;
  }
}

TEST(BootDescription, EqualDescriptionsGetNumberSuffixesInOrder) {
  FirmwareTestMachine Machine;
  // The equal names are not all neighbours: another one stands between the first and second, so
  // comparing each option with just the one before would miss a repeat.
  const std::u16string Names[] = {u"UEFI Stick", u"UEFI Disk", u"UEFI Stick", u"UEFI Stick"};
  EFI_BOOT_MANAGER_LOAD_OPTION Options[4];
  Bytes Path = DevicePathTest::Path({Pci(1, 0)});
  for (int Index = 0; Index < 4; Index++) {
    ASSERT_EQ(EfiBootManagerInitializeLoadOption(&Options[Index], LoadOptionNumberUnassigned, LoadOptionTypeBoot, 1,
                                                 Ucs2(Names[Index]), AsPath(Path), nullptr, 0),
              EFI_SUCCESS);
  }
  // The first of the equal names keeps its text and numbering begins with 2 at the second. UEFI
  // Disk occurs once and gets no suffix.
  BmMakeBootOptionDescriptionUnique(Options, 4);
  EXPECT_EQ(Wide(Options[0].Description), u"UEFI Stick");
  EXPECT_EQ(Wide(Options[1].Description), u"UEFI Disk");
  EXPECT_EQ(Wide(Options[2].Description), u"UEFI Stick 2");
  EXPECT_EQ(Wide(Options[3].Description), u"UEFI Stick 3");
  for (EFI_BOOT_MANAGER_LOAD_OPTION &Option : Options) {
    EfiBootManagerFreeLoadOption(&Option);
  }
}

TEST(BootDescription, NetworkDevicesAreNamedByProtocolAndAddress) {
  FirmwareTestMachine Machine;
  Bytes Mac = Node(MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, [] {
    // The address field is 32 bytes wide with the six address bytes at its front, and the
    // interface type follows at index 32, which makes 33 bytes.
    Bytes Body(33, 0);
    const UINT8 Address[] = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC};
    std::copy(Address, Address + 6, Body.begin());
    Body[32] = 1;
    return Body;
  }());
  // The VLAN number is little-endian: 5, 0 is 5, the number that appears in the expected text.
  Bytes Vlan = Node(MESSAGING_DEVICE_PATH, MSG_VLAN_DP, {5, 0});
  Bytes Ipv6 = Node(MESSAGING_DEVICE_PATH, MSG_IPv6_DP, Bytes(56, 0));
  Bytes Uri = Node(MESSAGING_DEVICE_PATH, MSG_URI_DP, {});
  struct Case {
    Bytes Path;
    std::u16string Text;
  };
  // The protocol follows from the nodes after the address: a URI node makes it HTTP instead of
  // PXE, and an IPv6 node changes v4 to v6. With neither, PXEv4 is the default.
  const Case Cases[] = {
      {Path({Pci(3, 0), Mac, Vlan}), u"UEFI PXEv4 (MAC:001122AABBCC VLAN5)"},
      {Path({Pci(3, 0), Mac, Ipv6, Uri}), u"UEFI HTTPv6 (MAC:001122AABBCC)"},
      {Path({Pci(3, 0), Mac}), u"UEFI PXEv4 (MAC:001122AABBCC)"},
  };
  // The handle refers to this local structure and to the path bytes of the case, so both protocols
  // are uninstalled before the loop moves on.
  EFI_LOAD_FILE_PROTOCOL LoadFile = {NoFile};
  for (const Case &C : Cases) {
    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&Handle, &gEfiDevicePathProtocolGuid, C.Path.data(),
                                                     &gEfiLoadFileProtocolGuid, &LoadFile, nullptr),
              EFI_SUCCESS);
    // The description is allocated for the caller, and the pool pointer frees it at the end of
    // each round.
    Zel::PoolPtr<CHAR16> Text(BmGetBootDescription(Handle));
    EXPECT_EQ(Wide(Text.Get()), C.Text);
    gBS->UninstallMultipleProtocolInterfaces(Handle, &gEfiDevicePathProtocolGuid, C.Path.data(),
                                             &gEfiLoadFileProtocolGuid, &LoadFile, nullptr);
  }
}

TEST(BootRefresh, AcrossRunsOnlyAutomaticOptionsFollowTheDisks) {
  Host::TestFolder Folder("zel-refresh");
  const std::string Fixed = MakeBootDisk(Folder.Path() / "fixed.img", "gpt", {});
  const std::string Stick = MakeBootDisk(Folder.Path() / "stick.img", "mbr", {});
  const std::string Added = MakeBootDisk(Folder.Path() / "added.img", "gpt", {});
  const std::string Vars = (Folder.Path() / "vars").string();
  // One call is one run of the machine, which is shut down when the call returns. The variable
  // file is the same for all runs, so the options stored in one are found by the next, while the
  // disks can differ.
  auto Run = [&](std::vector<std::string> Disks, auto Check) {
    Host::MachineConfig Config;
    Config.Disks = std::move(Disks);
    Config.VariableFile = Vars;
    FirmwareTestMachine Machine(FirmwareTestMachine::kConstructorsLater, Config);
    Machine.RunConstructors();
    Check();
  };

  // The removable disk is stored as Boot0000 and the fixed one as Boot0001. The numbers matter
  // below, where the first is freed and used again.
  Run({Fixed, Stick + ":removable"}, [] {
    EfiBootManagerRefreshBootOptions();
    std::vector<Listed> Options = StoredBootOptions();
    // The removable disk comes first in the enumeration, so it is appended
    // first. The serial number's padding leaves one blank at the end.
    EXPECT_EQ(Descriptions(Options),
              (std::vector<std::u16string>{u"UEFI ZEL REMOVABLE DISK ZELD0001 ", u"UEFI ZEL SATA DISK ZELD0000 "}));
    for (const Listed &Option : Options) {
      EXPECT_TRUE(Option.Automatic);
    }
    // The user's own option, for a device that is not there.
    Bytes Missing = Path({Pci(9, 9), FileNode(u"\\EFI\\mine.efi")});
    EFI_BOOT_MANAGER_LOAD_OPTION Mine;
    ASSERT_EQ(EfiBootManagerInitializeLoadOption(&Mine, LoadOptionNumberUnassigned, LoadOptionTypeBoot,
                                                 LOAD_OPTION_ACTIVE, u"Mine", AsPath(Missing), nullptr, 0),
              EFI_SUCCESS);
    // MAX_UINTN as the position puts the option at the end of BootOrder. It has no number yet, and
    // 0 and 1 are taken, so it becomes Boot0002.
    ASSERT_EQ(EfiBootManagerAddLoadOptionVariable(&Mine, MAX_UINTN), EFI_SUCCESS);
    EfiBootManagerFreeLoadOption(&Mine);
  });
  // The stick is gone, and its automatic option with it. The user's option also points to a device
  // that does not exist, but it was not created automatically and must stay.
  Run({Fixed}, [] {
    EfiBootManagerRefreshBootOptions();
    EXPECT_EQ(Descriptions(StoredBootOptions()),
              (std::vector<std::u16string>{u"UEFI ZEL SATA DISK ZELD0000 ", u"Mine"}));
    EXPECT_EQ(ReadOrder(u"BootOrder"), (std::vector<UINT16>{1, 2}));
  });
  // The new disk takes number 0, left free by the stick, but goes to the end of the order. A low
  // number gives no priority over the options already there.
  Run({Fixed, Added}, [] {
    EfiBootManagerRefreshBootOptions();
    EXPECT_EQ(Descriptions(StoredBootOptions()),
              (std::vector<std::u16string>{u"UEFI ZEL SATA DISK ZELD0000 ", u"Mine", u"UEFI ZEL SATA DISK ZELD0001 "}));
    EXPECT_EQ(ReadOrder(u"BootOrder"), (std::vector<UINT16>{1, 2, 0}));
  });
}

// An automatic option is matched as a whole, not by its path alone, so a changed attribute is
// enough to make the refresh treat it as stale.
TEST(BootRefresh, AnAutomaticOptionTheUserChangedIsReplaced) {
  Host::TestFolder Folder("zel-refresh");
  Host::MachineConfig Config;
  Config.Disks = {MakeBootDisk(Folder.Path() / "fixed.img", "gpt", {})};
  FirmwareTestMachine Machine(FirmwareTestMachine::kConstructorsLater, Config);
  Machine.RunConstructors();
  EfiBootManagerRefreshBootOptions();
  EFI_BOOT_MANAGER_LOAD_OPTION Option;
  ASSERT_EQ(EfiBootManagerLoadOptionFromVariable(u"Boot0000", &Option), EFI_SUCCESS);
  Option.Attributes = 0;  // set inactive
  ASSERT_EQ(EfiBootManagerLoadOptionToVariable(&Option), EFI_SUCCESS);
  // Frees what the first load allocated, because the same structure is filled again after the
  // refresh.
  EfiBootManagerFreeLoadOption(&Option);
  EfiBootManagerRefreshBootOptions();
  // The changed option went; a fresh one took the smallest free number.
  ASSERT_EQ(EfiBootManagerLoadOptionFromVariable(u"Boot0000", &Option), EFI_SUCCESS);
  EXPECT_EQ(Option.Attributes, UINT32(LOAD_OPTION_ACTIVE));
  EXPECT_TRUE(BmIsAutoCreateBootOption(&Option));
  EfiBootManagerFreeLoadOption(&Option);
  // A single entry shows that the old option's place in the order was removed before the new one
  // was added under the same number.
  EXPECT_EQ(ReadOrder(u"BootOrder"), (std::vector<UINT16>{0}));
}
