// smbiosview: the entry points, every structure (or those of one type, or
// the one with a handle) dumped and decoded, and the statistics of each
// published table, the 32-bit one first.
#include "SmbiosView.h"

#include "UefiShellDebug1CommandsLibStrDefs.h"

namespace {

// Parses the command line, finds the 32-bit and 64-bit SMBIOS entry points in the configuration
// table, and turns each into a SMBIOS_TABLE_VIEW that the walks share. For each entry point with a
// good anchor it prints the entry point, then ShowTable either lists one row per structure or
// dumps and decodes those that the Query selects. Every walk steps with SmbiosStructureAt and
// advances by WholeSize, so no code here computes a structure's length itself. A count of printed
// structures runs across both tables, so a handle is reported missing only after both were
// searched.
constexpr CONST CHAR16 *kCommand = u"smbiosview";
// Stands for no type filter. SmbiosQueryAndDump tests for it before comparing types, so -t 254
// selects the same structures as no -t at all.
constexpr UINT8 kAnyType = 254;
// The structure type that closes a table; used to find the real end of the 64-bit table.
constexpr UINT8 kEndOfTable = 127;

// Only -t and -h take a value. That the four options exclude one another is checked by the command
// after parsing, not by this table, and the NULL row ends the list.
constexpr SHELL_OPTION_ROW kSmbiosViewOptions[] = {
    {u"-t", OptionValue}, {u"-h", OptionValue}, {u"-s", OptionFlag}, {u"-a", OptionFlag}, {NULL, OptionKindEnd}};

// Raised by -a for as long as the shell image stays loaded.
UINT8 mSmbiosShowLevel = SHOW_DETAIL;

// What one run asks for. Handle counts only while AllHandles is FALSE, and Statistics makes
// ShowTable ignore both filters.
struct Query {
  UINT8 Type;
  UINT16 Handle;
  BOOLEAN AllHandles;
  BOOLEAN Statistics;
};

// The names are indexed by level, so their order must match the SHOW_ constants: 4 gives SHOW_ALL,
// while 5 is outside the array and gives the fallback text.
CONST CHAR16 *SmbiosShowLevelName(UINT8 Level) {
  static constexpr CONST CHAR16 *kNames[] = {u"SHOW_NONE", u"SHOW_OUTLINE", u"SHOW_NORMAL", u"SHOW_DETAIL",
                                             u"SHOW_ALL"};
  return Level < ARRAY_SIZE(kNames) ? kNames[Level] : u"Undefined type";
}

// Anchors are stored without a terminating zero, so printing them in place with %a would run on
// into the next field. The zeroed buffer supplies the terminator, which limits Size to 5.
VOID PrintAnchor(CONST CHAR16 *Format, CONST UINT8 *Bytes, UINTN Size) {
  CHAR8 Text[6] = {};
  CopyMem(Text, Bytes, Size);
  ShellPrintFormat(-1, -1, Format, Text);
}

// The levels add up: SHOW_OUTLINE prints just the closing blank line, SHOW_NORMAL adds the first
// block, and SHOW_DETAIL and above add the second.
VOID SmbiosPrintEntryPointInfo(CONST SMBIOS_TABLE_ENTRY_POINT *Entry, UINT8 Level) {
  if (Level == SHOW_NONE) {
    return;
  }
  if (Level > SHOW_OUTLINE) {
    ShellPrintFormat(-1, -1, u"%HSMBIOS Entry Point Structure:%N\r\n");
    PrintAnchor(u"Anchor String:        %a\r\n", Entry->AnchorString, 4);
    ShellPrintFormat(-1, -1, u"EPS Checksum:         0x%x\r\n", Entry->EntryPointStructureChecksum);
    ShellPrintFormat(-1, -1, u"Entry Point Len:      %d\r\n", Entry->EntryPointLength);
    ShellPrintFormat(-1, -1, u"Version:              %d.%d\r\n", Entry->MajorVersion, Entry->MinorVersion);
    // The multi-byte fields go through ReadUnaligned because the entry point's address gives no
    // promise of alignment.
    ShellPrintFormat(-1, -1, u"Number of Structures: %d\r\n", ReadUnaligned16(&Entry->NumberOfSmbiosStructures));
    ShellPrintFormat(-1, -1, u"Max Struct size:      %d\r\n", ReadUnaligned16(&Entry->MaxStructureSize));
    ShellPrintFormat(-1, -1, u"Table Address:        0x%p\r\n",
                     reinterpret_cast<VOID *>(static_cast<UINTN>(ReadUnaligned32(&Entry->TableAddress))));
    ShellPrintFormat(-1, -1, u"Table Length:         %d\r\n", ReadUnaligned16(&Entry->TableLength));
  }
  if (Level > SHOW_NORMAL) {
    ShellPrintFormat(-1, -1, u"Entry Point revision: 0x%x\r\n", Entry->EntryPointRevision);
    ShellPrintFormat(-1, -1, u"SMBIOS BCD Revision:  0x%x\r\n", Entry->SmbiosBcdRevision);
    PrintAnchor(u"Inter Anchor:         %a\r\n", Entry->IntermediateAnchorString, 5);
    ShellPrintFormat(-1, -1, u"Inter Checksum:       0x%x\r\n", Entry->IntermediateChecksum);
    ShellPrintFormat(-1, -1, u"Formatted Area:  \r\n");
    ShellCommandPrintHexDump(2, 0, sizeof(Entry->FormattedArea), Entry->FormattedArea);
  }
  ShellPrintFormat(-1, -1, u"\n");
}

// Follows the same level rule as the 32-bit printer. There is no structure count to show here,
// only a maximum table size.
VOID SmbiosPrintEntryPointInfo64(CONST SMBIOS_TABLE_3_0_ENTRY_POINT *Entry, UINT8 Level) {
  if (Level == SHOW_NONE) {
    return;
  }
  if (Level > SHOW_OUTLINE) {
    ShellPrintFormat(-1, -1, u"%HSMBIOS 3.0 (64-bit) Entry Point Structure:%N\r\n");
    PrintAnchor(u"Anchor String:        %a\r\n", Entry->AnchorString, 5);
    ShellPrintFormat(-1, -1, u"EPS Checksum:         0x%x\r\n", Entry->EntryPointStructureChecksum);
    ShellPrintFormat(-1, -1, u"Entry Point Len:      %d\r\n", Entry->EntryPointLength);
    ShellPrintFormat(-1, -1, u"Version:              %d.%d\r\n", Entry->MajorVersion, Entry->MinorVersion);
    ShellPrintFormat(-1, -1, u"SMBIOS Docrev:        0x%x\r\n", Entry->DocRev);
    ShellPrintFormat(-1, -1, u"Table Max Size:       %d\r\n", ReadUnaligned32(&Entry->TableMaximumSize));
    ShellPrintFormat(-1, -1, u"Table Address:        0x%p\r\n",
                     reinterpret_cast<VOID *>(static_cast<UINTN>(ReadUnaligned64(&Entry->TableAddress))));
  }
  if (Level > SHOW_NORMAL) {
    ShellPrintFormat(-1, -1, u"Entry Point revision: 0x%x\r\n", Entry->EntryPointRevision);
  }
  ShellPrintFormat(-1, -1, u"\n");
}

// The statistics rows: one per structure the walk reaches, at most Limit.
SHELL_STATUS SmbiosPrintStatistics(CONST SMBIOS_TABLE_VIEW &Table, UINTN Limit) {
  ShellPrintFormat(-1, -1, u"============================================================\n");
  CONST UINT8 *At = Table.Start;
  UINT16 Offset = 0;
  // Index starts at 1 because it is printed as the row number, hence the <= against Limit. For the
  // 64-bit table Limit is MAX_UINTN, so the walk's own result ends the loop.
  for (UINTN Index = 1; Index <= Limit; Index++) {
    SMBIOS_STRUCTURE_VIEW Structure;
    const SmbiosWalk Walk = SmbiosStructureAt(Table, At, &Structure);
    if (Walk == SmbiosWalk::Damaged) {
      // The position printed is the byte offset of the structure that could not be read. Without a
      // valid WholeSize there is no way to find the next one, so the walk has to stop.
      ShellPrintHiiString(-1, -1, NULL, STR_SMBIOSVIEW_DAMAGED, gShellDebug1HiiHandle,
                          static_cast<UINTN>(At - Table.Start));
      return SHELL_VOLUME_CORRUPTED;
    }
    if (Walk == SmbiosWalk::End) {
      break;
    }
    ShellPrintFormat(-1, -1, u"Index=%04d   Type=%03d   Handle=0x%04x   Offset=0x%04x   Length=0x%04x\n", Index,
                     Structure.Type(), Structure.Handle(), Offset, Structure.WholeSize);
    Offset = static_cast<UINT16>(Offset + Structure.WholeSize);
    At += Structure.WholeSize;
  }
  return SHELL_SUCCESS;
}

// The structures the query selects, each dumped and decoded; *Shown counts
// those printed.
SHELL_STATUS SmbiosQueryAndDump(CONST SMBIOS_TABLE_VIEW &Table, UINTN Limit, CONST Query &Q, UINTN *Shown) {
  ShellPrintFormat(-1, -1, u"=========================================================\n");
  ShellPrintFormat(-1, -1, u"Query Structure, conditions are:\r\n");
  if (Q.Type == kAnyType) {
    ShellPrintFormat(-1, -1, u"QueryType   = Random \r\n");
  } else {
    ShellPrintFormat(-1, -1, u"QueryType   = %d\r\n", Q.Type);
  }
  if (Q.AllHandles) {
    ShellPrintFormat(-1, -1, u"QueryHandle = Random\r\n");
  } else {
    ShellPrintFormat(-1, -1, u"QueryHandle = 0x%x\r\n", Q.Handle);
  }
  ShellPrintFormat(-1, -1, u"ShowType    = %s\n\n", SmbiosShowLevelName(mSmbiosShowLevel));
  CONST UINT8 *At = Table.Start;
  SHELL_STATUS Status = SHELL_SUCCESS;
  for (UINTN Index = 0; Index < Limit; Index++) {
    SMBIOS_STRUCTURE_VIEW Structure;
    const SmbiosWalk Walk = SmbiosStructureAt(Table, At, &Structure);
    if (Walk == SmbiosWalk::Damaged) {
      ShellPrintHiiString(-1, -1, NULL, STR_SMBIOSVIEW_DAMAGED, gShellDebug1HiiHandle,
                          static_cast<UINTN>(At - Table.Start));
      Status = SHELL_VOLUME_CORRUPTED;
      break;
    }
    if (Walk == SmbiosWalk::End) {
      break;
    }
    // Advance before filtering: the continue below would otherwise look at the same structure
    // forever.
    At += Structure.WholeSize;
    // A structure must pass both filters. With -t 4, Q.Type is 4 and AllHandles is TRUE, so a type
    // 17 structure is skipped and a type 4 one is printed whatever its handle.
    if ((Q.Type != kAnyType && Q.Type != Structure.Type()) || (!Q.AllHandles && Q.Handle != Structure.Handle())) {
      continue;
    }
    ShellPrintFormat(-1, -1, u"\n=========================================================\n");
    ShellPrintFormat(-1, -1, u"Type=%d, Handle=0x%x\r\nDump Structure as:\r\n", Structure.Type(), Structure.Handle());
    // Index counts from 0 here and from 1 in the statistics, so the first structure is Index=0 in
    // a dump and Index=0001 in a statistics row. Skipped structures count too, so the number is
    // the position in the table.
    ShellPrintFormat(-1, -1, u"Index=%d,Length=0x%x,", Index, Structure.WholeSize);
    ShellPrintFormat(-1, -1, u"Addr=0x%p\r\n", Structure.Bytes);
    ShellCommandPrintHexDump(0, 0, Structure.WholeSize, Structure.Bytes);
    if (mSmbiosShowLevel != SHOW_NONE) {
      // The returned status is not used, so an event log the printer cannot read does not end the
      // walk.
      SmbiosPrintStructureFields(Table, Structure, mSmbiosShowLevel);
      ShellPrintFormat(-1, -1, u"\n");
    }
    ++*Shown;
    // A handle query ends at its first match in this table. The caller still searches the other
    // table.
    if (!Q.AllHandles) {
      break;
    }
    // Checked after each printed structure. SHELL_ABORTED also keeps the caller from going on to
    // the 64-bit table.
    if (ShellCheckExecutionBreak()) {
      Status = SHELL_ABORTED;
      break;
    }
  }
  ShellPrintFormat(-1, -1, u"\n=========================================================\n");
  return Status;
}

// The statistics path leaves *Shown untouched. That is harmless to the missing-handle check,
// because -s and -h cannot be given together.
SHELL_STATUS ShowTable(CONST SMBIOS_TABLE_VIEW &Table, UINTN Limit, CONST Query &Q, UINTN *Shown) {
  return Q.Statistics ? SmbiosPrintStatistics(Table, Limit) : SmbiosQueryAndDump(Table, Limit, Q, Shown);
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunSmbiosView(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS Status = Debug1ParseArguments(kCommand, kSmbiosViewOptions, &Package);
  if (Status != SHELL_SUCCESS) {
    return Status;
  }
  const BOOLEAN HasType = ShellParamHasFlag(Package, u"-t");
  const BOOLEAN HasHandle = ShellParamHasFlag(Package, u"-h");
  const BOOLEAN HasStatistics = ShellParamHasFlag(Package, u"-s");
  const BOOLEAN HasAll = ShellParamHasFlag(Package, u"-a");
  // The flags are added as 0 or 1, so -t together with -s gives 2 and is refused.
  if (ShellParamCountPositional(Package) > 1 || HasType + HasHandle + HasStatistics + HasAll > 1) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gShellDebug1HiiHandle, kCommand);
    Status = SHELL_INVALID_PARAMETER;
  } else if (HasType && ShellParamGetValue(Package, u"-t") == NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_NO_VALUE, gShellDebug1HiiHandle, kCommand, u"-t");
    Status = SHELL_INVALID_PARAMETER;
  } else if (HasHandle && ShellParamGetValue(Package, u"-h") == NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_NO_VALUE, gShellDebug1HiiHandle, kCommand, u"-h");
    Status = SHELL_INVALID_PARAMETER;
  }
  // One exit for all the argument errors above, so that the parsed package is freed in each case.
  if (Status != SHELL_SUCCESS) {
    ShellParamFreePackage(Package);
    return Status;
  }
  // The lookups' results are not checked; from here on a NULL pointer is what marks a table as
  // absent.
  VOID *Entry32 = NULL;
  VOID *Entry64 = NULL;
  LookUpConfigurationTable(&gEfiSmbiosTableGuid, &Entry32);
  LookUpConfigurationTable(&gEfiSmbios3TableGuid, &Entry64);
  if (Entry32 == NULL && Entry64 == NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_SMBIOSVIEW_NO_TABLE, gShellDebug1HiiHandle);
    ShellParamFreePackage(Package);
    return SHELL_NOT_FOUND;
  }
  // The default selects everything. The 0xFFFF handle is not compared while AllHandles is TRUE.
  Query Q = {kAnyType, 0xFFFF, TRUE, HasStatistics};
  if (HasType) {
    Q.Type = static_cast<UINT8>(ShellParseUintn(ShellParamGetValue(Package, u"-t")));
  }
  if (HasHandle) {
    Q.AllHandles = FALSE;
    // The handle is read as hexadecimal, matching how handles are printed: -h 10 means 0x10, which
    // is 16.
    Q.Handle = static_cast<UINT16>(ShellParseHexUintn(ShellParamGetValue(Package, u"-h")));
  }
  if (HasAll) {
    // Set only after the arguments and tables have been checked, so a refused command line leaves
    // the level as it was.
    mSmbiosShowLevel = SHOW_ALL;
  }
  UINTN Shown = 0;
  // Statistics print the entry point with both of its blocks, whatever the current level.
  const UINT8 EntryLevel = HasStatistics ? SHOW_DETAIL : mSmbiosShowLevel;
  if (Entry32 != NULL) {
    CONST SMBIOS_TABLE_ENTRY_POINT *Entry = static_cast<CONST SMBIOS_TABLE_ENTRY_POINT *>(Entry32);
    if (CompareMem(Entry->AnchorString, "_SM_", 4) != 0) {
      ShellPrintHiiString(-1, -1, NULL, STR_SMBIOSVIEW_TABLE_DAMAGED, gShellDebug1HiiHandle);
      Status = SHELL_NOT_FOUND;
    } else {
      CONST UINT8 *Start = reinterpret_cast<CONST UINT8 *>(static_cast<UINTN>(ReadUnaligned32(&Entry->TableAddress)));
      // The view's end is one past the last byte: the start plus the length stated by the entry
      // point.
      const SMBIOS_TABLE_VIEW Table = {Start, Start + ReadUnaligned16(&Entry->TableLength), Entry->MajorVersion,
                                       Entry->MinorVersion};
      if (HasStatistics) {
        ShellPrintFormat(-1, -1, u"\n============================================================\n");
      }
      SmbiosPrintEntryPointInfo(Entry, EntryLevel);
      Status = ShowTable(Table, ReadUnaligned16(&Entry->NumberOfSmbiosStructures), Q, &Shown);
    }
  }
  // Damage in the 32-bit table does not hide the 64-bit one, but a user break stops the whole
  // command. With no 32-bit table, Status is still the success of the parsing.
  if (Entry64 != NULL && (Status == SHELL_SUCCESS || Status == SHELL_VOLUME_CORRUPTED)) {
    CONST SMBIOS_TABLE_3_0_ENTRY_POINT *Entry = static_cast<CONST SMBIOS_TABLE_3_0_ENTRY_POINT *>(Entry64);
    if (CompareMem(Entry->AnchorString, "_SM3_", 5) != 0) {
      ShellPrintHiiString(-1, -1, NULL, STR_SMBIOSVIEW_TABLE_DAMAGED, gShellDebug1HiiHandle);
      Status = SHELL_NOT_FOUND;
    } else {
      // The 64-bit table has no count: its extent is its maximum size, and
      // the walk ends after the end-of-table structure.
      CONST UINT8 *Start = reinterpret_cast<CONST UINT8 *>(static_cast<UINTN>(ReadUnaligned64(&Entry->TableAddress)));
      SMBIOS_TABLE_VIEW Table = {Start, Start + ReadUnaligned32(&Entry->TableMaximumSize), Entry->MajorVersion,
                                 Entry->MinorVersion};
      // Narrows the extent before anything is printed. If structures of 0x20 and 6 bytes come
      // first and the second has type 127, End becomes Start + 0x26 however large the maximum size
      // is. If the walk fails earlier, End stays at the maximum and ShowTable meets and reports
      // the same damage.
      for (CONST UINT8 *At = Start;;) {
        SMBIOS_STRUCTURE_VIEW Structure;
        if (SmbiosStructureAt(Table, At, &Structure) != SmbiosWalk::Found) {
          break;
        }
        // Stepping first puts the end-of-table structure inside the new extent, so it is listed as
        // well.
        At += Structure.WholeSize;
        if (Structure.Type() == kEndOfTable) {
          Table.End = At;
          break;
        }
      }
      if (HasStatistics) {
        ShellPrintFormat(-1, -1, u"\n============================================================\n");
      }
      SmbiosPrintEntryPointInfo64(Entry, EntryLevel);
      SHELL_STATUS Status64 = ShowTable(Table, MAX_UINTN, Q, &Shown);
      // The first failure is kept: a damaged 32-bit table is still reported when the 64-bit one
      // was shown in full.
      if (Status == SHELL_SUCCESS) {
        Status = Status64;
      }
    }
  }
  // Shown covers both tables, so finding the handle in either is enough. After damage or a break
  // the search was incomplete, and the message is left out.
  if (Status == SHELL_SUCCESS && !Q.AllHandles && Shown == 0) {
    ShellPrintHiiString(-1, -1, NULL, STR_SMBIOSVIEW_NO_HANDLE, gShellDebug1HiiHandle, kCommand, Q.Handle);
    Status = SHELL_NOT_FOUND;
  }
  ShellParamFreePackage(Package);
  return Status;
}
