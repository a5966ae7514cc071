// Device paths written out byte by byte, for tests that build paths by hand
// and compare what the library returns.
#pragma once

#include <Protocol/DevicePath.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace DevicePathTest {

using Bytes = std::vector<UINT8>;

// A 4-byte header with the given Length, whatever the bytes that follow.
inline Bytes Header(UINT8 Type, UINT8 SubType, UINT16 Length) {
  return {Type, SubType, UINT8(Length & 0xFF), UINT8(Length >> 8)};
}

inline Bytes Node(UINT8 Type, UINT8 SubType, const Bytes &Body) {
  Bytes Result = Header(Type, SubType, UINT16(4 + Body.size()));
  Result.insert(Result.end(), Body.begin(), Body.end());
  return Result;
}

inline Bytes End() {
  return Header(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4);
}
inline Bytes EndInstance() {
  return Header(END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, 4);
}
inline Bytes Pci(UINT8 Device, UINT8 Function) {
  return Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, {Function, Device});
}
inline Bytes Controller(UINT8 Number) {
  return Node(HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP, {Number, 0, 0, 0});
}

inline Bytes FileNode(const std::u16string &Name) {
  Bytes Body;
  for (char16_t C : Name) {
    Body.push_back(UINT8(C & 0xFF));
    Body.push_back(UINT8(C >> 8));
  }
  Body.push_back(0);
  Body.push_back(0);
  return Node(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, Body);
}

inline Bytes Join(std::initializer_list<Bytes> Parts) {
  Bytes Result;
  for (const Bytes &Part : Parts) {
    Result.insert(Result.end(), Part.begin(), Part.end());
  }
  return Result;
}

// The nodes, then the End-Entire node.
inline Bytes Path(std::initializer_list<Bytes> Nodes) {
  Bytes Result = Join(Nodes);
  Bytes Tail = End();
  Result.insert(Result.end(), Tail.begin(), Tail.end());
  return Result;
}

inline EFI_DEVICE_PATH_PROTOCOL *AsPath(const Bytes &Path) {
  return (EFI_DEVICE_PATH_PROTOCOL *)const_cast<UINT8 *>(Path.data());
}

// The bytes of a well-formed path up to and including its End-Entire node,
// walked by the test itself rather than by the library.
inline Bytes OfPath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const UINT8 *Start = (const UINT8 *)Path;
  const UINT8 *Walker = Start;
  while (!(Walker[0] == END_DEVICE_PATH_TYPE && Walker[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE)) {
    Walker += Walker[2] | (Walker[3] << 8);
  }
  return Bytes(Start, Walker + 4);
}

}  // namespace DevicePathTest
