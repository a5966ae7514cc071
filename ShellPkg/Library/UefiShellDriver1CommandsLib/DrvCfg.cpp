// drvcfg: the command line, the listing of what can be configured, and the
// choice between the HII package-list files and the configuration
// protocols.
#include <Protocol/HiiConfigAccess.h>

#include "UefiShellDriver1CommandsLib.h"

namespace {

// Tried first; a line it refuses, or one with more than one handle, goes to
// the protocol table.
constexpr SHELL_OPTION_ROW kHiiOptions[] = {{u"-s", OptionFlag},  {u"-l", OptionValue}, {u"-f", OptionValue},
                                            {u"-o", OptionValue}, {u"-i", OptionValue}, {NULL, OptionKindEnd}};
// -c and -v stand only in this table, so they can be found only on a line parsed here. Likewise -o
// and -i stand only in the table above, which ties the file options to the HII way.
constexpr SHELL_OPTION_ROW kProtocolOptions[] = {{u"-c", OptionFlag},  {u"-s", OptionFlag},  {u"-v", OptionFlag},
                                                 {u"-l", OptionValue}, {u"-f", OptionValue}, {NULL, OptionKindEnd}};

// Parses the line up to twice. UseHii tells the caller which table the package was parsed with,
// and that later decides whether RunHii is entered at all. For example, two handles without
// options pass the first table, but the count of 2 sends them to the second.
SHELL_STATUS Parse(OUT Driver1::ParamPackage &Package, OUT BOOLEAN *UseHii) {
  EFI_STATUS Status = ShellLibInitialize();
  ASSERT_EFI_ERROR(Status);
  Status = ShellCommandInitialize();
  ASSERT_EFI_ERROR(Status);
  CHAR16 *Problem = NULL;
  Status = ShellParamParse(kHiiOptions, Package.Out(), &Problem, TRUE, FALSE);
  // A refusal by the first table is not yet an error of the operator, so its problem text is freed
  // without a message; the second parse decides.
  if (Problem != NULL) {
    FreePool(Problem);
  }
  *UseHii = !EFI_ERROR(Status) && Driver1ArgumentCount(Package.Get()) <= 1;
  if (*UseHii) {
    return SHELL_SUCCESS;
  }
  // The package of the first parse has to go before the second one fills the same owner.
  Package.Reset();
  return Driver1ParseArguments(u"drvcfg", kProtocolOptions, Package);
}

// The command line in checked form, filled by RunDrvCfg and the Check methods. DefaultType counts
// only with Force, and a handle that was not given is NULL. FileName points into the parsed
// package, so it is not freed here and must not be used after the package is gone.
struct DrvCfgArguments {
  BOOLEAN UseHii;
  BOOLEAN Set, Validate, Force, AllChildren, In, Out;
  UINT32 DefaultType;
  CONST CHAR16 *FileName;
  EFI_HANDLE Handles[3];
};

// An import needs a file that exists, an export one that does not, so that no file is overwritten.
SHELL_STATUS CheckFiles(IN CONST LIST_ENTRY *Package, IN OUT DrvCfgArguments &Args) {
  Args.FileName = ShellParamGetValue(Package, Args.Out ? u"-o" : u"-i");
  // Asks for the -i value afresh, because FileName holds the -o value when both options are given.
  if (Args.In && ShellParamGetValue(Package, u"-i") == NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_NO_VALUE, gDriver1HiiHandle, u"drvcfg", u"-i");
    return SHELL_INVALID_PARAMETER;
  }
  if (Args.In && !Args.Out && EFI_ERROR(ShellPathExists(Args.FileName))) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_NF, gDriver1HiiHandle, u"drvcfg", Args.FileName);
    return SHELL_INVALID_PARAMETER;
  }
  // The NULL test lets an -o without a value through; CheckConflicts reports it.
  if (Args.Out && Args.FileName != NULL && !EFI_ERROR(ShellPathExists(Args.FileName))) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_EXIST, gDriver1HiiHandle, u"drvcfg", Args.FileName);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

// Without -f nothing is read and DefaultType keeps the 0 from the initialisation in RunDrvCfg.
SHELL_STATUS CheckDefaultType(IN CONST LIST_ENTRY *Package, IN OUT DrvCfgArguments &Args) {
  if (!Args.Force) {
    return SHELL_SUCCESS;
  }
  CONST CHAR16 *Value = ShellParamGetValue(Package, u"-f");
  if (Value == NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_NO_VALUE, gDriver1HiiHandle, u"drvcfg", u"-f");
    return SHELL_INVALID_PARAMETER;
  }
  UINT64 Number = 0;
  if (EFI_ERROR(ShellStrToUint64(Value, &Number, FALSE, FALSE))) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_PROBLEM_VAL, gDriver1HiiHandle, u"drvcfg", Value, u"-f");
    return SHELL_INVALID_PARAMETER;
  }
  Args.DefaultType = (UINT32)Number;
  return SHELL_SUCCESS;
}

// Every handle text must name a live handle: one that does not would
// otherwise widen the command to every driver.
SHELL_STATUS CheckHandles(IN CONST LIST_ENTRY *Package, IN OUT DrvCfgArguments &Args) {
  for (UINTN Index = 0; Index < 3; Index++) {
    CONST CHAR16 *Text = ShellParamGetPositional(Package, Index + 1);
    Args.Handles[Index] = NULL;
    if (Text == NULL) {
      continue;
    }
    Args.Handles[Index] = Driver1HandleFromText(Text);
    if (Args.Handles[Index] == NULL) {
      Driver1PrintHandleNotFound(u"drvcfg", Text);
      return SHELL_INVALID_PARAMETER;
    }
  }
  return SHELL_SUCCESS;
}

// Runs after the other checks and judges the options as a whole: first the missing -o value that
// CheckFiles let pass, then file options on a line that is not for HII, then pairs that exclude
// each other.
SHELL_STATUS CheckConflicts(IN CONST LIST_ENTRY *Package, IN CONST DrvCfgArguments &Args) {
  if (Args.Out && ShellParamGetValue(Package, u"-o") == NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_NO_VALUE, gDriver1HiiHandle, u"drvcfg", u"-o");
    return SHELL_INVALID_PARAMETER;
  }
  if ((Args.In || Args.Out) && !Args.UseHii) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gDriver1HiiHandle, u"drvcfg", Args.In ? u"-i" : u"-o");
    return SHELL_INVALID_PARAMETER;
  }
  // The rows are tested in order and the first clash is the one reported: -v, -s and -f together
  // give the message for -v and -f, and the other two pairs go unmentioned.
  struct {
    BOOLEAN Both;
    CONST CHAR16 *First;
    CONST CHAR16 *Second;
  } CONST Conflicts[] = {
      {(BOOLEAN)(Args.Validate && Args.Force), u"-v", u"-f"},
      {(BOOLEAN)(Args.Validate && Args.Set), u"-v", u"-s"},
      {(BOOLEAN)(Args.Set && Args.Force), u"-s", u"-f"},
      {(BOOLEAN)(Args.In && Args.Out), u"-i", u"-o"},
  };
  for (CONST auto &Conflict : Conflicts) {
    if (Conflict.Both) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_CONFLICT, gDriver1HiiHandle, u"drvcfg", Conflict.First,
                          Conflict.Second);
      return SHELL_INVALID_PARAMETER;
    }
  }
  return SHELL_SUCCESS;
}

// The HII part; *Done when the command ends with its status.
SHELL_STATUS RunHii(IN CONST LIST_ENTRY *Package, IN CONST DrvCfgArguments &Args, IN CONST CHAR8 *Language,
                    OUT BOOLEAN *Done) {
  *Done = FALSE;
  EFI_HANDLE Handle = Args.Handles[0];
  // Done is still FALSE here, so without -i or -o the caller goes on to the configuration
  // protocols and their status replaces this one. With -i or -o this status stays and leads to the
  // not-supported message.
  if (Handle != NULL && !Driver1HasProtocol(Handle, &gEfiHiiConfigAccessProtocolGuid)) {
    return SHELL_UNSUPPORTED;
  }
  // Setting, validating and forcing defaults are work for the configuration protocols; success
  // with Done at FALSE hands the command over to them.
  if (Args.Validate || Args.Force || Args.Set) {
    return SHELL_SUCCESS;
  }
  // The status returned here is final whether or not Done is set, because RunDrvCfg starts no
  // protocol run when -i or -o is given.
  if (Args.In || Args.Out) {
    SHELL_STATUS Status =
        Args.In ? DrvCfgImportFromFile(Handle, Args.FileName) : DrvCfgExportToFile(Handle, Args.FileName);
    *Done = Handle != NULL && Status == SHELL_SUCCESS;
    return Status;
  }
  *Done = TRUE;
  // At most one argument can arrive here, since Parse chose HII only for a count of 0 or 1. None
  // lists everything; one handle, already known to have configuration access, gets its single
  // line.
  if (Driver1ArgumentCount(Package) == 0) {
    return DrvCfgListConfigurable(FALSE, Language, TRUE);
  }
  ShellPrintHiiString(-1, -1, NULL, STR_DRVCFG_LINE_HII, gDriver1HiiHandle, HandleParsingHandleToIndex(Handle));
  return SHELL_SUCCESS;
}

// Collects the options, checks them, then tries the HII part and, where that does not finish the
// command, the configuration protocols. Nothing is configured, imported or exported before all
// checks have passed.
SHELL_STATUS RunDrvCfg(IN CONST LIST_ENTRY *Package, IN BOOLEAN UseHii) {
  if (Driver1ArgumentCount(Package) > 3) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gDriver1HiiHandle, u"drvcfg");
    return SHELL_INVALID_PARAMETER;
  }
  Zel::PoolPtr<CHAR8> Language;
  SHELL_STATUS Status = Driver1GetLanguage(u"drvcfg", Package, Language);
  if (Status != SHELL_SUCCESS) {
    return Status;
  }
  // The empty braces zero every member, so FileName, DefaultType and the handles have defined
  // values before the checks fill them.
  DrvCfgArguments Args = {};
  Args.UseHii = UseHii;
  Args.Set = ShellParamHasFlag(Package, u"-s");
  Args.Validate = ShellParamHasFlag(Package, u"-v");
  Args.Force = ShellParamHasFlag(Package, u"-f");
  Args.AllChildren = ShellParamHasFlag(Package, u"-c");
  Args.In = ShellParamHasFlag(Package, u"-i");
  Args.Out = ShellParamHasFlag(Package, u"-o");
  // The chain stops at the first check that fails, and that check has already printed its message.
  // CheckConflicts comes last, so a bad file name, default type or handle is reported ahead of a
  // clash of options.
  if ((Status = CheckFiles(Package, Args)) != SHELL_SUCCESS ||
      (Status = CheckDefaultType(Package, Args)) != SHELL_SUCCESS ||
      (Status = CheckHandles(Package, Args)) != SHELL_SUCCESS ||
      (Status = CheckConflicts(Package, Args)) != SHELL_SUCCESS) {
    return Status;
  }
  if (UseHii) {
    BOOLEAN Done = FALSE;
    Status = RunHii(Package, Args, Language.Get(), &Done);
    if (Done) {
      return Status;
    }
  }
  // Reached for lines parsed with the protocol table and for HII lines that RunHii left
  // unfinished. Status is overwritten, so an unsupported answer from RunHii survives only for -i
  // and -o.
  if (!Args.In && !Args.Out) {
    Status = DrvCfgRunProtocol(Language.Get(), Args.Force, Args.DefaultType, Args.AllChildren, Args.Validate, Args.Set,
                               Args.Handles[0], Args.Handles[1], Args.Handles[2]);
  }
  if (Status == SHELL_UNSUPPORTED) {
    ShellPrintHiiString(-1, -1, NULL, STR_DRVCFG_NOT_SUPPORT, gDriver1HiiHandle,
                        HandleParsingHandleToIndex(Args.Handles[0]));
  }
  return Status;
}

}  // namespace

// Lists the HII handles first when asked to, then lets the protocol run print its own part. The
// answer is success even when nothing can be configured; that case is told by a message alone.
SHELL_STATUS DrvCfgListConfigurable(IN BOOLEAN AllChildren, IN CONST CHAR8 *Language, IN BOOLEAN UseHii) {
  BOOLEAN Printed = FALSE;
  if (UseHii) {
    Zel::PoolPtr<EFI_HANDLE> Handles(HandleParsingLocateHandles(&gEfiHiiConfigAccessProtocolGuid));
    for (UINTN Index = 0; Handles && Handles[Index] != NULL; Index++) {
      ShellPrintHiiString(-1, -1, NULL, STR_DRVCFG_LINE_HII, gDriver1HiiHandle,
                          HandleParsingHandleToIndex(Handles[Index]));
      Printed = TRUE;
    }
  }
  // No handle and none of set, validate or force are passed. The message needs both halves to come
  // up empty: after one HII line, a failing protocol run stays silent.
  if (DrvCfgRunProtocol(Language, FALSE, 0, AllChildren, FALSE, FALSE, NULL, NULL, NULL) != SHELL_SUCCESS && !Printed) {
    ShellPrintHiiString(-1, -1, NULL, STR_DRVCFG_NO_CONFIG, gDriver1HiiHandle);
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS EFIAPI ShellCommandRunDrvCfg(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Driver1::ParamPackage Package;
  BOOLEAN UseHii = FALSE;
  SHELL_STATUS Status = Parse(Package, &UseHii);
  return Status == SHELL_SUCCESS ? RunDrvCfg(Package.Get(), UseHii) : Status;
}
