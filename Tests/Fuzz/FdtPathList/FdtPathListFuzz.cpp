// A path-list value of any bytes: it is split only when it holds a
// terminated text, and the paths then cover the text up to its end, one
// ";" between each two.
#include <HostPkg/FuzzMachine.h>

#include <cstring>
#include <vector>

BOOLEAN FdtNextDevicePath(IN OUT CONST CHAR16 **Position, OUT CONST CHAR16 **Path, OUT UINTN *Length);
BOOLEAN FdtIsTerminatedText(IN CONST VOID *Value, IN UINTN Size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::FuzzMachine();
  if (Size < sizeof(CHAR16)) {
    return 0;
  }
  std::vector<CHAR16> Value(Size / 2);
  memcpy(Value.data(), Data, Value.size() * 2);
  if (!FdtIsTerminatedText(Value.data(), Value.size() * 2)) {
    return 0;
  }
  size_t TextLength = 0;
  while (Value[TextLength] != 0) {
    TextLength++;
  }
  const CHAR16 *Position = Value.data();
  const CHAR16 *Path;
  UINTN Length;
  size_t Covered = 0, Paths = 0;
  while (FdtNextDevicePath(&Position, &Path, &Length)) {
    Host::FuzzCheck(Path == Value.data() + Covered);
    Host::FuzzCheck(Covered + Length <= TextLength);
    for (UINTN Index = 0; Index < Length; Index++) {
      Host::FuzzCheck(Path[Index] != u';' && Path[Index] != 0);
    }
    Covered += Length + 1;
    Paths++;
    Host::FuzzCheck(Paths <= TextLength + 1);
  }
  // Every character was a path's or a separator's; a separator at the end
  // opens no empty path.
  size_t Expected = TextLength == 0 ? 0 : Value[TextLength - 1] == u';' ? TextLength : TextLength + 1;
  Host::FuzzCheck(Covered == Expected);
  return 0;
}
