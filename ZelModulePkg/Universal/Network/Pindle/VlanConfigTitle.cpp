// The page title, "VLAN Configuration (MAC:" with the MAC text and ")".
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>

#include "VlanConfigImpl.h"

namespace {
constexpr CONST CHAR16 kTitlePrefix[] = u"VLAN Configuration (MAC:";
constexpr CONST CHAR16 kTitleSuffix[] = u")";
}  // namespace

VOID VlanConfigTitle(IN CONST CHAR16 *MacString, OUT CHAR16 *Title, IN UINTN Size) {
  constexpr UINTN kFixed = ARRAY_SIZE(kTitlePrefix) - 1 + ARRAY_SIZE(kTitleSuffix) - 1;
  ASSERT(Size > kFixed);
  StrCpyS(Title, Size, kTitlePrefix);
  // A MAC text too long for the buffer (a long hardware address on a VLAN)
  // is cut, so the title stays within it and still closes.
  StrnCatS(Title, Size, MacString, Size - 1 - kFixed);
  StrCatS(Title, Size, kTitleSuffix);
}
