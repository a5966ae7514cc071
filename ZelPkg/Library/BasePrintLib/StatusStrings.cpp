// The texts %r prints for the statuses the table knows.
#include "PrintLibInternal.h"

// Indexed by the code: success and warnings 1 to 5 first, then errors 1 to
// 33 at code + 5.
static constexpr CONST CHAR8 *mStatusString[] = {
    "Success",
    "Warning Unknown Glyph",
    "Warning Delete Failure",
    "Warning Write Failure",
    "Warning Buffer Too Small",
    "Warning Stale Data",
    "Load Error",
    "Invalid Parameter",
    "Unsupported",
    "Bad Buffer Size",
    "Buffer Too Small",
    "Not Ready",
    "Device Error",
    "Write Protected",
    "Out of Resources",
    "Volume Corrupt",
    "Volume Full",
    "No Media",
    "Media changed",
    "Not Found",
    "Access Denied",
    "No Response",
    "No mapping",
    "Time out",
    "Not started",
    "Already started",
    "Aborted",
    "ICMP Error",
    "TFTP Error",
    "Protocol Error",
    "Incompatible Version",
    "Security Violation",
    "CRC Error",
    "End of Media",
    "Reserved (29)",
    "Reserved (30)",
    "End of File",
    "Invalid Language",
    "Compromised Data",
};
static_assert(ARRAY_SIZE(mStatusString) == 39, "status text table");

static constexpr UINTN kLastWarning = 5;
static constexpr UINTN kLastError = 33;

CONST CHAR8 *EFIAPI InternalPrintStatusString(IN RETURN_STATUS Status) {
  if ((Status & MAX_BIT) != 0) {
    // Error code 0 (the top bit alone) has no text.
    UINTN Code = Status & ~MAX_BIT;
    if (Code >= 1 && Code <= kLastError) {
      return mStatusString[Code + kLastWarning];
    }
    return NULL;
  }
  if (Status <= kLastWarning) {
    return mStatusString[Status];
  }
  return NULL;
}
