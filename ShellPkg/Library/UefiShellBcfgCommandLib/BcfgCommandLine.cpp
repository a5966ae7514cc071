// The bcfg handler: the command line into a BCFG_OPERATION, then the one
// operation it names.
#include <Library/UefiLib.h>

#include "Bcfg.h"

namespace {

// Turns one bcfg command line into a BCFG_OPERATION and runs it. ShellCommandRunBcfg parses the
// flags, takes the list from positional 1 and reads that list's order before ParseWords looks at
// the operation words, because rm and mv positions are checked against the order's length.
// RunOperation then passes the filled request to the matching function. The request owns its
// copies of the file name, the description and the order, while OptionText is only borrowed.
constexpr SHELL_OPTION_ROW kOptions[] = {
    {u"-v", OptionFlag},
    {u"-opt", OptionRestOfLine},
    {NULL, OptionKindEnd},
};
// The order variables hold 16-bit numbers and positions are kept in UINT16 fields, so the cast in
// ReadPosition loses nothing up to this limit.
constexpr UINT64 kLargestNumber = 0xFFFF;

// Frees the parsed parameters on every return from the handler; List stays NULL if parsing
// produced none.
struct ParamPackage {
  LIST_ENTRY *List = NULL;
  ~ParamPackage() {
    if (List != NULL) {
      ShellParamFreePackage(List);
    }
  }
};

// Words are compared ignoring case, as the shell's collation does.
BOOLEAN SameWord(CONST CHAR16 *Text, CONST CHAR16 *Word) {
  return gShellCollation->StriColl(gShellCollation, const_cast<CHAR16 *>(Text), const_cast<CHAR16 *>(Word)) == 0;
}

VOID Report(EFI_STRING_ID Message, CONST CHAR16 *Argument = NULL) {
  ShellPrintHiiString(-1, -1, NULL, Message, gShellBcfgHiiHandle, u"bcfg", Argument);
}

// A position or handle number, typed in hexadecimal; one above 0xFFFF is
// refused rather than cut to its low bits.
BOOLEAN ReadNumber(CONST CHAR16 *Text, UINT64 *Value) {
  // The text counts as hexadecimal even without a prefix: "10" is 16, and "1FFFF" is refused as
  // too large.
  if (!ShellIsNumber(Text, TRUE, FALSE) || EFI_ERROR(ShellStrToUint64(Text, Value, TRUE, FALSE)) ||
      *Value > kLargestNumber) {
    Report(STR_GEN_PARAM_INV, Text);
    return FALSE;
  }
  return TRUE;
}

// Leaves *Position unchanged when the text is refused; ReadNumber has then already printed the
// message.
BOOLEAN ReadPosition(CONST CHAR16 *Text, UINT16 *Position) {
  UINT64 Value;
  if (!ReadNumber(Text, &Value)) {
    return FALSE;
  }
  *Position = static_cast<UINT16>(Value);
  return TRUE;
}

// Returns FALSE only when the copy could not be allocated, which the callers turn into
// SHELL_OUT_OF_RESOURCES.
BOOLEAN CopyArgument(CONST CHAR16 *Text, Zel::PoolPtr<CHAR16> &Copy) {
  Copy.Reset(static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Text), Text)));
  return static_cast<bool>(Copy);
}

VOID ReportRange(UINTN OrderCount) {
  ShellPrintHiiString(-1, -1, NULL, STR_BCFG_NUMB_RANGE, gShellBcfgHiiHandle, u"bcfg", static_cast<UINT32>(OrderCount));
}

// With 3 entries the positions 0 to 2 pass. With an empty order none does, so rm and mv end here
// before they could touch a missing array.
BOOLEAN NumberBelow(UINT16 Number, UINTN OrderCount) {
  if (Number >= OrderCount) {
    ReportRange(OrderCount);
    return FALSE;
  }
  return TRUE;
}

// The order variable into Op; FALSE only when memory ran out.
BOOLEAN ReadOrder(BCFG_OPERATION &Op, UINTN *OrderCount) {
  *OrderCount = 0;
  Zel::PoolPtr<UINT8> Data;
  UINTN Size;
  EFI_STATUS Status = BcfgReadVariable(BcfgOrderName(Op.ListKind), Data, &Size);
  if (Status == EFI_OUT_OF_RESOURCES) {
    return FALSE;
  }
  // Any other read error leaves the count at 0, so a missing order variable acts as an empty list
  // and add can create its first entry. The division rounds down: 5 bytes give 2 entries.
  if (!EFI_ERROR(Status)) {
    *OrderCount = Size / sizeof(UINT16);
    // Take hands the buffer over from the byte owner to the order's owner, so it is not freed when
    // Data goes out of scope.
    Op.OrderArray.Reset(reinterpret_cast<UINT16 *>(Data.Take()));
  }
  return TRUE;
}

// The operation words from positional 2 on; the last one wins.
SHELL_STATUS ParseWords(LIST_ENTRY *Package, BOOLEAN Verbose, UINTN OrderCount, BCFG_OPERATION &Op) {
  // Positional 0 is the command name and 1 the list, so the operation words start at 2.
  UINTN Count = ShellParamCountPositional(Package);
  for (UINTN Index = 2; Index < Count; Index++) {
    CONST CHAR16 *Word = ShellParamGetPositional(Package, Index);
    // Words left after this one: for "bcfg boot add 1 file text" Count is 6 and Index 2, which
    // leaves the 3 that add needs.
    UINTN Rest = Count - Index - 1;
    if (Verbose && !SameWord(Word, u"dump")) {
      Report(STR_GEN_PARAM_INV, u"-v (without dump)");
      return SHELL_INVALID_PARAMETER;
    }
    if (SameWord(Word, u"dump")) {
      Op.Operation = BcfgOpDump;
      // A dump line has exactly three positionals, so dump cannot be combined with another
      // operation.
      if (Count > 3) {
        Report(STR_GEN_TOO_MANY);
        return SHELL_INVALID_PARAMETER;
      }
    } else if (SameWord(Word, u"add") || SameWord(Word, u"addp") || SameWord(Word, u"addh")) {
      BOOLEAN Handle = SameWord(Word, u"addh");
      Op.Operation = Handle ? BcfgOpAddHandle : SameWord(Word, u"addp") ? BcfgOpAddPartition : BcfgOpAdd;
      if (Rest < 3) {
        Report(STR_GEN_TOO_FEW);
        return SHELL_INVALID_PARAMETER;
      }
      if (!ReadPosition(ShellParamGetPositional(Package, Index + 1), &Op.Position)) {
        return SHELL_INVALID_PARAMETER;
      }
      CONST CHAR16 *Second = ShellParamGetPositional(Package, Index + 2);
      // addh takes a handle number where add and addp take a file name; the position before it and
      // the description after it are the same for all three.
      if (Handle) {
        if (!ReadNumber(Second, &Op.HandleNumber)) {
          return SHELL_INVALID_PARAMETER;
        }
      } else if (!CopyArgument(Second, Op.FileName)) {
        return SHELL_OUT_OF_RESOURCES;
      }
      if (!CopyArgument(ShellParamGetPositional(Package, Index + 3), Op.Description)) {
        return SHELL_OUT_OF_RESOURCES;
      }
      // Steps over the three arguments; the loop's own increment then reaches the next operation
      // word.
      Index += 3;
    } else if (SameWord(Word, u"rm")) {
      Op.Operation = BcfgOpRemove;
      if (Rest < 1) {
        Report(STR_GEN_TOO_FEW);
        return SHELL_INVALID_PARAMETER;
      }
      if (!ReadPosition(ShellParamGetPositional(Package, Index + 1), &Op.Position) ||
          !NumberBelow(Op.Position, OrderCount)) {
        return SHELL_INVALID_PARAMETER;
      }
      Index += 1;
    } else if (SameWord(Word, u"mv")) {
      Op.Operation = BcfgOpMove;
      if (Rest < 2) {
        Report(STR_GEN_TOO_FEW);
        return SHELL_INVALID_PARAMETER;
      }
      if (!ReadPosition(ShellParamGetPositional(Package, Index + 1), &Op.Position) ||
          !NumberBelow(Op.Position, OrderCount) ||
          !ReadPosition(ShellParamGetPositional(Package, Index + 2), &Op.NewPosition)) {
        return SHELL_INVALID_PARAMETER;
      }
      // Moving an entry onto itself is refused and reported with the range message.
      if (Op.NewPosition == Op.Position) {
        ReportRange(OrderCount);
        return SHELL_INVALID_PARAMETER;
      }
      if (!NumberBelow(Op.NewPosition, OrderCount)) {
        return SHELL_INVALID_PARAMETER;
      }
      Index += 2;
    } else {
      Report(STR_GEN_PARAM_INV, Word);
      return SHELL_INVALID_PARAMETER;
    }
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS RunOperation(BCFG_OPERATION &Op, UINTN OrderCount, BOOLEAN Verbose) {
  switch (Op.Operation) {
    case BcfgOpDump:
      return BcfgDump(BcfgListPrefix(Op.ListKind), OrderCount, Op.OrderArray.Get(), Verbose);
    case BcfgOpAdd:
    case BcfgOpAddPartition:
    case BcfgOpAddHandle:
      // A missing description is passed as an empty string, because BcfgAdd measures the text
      // without a NULL check when a handle is used.
      return BcfgAdd(Op.Position, Op.FileName.Get(), Op.Description ? Op.Description.Get() : u"", Op.OrderArray.Get(),
                     OrderCount, Op.ListKind, Op.Operation == BcfgOpAddHandle, Op.Operation == BcfgOpAddPartition,
                     static_cast<UINTN>(Op.HandleNumber));
    case BcfgOpRemove:
      return BcfgRemove(Op.ListKind, Op.OrderArray.Get(), OrderCount, Op.Position);
    case BcfgOpMove:
      return BcfgMove(Op.ListKind, Op.OrderArray.Get(), OrderCount, Op.Position, Op.NewPosition);
    case BcfgOpOptionalData:
      return BcfgAddOptionalData(Op.OptionText, Op.OrderArray.Get(), OrderCount, Op.ListKind);
    // Reached with BcfgOpNone or a value outside the enumeration.
    default:
      return SHELL_INVALID_PARAMETER;
  }
}

}  // namespace

// BcfgListNone and BcfgOpNone mark a request not yet filled in, so RunOperation refuses one for
// which no operation was named.
VOID BcfgInitOperation(OUT BCFG_OPERATION *Operation) {
  Operation->ListKind = BcfgListNone;
  Operation->Operation = BcfgOpNone;
  Operation->Position = 0;
  Operation->NewPosition = 0;
  Operation->HandleNumber = 0;
  Operation->FileName.Reset();
  Operation->Description.Reset();
  Operation->OrderArray.Reset();
  Operation->OptionText = NULL;
}

SHELL_STATUS EFIAPI ShellCommandRunBcfg(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  BCFG_OPERATION Op;
  BcfgInitOperation(&Op);
  EFI_STATUS Status = ShellLibInitialize();
  ASSERT_EFI_ERROR(Status);
  Status = ShellCommandInitialize();
  ASSERT_EFI_ERROR(Status);

  ParamPackage Package;
  CHAR16 *Problem = NULL;
  Status = ShellParamParse(kOptions, &Package.List, &Problem, TRUE, FALSE);
  if (EFI_ERROR(Status)) {
    // In this case Problem holds the text the parser objected to; it is printed first and freed
    // afterwards.
    if (Status == EFI_VOLUME_CORRUPTED && Problem != NULL) {
      Report(STR_GEN_PROBLEM, Problem);
      FreePool(Problem);
      return SHELL_INVALID_PARAMETER;
    }
    return Status == EFI_OUT_OF_RESOURCES ? SHELL_OUT_OF_RESOURCES : SHELL_INVALID_PARAMETER;
  }
  // Set before the words are parsed: the count check below depends on it, and an operation word
  // after the list would still replace it.
  if (ShellParamHasFlag(Package.List, u"-opt")) {
    Op.OptionText = ShellParamGetValue(Package.List, u"-opt");
    if (Op.OptionText == NULL) {
      Report(STR_GEN_NO_VALUE, u"-opt");
      return SHELL_INVALID_PARAMETER;
    }
    Op.Operation = BcfgOpOptionalData;
  }
  UINTN Count = ShellParamCountPositional(Package.List);
  // With -opt the command and the list are enough; otherwise an operation word is needed as well.
  if (Count < (Op.Operation == BcfgOpOptionalData ? 2u : 3u)) {
    Report(STR_GEN_TOO_FEW);
    return SHELL_INVALID_PARAMETER;
  }
  CONST CHAR16 *List = ShellParamGetPositional(Package.List, 1);
  if (SameWord(List, u"driver")) {
    Op.ListKind = BcfgListDriver;
  } else if (SameWord(List, u"boot")) {
    Op.ListKind = BcfgListBoot;
  } else {
    Report(STR_BCFG_NO_LIST);
    return SHELL_INVALID_PARAMETER;
  }
  // The order has to be read after the list is known and before ParseWords, which needs OrderCount
  // for its range checks.
  UINTN OrderCount;
  if (!ReadOrder(Op, &OrderCount)) {
    return SHELL_OUT_OF_RESOURCES;
  }
  BOOLEAN Verbose = ShellParamHasFlag(Package.List, u"-v");
  SHELL_STATUS Result = ParseWords(Package.List, Verbose, OrderCount, Op);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  return RunOperation(Op, OrderCount, Verbose);
}
