// Console variables: instances added and removed, and the consoles they
// name connected, on the machine's own console device paths.
#include "../InternalBm.h"

#include "BootManagerTestSupport.h"

#include <HostPkg/FirmwareTestMachine.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>

#include <gtest/gtest.h>

using namespace BootManagerTest;
using namespace DevicePathTest;

namespace {

// The first three are prefixes of one another and kD shares nothing with them, so a comparison
// that stops at the shorter path would be caught.
const Bytes kA = Path({Pci(1, 0)});
const Bytes kAB = Path({Pci(1, 0), Pci(2, 0)});
const Bytes kABC = Path({Pci(1, 0), Pci(2, 0), Pci(3, 0)});
const Bytes kD = Path({Pci(4, 0)});

// A multi-instance path of the given single paths.
Bytes Multi(std::initializer_list<Bytes> Paths) {
  Bytes Result;
  for (const Bytes &Single : Paths) {
    if (!Result.empty()) {
      // The end node of the path so far is replaced by an end-of-instance node, leaving one real
      // end at the very end. For kA and kD, ten bytes each, that is 10 - 4 + 4 + 10 = 20 bytes.
      Result.resize(Result.size() - 4);
      Bytes Separator = EndInstance();
      Result.insert(Result.end(), Separator.begin(), Separator.end());
    }
    Result.insert(Result.end(), Single.begin(), Single.end());
  }
  return Result;
}

// An absent variable gives an empty optional, which lets a deletion be compared like any other
// value.
std::optional<Bytes> ConOutValue() {
  return ReadVariable(u"ConOut");
}

}  // namespace

TEST(ConsoleVariable, RemovingMatchesWholeInstancesOnly) {
  struct Case {
    const char *What;
    Bytes Value;
    Bytes Remove;
    std::optional<Bytes> Left;
  };
  const Case Cases[] = {
      {"exact instance", Multi({kA, kD}), kA, kD},
      {"a shorter path removes no longer instance", Multi({kABC, kD}), kAB, Multi({kABC, kD})},
      {"a longer path removes no shorter instance", Multi({kA, kD}), kAB, Multi({kA, kD})},
      {"an empty path matches nothing", Multi({kA, kD}), End(), Multi({kA, kD})},
      {"the last instance deletes the variable", kA, kA, std::nullopt},
  };
  for (const Case &C : Cases) {
    // A new machine for each case, so no case sees a variable changed by the one before.
    FirmwareTestMachine Machine;
    ASSERT_EQ(WriteVariable(u"ConOut", C.Value), EFI_SUCCESS);
    // Removing a path that is not there also returns success, so the value read back is what tells
    // the cases apart.
    EXPECT_EQ(EfiBootManagerUpdateConsoleVariable(ConOut, nullptr, AsPath(C.Remove)), EFI_SUCCESS) << C.What;
    EXPECT_EQ(ConOutValue(), C.Left) << C.What;
  }
}

TEST(ConsoleVariable, AddingAppendsOnceWithTheVariablesAttributes) {
  FirmwareTestMachine Machine;
  // The machine sets ConOut itself. Writing zero bytes deletes it, so the first addition has to
  // create the variable.
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"ConOut"), &gEfiGlobalVariableGuid, 0, 0, nullptr), EFI_SUCCESS);
  EXPECT_EQ(EfiBootManagerUpdateConsoleVariable(ConOut, AsPath(kA), nullptr), EFI_SUCCESS);
  EXPECT_EQ(EfiBootManagerUpdateConsoleVariable(ConOut, AsPath(kD), nullptr), EFI_SUCCESS);
  // kA is already the first instance, so this call must neither append it again nor change the
  // order.
  EXPECT_EQ(EfiBootManagerUpdateConsoleVariable(ConOut, AsPath(kA), nullptr), EFI_SUCCESS);
  EXPECT_EQ(ConOutValue(), Multi({kA, kD}));
  EXPECT_EQ(EfiBootManagerUpdateConsoleVariable(ConOutDev, AsPath(kA), nullptr), EFI_SUCCESS);
  UINT32 Attributes = 0;
  ASSERT_TRUE(ReadVariable(u"ConOutDev", &gEfiGlobalVariableGuid, &Attributes));
  // The non-volatile bit is absent: the list of devices present lasts for this run, unlike the
  // user's choice of consoles.
  EXPECT_EQ(Attributes, UINT32(EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS));
  EXPECT_EQ(EfiBootManagerUpdateConsoleVariable(ConsoleTypeMax, AsPath(kA), nullptr), EFI_INVALID_PARAMETER);
  // The same path cannot be added and removed in one call.
  EXPECT_EQ(EfiBootManagerUpdateConsoleVariable(ConOut, AsPath(kA), AsPath(kA)), EFI_UNSUPPORTED);
}

TEST(ConsoleVariable, AGoneDeviceLeavesTheVariableAndTheMachinesConsoleStays) {
  FirmwareTestMachine Machine;
  // The machine's console: the path of the system table's output handle.
  Bytes Console = OfPath(DevicePathFromHandle(gST->ConsoleOutHandle));
  // No device of the machine has this path, so it stands for a console that was unplugged.
  Bytes Gone = Path({Pci(0x1E, 7)});
  ASSERT_EQ(WriteVariable(u"ConOut", Multi({Gone, Console})), EFI_SUCCESS);
  // One console that connects is enough for success, and the instance that failed is dropped from
  // the variable on the way.
  EXPECT_EQ(EfiBootManagerConnectConsoleVariable(ConOut), EFI_SUCCESS);
  EXPECT_EQ(ConOutValue(), Console);
  ASSERT_EQ(WriteVariable(u"ConOut", Gone), EFI_SUCCESS);
  // With the last instance gone the variable is deleted. The next call therefore finds no variable
  // at all and returns a different error from this one.
  EXPECT_EQ(EfiBootManagerConnectConsoleVariable(ConOut), EFI_NOT_FOUND);
  EXPECT_FALSE(ConOutValue());
  EXPECT_EQ(EfiBootManagerConnectConsoleVariable(ConOut), EFI_UNSUPPORTED);
}

TEST(ConsoleVariable, TheMachineNamesItsConsolesAndTheyAreConnected) {
  FirmwareTestMachine Machine;
  struct Case {
    std::u16string Name;
    EFI_HANDLE Handle;
  };
  // The handles are read after the machine has started. Each console variable and its Dev
  // counterpart are expected to name the same handle.
  const Case Cases[] = {{u"ConIn", gST->ConsoleInHandle},      {u"ConOut", gST->ConsoleOutHandle},
                        {u"ErrOut", gST->StandardErrorHandle}, {u"ConInDev", gST->ConsoleInHandle},
                        {u"ConOutDev", gST->ConsoleOutHandle}, {u"ErrOutDev", gST->StandardErrorHandle}};
  for (const Case &C : Cases) {
    EXPECT_EQ(ReadVariable(C.Name), OfPath(DevicePathFromHandle(C.Handle)))
        << std::string(C.Name.begin(), C.Name.end());
  }
  // The checksum covers the system table's header and fields, console handles included. An
  // unchanged value shows that the table was not rewritten.
  UINT32 Crc = gST->Hdr.CRC32;
  EXPECT_EQ(EfiBootManagerConnectAllDefaultConsoles(), EFI_SUCCESS);
  EXPECT_EQ(gST->Hdr.CRC32, Crc) << "consoles that are still there are kept";
}

TEST(ConsoleVariable, WithoutConsoleVariablesTheSystemTableStaysAsItIs) {
  FirmwareTestMachine Machine;
  for (const CHAR16 *Name : {u"ConIn", u"ConOut", u"ErrOut"}) {
    ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(Name), &gEfiGlobalVariableGuid, 0, 0, nullptr), EFI_SUCCESS);
  }
  EFI_HANDLE Out = gST->ConsoleOutHandle;
  UINT32 Crc = gST->Hdr.CRC32;
  // With no variable to name a console the call fails, and the handle and checksum saved above
  // must survive that failure.
  EXPECT_EQ(EfiBootManagerConnectAllDefaultConsoles(), EFI_DEVICE_ERROR);
  EXPECT_EQ(gST->ConsoleOutHandle, Out);
  EXPECT_EQ(gST->Hdr.CRC32, Crc);
}
