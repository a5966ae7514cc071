// The comparators: strings with and without case (the machine's Unicode
// collation), and device paths by their text form, NULL first.
#include <Library/DevicePathLib.h>
#include <Library/SortLib.h>

#include <HostPkg/TestMachine.h>
#include <Library/ImageEntryLists.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Calls each comparator on chosen pairs and then uses it as the order for PerformQuickSort. Every
// test gets its own machine, with the library constructors run before the test body, because the
// case-insensitive comparison finds its collation protocol through the boot services. Elements are
// pointers, so the helpers pass addresses of pointers, as a sort does. PathBytes builds device
// paths in its own buffer, so a builder has to outlive the pointers its Path hands out.
class Compare : public ::testing::Test {
 protected:
  Compare() { RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable()); }
  Host::TestMachine Machine;
};

// Only the sign of a comparator's result has a meaning, so a difference such as 98 becomes 1
// before it meets an expected value.
int Sign(INTN Value) {
  return Value < 0 ? -1 : (Value > 0 ? 1 : 0);
}

int CompareStrings(SORT_COMPARE Function, const CHAR16 *A, const CHAR16 *B) {
  return Sign(Function(&A, &B));
}

struct StringCase {
  const CHAR16 *A;
  const CHAR16 *B;
  int Exact;   // StringCompare
  int NoCase;  // StringNoCaseCompare
};

TEST_F(Compare, StringsWithAndWithoutCase) {
  // Exact order follows code units: 'a' (0x61) comes after 'B' (0x42), giving 1, while without
  // case a comes before b, giving -1.
  const StringCase Cases[] = {
      {u"abc", u"abc", 0, 0},     {u"ABC", u"abc", -1, 0}, {u"Map", u"mAP", -1, 0},
      {u"a", u"B", 1, -1},        {u"B", u"a", -1, 1},     {u"ab", u"a", 1, 1},
      {u"", u"", 0, 0},           {u"", u"x", -1, -1},     {u"fs0:\\EFI", u"FS0:\\efi", 1, 0},
      {u"Zeta", u"alpha", -1, 1},
  };
  for (const StringCase &Case : Cases) {
    // The temporary u16string only measures the length; each CHAR16 is then narrowed to a char,
    // which suffices for the ASCII texts of this table.
    SCOPED_TRACE(std::string("'") + std::string(Case.A, Case.A + std::u16string(Case.A).size()) + "' '" +
                 std::string(Case.B, Case.B + std::u16string(Case.B).size()) + "'");
    EXPECT_EQ(CompareStrings(StringCompare, Case.A, Case.B), Case.Exact);
    EXPECT_EQ(CompareStrings(StringNoCaseCompare, Case.A, Case.B), Case.NoCase);
  }
}

TEST_F(Compare, SortingStringPointers) {
  std::vector<const CHAR16 *> Names = {u"beta", u"Alpha", u"gamma", u"alpha", u"Beta", u"ALPHA"};
  std::vector<const CHAR16 *> Exact = Names;
  PerformQuickSort(Exact.data(), Exact.size(), sizeof(CHAR16 *), StringCompare);
  std::vector<std::u16string> Got(Exact.begin(), Exact.end());
  EXPECT_EQ(Got, (std::vector<std::u16string>{u"ALPHA", u"Alpha", u"Beta", u"alpha", u"beta", u"gamma"}));

  std::vector<const CHAR16 *> NoCase = Names;
  PerformQuickSort(NoCase.data(), NoCase.size(), sizeof(CHAR16 *), StringNoCaseCompare);
  // The quick sort is not stable, so names differing only in case may come out in any order among
  // themselves. Comparing lowered copies leaves that order open.
  std::vector<std::u16string> Folded;
  for (const CHAR16 *Name : NoCase) {
    std::u16string Lower(Name);
    for (char16_t &C : Lower) {
      C = (C >= u'A' && C <= u'Z') ? C - u'A' + u'a' : C;
    }
    Folded.push_back(Lower);
  }
  EXPECT_EQ(Folded, (std::vector<std::u16string>{u"alpha", u"alpha", u"alpha", u"beta", u"beta", u"gamma"}));
}

// Device paths as the bytes a platform hands out.
class PathBytes {
 public:
  PathBytes &PciRoot(UINT32 Uid) {
    UINT32 Hid = 0x0A0341D0;  // PNP0A03
    std::vector<UINT8> Body(8);
    std::memcpy(&Body[0], &Hid, 4);
    std::memcpy(&Body[4], &Uid, 4);
    return Node(ACPI_DEVICE_PATH, 1, Body);
  }
  // A PCI node stores the function byte before the device byte, hence the swapped arguments.
  PathBytes &Pci(UINT8 Device, UINT8 Function) { return Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, {Function, Device}); }
  PathBytes &File(const std::u16string &Name) {
    // The terminating null belongs to the node: a two-character name gives a body of 6 bytes and a
    // node of 10.
    std::vector<UINT8> Body((Name.size() + 1) * 2);
    std::memcpy(Body.data(), Name.c_str(), Body.size());
    return Node(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, Body);
  }
  // A node too short to be one: the path has no text form.
  PathBytes &Broken() {
    Bytes_.insert(Bytes_.end(), {HARDWARE_DEVICE_PATH, HW_PCI_DP, 2, 0});
    return *this;
  }
  const EFI_DEVICE_PATH_PROTOCOL *Path() {
    // The end node is added once, so repeated calls return the same path. Add nodes before the
    // first call: later ones would land behind the end node and could move the buffer, leaving
    // earlier pointers dangling.
    if (!Ended_) {
      Bytes_.insert(Bytes_.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
      Ended_ = true;
    }
    return (const EFI_DEVICE_PATH_PROTOCOL *)Bytes_.data();
  }

 private:
  PathBytes &Node(UINT8 Type, UINT8 SubType, const std::vector<UINT8> &Body) {
    // The length counts the 4-byte header too and is stored low byte first: the 8-byte body of
    // PciRoot gives 12, stored as 12, 0.
    UINT16 Length = (UINT16)(4 + Body.size());
    Bytes_.insert(Bytes_.end(), {Type, SubType, (UINT8)Length, (UINT8)(Length >> 8)});
    Bytes_.insert(Bytes_.end(), Body.begin(), Body.end());
    return *this;
  }
  std::vector<UINT8> Bytes_;
  bool Ended_ = false;
};

int ComparePaths(const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B) {
  return Sign(DevicePathCompare(&A, &B));
}

TEST_F(Compare, DevicePathsByTheirTextWithoutCase) {
  PathBytes Upper, Lower, Pci1, Pci2, Root1, Broken;
  Upper.PciRoot(0).Pci(1, 0).File(u"\\EFI\\BOOT");
  Lower.PciRoot(0).Pci(1, 0).File(u"\\efi\\boot");
  Pci1.PciRoot(0).Pci(1, 0);
  Pci2.PciRoot(0).Pci(2, 0);
  Root1.PciRoot(1);
  Broken.PciRoot(0).Broken();
  // The "no text" rows below depend on this: if the broken path had a text, they would test an
  // ordinary comparison.
  ASSERT_EQ(ConvertDevicePathToText(Broken.Path(), FALSE, FALSE), nullptr);

  struct {
    const char *Name;
    const EFI_DEVICE_PATH_PROTOCOL *A;
    const EFI_DEVICE_PATH_PROTOCOL *B;
    int Expected;
  } Cases[] = {
      {"both NULL", nullptr, nullptr, 0},
      {"first NULL", nullptr, Pci1.Path(), -1},
      {"second NULL", Pci1.Path(), nullptr, 1},
      {"same path", Pci1.Path(), Pci1.Path(), 0},
      {"case only", Upper.Path(), Lower.Path(), 0},
      {"Pci(0x1,0x0) before Pci(0x2,0x0)", Pci1.Path(), Pci2.Path(), -1},
      {"PciRoot(0x1) after PciRoot(0x0)/...", Root1.Path(), Pci2.Path(), 1},
      {"prefix first", Pci1.Path(), Upper.Path(), -1},
      {"no text first", Broken.Path(), Pci1.Path(), -1},
      {"no text second", Pci1.Path(), Broken.Path(), 1},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(ComparePaths(Case.A, Case.B), Case.Expected);
  }
}

TEST_F(Compare, SortingDevicePathsPutsNullFirst) {
  PathBytes Pci1, Pci2, File;
  Pci1.PciRoot(0).Pci(1, 0);
  Pci2.PciRoot(0).Pci(2, 0);
  File.PciRoot(0).Pci(1, 0).File(u"\\a");
  std::vector<const EFI_DEVICE_PATH_PROTOCOL *> Paths = {Pci2.Path(), nullptr, File.Path(), Pci1.Path(), nullptr};
  PerformQuickSort(Paths.data(), Paths.size(), sizeof(Paths[0]), DevicePathCompare);
  // Pointers are compared here, not texts, so each path must be the very one given. Pci1 precedes
  // File because its text is a prefix of File's.
  EXPECT_EQ(Paths,
            (std::vector<const EFI_DEVICE_PATH_PROTOCOL *>{nullptr, nullptr, Pci1.Path(), File.Path(), Pci2.Path()}));
}

}  // namespace
