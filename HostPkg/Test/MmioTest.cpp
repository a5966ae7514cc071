// The address decoder behind the exported MMIO hooks and the
// machine-control device.
#include <HostPkg/Machine.h>
#include <HostMmio.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace {

// Calls the exported MMIO hooks with a machine running and checks which addresses answer and how
// the machine stops when one does not. NewMachine turns a stop into an exception, a table of
// Access rows pairs a call with the message it should cause, and ExpectStop runs a row and
// compares. The hooks take no machine argument, so each of these tests keeps its machine alive in
// M while it calls them. The last test needs no machine and reads the symbols of the built program
// instead.
constexpr UINTN kUart = 0x7FF80000;

std::unique_ptr<Host::Machine> NewMachine() {
  Host::MachineConfig Config;
  Config.VirtualClock = true;
  auto Machine = std::make_unique<Host::Machine>(Config);
  // Makes a stop throw Host::MachineTerminated, which ExpectStop catches to read the exit code and
  // the message.
  Machine->ThrowOnTerminate = true;
  return Machine;
}

struct Access {
  const char *What;
  std::function<void()> Run;
  std::string Message;
};

// The callers here all keep the default of 2, so bus aborts and writes to the stop register are
// expected to end with the same exit code.
void ExpectStop(const Access &A, int ExitCode = 2) {
  SCOPED_TRACE(A.What);
  try {
    A.Run();
    // Reached only if the access returned, which is itself the failure.
    ADD_FAILURE() << "the machine went on";
  } catch (const Host::MachineTerminated &Stop) {
    EXPECT_EQ(Stop.ExitCode, ExitCode);
    EXPECT_EQ(std::string(Stop.what()), A.Message);
  }
}

TEST(Mmio, UnalignedAccessesStopTheMachine) {
  auto M = NewMachine();
  // The address has to be a multiple of the width: 0x7FF80004 would do for 32 bits, but not for
  // 64.
  const Access Accesses[] = {
      {"16-bit read", [] { HostMmioRead16(kUart + 1); }, "bus abort: unaligned 16-bit read at 0x7FF80001"},
      {"32-bit read", [] { HostMmioRead32(kUart + 0x1A); }, "bus abort: unaligned 32-bit read at 0x7FF8001A"},
      {"64-bit read", [] { HostMmioRead64(kUart + 4); }, "bus abort: unaligned 64-bit read at 0x7FF80004"},
      {"32-bit write", [] { HostMmioWrite32(kUart + 0x31, 1); }, "bus abort: unaligned 32-bit write at 0x7FF80031"},
      {"16-bit write to the stop register", [] { HostMmioWrite16(HOST_MACHINE_CONTROL_BASE + 3, 1); },
       "bus abort: unaligned 16-bit write at 0x7FF90003"},
  };
  for (const Access &A : Accesses) {
    ExpectStop(A);
  }
}

TEST(Mmio, AnAccessNobodyClaimsStopsTheMachine) {
  auto M = NewMachine();
  // "Nothing answers" means that no device or memory is at the address. "Device refused" means
  // that a device owns it but does not take that offset or width, as with the 32-bit stop register
  // and a single byte.
  const Access Accesses[] = {
      {"address 0", [] { HostMmioRead32(0); }, "bus abort: nothing answers a 32-bit read at 0x0"},
      {"below the UART", [] { HostMmioWrite32(kUart - 4, 0); },
       "bus abort: nothing answers a 32-bit write at 0x7FF7FFFC"},
      {"above the UART", [] { HostMmioRead8(kUart + 0x1000); },
       "bus abort: nothing answers a 8-bit read at 0x7FF81000"},
      {"above the machine control", [] { HostMmioWrite32(HOST_MACHINE_CONTROL_BASE + 0x1000, 0); },
       "bus abort: nothing answers a 32-bit write at 0x7FF91000"},
      {"a hole in the UART", [] { HostMmioRead32(kUart + 0x100); },
       "bus abort: device refused a 32-bit read at 0x7FF80100"},
      {"a 64-bit UART access", [] { HostMmioWrite64(kUart, 'x'); },
       "bus abort: device refused a 64-bit write at 0x7FF80000"},
      {"a byte to the stop register", [] { HostMmioWrite8(HOST_MACHINE_CONTROL_BASE, 1); },
       "bus abort: device refused a 8-bit write at 0x7FF90000"},
  };
  for (const Access &A : Accesses) {
    ExpectStop(A);
  }
}

// A read nobody claims reads the machine's memory where it has some; a
// freed block, a freed page or a red zone is memory it does not have.
TEST(Mmio, AReadNobodyClaimsReachesLiveMemoryOnly) {
  auto M = NewMachine();
  EFI_BOOT_SERVICES *Bs = M->BootServices();
  // Aligned to 8 so that the 64-bit read is not stopped for its address. Values come back
  // little-endian: bytes 55 66 77 88 at offset 4 read as 0x88776655.
  alignas(8) static UINT8 Live[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  const UINTN At = reinterpret_cast<UINTN>(Live);
  EXPECT_EQ(HostMmioRead8(At + 1), 0x22u);
  EXPECT_EQ(HostMmioRead32(At + 4), 0x88776655u);
  EXPECT_EQ(HostMmioRead64(At), 0x8877665544332211ull);

  VOID *Pool = nullptr;
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 24, &Pool), EFI_SUCCESS);
  // The last of the 24 bytes. PoolEnd below is the next address, where a read must already fail.
  static_cast<UINT8 *>(Pool)[23] = 0x5A;
  EXPECT_EQ(HostMmioRead8(reinterpret_cast<UINTN>(Pool) + 23), 0x5Au);
  // Static, so that the lambdas can use it without a capture.
  static UINTN PoolEnd = reinterpret_cast<UINTN>(Pool) + 24;
  EFI_PHYSICAL_ADDRESS Page = 0;
  ASSERT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &Page), EFI_SUCCESS);
  EXPECT_EQ(HostMmioRead32(Page), 0u) << "a page the firmware holds";
  ASSERT_EQ(Bs->FreePages(Page, 1), EFI_SUCCESS);
  static UINTN FreedPage = Page;
  char Text[96];
  std::snprintf(Text, sizeof(Text), "bus abort: nothing answers a 8-bit read at 0x%llX",
                static_cast<unsigned long long>(PoolEnd));
  // Copies the text out before the next snprintf writes over the same buffer.
  const std::string PastPool = Text;
  std::snprintf(Text, sizeof(Text), "bus abort: nothing answers a 32-bit read at 0x%llX",
                static_cast<unsigned long long>(FreedPage));
  const std::string OnFreedPage = Text;
  const Access Accesses[] = {
      {"past a pool buffer", [] { HostMmioRead8(PoolEnd); }, PastPool.c_str()},
      {"a freed page", [] { HostMmioRead32(FreedPage); }, OnFreedPage.c_str()},
      {"an address no one maps", [] { HostMmioRead64(0x10000); },
       "bus abort: nothing answers a 64-bit read at 0x10000"},
  };
  for (const Access &A : Accesses) {
    ExpectStop(A);
  }
  // Freed after the loop, so that the read past its end is tried while the buffer is still live.
  Bs->FreePool(Pool);
}

TEST(Mmio, TheStopRegisterEndsTheRunWithItsCode) {
  auto M = NewMachine();
  // Reading the register returns 0 and does not stop the machine; a write is what ends the run.
  EXPECT_EQ(HostMmioRead32(HOST_MACHINE_CONTROL_BASE + HOST_MACHINE_CONTROL_STOP), 0u);
  const Access Accesses[] = {
      {"dead loop", [] { HostMmioWrite32(HOST_MACHINE_CONTROL_BASE, HOST_STOP_CODE_DEAD_LOOP); },
       "firmware stopped: dead loop after an assertion"},
      {"breakpoint", [] { HostMmioWrite32(HOST_MACHINE_CONTROL_BASE, HOST_STOP_CODE_BREAKPOINT); },
       "firmware stopped: breakpoint after an assertion"},
      {"other code", [] { HostMmioWrite32(HOST_MACHINE_CONTROL_BASE, 0x1234ABCD); },
       "firmware stopped: code 0x1234ABCD"},
  };
  for (const Access &A : Accesses) {
    ExpectStop(A);
  }
}

TEST(Mmio, ZelhostExportsEveryHookToImages) {
  // Lists the dynamic symbols the program defines, so the test needs nm and a built zelhost in the
  // build directory.
  const std::string Command = "nm -D --defined-only " ZEL_BUILD_DIR "/zelhost";
  std::FILE *Pipe = ::popen(Command.c_str(), "r");
  ASSERT_NE(Pipe, nullptr);
  std::set<std::string> Exported;
  char Line[512];
  while (std::fgets(Line, sizeof(Line), Pipe) != nullptr) {
    char Type = 0;
    char Name[256];
    // Skips the address and keeps type and name. T marks a global function in the code section,
    // and the width of 255 leaves room for the terminator in Name.
    if (std::sscanf(Line, "%*s %c %255s", &Type, Name) == 2 && Type == 'T') {
      Exported.insert(Name);
    }
  }
  ASSERT_EQ(::pclose(Pipe), 0) << Command;
  // The names are compared as written, so a hook exported under a C++ mangled name would not be
  // found.
  for (const char *Hook : {"HostMmioRead8", "HostMmioRead16", "HostMmioRead32", "HostMmioRead64", "HostMmioWrite8",
                           "HostMmioWrite16", "HostMmioWrite32", "HostMmioWrite64", "HostSystemRegisterRead"}) {
    EXPECT_EQ(Exported.count(Hook), 1u) << Hook;
  }
}

}  // namespace
