// Best-language choice: prefix matches, the RFC 4646 fall-back to shorter
// tags, ISO 639-2 three-letter lists, and the platform's own language
// variables as the system reads them.
#include <Guid/GlobalVariable.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include <HostPkg/Memory.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <HostPkg/FirmwareTestMachine.h>

namespace {

// Up to four requests; the unused slots are the list's NULL end.
std::optional<std::string> Best(const char *Supported, bool Iso639, std::vector<const char *> Requests) {
  Requests.resize(4, nullptr);
  CHAR8 *Found = GetBestLanguage(Supported, Iso639 ? TRUE : FALSE, Requests[0], Requests[1], Requests[2], Requests[3],
                                 (CHAR8 *)NULL);
  if (Found == NULL) {
    return std::nullopt;
  }
  std::string Result(Found);
  FreePool(Found);
  return Result;
}

struct BestCase {
  const char *Supported;
  bool Iso639;
  std::vector<const char *> Requests;
  std::optional<std::string> Expected;
};

TEST(GetBestLanguage, ChoosesTheFirstSupportedCodeTheFirstFittingRequestStarts) {
  FirmwareTestMachine Machine;
  const BestCase Cases[] = {
      // RFC 4646 lists.
      {"en-US;fr-FR", false, {"fr"}, "fr-FR"},
      {"en-US;fr-FR", false, {"de"}, std::nullopt},
      {"en-US;fr-FR", false, {"de", "en"}, "en-US"},
      {"en-US;fr-FR", false, {"", "fr-FR"}, "fr-FR"},
      {"en-US;fr-FR", false, {"fr-FR", "en-US"}, "fr-FR"},
      {"en-US;fr-FR", false, {}, std::nullopt},
      {"en-US;en", false, {"en"}, "en-US"},
      {"en-US;en", false, {"e"}, "en-US"},
      {"en-US;en", false, {"en-GB"}, "en-US"},
      {"fr-FR;en-US", false, {"en-US-x-private"}, "en-US"},
      {"de-DE;en", false, {"en-Latn-US"}, "en"},
      {"en-US;fr-FR", false, {"fr-CA-x"}, "fr-FR"},
      // A request that is a list counts up to its first ';'.
      {"en-US;fr-FR", false, {"fr-FR;en-US"}, "fr-FR"},
      {"en-US;fr-FR", false, {"de-DE;en-US"}, std::nullopt},
      // Separators are skipped; codes shorter than the request never match.
      {";;en;;fr-FR-x;", false, {"fr-FR-x"}, "fr-FR-x"},
      {"en;fr", false, {"en-US"}, "en"},
      {"en-US;fr-FR", false, {"-"}, std::nullopt},
      {"", false, {"en"}, std::nullopt},
      // The comparison is case-sensitive.
      {"en-US;fr-FR", false, {"FR"}, std::nullopt},
      // ISO 639-2 lists.
      {"engfra", true, {"fra"}, "fra"},
      {"engfra", true, {"fr"}, "fra"},
      {"engfra", true, {"deu"}, std::nullopt},
      {"engfra", true, {"deu", "eng"}, "eng"},
      {"engfra", true, {"", "eng"}, "eng"},
      {"engfradeu", true, {"deutsch"}, "deu"},
      // ISO mode does not cut back at '-'.
      {"engfra", true, {"en-US"}, std::nullopt},
      // A list cut short: the walk stops at its end.
      {"engfr", true, {"fra"}, std::nullopt},
      {"engfr", true, {"fr"}, "fr"},
  };
  for (const BestCase &Case : Cases) {
    std::string Trace = std::string(Case.Supported) + (Case.Iso639 ? " (ISO)" : " (RFC)");
    for (const char *Request : Case.Requests) {
      Trace += std::string(" '") + Request + "'";
    }
    SCOPED_TRACE(Trace);
    EXPECT_EQ(Best(Case.Supported, Case.Iso639, Case.Requests), Case.Expected);
  }
}

TEST(GetBestLanguage, TheResultIsAPoolCopyOfTheSupportedCodeAlone) {
  FirmwareTestMachine Machine;
  const char Supported[] = "en-US;fr-FR;de-DE";
  CHAR8 *Found = GetBestLanguage(Supported, FALSE, "fr", (CHAR8 *)NULL);
  ASSERT_NE(Found, nullptr);
  EXPECT_TRUE(Machine.Machine().Memory().IsPoolBuffer(Found));
  EXPECT_NE(Found, Supported + 6);
  EXPECT_STREQ(Found, "fr-FR");
  FreePool(Found);
}

// The platform's lists and choice as UEFI variables, read back the way the
// system's callers read them: the caller's request, then the platform's
// language, then the first supported one.
class PlatformLanguage : public ::testing::Test {
 protected:
  void SetGlobal(const CHAR16 *Name, const char *Value) {
    ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(Name), &gEfiGlobalVariableGuid,
                               EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, std::strlen(Value) + 1,
                               const_cast<char *>(Value)),
              EFI_SUCCESS);
  }
  std::optional<std::string> Choose(const CHAR16 *CodesName, const CHAR16 *LanguageName, bool Iso639,
                                    const char *Request) {
    CHAR8 *Codes = nullptr;
    CHAR8 *Platform = nullptr;
    EXPECT_EQ(GetGlobalVariableAllocated(CodesName, (VOID **)&Codes, NULL), EFI_SUCCESS);
    GetGlobalVariableAllocated(LanguageName, (VOID **)&Platform, NULL);
    CHAR8 *Found = GetBestLanguage(Codes, Iso639 ? TRUE : FALSE, Request, Platform == nullptr ? "" : Platform, Codes,
                                   (CHAR8 *)NULL);
    std::optional<std::string> Result;
    if (Found != nullptr) {
      Result = Found;
      FreePool(Found);
    }
    FreePool(Codes);
    if (Platform != nullptr) {
      FreePool(Platform);
    }
    return Result;
  }

  FirmwareTestMachine Machine;
};

TEST_F(PlatformLanguage, RfcCodesFromPlatformLangCodes) {
  SetGlobal(u"PlatformLangCodes", "en-US;fr-FR;de-DE");
  // No PlatformLang: the first code is the last resort.
  EXPECT_EQ(Choose(u"PlatformLangCodes", u"PlatformLang", false, ""), "en-US");
  EXPECT_EQ(Choose(u"PlatformLangCodes", u"PlatformLang", false, "ja-JP"), "en-US");
  SetGlobal(u"PlatformLang", "de-DE");
  EXPECT_EQ(Choose(u"PlatformLangCodes", u"PlatformLang", false, ""), "de-DE");
  EXPECT_EQ(Choose(u"PlatformLangCodes", u"PlatformLang", false, "fr-CH"), "fr-FR");
  EXPECT_EQ(Choose(u"PlatformLangCodes", u"PlatformLang", false, "ja-JP"), "de-DE");
  // A platform language the list lacks falls through to the first code.
  SetGlobal(u"PlatformLang", "es-ES");
  EXPECT_EQ(Choose(u"PlatformLangCodes", u"PlatformLang", false, ""), "en-US");
}

TEST_F(PlatformLanguage, IsoCodesFromLangCodes) {
  SetGlobal(u"LangCodes", "engfradeu");
  EXPECT_EQ(Choose(u"LangCodes", u"Lang", true, ""), "eng");
  SetGlobal(u"Lang", "deu");
  EXPECT_EQ(Choose(u"LangCodes", u"Lang", true, ""), "deu");
  EXPECT_EQ(Choose(u"LangCodes", u"Lang", true, "fra"), "fra");
  EXPECT_EQ(Choose(u"LangCodes", u"Lang", true, "jpn"), "deu");
}

}  // namespace
