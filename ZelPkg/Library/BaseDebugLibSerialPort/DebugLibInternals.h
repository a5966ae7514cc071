// What the debug library's sources share.
#pragma once

#include <Base.h>

// Each message is formatted into a buffer of this many bytes on the stack;
// longer output is cut to one byte less.
inline constexpr UINTN kMaxDebugMessageLength = 0x100;

// Bits of PcdDebugFeatureMask.
inline constexpr UINT8 kDebugAssertEnabled = 0x01;
inline constexpr UINT8 kDebugPrintEnabled = 0x02;
inline constexpr UINT8 kDebugCodeEnabled = 0x04;
inline constexpr UINT8 kDebugAssertBreakpointEnabled = 0x10;
inline constexpr UINT8 kDebugAssertDeadLoopEnabled = 0x20;

// Where an assertion report stops for a debugger when the build asks for a
// breakpoint instead of the dead loop.
VOID InternalDebugBreakpoint(VOID);
