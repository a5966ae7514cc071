// ResetSystem: a reset ends the run of the emulated machine.
#include <HostPkg/Time.h>

#include <string>

namespace Host {

namespace {

// The string at the start of the reset data, as UTF-8. It is read no further
// than DataSize, whether or not its terminator comes first.
std::string ResetDataText(UINTN DataSize, const VOID *ResetData) {
  std::string Text;
  if (ResetData == nullptr) {
    return Text;
  }
  const CHAR16 *Characters = static_cast<const CHAR16 *>(ResetData);
  for (UINTN Index = 0; Index < DataSize / sizeof(CHAR16) && Characters[Index] != 0; Index++) {
    char16_t Character = Characters[Index];
    if (Character < 0x20 || (Character >= 0xD800 && Character <= 0xDFFF)) {
      Text += '?';
    } else if (Character < 0x80) {
      Text += static_cast<char>(Character);
    } else if (Character < 0x800) {
      Text += static_cast<char>(0xC0 | (Character >> 6));
      Text += static_cast<char>(0x80 | (Character & 0x3F));
    } else {
      Text += static_cast<char>(0xE0 | (Character >> 12));
      Text += static_cast<char>(0x80 | ((Character >> 6) & 0x3F));
      Text += static_cast<char>(0x80 | (Character & 0x3F));
    }
  }
  return Text;
}

}  // namespace

VOID EFIAPI ResetSystem(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize, VOID *ResetData) {
  struct Kind {
    int ExitCode;
    const char *Name;
  };
  static constexpr Kind kKinds[] = {{10, "cold"}, {11, "warm"}, {12, "shutdown"}, {13, "platform-specific"}};
  // A reset type the platform does not know gets the most thorough reset.
  const Kind &Chosen = ResetType < ARRAY_SIZE(kKinds) ? kKinds[ResetType] : kKinds[EfiResetCold];
  std::string Message = std::string("reset: ") + Chosen.Name;
  std::string Reason = ResetDataText(DataSize, ResetData);
  if (!Reason.empty()) {
    Message += " (" + Reason + ")";
  }
  // Non-volatile variables reach the store file before SetVariable returns,
  // so the store is already whole on disk; Terminate flushes the logs.
  Machine::Current().Terminate(Chosen.ExitCode, Message);
}

}  // namespace Host
