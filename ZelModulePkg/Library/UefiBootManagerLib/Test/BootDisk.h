// A GPT disk image with one FAT volume holding a test application, made by
// the FAT tests' fixture script and mtools, for boot tests.
#pragma once

#include <HostPkg/TestFolder.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace BootManagerTest {

inline std::string Quote(const std::string &Text) {
  std::string Quoted = "'";
  for (char C : Text) {
    Quoted += C == '\'' ? std::string("'\\''") : std::string(1, C);
  }
  return Quoted + "'";
}

inline std::string RunHost(const std::string &Command) {
  std::string Output;
  FILE *Pipe = popen(Command.c_str(), "r");
  if (Pipe == nullptr) {
    throw std::runtime_error("cannot run " + Command);
  }
  char Chunk[256];
  while (fgets(Chunk, sizeof(Chunk), Pipe) != nullptr) {
    Output += Chunk;
  }
  if (pclose(Pipe) != 0) {
    throw std::runtime_error("failed: " + Command);
  }
  return Output;
}

// Files: (path on the volume, host file), folders made as needed.
inline std::string MakeBootDisk(const std::filesystem::path &Image, const std::string &Table,
                                const std::vector<std::pair<std::string, std::string>> &Files) {
  std::string Offset = RunHost("python3 " + Quote(std::string(ZEL_SOURCE_DIR) + "/HostPkg/Test/Fixtures/FatDisk.py") +
                               " " + Quote(Image.string()) + " --table " + Table + " --fat 16 --mib 20");
  std::string Volume = Quote(Image.string() + "@@" + std::to_string(std::stoull(Offset)));
  for (const auto &[Target, Source] : Files) {
    std::string Folder;
    for (size_t At = Target.find('/', 1); At != std::string::npos; At = Target.find('/', At + 1)) {
      Folder = Target.substr(0, At);
      RunHost("mmd -D s -i " + Volume + " " + Quote("::" + Folder) + " 2>/dev/null || true");
    }
    RunHost("mcopy -o -i " + Volume + " " + Quote(Source) + " " + Quote("::" + Target));
  }
  return Image.string();
}

inline std::string TestImage(const std::string &Name) {
  return std::string(ZEL_BUILD_DIR) + "/test-images/" + Name;
}

}  // namespace BootManagerTest
