/*
 * Runs shell command lines against an in-process shell core on a machine with two folder volumes
 * and a disk image filled with zeros. SetUp starts the core before each test body and TearDown
 * stops it afterwards, so Run and Output are meant for the time between the two. CopyImage puts
 * built images on the first volume for a line to load.
 */
#include "MapLoadFixture.h"

#include <HostPkg/Console.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "ShellCommandLine.h"
#include "ShellExecute.h"

namespace MapLoadTest {

namespace {

std::string MakeDisk(const Host::TestFolder &Folder) {
  std::string Path = (Folder / "disk.img").string();
  // The temporary stream closes at the end of this statement, so the file is written out before
  // its path goes to the machine.
  std::ofstream(Path, std::ios::binary) << std::string(64 * 1024, '\0');
  return Path;
}

}  // namespace

MapLoadShellTest::MapLoadShellTest()
    : Machine(Host::MachineConfig{.Volumes = {Volume0.String(), Volume1.String()}, .Disks = {MakeDisk(DiskFolder)}}) {}

void MapLoadShellTest::SetUp() {
  Core_.StartForTest(Machine);
}

void MapLoadShellTest::TearDown() {
  // The transcript is taken before the core stops, and only for a failed test.
  if (HasFailure()) {
    std::cerr << "console:\n" << Machine.Machine().Console().Transcript() << "\n";
  }
  Core_.StopForTest();
}

void MapLoadShellTest::CopyImage(const std::string &Name, const std::string &Relative) {
  // Tests run in the build folder, where the fixture images are built.
  ShellTest::CopyHostFile("test-images/" + Name + ".efi", Volume0 / Relative);
}

EFI_STATUS MapLoadShellTest::Run(const std::u16string &Line, EFI_STATUS *CommandStatus) {
  return Core_.RunLine(Line, CommandStatus);
}

std::string MapLoadShellTest::Output() {
  return Core_.OutputSinceMark();
}

}  // namespace MapLoadTest
