// Compiled, not run: each CASE is one call of a print front with a literal
// format. CASE 0 must compile; every other CASE must be refused by the
// compile-time format check (the build's tests assert which rule fired).
#include <Uefi.h>
#include <Library/PrintLib.h>
#include <Library/UefiLib.h>
#include <Library/DebugLib.h>

void Calls(CHAR16 *Wide, CHAR8 *Narrow, UINTN Count, UINT32 Small, EFI_STATUS Status, const CHAR16 *Name) {
#if CASE == 0
  static constexpr CHAR8 kNamed[] = "%a";
  UnicodeSPrint(Wide, 8, u"%d %x %lx %s %r %c %*d", Small, Small, Count, Name, Status, Name[0], Count, Small);
  AsciiSPrint(Narrow, 8, kNamed, "text");
  Print(u"%ld\n", Count);
  CatSPrint(nullptr, u"%s", Name);
  DEBUG((DEBUG_ERROR, "%a(%d): %r\n", "file", Small, Status));
#elif CASE == 1
  UnicodeSPrint(Wide, 8, u"%d", Count);
#elif CASE == 2
  AsciiSPrint(Narrow, 8, "%lx", Small);
#elif CASE == 3
  Print(u"%s %s\n", Name);
#elif CASE == 4
  CatSPrint(nullptr, u"%r", Status, Small);
#elif CASE == 5
  Print(u"%*d", Small, Small);
#elif CASE == 6
  DEBUG((DEBUG_ERROR, "%r\n", Small));
#endif
}
