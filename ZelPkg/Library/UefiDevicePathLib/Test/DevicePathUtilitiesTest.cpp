// The device-path utilities on the emulated machine: checking paths against
// their buffers, measuring, copying, joining, splitting into instances,
// making nodes and file paths, and paths taken from real device handles.
#include <HostPkg/DevicePathTestBytes.h>

#include <HostPkg/FirmwareTestMachine.h>
#include <HostPkg/TestFolder.h>

#include <Library/DevicePathLib.h>
#include <Protocol/SimpleFileSystem.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <filesystem>
#include <string>

namespace {

using namespace DevicePathTest;
using ::testing::HasSubstr;

// GoogleTest builds a fresh fixture, and so a fresh Machine, for each test, so pool memory and
// handles do not carry over from one to the next.
class DevicePathUtilitiesTest : public ::testing::Test {
 protected:
  // Frees a result through the firmware, which refuses anything that is
  // not pool memory.
  void Free(VOID *Buffer) { EXPECT_EQ(Machine.SystemTable()->BootServices->FreePool(Buffer), EFI_SUCCESS); }

  // The bytes of a returned path, which is then freed.
  Bytes Take(EFI_DEVICE_PATH_PROTOCOL *Path) {
    // Reports the failure and goes on with an empty result, so that one missing path does not
    // crash the rest of a case table.
    if (Path == nullptr) {
      ADD_FAILURE() << "no path returned";
      return {};
    }
    // The bytes must be taken before the buffer goes back to the pool.
    Bytes Result = OfPath(Path);
    Free(Path);
    return Result;
  }

  FirmwareTestMachine Machine;
};

// The node starts at offset 1, the End-Instance at 7, the 8-byte controller node at 11 and the end
// node at 19. The walk comes first, because the writes at the end destroy the length it steps by.
TEST_F(DevicePathUtilitiesTest, AccessorsReadHeadersAtAnyAddress) {
  // One byte in, so the 16-bit lengths sit at odd addresses.
  Bytes Buffer = Join({{0xAA}, Pci(2, 1), EndInstance(), Controller(7), End()});
  auto *Node = (EFI_DEVICE_PATH_PROTOCOL *)(Buffer.data() + 1);

  EXPECT_EQ(DevicePathType(Node), HARDWARE_DEVICE_PATH);
  EXPECT_EQ(DevicePathSubType(Node), HW_PCI_DP);
  EXPECT_EQ(DevicePathNodeLength(Node), 6u);
  EFI_DEVICE_PATH_PROTOCOL *Instance = NextDevicePathNode(Node);
  EXPECT_EQ((UINT8 *)Instance, Buffer.data() + 7);
  EXPECT_TRUE(IsDevicePathEndType(Instance));
  EXPECT_FALSE(IsDevicePathEnd(Instance)) << "End-Instance does not end the path";
  EFI_DEVICE_PATH_PROTOCOL *Last = NextDevicePathNode(NextDevicePathNode(Instance));
  EXPECT_TRUE(IsDevicePathEnd(Last));

  EXPECT_EQ(SetDevicePathNodeLength(Node, 0x1234), 0x1234);
  // Length is stored low byte first, at offsets 2 and 3 of the node, which are bytes 3 and 4 of
  // the buffer.
  EXPECT_EQ(Buffer[3], 0x34);
  EXPECT_EQ(Buffer[4], 0x12);
  SetDevicePathEndNode(Node);
  EXPECT_EQ(Bytes(Buffer.begin() + 1, Buffer.begin() + 5), End());
}

// Uses no fixture, since each case needs a machine it can lose. The expected texts are the
// asserted conditions as the report prints them, so rewording an assertion in the library breaks
// this test.
TEST(DevicePathCallerErrors, StopInAnAssertion) {
  Bytes Node = Controller(1);
  // A usable cursor, so that the null Size is the one thing wrong with that call.
  EFI_DEVICE_PATH_PROTOCOL *Cursor = (EFI_DEVICE_PATH_PROTOCOL *)Node.data();
  const struct {
    const char *Name;
    std::function<void()> Call;
    const char *Report;
  } Cases[] = {
      {"null node", [] { DevicePathNodeLength(nullptr); }, "Node != ((void *) 0)"},
      {"length 3", [&] { SetDevicePathNodeLength(Node.data(), 3); },
       "(Length >= sizeof (EFI_DEVICE_PATH_PROTOCOL)) && (Length < 0x00010000)"},
      {"length 0x10000", [&] { SetDevicePathNodeLength(Node.data(), 0x10000); },
       "(Length >= sizeof (EFI_DEVICE_PATH_PROTOCOL)) && (Length < 0x00010000)"},
      {"null size", [&] { GetNextDevicePathInstance(&Cursor, nullptr); }, "Size != ((void *) 0)"},
      {"null path", [] { IsDevicePathValid(nullptr, 0); }, "DevicePath != ((void *) 0)"},
  };
  // One machine per case: an assertion's stop ends the machine it ran on.
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    FirmwareTestMachine Machine;
    EXPECT_THAT(Machine.ExpectStop(C.Call), HasSubstr(C.Report));
  }
}

// One row of the validation table: a path, the bound to check it against, and the verdict.
struct ValidityCase {
  const char *Name;
  Bytes Path;
  UINTN MaxSize;  // kBufferSize: the buffer's own size
  bool Valid;
};
// A marker rather than a size. Zero could not serve, because IsDevicePathValid gives it a meaning
// of its own: no bound.
constexpr UINTN kBufferSize = ~(UINTN)0;

// The rows sit on both sides of each limit. The 10-byte path with MaxSize 9 fails as 6 > 9 - 4. A
// path without its end fails on its last node: 6 + 8 = 14 is more than 14 - 4, so the walk stops
// before reading a header past the buffer. The largest node needs 0xFFFF + 4 bytes and fails with
// one less.
TEST_F(DevicePathUtilitiesTest, ValidationChecksEveryNodeAgainstTheBuffer) {
  const ValidityCase Cases[] = {
      {"lone end node", End(), 0, true},
      {"lone end node in its buffer", End(), kBufferSize, true},
      {"buffer smaller than an end node", End(), 3, false},
      {"node and end in their buffer", Path({Pci(1, 0)}), kBufferSize, true},
      {"end node one byte past MaxSize", Path({Pci(1, 0)}), 9, false},
      {"instances count as nodes", Join({Pci(1, 0), EndInstance(), Controller(2), End()}), kBufferSize, true},
      {"zero-length node", Join({Header(1, 1, 0), End()}), kBufferSize, false},
      {"node shorter than a header", Join({Header(1, 1, 3), End()}), kBufferSize, false},
      {"zero-length End-Instance", Join({Pci(1, 0), Header(0x7F, 1, 0), End()}), kBufferSize, false},
      {"node past MaxSize", Join({Header(1, 1, 0x20), {0, 0}, End()}), kBufferSize, false},
      {"missing end", Join({Pci(1, 0), Controller(3)}), kBufferSize, false},
      {"missing end, only an End-Instance", Join({Pci(1, 0), EndInstance()}), kBufferSize, false},
      {"huge length", Join({Header(3, 0x18, 0xFFFF), End()}), kBufferSize, false},
      {"largest node and its end", Join({Header(3, 0x18, 0xFFFF), Bytes(0xFFFB, 0), End()}), kBufferSize, true},
      {"largest node, no room left for the end", Join({Header(3, 0x18, 0xFFFF), Bytes(0xFFFB, 0), End()}), 0xFFFF + 3,
       false},
      {"end node of length 5", Join({Pci(1, 0), Header(0x7F, 0xFF, 5), {0}}), kBufferSize, false},
      {"end node of length 0", Join({Pci(1, 0), Header(0x7F, 0xFF, 0)}), kBufferSize, false},
  };
  for (const ValidityCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    // An exact-size heap copy: a read past the buffer is a sanitizer report.
    auto *Copy = new UINT8[C.Path.size()];
    std::memcpy(Copy, C.Path.data(), C.Path.size());
    // A MaxSize of 0 or a fixed bound goes through unchanged; the marker becomes the path's real
    // length.
    UINTN MaxSize = C.MaxSize == kBufferSize ? C.Path.size() : C.MaxSize;
    EXPECT_EQ(IsDevicePathValid((EFI_DEVICE_PATH_PROTOCOL *)Copy, MaxSize), C.Valid ? TRUE : FALSE);
    delete[] Copy;
  }
}

// The two-instance path shows that an End-Instance does not stop the count: 6 + 4 + 8 + 4 = 22.
// Malformed paths measure 0, the same answer as a null pointer.
TEST_F(DevicePathUtilitiesTest, SizeCountsUpToTheEntireEndNode) {
  const struct {
    const char *Name;
    Bytes Path;
    UINTN Size;
  } Cases[] = {
      {"lone end node", End(), 4},
      {"one node", Path({Pci(1, 0)}), 10},
      {"two instances", Join({Pci(1, 0), EndInstance(), Controller(2), End()}), 22},
      {"bytes after the end node", Join({Pci(1, 0), End(), Controller(2)}), 10},
      {"end node of length 5", Join({Pci(1, 0), Header(0x7F, 0xFF, 5), {0}}), 0},
      {"zero-length node", Join({Header(1, 1, 0), End()}), 0},
  };
  EXPECT_EQ(GetDevicePathSize(nullptr), 0u);
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(GetDevicePathSize(AsPath(C.Path)), C.Size);
  }
}

// The trailing 0xEE lies behind the end node and must not show up in the copy. Take also frees the
// copy through boot services, which proves that it came from pool.
TEST_F(DevicePathUtilitiesTest, DuplicateCopiesTheWholePathIntoPool) {
  Bytes Original = Join({Pci(1, 0), EndInstance(), Controller(2), End(), {0xEE}});
  EFI_DEVICE_PATH_PROTOCOL *Copy = DuplicateDevicePath(AsPath(Original));
  ASSERT_NE(Copy, nullptr);
  EXPECT_NE((UINT8 *)Copy, Original.data());
  EXPECT_EQ(Take(Copy), Bytes(Original.begin(), Original.end() - 1));

  EXPECT_EQ(DuplicateDevicePath(nullptr), nullptr);
  Bytes Invalid = Join({Header(1, 1, 2), End()});
  EXPECT_EQ(DuplicateDevicePath(AsPath(Invalid)), nullptr);
}

// The joined case drops First's last end node: 20 - 4 + 20 = 36 bytes, with the controllers
// continuing the instance that Pci(2, 0) began. The End-Instance inside First stays where it is.
TEST_F(DevicePathUtilitiesTest, AppendJoinsLastAndFirstInstance) {
  Bytes First = Join({Pci(1, 0), EndInstance(), Pci(2, 0), End()});
  Bytes Second = Path({Controller(5), Controller(6)});
  Bytes EndOnly = End();
  const struct {
    const char *Name;
    const Bytes *A;
    const Bytes *B;
    Bytes Expected;
  } Cases[] = {
      {"both missing", nullptr, nullptr, End()},
      {"first missing", nullptr, &Second, Second},
      {"second missing", &First, nullptr, First},
      {"both", &First, &Second, Join({Pci(1, 0), EndInstance(), Pci(2, 0), Controller(5), Controller(6), End()})},
      {"end node first", &EndOnly, &Second, Second},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(Take(AppendDevicePath(C.A ? AsPath(*C.A) : nullptr, C.B ? AsPath(*C.B) : nullptr)), C.Expected);
  }

  // Its first node claims 2 bytes, less than a header, so validation fails at once. Both positions
  // are tried because either path can be the bad one.
  Bytes Invalid = Join({Header(1, 1, 2), End()});
  EXPECT_EQ(AppendDevicePath(AsPath(Invalid), AsPath(Second)), nullptr);
  EXPECT_EQ(AppendDevicePath(AsPath(First), AsPath(Invalid)), nullptr);
  // With no second path the call becomes a plain copy, which refuses an invalid path as well.
  EXPECT_EQ(AppendDevicePath(AsPath(Invalid), nullptr), nullptr);
}

// An End-Instance node is kept as a node and a fresh end node follows it, leaving an empty last
// instance for a later join to fill. An End-Entire node leaves the base as it was.
TEST_F(DevicePathUtilitiesTest, AppendNodeInsertsBeforeTheEnd) {
  Bytes Base = Path({Pci(1, 0)});
  const struct {
    const char *Name;
    const Bytes *Path;
    Bytes Node;
    Bytes Expected;
  } Cases[] = {
      {"ordinary node", &Base, Controller(9), Path({Pci(1, 0), Controller(9)})},
      {"End-Entire node adds nothing", &Base, End(), Base},
      {"End-Instance node starts an instance", &Base, EndInstance(), Join({Pci(1, 0), EndInstance(), End()})},
      {"no path", nullptr, Controller(9), Path({Controller(9)})},
      {"only the node's own length is taken", &Base, Join({Controller(9), {0xEE, 0xEE}}),
       Path({Pci(1, 0), Controller(9)})},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(Take(AppendDevicePathNode(C.Path ? AsPath(*C.Path) : nullptr, AsPath(C.Node))), C.Expected);
  }
  // A missing node gives a copy of the path, and with both missing a lone end node, rather than
  // NULL.
  EXPECT_EQ(Take(AppendDevicePathNode(AsPath(Base), nullptr)), Base);
  EXPECT_EQ(Take(AppendDevicePathNode(nullptr, nullptr)), End());

  // A node shorter than its header is no node: the end node written after
  // it would overlap it.
  for (UINT16 Short : {0, 2, 3}) {
    SCOPED_TRACE(Short);
    Bytes Node = Header(1, 1, Short);
    EXPECT_EQ(AppendDevicePathNode(AsPath(Base), AsPath(Node)), nullptr);
  }
}

// Checks that joining and splitting undo each other. A is 18 bytes and B is 10; the End-Instance
// node replaces A's end node, so the joined path is 28 bytes, the sum of the two.
TEST_F(DevicePathUtilitiesTest, AppendedInstancesWalkBackOut) {
  // Two instances built by appending an End-Instance node, then the second
  // instance's path.
  Bytes A = Path({Pci(1, 0), Controller(1)});
  Bytes B = Path({Pci(3, 0)});
  // The temporary End-Instance bytes live until the end of this statement, which is enough because
  // the node is copied into the result.
  EFI_DEVICE_PATH_PROTOCOL *Instance = AppendDevicePathNode(AsPath(A), AsPath(EndInstance()));
  ASSERT_NE(Instance, nullptr);
  EFI_DEVICE_PATH_PROTOCOL *Both = AppendDevicePath(Instance, AsPath(B));
  // Both has its own storage, so the intermediate path can go before Both is checked.
  Free(Instance);
  ASSERT_NE(Both, nullptr);
  EXPECT_EQ(GetDevicePathSize(Both), A.size() + B.size());

  // The cursor points into Both, not into a copy, so Both must stay allocated until the walk is
  // over.
  EFI_DEVICE_PATH_PROTOCOL *Cursor = Both;
  UINTN Size = 0;
  // The instance comes back equal to A, since the copy gets an End-Entire node where the joined
  // path holds an End-Instance.
  EXPECT_EQ(Take(GetNextDevicePathInstance(&Cursor, &Size)), A);
  EXPECT_EQ(Take(GetNextDevicePathInstance(&Cursor, &Size)), B);
  EXPECT_EQ(Cursor, nullptr);
  Free(Both);
}

// Unlike AppendDevicePath, this puts an End-Instance between the two paths and returns NULL when
// no instance is given, even if there is a path. A lone instance is validated too, by way of the
// copy.
TEST_F(DevicePathUtilitiesTest, AppendInstanceAddsOneMoreInstance) {
  Bytes One = Path({Pci(1, 0)});
  Bytes Two = Join({Pci(1, 0), EndInstance(), Pci(2, 0), End()});
  Bytes Instance = Path({Pci(3, 0), Controller(7)});
  Bytes Invalid = Join({Header(1, 1, 2), End()});
  const struct {
    const char *Name;
    const Bytes *Path;
    const Bytes *Instance;
    Bytes Expected;  // empty: NULL
  } Cases[] = {
      {"no path gives the instance, its end unchanged", nullptr, &Instance, Instance},
      {"one instance", &One, &Instance, Join({Pci(1, 0), EndInstance(), Pci(3, 0), Controller(7), End()})},
      {"after the last of several", &Two, &Instance,
       Join({Pci(1, 0), EndInstance(), Pci(2, 0), EndInstance(), Pci(3, 0), Controller(7), End()})},
      {"no instance", &One, nullptr, {}},
      {"neither", nullptr, nullptr, {}},
      {"invalid path", &Invalid, &Instance, {}},
      {"invalid instance", &One, &Invalid, {}},
      {"invalid instance alone", nullptr, &Invalid, {}},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    EFI_DEVICE_PATH_PROTOCOL *Made =
        AppendDevicePathInstance(C.Path ? AsPath(*C.Path) : nullptr, C.Instance ? AsPath(*C.Instance) : nullptr);
    // An empty Expected can stand for NULL because even the shortest valid path has four bytes.
    if (C.Expected.empty()) {
      EXPECT_EQ(Made, nullptr);
    } else {
      EXPECT_EQ(Take(Made), C.Expected);
    }
  }
}

// The path in a read-only page: any write into it, even one put back
// before the call returns, kills the test.
class ReadOnlyPath {
 public:
  // Maps one page and sizes it by the system's page size, so Content must fit in a page. The page
  // has to be filled before mprotect takes away write access.
  explicit ReadOnlyPath(const Bytes &Content) : Size_(sysconf(_SC_PAGESIZE)) {
    Page_ = (UINT8 *)mmap(nullptr, Size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    std::memcpy(Page_, Content.data(), Content.size());
    mprotect(Page_, Size_, PROT_READ);
  }
  ~ReadOnlyPath() { munmap(Page_, Size_); }
  // The pointer is good while this object lives; the destructor unmaps the page.
  EFI_DEVICE_PATH_PROTOCOL *Path() const { return (EFI_DEVICE_PATH_PROTOCOL *)Page_; }

 private:
  size_t Size_;
  UINT8 *Page_;
};

// The input is 28 bytes: A's 14, an End-Instance, B's 6 and the end node. The first call reports
// 18 and leaves the cursor at offset 18, the second reports 10 and clears the cursor.
TEST_F(DevicePathUtilitiesTest, InstancesComeOutOneByOneAndTheInputIsOnlyRead) {
  Bytes A = Join({Pci(1, 0), Controller(4)});
  Bytes B = Pci(2, 3);
  Bytes Multi = Join({A, EndInstance(), B, End()});
  ReadOnlyPath Input(Multi);

  EFI_DEVICE_PATH_PROTOCOL *Cursor = Input.Path();
  UINTN Size = 0;
  EXPECT_EQ(Take(GetNextDevicePathInstance(&Cursor, &Size)), Join({A, End()}));
  EXPECT_EQ(Size, A.size() + 4);
  EXPECT_EQ((UINT8 *)Cursor, (UINT8 *)Input.Path() + A.size() + 4) << "the cursor stands at B";

  EXPECT_EQ(Take(GetNextDevicePathInstance(&Cursor, &Size)), Join({B, End()}));
  EXPECT_EQ(Size, B.size() + 4);
  EXPECT_EQ(Cursor, nullptr);

  // A value the call cannot be expected to produce, so the 0 afterwards shows that Size was
  // written. The cursor is NULL here after the last instance; the next call passes no cursor at
  // all.
  Size = 77;
  EXPECT_EQ(GetNextDevicePathInstance(&Cursor, &Size), nullptr);
  EXPECT_EQ(Size, 0u);
  Size = 77;
  EXPECT_EQ(GetNextDevicePathInstance(nullptr, &Size), nullptr);
  EXPECT_EQ(Size, 0u);

  EXPECT_EQ(0, std::memcmp(Input.Path(), Multi.data(), Multi.size())) << "the input is unchanged byte for byte";
}

// The first instance is well formed and the bad node sits in the second. The call still returns
// nothing, because it validates the whole remaining path before it splits anything off.
TEST_F(DevicePathUtilitiesTest, AnInvalidInstanceLeavesCursorAndSizeAlone) {
  Bytes Invalid = Join({Pci(1, 0), EndInstance(), Header(1, 1, 2), End()});
  EFI_DEVICE_PATH_PROTOCOL *Cursor = AsPath(Invalid);
  UINTN Size = 77;
  EXPECT_EQ(GetNextDevicePathInstance(&Cursor, &Size), nullptr);
  EXPECT_EQ((UINT8 *)Cursor, Invalid.data());
  EXPECT_EQ(Size, 77u);
}

// The lengths run from a bare header of 4 bytes to 0xFFFF, the most a UINT16 holds; 3 and 0 are
// too short for a header.
TEST_F(DevicePathUtilitiesTest, CreateDeviceNodeMakesAZeroedNode) {
  EXPECT_EQ(CreateDeviceNode(1, 1, 3), nullptr);
  EXPECT_EQ(CreateDeviceNode(1, 1, 0), nullptr);
  const struct {
    UINT8 Type, SubType;
    UINT16 Length;
  } Cases[] = {{1, 1, 6}, {4, 4, 4}, {3, 0x18, 0xFFFF}};
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Length);
    EFI_DEVICE_PATH_PROTOCOL *Node = CreateDeviceNode(C.Type, C.SubType, C.Length);
    ASSERT_NE(Node, nullptr);
    Bytes Expected = Header(C.Type, C.SubType, C.Length);
    // Pads the expected header with zeros to the full length, so a stray byte in the node's data
    // fails the comparison.
    Expected.resize(C.Length, 0);
    EXPECT_EQ(Bytes((UINT8 *)Node, (UINT8 *)Node + C.Length), Expected);
    Free(Node);
  }
}

// Spelled out byte by byte: a node of length 8, made of the 4-byte header, 'x' and its terminator,
// then the end node.
TEST_F(DevicePathUtilitiesTest, FileDevicePathWithoutADevice) {
  EXPECT_EQ(Take(FileDevicePath(nullptr, u"x")), Bytes({4, 4, 8, 0, 'x', 0, 0, 0, 0x7F, 0xFF, 4, 0}));

  // A handle without a device path gives the file node alone.
  EFI_HANDLE Bare = nullptr;
  static EFI_GUID Unrelated = {0x5e0d7a61, 0x2b1c, 0x4f2e, {0x9d, 0x11, 0x70, 0x3a, 0x64, 0x52, 0x8b, 0x01}};
  ASSERT_EQ(
      Machine.SystemTable()->BootServices->InstallProtocolInterface(&Bare, &Unrelated, EFI_NATIVE_INTERFACE, nullptr),
      EFI_SUCCESS);
  EXPECT_EQ(DevicePathFromHandle(Bare), nullptr);
  EXPECT_EQ(DevicePathFromHandle(nullptr), nullptr);
  EXPECT_EQ(Take(FileDevicePath(Bare, u"x")), Path({FileNode(u"x")}));
}

// The longest name takes (32764 + 1) * 2 = 65530 bytes, and the header brings it to 65534. One
// more character makes the name 65532 bytes, over the limit of 0xFFFF - 4 = 65531.
TEST_F(DevicePathUtilitiesTest, FileNamesUpToTheLongestANodeHolds) {
  // 32,764 characters and the terminator make a node of 0xFFFE bytes; one
  // more character no longer fits the 16-bit length.
  std::u16string Longest(32764, u'a');
  EFI_DEVICE_PATH_PROTOCOL *Path = FileDevicePath(nullptr, Longest.c_str());
  ASSERT_NE(Path, nullptr);
  EXPECT_EQ(DevicePathNodeLength(Path), 0xFFFEu);
  // The whole path is 0x10002 bytes, more than 16 bits can hold: the limit applies to a node, not
  // to a path.
  EXPECT_EQ(GetDevicePathSize(Path), 0xFFFEu + 4);
  EXPECT_EQ(0, std::memcmp((UINT8 *)Path + 4, Longest.c_str(), (Longest.size() + 1) * 2));
  Free(Path);

  std::u16string TooLong(32765, u'a');
  EXPECT_EQ(FileDevicePath(nullptr, TooLong.c_str()), nullptr);
}

// Builds its own machine instead of using the fixture, because it needs a volume backed by a host
// folder.
TEST(DevicePathOnStorage, PathsFromAVolumeHandle) {
  Host::TestFolder Folder{"zel-devpath"};
  Host::TestMachine Machine({.Volumes = {Folder.String()}});
  // DevicePathFromHandle goes through gBS, which the UefiBootServicesTableLib constructor sets
  // from the system table, so this must come before the path calls.
  RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable());
  EFI_BOOT_SERVICES *Bs = Machine.BootServices();

  // The volume's handle, found as firmware finds it: by its file system.
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  ASSERT_EQ(Bs->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Handles),
            EFI_SUCCESS);
  ASSERT_EQ(Count, 1u);
  // The handle is taken out first, because the array belongs to the caller and is freed on the
  // next line.
  EFI_HANDLE Volume = Handles[0];
  EXPECT_EQ(Bs->FreePool(Handles), EFI_SUCCESS);

  EFI_DEVICE_PATH_PROTOCOL *Installed = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(Volume, &gEfiDevicePathProtocolGuid, (VOID **)&Installed), EFI_SUCCESS);
  EXPECT_EQ(DevicePathFromHandle(Volume), Installed) << "the installed path itself, not a copy";
  // PciRoot/Pci/Sata/HD, then the end node.
  Bytes VolumePath = OfPath(Installed);
  // Guards the end() - 4 below, which strips the end node.
  ASSERT_GT(VolumePath.size(), 4u);
  EXPECT_EQ(VolumePath.size(), 12u + 6 + 10 + 42 + 4);

  EFI_DEVICE_PATH_PROTOCOL *File = FileDevicePath(Volume, u"\\EFI\\BOOT\\APP.EFI");
  ASSERT_NE(File, nullptr);
  // The file node takes the place of the volume's end node. The name has 17 characters, so its
  // node is 4 + 18 * 2 = 40 bytes and the whole path 70 + 40 + 4 = 114.
  Bytes Expected = Join({Bytes(VolumePath.begin(), VolumePath.end() - 4), FileNode(u"\\EFI\\BOOT\\APP.EFI"), End()});
  EXPECT_EQ(OfPath(File), Expected);
  // The machine's own path search finds the volume again from the result.
  EFI_DEVICE_PATH_PROTOCOL *Remaining = File;
  EFI_HANDLE Found = nullptr;
  EXPECT_EQ(Bs->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, Volume);
  EXPECT_EQ(OfPath(Remaining), Path({FileNode(u"\\EFI\\BOOT\\APP.EFI")}));
  EXPECT_EQ(Bs->FreePool(File), EFI_SUCCESS);
}

}  // namespace
