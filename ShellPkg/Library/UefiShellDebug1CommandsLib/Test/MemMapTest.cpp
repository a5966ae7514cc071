// memmap in-process: the lines and sums of given maps (a stand-in for
// GetMemoryMap), the standard-format output read back, and the sums over
// the machine's own map with its platform regions.
#include <gmock/gmock.h>

#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "Debug1CommandTest.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace Debug1Test {
namespace {

// GetMemoryMap answers with Descriptors, DescriptorSize bytes apart, while
// one lives.
class GivenMemoryMap {
 public:
  // The default stride is 40 + 16 = 56 bytes, wider than the structure, as firmware may choose. A
  // command that steps by sizeof instead of the reported size would read the second descriptor
  // from the wrong place.
  GivenMemoryMap(std::vector<EFI_MEMORY_DESCRIPTOR> Descriptors,
                 UINTN DescriptorSize = sizeof(EFI_MEMORY_DESCRIPTOR) + 16)
      : Saved_(gBS->GetMemoryMap) {
    // The data is in place before the service pointer is swapped, and Saved_ was taken before that
    // in the initializer list. Since the data is static, a second object living at the same time
    // would replace the first one's map.
    Descriptors_ = std::move(Descriptors);
    DescriptorSize_ = DescriptorSize;
    gBS->GetMemoryMap = Answer;
  }
  ~GivenMemoryMap() { gBS->GetMemoryMap = Saved_; }
  // A copy would restore the service when it is destroyed, while the first object still relies on
  // the replacement.
  GivenMemoryMap(const GivenMemoryMap &) = delete;
  GivenMemoryMap &operator=(const GivenMemoryMap &) = delete;

 private:
  static EFI_STATUS EFIAPI Answer(UINTN *Size, EFI_MEMORY_DESCRIPTOR *Map, UINTN *Key, UINTN *DescriptorSize,
                                  UINT32 *Version) {
    *DescriptorSize = DescriptorSize_;
    *Version = EFI_MEMORY_DESCRIPTOR_VERSION;
    *Key = 1;
    const UINTN Needed = Descriptors_.size() * DescriptorSize_;
    // Follows the usual two calls: the first, with no buffer or one too small, learns the size;
    // the second gets the map. One descriptor at the default stride needs 56 bytes.
    if (*Size < Needed || Map == nullptr) {
      *Size = Needed;
      return EFI_BUFFER_TOO_SMALL;
    }
    UINT8 *Cursor = reinterpret_cast<UINT8 *>(Map);
    for (const EFI_MEMORY_DESCRIPTOR &Descriptor : Descriptors_) {
      // Fills the whole stride first, so the bytes behind the structure are 0xEE and a read from
      // the gap shows up as a wrong value instead of a harmless zero.
      std::memset(Cursor, 0xEE, DescriptorSize_);
      // With a stride below the structure's size the copy is cut to the stride, which keeps it
      // inside the caller's buffer. At 32 bytes the Attribute field, at offset 32, is lost.
      std::memcpy(Cursor, &Descriptor, std::min<UINTN>(sizeof(Descriptor), DescriptorSize_));
      Cursor += DescriptorSize_;
    }
    *Size = Needed;
    return EFI_SUCCESS;
  }
  // Static because the service is a plain function pointer and Answer gets no object to work on.
  static inline std::vector<EFI_MEMORY_DESCRIPTOR> Descriptors_;
  static inline UINTN DescriptorSize_ = 0;
  EFI_GET_MEMORY_MAP Saved_;
};

EFI_MEMORY_DESCRIPTOR Region(UINT32 Type, UINT64 Start, UINT64 Pages, UINT64 Attribute = EFI_MEMORY_WB) {
  return EFI_MEMORY_DESCRIPTOR{Type, Start, 0, Pages, Attribute};
}

class MemMapTest : public Debug1CommandTest {
 protected:
  // The sixteen byte counts of the MemoryMapSummary line.
  static std::vector<UINT64> Summary(const std::string &Output) {
    std::smatch Match;
    std::vector<UINT64> Values;
    // A repeated group keeps just its last match, so the sixteen fields are captured as one text
    // and split by a second expression. If the line is missing or has fewer fields, the result is
    // empty.
    if (std::regex_search(Output, Match, std::regex("MemoryMapSummary((?:,\"\\d+\"){16})"))) {
      // The iterator refers to this string and to Field without copying them, so both need names
      // that outlive the loop.
      const std::string Fields = Match[1];
      std::regex Field("\"(\\d+)\"");
      for (std::sregex_iterator It(Fields.begin(), Fields.end(), Field), End; It != End; ++It) {
        Values.push_back(std::stoull((*It)[1]));
      }
    }
    return Values;
  }
};

TEST_F(MemMapTest, OneAvailableRegion) {
  // 0x100 pages of 4,096 bytes are 0x100000 bytes, so the inclusive end is 0x80000000 + 0x100000 -
  // 1 = 0x800FFFFF.
  GivenMemoryMap Map({Region(EfiConventionalMemory, 0x80000000, 0x100, 0xF)});
  EXPECT_EQ(RunStatus(u"memmap"), u"0x0");
  const std::string Shown = Output();
  EXPECT_THAT(Shown, HasSubstr("Type       Start            End              # Pages          Attributes\n"));
  EXPECT_THAT(Shown, HasSubstr("Available  0000000080000000-00000000800FFFFF 0000000000000100 000000000000000F\n"));
  EXPECT_THAT(Shown, HasSubstr("  Available :            256 Pages (1,048,576 Bytes)\n"));
  EXPECT_THAT(Shown, HasSubstr("Total Memory:              1 MB (1,048,576 Bytes)\n"));
}

TEST_F(MemMapTest, UncountedAndUnknownTypes) {
  GivenMemoryMap Map({
      Region(EfiReservedMemoryType, 0, 1),
      Region(EfiConventionalMemory, 0x1000, 0x10),
      Region(EfiUnusableMemory, 0x11000, 2),
      Region(EfiMemoryMappedIO, 0x9000000, 4, EFI_MEMORY_UC | EFI_MEMORY_RUNTIME),
      Region(EfiMemoryMappedIOPortSpace, 0x9100000, 8),
      Region(0x70000001, 0x9200000, 16),
      Region(EfiPersistentMemory, 0x100000000, 3),
  });
  EXPECT_EQ(RunStatus(u"memmap"), u"0x0");
  const std::string Shown = Output();
  EXPECT_THAT(Shown, HasSubstr("Reserved   0000000000000000-0000000000000FFF"));
  EXPECT_THAT(Shown, HasSubstr("Unusable   0000000000011000-0000000000012FFF"));
  // The attribute column is the raw mask: EFI_MEMORY_RUNTIME is bit 63 and EFI_MEMORY_UC bit 0,
  // together 8000000000000001.
  EXPECT_THAT(Shown, HasSubstr("MMIO       0000000009000000-0000000009003FFF 0000000000000004 8000000000000001"));
  EXPECT_THAT(Shown, HasSubstr("MMIO_Port  0000000009100000"));
  EXPECT_THAT(Shown, Not(HasSubstr("0000000009200000"))) << "an OEM type is not shown";
  EXPECT_THAT(Shown, HasSubstr("  Reserved  :              1 Pages (4,096 Bytes)"));
  EXPECT_THAT(Shown, HasSubstr("  MMIO      :              4 Pages (16,384 Bytes)"));
  EXPECT_THAT(Shown, Not(HasSubstr("Unusable  :"))) << "unusable pages have no summary line";
  // 16 available and 3 persistent pages: below 1 MB.
  EXPECT_THAT(Shown, HasSubstr("Total Memory:              0 MB (77,824 Bytes)\n"));

  EXPECT_EQ(RunStatus(u"memmap -sfo"), u"0x0");
  const std::string Sfo = Output();
  EXPECT_THAT(Sfo, HasSubstr("ShellCommand,\"memmap\"\n"));
  // Here addresses, page count and attributes are hexadecimal without leading zeros, unlike the
  // padded columns above; the 8 is EFI_MEMORY_WB, the default of Region.
  EXPECT_THAT(Sfo, HasSubstr("MemoryMap,\"UnusableMemory\",\"11000\",\"12FFF\",\"2\",\"8\"\n"));
  EXPECT_THAT(Sfo, HasSubstr("MemoryMap,\"MemoryMappedIOPortSpace\",\"9100000\""));
  // The total comes first, then one field per type in the order listed in SumsOverTheMachinesMap.
  // The 16 OEM pages are in no field: counted, they would raise the total from 77,824 to 143,360.
  const std::vector<UINT64> Expected = {77824, 4096, 0, 0, 0, 0, 0, 0, 65536, 16384, 32768, 8192, 0, 0, 0, 12288};
  EXPECT_EQ(Summary(Sfo), Expected);
}

TEST_F(MemMapTest, AMapItCannotReadIsRefused) {
  {
    GivenMemoryMap Map({Region(EfiConventionalMemory, 0x1000, 1)}, sizeof(EFI_MEMORY_DESCRIPTOR) - 8);
    EXPECT_EQ(RunStatus(u"memmap"), u"0xF");
    EXPECT_THAT(Output(), HasSubstr("memmap: Unable to get memory map"));
    EXPECT_THAT(Output(), Not(HasSubstr("Type       Start")));
  }
  const struct {
    const char16_t *Line;
    const char *Message;
  } Cases[] = {
      {u"memmap extra", "memmap: Too many arguments."},
      {u"memmap -x", "memmap: Unknown flag - '-x'"},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(RunStatus(Case.Line), u"0x2") << ShellTest::Narrow(Case.Line);
    EXPECT_THAT(Output(), HasSubstr(Case.Message)) << ShellTest::Narrow(Case.Line);
  }
}

// Over the machine's own map: the summary's counts are the sums of the
// lines, its total the sum of the counted types, and every type the machine
// reports shows up.
TEST_F(MemMapTest, SumsOverTheMachinesMap) {
  EXPECT_EQ(RunStatus(u"memmap -sfo"), u"0x0");
  const std::string Sfo = Output();
  std::map<std::string, UINT64> Bytes;
  std::regex Line("MemoryMap,\"(\\w+)\",\"([0-9A-F]+)\",\"([0-9A-F]+)\",\"([0-9A-F]+)\",\"([0-9A-F]+)\"");
  for (std::sregex_iterator It(Sfo.begin(), Sfo.end(), Line), End; It != End; ++It) {
    const UINT64 Start = std::stoull((*It)[2], nullptr, 16);
    const UINT64 Last = std::stoull((*It)[3], nullptr, 16);
    const UINT64 Pages = std::stoull((*It)[4], nullptr, 16);
    // The end address is inclusive, hence the + 1: a single page at 0 runs from 0 to FFF and gives
    // 0x1000.
    EXPECT_EQ(Last - Start + 1, Pages * EFI_PAGE_SIZE);
    // Regions of one type may be scattered over the map, so they are added up by name. A type
    // without a line reads as 0 from the map, which is what its summary field must then hold.
    Bytes[(*It)[1]] += Pages * EFI_PAGE_SIZE;
  }
  for (const char *Type : {"Reserved", "RuntimeCode", "RuntimeData", "Available", "ACPIReclaimMemory", "ACPIMemoryNVS",
                           "MemoryMappedIO", "Persistent"}) {
    EXPECT_GT(Bytes[Type], 0u) << Type;
  }
  const std::vector<UINT64> Fields = Summary(Sfo);
  // Fatal, because the loop below indexes up to field 15 and Summary returns an empty vector when
  // it finds no line.
  ASSERT_EQ(Fields.size(), 16u) << Sfo;
  const char *Order[] = {
      "Reserved",       "BootServiceCode",   "BootServiceData", "RuntimeCode",    "RuntimeData",
      "LoaderCode",     "LoaderData",        "Available",       "MemoryMappedIO", "MemoryMappedIOPortSpace",
      "UnusableMemory", "ACPIReclaimMemory", "ACPIMemoryNVS",   "PalCode",        "Persistent"};
  UINT64 Total = 0;
  // Field 0 is the total, so the type at Index is found in field Index + 1.
  for (size_t Index = 0; Index < 15; Index++) {
    EXPECT_EQ(Fields[Index + 1], Bytes[Order[Index]]) << Order[Index];
  }
  // Reserved, both MMIO types and unusable memory are left out: they have their own fields but do
  // not add to the total.
  for (const char *Counted :
       {"BootServiceCode", "BootServiceData", "RuntimeCode", "RuntimeData", "LoaderCode", "LoaderData", "Available",
        "ACPIReclaimMemory", "ACPIMemoryNVS", "PalCode", "Persistent"}) {
    Total += Bytes[Counted];
  }
  EXPECT_EQ(Fields[0], Total);
}

}  // namespace
}  // namespace Debug1Test
