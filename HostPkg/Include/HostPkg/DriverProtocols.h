// What the protocol members of HostPkg's drivers share: each protocol
// structure carries its way back to the driver object that installed it,
// and each names one language, so a list match is an exact match.
#pragma once

#include <Uefi.h>

#include <cstring>

namespace Host {

// The languages of the older protocol forms (ISO 639-2) and of the current
// ones (RFC 4646).
inline CHAR8 gIso639English[] = "eng";
inline CHAR8 gRfc4646English[] = "en";

// A protocol structure followed by the driver object it belongs to.
template <typename Protocol, typename Driver>
struct WithDriver {
  Protocol Interface;
  Driver *Self;
};

// The driver behind This, the protocol a member was called through.
template <typename Driver, typename Protocol>
Driver *DriverOf(Protocol *This) {
  return This == nullptr ? nullptr : reinterpret_cast<WithDriver<Protocol, Driver> *>(This)->Self;
}

inline bool SpeaksLanguage(const CHAR8 *Language, const CHAR8 *Languages) {
  return Language != nullptr &&
         std::strcmp(reinterpret_cast<const char *>(Language), reinterpret_cast<const char *>(Languages)) == 0;
}

// A component-name protocol's answer: Name in *Text when Language is the
// protocol's own; EFI_UNSUPPORTED when it is not, or when Name is nullptr
// (the driver has no such name).
template <typename Protocol>
EFI_STATUS AnswerName(Protocol *This, const CHAR8 *Language, const CHAR16 *Name, CHAR16 **Text) {
  if (!SpeaksLanguage(Language, This->SupportedLanguages) || Name == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // The caller must not change the text; the protocol's type is not const.
  *Text = const_cast<CHAR16 *>(Name);
  return EFI_SUCCESS;
}

}  // namespace Host
