// 256 MiB read and written in 1 MiB requests through the block I/O of an
// iSCSI disk (Quorrel over TCP4, Tessary and slirp to Linux's tgtd), against
// the same requests on the target's backing file with pread and pwrite in
// this process, and the same transfers by host initiator tools on the same
// unit (libiscsi's iscsi-perf reads, QEMU's qemu-io reads and writes). The
// ratio of each pair is printed after the runs.
#include "../BenchRatio.h"

#include <HostPkg/DriverImages.h>
#include <HostPkg/Network.h>
#include <Protocol/BlockIo.h>
#include <Protocol/DevicePath.h>
#include <Protocol/IScsiInitiatorName.h>
#include <Protocol/SimpleNetwork.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "IScsiConfig.h"
#include "IScsiMisc.h"
#include "Test/TgtTarget.h"

namespace {

// Size of the unit and of one pass: 256 requests of 1 MiB.
constexpr unsigned kMebibytes = 256;
constexpr size_t kRequest = 1 << 20;
// The port the machine dials. The network back end forwards it to whichever host port the target
// listens on.
constexpr UINT16 kForwardedPort = 3260;

// Members are destroyed last to first, so the machine goes while its target is still running.
// BlockIo points into the machine and is not owned.
struct Disk {
  std::unique_ptr<TgtTarget> Target;
  std::unique_ptr<Host::TestMachine> Machine;
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
};

// Set once Attach has succeeded and before the runs, because benchmark functions reach the disk
// only through it.
Disk *gDisk = nullptr;

// Tells whether a handle's device path passes through an iSCSI node. Partitions on such a disk
// pass as well, so Attach filters them out itself.
bool OnIScsi(EFI_BOOT_SERVICES *Bs, EFI_HANDLE Handle) {
  EFI_DEVICE_PATH_PROTOCOL *Node = nullptr;
  if (Bs->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&Node)) != EFI_SUCCESS) {
    return false;
  }
  for (; Node->Type != END_DEVICE_PATH_TYPE;
       Node = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<UINT8 *>(Node) +
                                                           (Node->Length[0] | Node->Length[1] << 8))) {
    if (Node->Type == MESSAGING_DEVICE_PATH && Node->SubType == MSG_ISCSI_DP) {
      return true;
    }
  }
  return false;
}

// The machine logged in to the target, with the unit's block I/O; why not.
std::string Attach(Disk &Into) {
  Into.Target = std::make_unique<TgtTarget>("bench\n", kMebibytes);
  if (!Into.Target->Failures.empty()) {
    return Into.Target->Failures;
  }
  Into.Machine = std::make_unique<Host::TestMachine>(Host::MachineConfig{
      .Nics = {"slirp,forward=" + std::to_string(kForwardedPort) + ":" + std::to_string(Into.Target->Port)}});
  EFI_BOOT_SERVICES *Bs = Into.Machine->BootServices();
  EFI_RUNTIME_SERVICES *Rt = Into.Machine->RuntimeServices();
  const UINT32 Attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
  std::string Initiator = TgtTarget::kInitiatorName;
  // The size counts the terminator. This and the two variables below are stored before the drivers
  // start, so the settings are in place when the initiator looks for them.
  Rt->SetVariable(const_cast<CHAR16 *>(u"I_NAME"), &gEfiIScsiInitiatorNameProtocolGuid, Attributes,
                  Initiator.size() + 1, Initiator.data());
  ISCSI_SESSION_CONFIG_NVDATA Session{};
  Session.Enabled = TRUE;
  Session.LocalIp = {{10, 0, 2, 15}};
  Session.SubnetMask = {{255, 255, 255, 0}};
  Session.Gateway = {{10, 0, 2, 2}};
  std::strcpy(Session.TargetName, TgtTarget::kTargetName);
  Session.TargetIp = {{10, 0, 2, 100}};
  Session.TargetPort = kForwardedPort;
  // In the 8-byte SCSI unit number a small number sits in the second byte, so this is unit 1, the
  // same one UnitUrl ends with.
  Session.BootLun[1] = 1;
  const UINT8 Isid[6] = {0x00, 0x52, 0x54, 0x00, 0x12, 0x35};
  std::memcpy(Session.IsId, Isid, sizeof(Isid));
  ISCSI_CHAP_AUTH_CONFIG_NVDATA Auth{};
  EFI_SIMPLE_NETWORK_PROTOCOL *Snp = nullptr;
  Bs->HandleProtocol(Into.Machine->Machine().Network().Handle(), &gEfiSimpleNetworkProtocolGuid,
                     reinterpret_cast<VOID **>(&Snp));
  CHAR16 Name[ISCSI_MAX_MAC_STRING_LEN];
  // The card's address as text, with VLAN 0, names both variables below. They share the name and
  // are told apart by GUID: one holds the session, the other the authentication settings.
  IScsiMacAddrToStr(&Snp->Mode->CurrentAddress, Snp->Mode->HwAddressSize, 0, Name);
  Rt->SetVariable(Name, &gEfiIScsiInitiatorNameProtocolGuid, Attributes, sizeof(Session), &Session);
  Rt->SetVariable(Name, &gIScsiConfigVariableGuid, Attributes, sizeof(Auth), &Auth);
  const std::string Failed =
      Host::StartDriverImages(*Into.Machine, {"HiiCompletionDxe", "ManagedNetworkDxe", "ArpDxe", "Tessary", "Tcp4Dxe",
                                              "ScsiBusDxe", "ScsiDiskDxe", "Quorrel"});
  if (!Failed.empty()) {
    return Failed + " did not start";
  }
  // Starting the images is not enough for a disk; the drivers must also be connected to the card.
  Into.Machine->Machine().ConnectAll();
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  Bs->LocateHandleBuffer(ByProtocol, &gEfiBlockIoProtocolGuid, nullptr, &Count, &Handles);
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
    Bs->HandleProtocol(Handles[Index], &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&BlockIo));
    // Only the whole disk counts: a partition's block numbers start at its own beginning and its
    // size is smaller than the unit. If several disks match, the last is kept.
    if (OnIScsi(Bs, Handles[Index]) && !BlockIo->Media->LogicalPartition) {
      Into.BlockIo = BlockIo;
    }
  }
  Bs->FreePool(Handles);
  return Into.BlockIo != nullptr ? "" : "no iSCSI disk appeared";
}

// Sends the requests one after another, each finished before the next starts. The buffer is
// allocated outside the timed loop.
void ThroughBlockIo(benchmark::State &State, bool Write) {
  EFI_BLOCK_IO_PROTOCOL *Io = gDisk->BlockIo;
  std::vector<UINT8> Buffer(kRequest, 0x5A);
  const UINT32 BlockSize = Io->Media->BlockSize;
  for (auto _ : State) {
    for (size_t Offset = 0; Offset < size_t(kMebibytes) << 20; Offset += kRequest) {
      // Requests are addressed in blocks: with 512-byte blocks the second one, at offset 1 MiB,
      // starts at block 2048. The block size has to divide 1 MiB.
      const EFI_STATUS Status =
          Write ? Io->WriteBlocks(Io, Io->Media->MediaId, Offset / BlockSize, kRequest, Buffer.data())
                : Io->ReadBlocks(Io, Io->Media->MediaId, Offset / BlockSize, kRequest, Buffer.data());
      if (Status != EFI_SUCCESS) {
        State.SkipWithError("a block I/O request failed");
        return;
      }
    }
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * (int64_t(kMebibytes) << 20));
}

// The file is opened without O_DIRECT and nothing is synced, so the figure includes the help of
// the host's page cache. If the open fails, the first request on -1 fails too and the run is
// skipped.
void OnTheBackingFile(benchmark::State &State, bool Write) {
  const int File = open(gDisk->Target->Image.c_str(), O_RDWR);
  std::vector<UINT8> Buffer(kRequest, 0xA5);
  for (auto _ : State) {
    for (size_t Offset = 0; Offset < size_t(kMebibytes) << 20; Offset += kRequest) {
      const ssize_t Done = Write ? pwrite(File, Buffer.data(), kRequest, static_cast<off_t>(Offset))
                                 : pread(File, Buffer.data(), kRequest, static_cast<off_t>(Offset));
      // A short transfer counts as a failure, since the byte total assumes full requests.
      if (Done != static_cast<ssize_t>(kRequest)) {
        State.SkipWithError("a file request failed");
        close(File);
        return;
      }
    }
  }
  close(File);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * (int64_t(kMebibytes) << 20));
}

// Host tools reach the target straight over loopback at its real port, not through the forwarded
// one.
std::string UnitUrl() {
  return "iscsi://127.0.0.1:" + std::to_string(gDisk->Target->Port) + "/" + TgtTarget::kTargetName + "/1";
}

// Sets the iteration's time to that of 256 MiB at Rate MB/s, or says why not.
bool TimeAtRate(benchmark::State &State, double Rate, const char *Tool, const std::string &Said) {
  // The callers pass 0 when they could not read a rate, so this one test covers a missing tool, a
  // failed login and unknown output.
  if (Rate <= 0) {
    State.SkipWithError((std::string(Tool) + " gave no rate: " + Said.substr(0, 200)).c_str());
    return false;
  }
  // The unit is decimal megabytes: 268,435,456 bytes at 100 MB/s give about 2.68 s.
  State.SetIterationTime(static_cast<double>(size_t(kMebibytes) << 20) / (Rate * 1e6));
  return true;
}

// libiscsi's iscsi-perf reading the same unit in the same 1 MiB requests
// for a few seconds; its average rate gives the time 256 MiB take. It has no
// write mode.
void ByIScsiPerf(benchmark::State &State) {
  for (auto _ : State) {
    // The tool counts in 512-byte blocks, so 1 MiB is 2048, and -m 1 keeps one request in flight
    // as ThroughBlockIo does. SIGINT after 5 seconds ends it, and its own initiator name keeps it
    // apart from the machine's session.
    const std::string Said = TgtTarget::Run("timeout -s INT 5 iscsi-perf -i " + std::string(TgtTarget::kInitiatorName) +
                                            "-perf -b " + std::to_string(kRequest / 512) + " -m 1 " + UnitUrl());
    // The last average in the output is the one that counts.
    const size_t Average = Said.rfind("iops average");
    double Rate = 0;  // MB/s
    if (Average == std::string::npos ||
        std::sscanf(Said.c_str() + Average, "iops average %*u (%lf MB/s)", &Rate) != 1) {
      Rate = 0;
    }
    if (!TimeAtRate(State, Rate, "iscsi-perf", Said)) {
      return;
    }
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * (int64_t(kMebibytes) << 20));
}

// QEMU's iSCSI block driver through qemu-io: the whole 256 MiB in one
// request, which the driver splits as the target's limits ask. Its rate
// line ("... (143.553 MiB/sec and ...") gives the time.
void ByQemuIo(benchmark::State &State, bool Write) {
  const std::string Command = Write ? "write -P 0x5a 0 " : "read 0 ";
  for (auto _ : State) {
    const std::string Said =
        TgtTarget::Run("qemu-io -f raw -c '" + Command + std::to_string(kMebibytes) + "M' " + UnitUrl());
    const size_t Open = Said.rfind(" (");
    double Rate = 0;
    char Unit[8] = {};
    // Both the number and its unit must be read. %7 leaves room for the terminator in the 8 bytes.
    if (Open == std::string::npos || std::sscanf(Said.c_str() + Open, " (%lf %7[A-Za-z]/sec", &Rate, Unit) != 2) {
      Rate = 0;
    }
    const std::string Units = Unit;
    // An unknown unit scales to 0 and so ends as no rate. For 143.553 MiB/sec the rate is about
    // 150.5 MB/s, and 256 MiB take about 1.78 s.
    const double Scale = Units == "GiB" ? 1 << 30 : Units == "MiB" ? 1 << 20 : Units == "KiB" ? 1 << 10 : 0;
    if (!TimeAtRate(State, Rate * Scale / 1e6, "qemu-io", Said)) {
      return;
    }
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * (int64_t(kMebibytes) << 20));
}

}  // namespace

int main(int Argc, char **Argv) {
  const std::string Why = TgtTarget::Skip();
  if (!Why.empty()) {
    // A host that cannot run the target is no failure, so this exits with 0; a target that runs
    // but gives no disk exits with 1.
    std::printf("skipped: %s\n", Why.c_str());
    return 0;
  }
  Disk Attached;
  const std::string Failed = Attach(Attached);
  if (!Failed.empty()) {
    std::printf("no disk: %s\n", Failed.c_str());
    return 1;
  }
  gDisk = &Attached;
  // One iteration is a full pass of 256 MiB. The fixed count also becomes part of the reported
  // name, which the lookups below must repeat.
  benchmark::RegisterBenchmark("IScsiRead256MiB", ThroughBlockIo, false)->Unit(benchmark::kMillisecond)->Iterations(1);
  benchmark::RegisterBenchmark("FileRead256MiB", OnTheBackingFile, false)->Unit(benchmark::kMillisecond)->Iterations(1);
  const bool HasIScsiPerf = std::system("command -v iscsi-perf >/dev/null") == 0;
  const bool HasQemuIo = std::system("command -v qemu-io >/dev/null") == 0;
  if (HasIScsiPerf) {
    // The time comes from SetIterationTime, not from how long the process ran, which would include
    // its start and login. Manual time adds its own ending to the name.
    benchmark::RegisterBenchmark("IScsiPerfRead256MiB", ByIScsiPerf)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
  }
  if (HasQemuIo) {
    benchmark::RegisterBenchmark("QemuIoRead256MiB", ByQemuIo, false)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
  }
  // Writes are registered after all the reads, so no read run follows one that changed the unit.
  benchmark::RegisterBenchmark("IScsiWrite256MiB", ThroughBlockIo, true)->Unit(benchmark::kMillisecond)->Iterations(1);
  benchmark::RegisterBenchmark("FileWrite256MiB", OnTheBackingFile, true)->Unit(benchmark::kMillisecond)->Iterations(1);
  if (HasQemuIo) {
    benchmark::RegisterBenchmark("QemuIoWrite256MiB", ByQemuIo, true)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
  }
  benchmark::Initialize(&Argc, Argv);
  Bench::RatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  for (const char *Kind : {"Read", "Write"}) {
    // A run with a fixed count of iterations carries it in its name.
    const std::string Runs = "256MiB/iterations:1";
    // For reads this compares IScsiRead256MiB/iterations:1 with FileRead256MiB/iterations:1.
    if (auto Ratio = Reporter.Ratio(std::string("IScsi") + Kind + Runs, std::string("File") + Kind + Runs)) {
      std::printf("%s through iSCSI / on the backing file: %.1f\n", Kind, *Ratio);
    }
  }
  // Against each host initiator tool, when it ran.
  const struct {
    const char *Kind;
    const char *Tool;
    const char *Name;
  } Peers[] = {
      {"Read", "iscsi-perf", "IScsiPerfRead"}, {"Read", "qemu-io", "QemuIoRead"}, {"Write", "qemu-io", "QemuIoWrite"}};
  for (const auto &Peer : Peers) {
    // Only the peer's name ends in /manual_time, since the block I/O runs use measured time. A
    // tool that was absent or skipped leaves no ratio and prints nothing.
    if (auto Ratio = Reporter.Ratio(std::string("IScsi") + Peer.Kind + "256MiB/iterations:1",
                                    std::string(Peer.Name) + "256MiB/iterations:1/manual_time")) {
      std::printf("%s through iSCSI / by the host initiator %s: %.1f\n", Peer.Kind, Peer.Tool, *Ratio);
    }
  }
  benchmark::Shutdown();
  gDisk = nullptr;
  return 0;
}
