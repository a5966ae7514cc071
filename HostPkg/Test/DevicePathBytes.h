// Device paths written out as bytes, for tests that build paths by hand.
#pragma once

#include <Protocol/DevicePath.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace Host::Test {

using Bytes = std::vector<UINT8>;

// One node: the 4-byte header with its little-endian length, then Body.
inline Bytes Node(UINT8 Type, UINT8 SubType, const Bytes &Body) {
  Bytes Result(4 + Body.size());
  Result[0] = Type;
  Result[1] = SubType;
  Result[2] = UINT8(Result.size() & 0xFF);
  Result[3] = UINT8(Result.size() >> 8);
  std::copy(Body.begin(), Body.end(), Result.begin() + 4);
  return Result;
}

inline Bytes End() {
  return Node(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {});
}

inline Bytes ControllerNode(UINT8 Number) {
  return Node(HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP, {Number, 0, 0, 0});
}

inline Bytes Join(std::initializer_list<Bytes> Parts) {
  Bytes Result;
  for (const Bytes &Part : Parts) {
    Result.insert(Result.end(), Part.begin(), Part.end());
  }
  return Result;
}

// Nodes followed by the end node.
inline Bytes PathOf(std::initializer_list<Bytes> Nodes) {
  Bytes Result = Join(Nodes);
  Bytes Tail = End();
  Result.insert(Result.end(), Tail.begin(), Tail.end());
  return Result;
}

}  // namespace Host::Test
