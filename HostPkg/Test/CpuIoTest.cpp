// The CPU I/O 2 protocol: its parameter checks, memory cycles through the
// bus decoder (devices, and reads of the machine's memory), and port cycles
// that reach a PCI function's I/O BAR or end as master aborts.
#include <HostPkg/CpuIo.h>
#include <HostPkg/Mmio.h>
#include <HostPkg/PciRootBridge.h>
#include <HostPkg/TestFolder.h>
#include <HostPkg/TestMachine.h>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

// Records every access it is given and answers reads with the offset.
class RecordingDevice final : public Host::MmioDevice {
 public:
  bool MmioRead(UINT64 Offset, unsigned Width, UINT64 &Value) override {
    Value = 0xA0 + Offset;
    return true;
  }
  bool MmioWrite(UINT64 Offset, unsigned Width, UINT64 Value) override {
    Writes.push_back({Offset, Value});
    return true;
  }
  std::vector<std::pair<UINT64, UINT64>> Writes;
};

constexpr UINT64 kDeviceBase = 0x7FFA0000;

class CpuIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine_ = Host::MakeTestMachine({.Volumes = {Folder.String()}});
    ASSERT_EQ(
        Machine_->BootServices()->LocateProtocol(&gEfiCpuIo2ProtocolGuid, nullptr, reinterpret_cast<VOID **>(&CpuIo)),
        EFI_SUCCESS);
  }
  void TearDown() override { Machine_.reset(); }
  Host::TestFolder Folder{"zel-cpuio"};
  std::unique_ptr<Host::Machine> Machine_;
  EFI_CPU_IO2_PROTOCOL *CpuIo = nullptr;
};

TEST_F(CpuIoTest, RefusesWhatThePlatformCannotDo) {
  alignas(8) UINT8 Buffer[16] = {};
  struct Case {
    bool Io;
    EFI_CPU_IO_PROTOCOL_WIDTH Width;
    UINT64 Address;
    UINTN Count;
    VOID *Buffer;
    EFI_STATUS Expected;
  };
  const Case Cases[] = {
      {false, EfiCpuIoWidthMaximum, kDeviceBase, 1, Buffer, EFI_INVALID_PARAMETER},
      {false, EfiCpuIoWidthUint32, kDeviceBase, 1, nullptr, EFI_INVALID_PARAMETER},
      {false, EfiCpuIoWidthUint32, kDeviceBase + 2, 1, Buffer, EFI_UNSUPPORTED},     // unaligned address
      {false, EfiCpuIoWidthUint32, kDeviceBase, 1, Buffer + 1, EFI_UNSUPPORTED},     // unaligned buffer
      {false, EfiCpuIoWidthUint64, 0xFFFFFFFFFFFFFFF8, 2, Buffer, EFI_UNSUPPORTED},  // past the top
      {true, EfiCpuIoWidthUint16, 0xFFFE, 2, Buffer, EFI_UNSUPPORTED},               // past port 0xFFFF
      {true, EfiCpuIoWidthUint8, 0x10000, 1, Buffer, EFI_UNSUPPORTED},
      {true, EfiCpuIoWidthFifoUint16, 0xFFFE, 4, Buffer, EFI_SUCCESS},           // a FIFO stays on its port
      {false, EfiCpuIoWidthUint32, 0xFFFFFFFFFFFFFFFC, 0, Buffer, EFI_SUCCESS},  // nothing to do
  };
  for (const Case &C : Cases) {
    EFI_CPU_IO_PROTOCOL_ACCESS &Space = C.Io ? CpuIo->Io : CpuIo->Mem;
    EXPECT_EQ(Space.Read(CpuIo, C.Width, C.Address, C.Count, C.Buffer), C.Expected)
        << C.Io << " width " << C.Width << " at " << std::hex << C.Address;
  }
}

TEST_F(CpuIoTest, MemoryCyclesGoThroughTheBusDecoder) {
  RecordingDevice Device;
  Host::MmioRegion Region(kDeviceBase, 0x100, Device);
  UINT16 Units[3] = {0x1111, 0x2222, 0x3333};
  ASSERT_EQ(CpuIo->Mem.Write(CpuIo, EfiCpuIoWidthUint16, kDeviceBase + 0x10, 3, Units), EFI_SUCCESS);
  ASSERT_EQ(CpuIo->Mem.Write(CpuIo, EfiCpuIoWidthFifoUint16, kDeviceBase + 0x20, 2, Units), EFI_SUCCESS);
  ASSERT_EQ(CpuIo->Mem.Write(CpuIo, EfiCpuIoWidthFillUint16, kDeviceBase + 0x30, 2, Units), EFI_SUCCESS);
  const std::vector<std::pair<UINT64, UINT64>> Expected = {
      {0x10, 0x1111}, {0x12, 0x2222}, {0x14, 0x3333}, {0x20, 0x1111}, {0x20, 0x2222}, {0x30, 0x1111}, {0x32, 0x1111},
  };
  EXPECT_EQ(Device.Writes, Expected);
  UINT32 Words[2] = {};
  ASSERT_EQ(CpuIo->Mem.Read(CpuIo, EfiCpuIoWidthUint32, kDeviceBase + 8, 2, Words), EFI_SUCCESS);
  EXPECT_EQ(Words[0], 0xA8u);
  EXPECT_EQ(Words[1], 0xACu);
  // Memory no device claims reads as the machine holds it.
  alignas(8) UINT64 Memory = 0x0123456789ABCDEF;
  UINT64 Read = 0;
  ASSERT_EQ(CpuIo->Mem.Read(CpuIo, EfiCpuIoWidthUint64, reinterpret_cast<uintptr_t>(&Memory), 1, &Read), EFI_SUCCESS);
  EXPECT_EQ(Read, Memory);
}

TEST_F(CpuIoTest, PortCyclesReachAnIoBarOrReadAllOnes) {
  Host::PciRootBridge Segment1(*Machine_, 1);
  Segment1.Start();
  Segment1.AddFunctions(
      Host::ReadPciDumpFile(std::string(ZEL_SOURCE_DIR) + "/HostPkg/Devices/PciRootBridge/Fixtures/QemuVirt.lspci"));
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Io1 = Segment1.Protocol();
  // 00:03.0's 32-byte I/O BAR sits at port 0x1000, its decoding off.
  UINT16 Port = 0;
  ASSERT_EQ(CpuIo->Io.Read(CpuIo, EfiCpuIoWidthUint16, 0x1000, 1, &Port), EFI_SUCCESS);
  EXPECT_EQ(Port, 0xFFFF);
  UINT16 Enable = 0x0007;
  ASSERT_EQ(Io1->Pci.Write(Io1, EfiPciWidthUint16, (3 << 16) | 0x04, 1, &Enable), EFI_SUCCESS);
  UINT16 Value = 0xBEEF;
  ASSERT_EQ(CpuIo->Io.Write(CpuIo, EfiCpuIoWidthUint16, 0x1002, 1, &Value), EFI_SUCCESS);
  ASSERT_EQ(Io1->Io.Read(Io1, EfiPciWidthUint16, 0x1002, 1, &Port), EFI_SUCCESS);
  EXPECT_EQ(Port, 0xBEEF);
  UINT32 Wide = 0;
  ASSERT_EQ(CpuIo->Io.Read(CpuIo, EfiCpuIoWidthUint32, 0x1000, 1, &Wide), EFI_SUCCESS);
  EXPECT_EQ(Wide, 0xBEEF0000u);
  // A port no BAR decodes: a master abort, and a write there changes nothing.
  ASSERT_EQ(CpuIo->Io.Write(CpuIo, EfiCpuIoWidthUint8, 0x0080, 1, &Value), EFI_SUCCESS);
  UINT8 Byte = 0;
  ASSERT_EQ(CpuIo->Io.Read(CpuIo, EfiCpuIoWidthUint8, 0x0080, 1, &Byte), EFI_SUCCESS);
  EXPECT_EQ(Byte, 0xFF);
}

}  // namespace
