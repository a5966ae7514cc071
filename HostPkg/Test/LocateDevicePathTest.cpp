// LocateDevicePath: the handle with the longest device path that starts the
// caller's path, the remaining path, and refusal of malformed paths without
// reading past them.
#include <HostPkg/Handles.h>
#include <HostPkg/Machine.h>
#include <HostPkg/TestMachine.h>

#include <Protocol/DevicePath.h>

#include <gtest/gtest.h>

#include <HostPkg/DevicePathTestBytes.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Asks LocateDevicePath which installed handle best starts a given path, and checks the answer by
// the handle returned and by how far the caller's cursor moved. The fixture builds nested device
// paths, a malformed one and a handle without a path, so every lookup in these tests runs with all
// of them present. The tests then vary the path, the arguments or the installed handles. The last
// test turns to installation, which has to refuse a device path that some handle already carries.
EFI_GUID gDisk = {0x2c9a6d14, 0x71e3, 0x4b0a, {0x8f, 0x52, 0xd1, 0x0e, 0x3a, 0x7c, 0x96, 0x01}};
// The three identifiers differ in the last byte alone, so a lookup has to compare whole GUIDs to
// tell them apart.
EFI_GUID gBridge = {0x2c9a6d14, 0x71e3, 0x4b0a, {0x8f, 0x52, 0xd1, 0x0e, 0x3a, 0x7c, 0x96, 0x02}};
// The fixture puts this one on no handle. That makes it the protocol nobody has, and lets the last
// test know that a handle carrying it came from its own call.
EFI_GUID gNobody = {0x2c9a6d14, 0x71e3, 0x4b0a, {0x8f, 0x52, 0xd1, 0x0e, 0x3a, 0x7c, 0x96, 0x03}};

using namespace DevicePathTest;

Bytes Root() {
  return Node(ACPI_DEVICE_PATH, ACPI_DP, {0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0});
}
// Different numbers give sibling nodes. The fixture installs Ctrl(0) below the bridge and leaves
// Ctrl(1) without a handle.
Bytes Ctrl(UINT8 Number) {
  return DevicePathTest::Controller(Number);
}
// The payload is the UTF-16 string "x" with its terminator. No fixture handle has a file node, so
// it has to stay in the remaining path.
Bytes File() {
  return Node(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, {'x', 0, 0, 0});
}

class LocateDevicePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine_ = Host::MakeTestMachine();
    BS = Machine_->BootServices();

    // Four nested paths, each one node longer than the one before, so a full path matches them all
    // and length has to decide. Below carries gBridge instead of gDisk, which leaves a gap in the
    // gDisk chain between Bridge and Leaf.
    RootHandle = Add(DevicePathTest::Path({Root()}), &gDisk);
    Bridge = Add(DevicePathTest::Path({Root(), Pci(1, 0)}), &gDisk);
    Below = Add(DevicePathTest::Path({Root(), Pci(1, 0), Pci(0, 2)}), &gBridge);
    Leaf = Add(DevicePathTest::Path({Root(), Pci(1, 0), Pci(0, 2), Ctrl(0)}), &gDisk);
    // A handle whose own path is malformed is passed over, not walked.
    Add(Bytes{ACPI_DEVICE_PATH, ACPI_DP, 0, 0}, &gDisk);
    // And one with the protocol but no device path at all.
    EFI_HANDLE Bare = nullptr;
    EXPECT_EQ(BS->InstallProtocolInterface(&Bare, &gDisk, EFI_NATIVE_INTERFACE, &Marker), EFI_SUCCESS);
  }

  // Starts from a null handle on each call, so each path lands on a new handle. A failed install
  // is reported by EXPECT and the setup goes on.
  EFI_HANDLE Add(Bytes Path, EFI_GUID *Protocol) {
    // The firmware is given a raw pointer to the bytes. With each path in its own heap object,
    // growing Paths moves the owners and not the bytes.
    Paths.push_back(std::make_unique<Bytes>(std::move(Path)));
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(BS->InstallMultipleProtocolInterfaces(&Handle, &gEfiDevicePathProtocolGuid, Paths.back()->data(),
                                                    Protocol, &Marker, nullptr),
              EFI_SUCCESS);
    return Handle;
  }

  std::unique_ptr<Host::Machine> Machine_;
  EFI_BOOT_SERVICES *BS = nullptr;
  // An entry must not be dropped or changed while its handle can still be searched.
  std::vector<std::unique_ptr<Bytes>> Paths;
  // Serves as the interface wherever a protocol needs one; the tests do not read its value.
  int Marker = 0;
  EFI_HANDLE RootHandle = nullptr, Bridge = nullptr, Below = nullptr, Leaf = nullptr;
};

TEST_F(LocateDevicePathTest, LongestMatchingPrefixWins) {
  // A node with the PCI node's type but another length is another node.
  Bytes LongPci = Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, {0, 1, 0});
  struct Case {
    const char *Name;
    EFI_GUID *Protocol;
    Bytes Path;
    EFI_STATUS Expected;
    // Points at the fixture member that should be found, and is null, and not read, where the
    // lookup is to fail.
    EFI_HANDLE *Handle;
    // The distance the cursor should advance: the size of the matched nodes, without the end node.
    std::size_t MatchedBytes;
  };
  std::size_t RootBytes = Root().size(), PciBytes = Pci(0, 0).size(), CtrlBytes = Ctrl(0).size();
  // In the sibling case Leaf fails on its last node and Below matches but lacks gDisk. Bridge is
  // then the longest match, and the cursor moves RootBytes + PciBytes.
  const Case Cases[] = {
      {"deepest handle, a file node left", &gDisk,
       DevicePathTest::Path({Root(), Pci(1, 0), Pci(0, 2), Ctrl(0), File()}), EFI_SUCCESS, &Leaf,
       RootBytes + 2 * PciBytes + CtrlBytes},
      {"a sibling controller stops at the bridge", &gDisk,
       DevicePathTest::Path({Root(), Pci(1, 0), Pci(0, 2), Ctrl(1)}), EFI_SUCCESS, &Bridge, RootBytes + PciBytes},
      {"only handles with the protocol count", &gBridge, DevicePathTest::Path({Root(), Pci(1, 0), Pci(0, 2), Ctrl(0)}),
       EFI_SUCCESS, &Below, RootBytes + 2 * PciBytes},
      {"an exact match leaves the end node", &gDisk, DevicePathTest::Path({Root(), Pci(1, 0)}), EFI_SUCCESS, &Bridge,
       RootBytes + PciBytes},
      {"an unknown device stops at the root", &gDisk, DevicePathTest::Path({Root(), Pci(2, 0)}), EFI_SUCCESS,
       &RootHandle, RootBytes},
      {"a longer node of the same type", &gDisk, DevicePathTest::Path({Root(), LongPci}), EFI_SUCCESS, &RootHandle,
       RootBytes},
      {"no handle starts the path", &gDisk, DevicePathTest::Path({Pci(1, 0)}), EFI_NOT_FOUND, nullptr, 0},
      {"nobody carries the protocol", &gNobody, DevicePathTest::Path({Root(), Pci(1, 0)}), EFI_NOT_FOUND, nullptr, 0},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Name);
    // The table is const and the call takes a mutable path, so each case works on its own copy.
    Bytes Path = Each.Path;
    auto *Start = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data());
    EFI_DEVICE_PATH_PROTOCOL *Cursor = Start;
    EFI_HANDLE Device = nullptr;
    EXPECT_EQ(BS->LocateDevicePath(Each.Protocol, &Cursor, &Device), Each.Expected);
    if (Each.Expected == EFI_SUCCESS) {
      EXPECT_EQ(Device, *Each.Handle);
      // The subtraction holds because the remaining path is a position inside the caller's buffer,
      // not a new copy.
      EXPECT_EQ(reinterpret_cast<UINT8 *>(Cursor) - Path.data(), std::ptrdiff_t(Each.MatchedBytes));
    } else {
      EXPECT_EQ(Cursor, Start);
      EXPECT_EQ(Device, nullptr);
    }
  }
}

TEST_F(LocateDevicePathTest, ArgumentsAreChecked) {
  Bytes Path = DevicePathTest::Path({Root(), Pci(1, 0)});
  auto *Start = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data());
  EFI_DEVICE_PATH_PROTOCOL *Cursor = Start;
  // A valid pointer to a null path, which is a different mistake from passing no pointer at all.
  EFI_DEVICE_PATH_PROTOCOL *Nothing = nullptr;
  EFI_HANDLE Device = nullptr;
  EXPECT_EQ(BS->LocateDevicePath(nullptr, &Cursor, &Device), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BS->LocateDevicePath(&gDisk, nullptr, &Device), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BS->LocateDevicePath(&gDisk, &Nothing, &Device), EFI_INVALID_PARAMETER);
  // Without a place for the handle a match is refused and the path kept;
  // no match is still just not found.
  EXPECT_EQ(BS->LocateDevicePath(&gDisk, &Cursor, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Cursor, Start);
  EXPECT_EQ(BS->LocateDevicePath(&gNobody, &Cursor, nullptr), EFI_NOT_FOUND);
}

// The table separates paths that break the format or the size bound, refused as invalid, from a
// well-formed path of the largest size, which is merely not found.
TEST_F(LocateDevicePathTest, MalformedPathsAreRefusedWithinTheirBound) {
  constexpr UINTN kMax = Host::HandleDatabase::kMaxDevicePathBytes;
  auto Filler = [](UINTN Size) {
    // Bare four-byte hardware nodes, no end node among them.
    Bytes Path(Size);
    // The high byte of each length stays zero from the vector's initialisation, so 4, 0 reads as
    // length 4.
    for (UINTN Offset = 0; Offset + 4 <= Size; Offset += 4) {
      Path[Offset] = HARDWARE_DEVICE_PATH;
      Path[Offset + 1] = HW_VENDOR_DP;
      Path[Offset + 2] = 4;
    }
    return Path;
  };
  Bytes AtLimit = Filler(kMax);
  Bytes Tail = End();
  // Overwrites the last filler node with an end node, so the path is valid and exactly kMax bytes
  // long.
  std::memcpy(AtLimit.data() + kMax - 4, Tail.data(), 4);

  struct Case {
    const char *Name;
    Bytes Path;
    EFI_STATUS Expected;
  };
  // A length of 0 would keep a walk on the same node for good, and 3 is less than the four-byte
  // header. The node at kMax - 8 claims 16 bytes and so would end at kMax + 8.
  const Case Cases[] = {
      {"a node of length zero", Join({Root(), Bytes{HARDWARE_DEVICE_PATH, HW_PCI_DP, 0, 0}, End()}),
       EFI_INVALID_PARAMETER},
      {"a node shorter than its header", Join({Root(), Bytes{HARDWARE_DEVICE_PATH, HW_PCI_DP, 3, 0}, End()}),
       EFI_INVALID_PARAMETER},
      // The buffer ends where the bound does: a walk past it would be caught.
      {"no end node within the bound", Filler(kMax), EFI_INVALID_PARAMETER},
      {"a node reaching past the bound", Join({Filler(kMax - 8), Bytes{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 16, 0}}),
       EFI_INVALID_PARAMETER},
      {"an end node ending exactly at the bound", AtLimit, EFI_NOT_FOUND},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Name);
    Bytes Path = Each.Path;
    auto *Start = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data());
    EFI_DEVICE_PATH_PROTOCOL *Cursor = Start;
    EFI_HANDLE Device = nullptr;
    EXPECT_EQ(BS->LocateDevicePath(&gDisk, &Cursor, &Device), Each.Expected);
    EXPECT_EQ(Cursor, Start);
  }
}

TEST_F(LocateDevicePathTest, MultipleInstallRefusesADevicePathThatIsAlreadyThere) {
  // Equal in content to Bridge's path but held in another buffer, so the refusal has to come from
  // comparing bytes and not pointers.
  Bytes Same = DevicePathTest::Path({Root(), Pci(1, 0)});
  Bytes Longer = DevicePathTest::Path({Root(), Pci(1, 0), Ctrl(3)});
  EFI_HANDLE Handle = nullptr;
  // gNobody comes first so that it is already installed when the device path fails, which gives
  // the call something to undo.
  EXPECT_EQ(BS->InstallMultipleProtocolInterfaces(&Handle, &gNobody, &Marker, &gEfiDevicePathProtocolGuid, Same.data(),
                                                  nullptr),
            EFI_ALREADY_STARTED);
  EXPECT_EQ(Handle, nullptr);
  VOID *Found = nullptr;
  EXPECT_EQ(BS->LocateProtocol(&gNobody, nullptr, &Found), EFI_NOT_FOUND) << "the first pair was taken back";

  // One node more makes the path a new one, although it begins with Bridge's whole path.
  ASSERT_EQ(BS->InstallMultipleProtocolInterfaces(&Handle, &gNobody, &Marker, &gEfiDevicePathProtocolGuid,
                                                  Longer.data(), nullptr),
            EFI_SUCCESS);
  EFI_DEVICE_PATH_PROTOCOL *Cursor = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Longer.data());
  EFI_HANDLE Device = nullptr;
  // Searching by the device path protocol itself makes the root and bridge handles candidates too;
  // the new handle wins as the longest match.
  ASSERT_EQ(BS->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Cursor, &Device), EFI_SUCCESS);
  EXPECT_EQ(Device, Handle);
}

}  // namespace
