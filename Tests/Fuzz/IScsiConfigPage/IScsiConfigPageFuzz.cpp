// The iSCSI page's answers on what the browser hands back: the first byte
// picks the question, the next bytes are the page's buffer (texts
// unterminated, non-ASCII, any flags) and the rest the interface's stored
// settings, as a damaged variable could leave them. Whatever is taken, every
// stored text ends inside its field, secrets are wiped from the buffer once
// taken and never shown back, and a refusal always names its pop-up.
#include <HostPkg/FuzzMachine.h>

#include <algorithm>
#include <cstring>

#include "../../../ZelModulePkg/Universal/Network/Quorrel/IScsiConfigForm.h"

namespace {

constexpr EFI_QUESTION_ID kQuestions[] = {
    ISCSI_QUESTION_INITIATOR_DHCP, ISCSI_QUESTION_LOCAL_IP,          ISCSI_QUESTION_SUBNET_MASK,
    ISCSI_QUESTION_GATEWAY,        ISCSI_QUESTION_TARGET_IP,         ISCSI_QUESTION_CHAP_NAME,
    ISCSI_QUESTION_CHAP_SECRET,    ISCSI_QUESTION_REVERSE_CHAP_NAME, ISCSI_QUESTION_REVERSE_CHAP_SECRET,
    ISCSI_QUESTION_SAVE,           ISCSI_QUESTION_TARGET_NAME,       ISCSI_QUESTION_BOOT_LUN,
    ISCSI_QUESTION_ISID,           ISCSI_QUESTION_INITIATOR_NAME,
};

template <size_t N>
bool Terminated(const CHAR8 (&Field)[N]) {
  return std::memchr(Field, '\0', N) != nullptr;
}

// A text the page writes ends inside its field or at the End character
// that follows it in the buffer (a 15-character address, the 12-digit ISID).
template <size_t N>
bool Ends(const CHAR16 (&Field)[N]) {
  const CHAR16 *Text = Field;
  return std::find(Text, Text + N + 1, CHAR16(0)) != Text + N + 1;
}

template <size_t N>
bool Empty(const CHAR16 (&Field)[N]) {
  return std::all_of(Field, Field + N, [](CHAR16 Char) { return Char == 0; });
}

// Takes Size bytes of the input into Object, zero-filling what is missing.
template <typename T>
void Take(const uint8_t *&Data, size_t &Size, T *Object) {
  size_t Count = std::min(Size, sizeof(T));
  std::memset(static_cast<void *>(Object), 0, sizeof(T));
  std::memcpy(static_cast<void *>(Object), Data, Count);
  Data += Count;
  Size -= Count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::FuzzMachine();
  if (Size == 0) {
    return 0;
  }
  const EFI_QUESTION_ID Question = kQuestions[Data[0] % (sizeof(kQuestions) / sizeof(kQuestions[0]))];
  Data++;
  Size--;
  static ISCSI_CONFIG_FORM_ENTRY Entry;
  static ISCSI_CONFIG_IFR_NVDATA Form;
  Take(Data, Size, &Form);
  Take(Data, Size, &Entry.SessionConfigData);
  Take(Data, Size, &Entry.AuthConfigData);
  std::memcpy(Entry.MacString, u"02-5A-45-4C-00-01", sizeof(u"02-5A-45-4C-00-01"));
  // Stored records are read with their texts terminated in their fields.
  Entry.SessionConfigData.TargetName[sizeof(Entry.SessionConfigData.TargetName) - 1] = '\0';
  ISCSI_CHAP_AUTH_CONFIG_NVDATA &Auth = Entry.AuthConfigData;
  Auth.CHAPName[sizeof(Auth.CHAPName) - 1] = '\0';
  Auth.CHAPSecret[sizeof(Auth.CHAPSecret) - 1] = '\0';
  Auth.ReverseCHAPName[sizeof(Auth.ReverseCHAPName) - 1] = '\0';
  Auth.ReverseCHAPSecret[sizeof(Auth.ReverseCHAPSecret) - 1] = '\0';

  const CHAR16 *Message = nullptr;
  EFI_STATUS Status = IScsiFormAnswerChanged(&Entry, Question, &Form, &Message);
  Host::FuzzCheck(Status == EFI_SUCCESS || Message != nullptr);
  Host::FuzzCheck(Terminated(Entry.SessionConfigData.TargetName));
  Host::FuzzCheck(Terminated(Auth.CHAPName) && Terminated(Auth.CHAPSecret) && Terminated(Auth.ReverseCHAPName) &&
                  Terminated(Auth.ReverseCHAPSecret));
  if (Status == EFI_SUCCESS && Question == ISCSI_QUESTION_CHAP_SECRET) {
    Host::FuzzCheck(Form.CHAPSecret[0] == 0);
  }
  if (Status == EFI_SUCCESS && Question == ISCSI_QUESTION_REVERSE_CHAP_SECRET) {
    Host::FuzzCheck(Form.ReverseCHAPSecret[0] == 0);
  }
  // What the page shows next: every text terminated, no secret.
  IScsiConfigToFormData(&Entry, &Form);
  Host::FuzzCheck(Empty(Form.CHAPSecret) && Empty(Form.ReverseCHAPSecret));
  Host::FuzzCheck(Ends(Form.TargetName) && Ends(Form.CHAPName) && Ends(Form.ReverseCHAPName) && Ends(Form.IsId) &&
                  Ends(Form.BootLun) && Ends(Form.LocalIp) && Ends(Form.SubnetMask) && Ends(Form.Gateway) &&
                  Ends(Form.TargetIp));
  return 0;
}
