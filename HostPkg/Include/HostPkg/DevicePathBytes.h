// Building the device paths of the machine's devices as byte strings.
#pragma once

#include <Protocol/DevicePath.h>

#include <vector>

namespace Host {

// Appends Value, a node structure of the UEFI device-path layouts, with its
// header filled in for Type, SubType and the structure's size.
template <typename Node>
void AppendNode(std::vector<UINT8> &Path, UINT8 Type, UINT8 SubType, Node Value) {
  Value.Header.Type = Type;
  Value.Header.SubType = SubType;
  Value.Header.Length[0] = static_cast<UINT8>(sizeof(Node) & 0xFF);
  Value.Header.Length[1] = static_cast<UINT8>(sizeof(Node) >> 8);
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(&Value);
  Path.insert(Path.end(), Bytes, Bytes + sizeof(Node));
}

}  // namespace Host
