// What the probe application and its tests share: the GUID of the
// variables it reports in.
#pragma once

#define A2_PROBE_GUID                                \
  {                                                  \
    0x5be3a8c1, 0x7d42, 0x4e19, {                    \
      0x9f, 0x06, 0x2c, 0x8b, 0x71, 0xd4, 0xe5, 0x3a \
    }                                                \
  }
