// 1,000 Down keys over a form of 300 check boxes, drawn by the display
// engine, against the same 1,001 screens written with plain OutputString
// (every row, one call per run of equal attributes), reported as a time
// ratio; and the cells the engine writes per highlight move, with and
// without scrolling.
#include <HostPkg/Console.h>
#include <HostPkg/TestMachine.h>
#include <Library/BaseLib.h>
#include <Library/HiiLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "../BenchRatio.h"
#include "FormDisplay.h"
#include "VelmontBenchStrDefs.h"

namespace {

constexpr UINTN kStatements = 300;
constexpr UINTN kMoves = 1000;
EFI_GUID kStringsGuid = {0x1c9b37e4, 0x5d2a, 0x4f0e, {0x9b, 0x8d, 0x60, 0x3e, 0x21, 0xa4, 0x7f, 0x15}};

struct Form {
  FORM_DISPLAY_FORM Record{};
  std::deque<FORM_DISPLAY_STATEMENT> Statements;
  std::deque<std::vector<UINT8>> OpCodes;
};

Host::TestMachine *gMachine = nullptr;
Form *gForm = nullptr;

// What the console is asked to write, counted per key.
EFI_TEXT_STRING gOutputString = nullptr;
UINTN gCharacters = 0;
EFI_STATUS EFIAPI CountingOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  gCharacters += StrLen(String);
  return gOutputString(This, String);
}

// Screens seen as each key is read, and the characters written for each key.
EFI_INPUT_READ_KEY gReadKeyStroke = nullptr;
bool gRecording = false;
std::vector<std::vector<Host::ScreenCell>> gScreens;
std::vector<UINTN> gCharactersPerKey;
EFI_STATUS EFIAPI RecordingReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key) {
  EFI_STATUS Status = gReadKeyStroke(This, Key);
  if (gRecording && !EFI_ERROR(Status)) {
    const Host::ConsoleScreen &Screen = gMachine->Machine().Console().Screen();
    std::vector<Host::ScreenCell> Cells;
    for (UINTN Row = 0; Row < Screen.Rows(); ++Row) {
      for (UINTN Column = 0; Column < Screen.Columns(); ++Column) {
        Cells.push_back(Screen.Cell(Column, Row));
      }
    }
    gScreens.push_back(std::move(Cells));
    gCharactersPerKey.push_back(gCharacters);
    gCharacters = 0;
  }
  return Status;
}

void BuildForm(Form &Target, EFI_HII_HANDLE Strings) {
  InitializeListHead(&Target.Record.StatementListHead);
  InitializeListHead(&Target.Record.StatementListOSF);
  InitializeListHead(&Target.Record.HotKeyListHead);
  Target.Record.HiiHandle = Strings;
  Target.Record.FormId = 1;
  Target.Record.FormTitle = STR_T_TITLE;
  for (UINTN Index = 0; Index < kStatements; ++Index) {
    VOID *Handle = HiiAllocateOpCodeHandle();
    HiiCreateCheckBoxOpCode(Handle, static_cast<EFI_QUESTION_ID>(Index + 1), 1, 0, STR_T_ITEM, STR_T_CHECK_HELP, 0, 0,
                            NULL);
    const UINT8 *Bytes = HiiGetOpCodeHandleBuffer(Handle);
    Target.OpCodes.emplace_back(Bytes, Bytes + Bytes[1]);
    HiiFreeOpCodeHandle(Handle);
    FORM_DISPLAY_STATEMENT &Statement = Target.Statements.emplace_back();
    Statement.Signature = FORM_DISPLAY_STATEMENT_SIGNATURE;
    Statement.OpCode = reinterpret_cast<EFI_IFR_OP_HEADER *>(Target.OpCodes.back().data());
    Statement.CurrentValue.Type = EFI_IFR_TYPE_BOOLEAN;
    InitializeListHead(&Statement.NestStatementList);
    InitializeListHead(&Statement.OptionListHead);
    InsertNodeAtTail(&Target.Record.StatementListHead, &Statement.DisplayLink);
  }
}

void QueueSession() {
  for (UINTN Index = 0; Index < kMoves; ++Index) {
    gMachine->Machine().Console().PushKey({SCAN_DOWN, CHAR_NULL, 0});
  }
  gMachine->Machine().Console().PushKey({SCAN_ESC, CHAR_NULL, 0});
}

void EngineBench(benchmark::State &State) {
  for (auto _ : State) {
    State.PauseTiming();
    QueueSession();
    State.ResumeTiming();
    FORM_DISPLAY_USER_INPUT Input{};
    benchmark::DoNotOptimize(FormDisplay(&gForm->Record, &Input));
  }
}

// The recorded screens, each written whole: per row, one OutputString per
// run of equal attributes.
void PlainOutputBench(benchmark::State &State) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  const UINTN Columns = gMachine->Machine().Console().Screen().Columns();
  const UINTN Rows = gMachine->Machine().Console().Screen().Rows();
  std::vector<CHAR16> Run(Columns + 1);
  for (auto _ : State) {
    for (const std::vector<Host::ScreenCell> &Screen : gScreens) {
      for (UINTN Row = 0; Row < Rows; ++Row) {
        for (UINTN Column = 0; Column < Columns;) {
          const UINT8 Attribute = Screen[Row * Columns + Column].Attribute;
          UINTN Length = 0;
          // The last cell of the screen would scroll it: it is left out.
          while (Column + Length < Columns && Screen[Row * Columns + Column + Length].Attribute == Attribute &&
                 !(Row + 1 == Rows && Column + Length + 1 == Columns)) {
            Run[Length] = Screen[Row * Columns + Column + Length].Char;
            ++Length;
          }
          if (Length == 0) {
            break;
          }
          Run[Length] = CHAR_NULL;
          Out->SetAttribute(Out, Attribute);
          Out->SetCursorPosition(Out, Column, Row);
          Out->OutputString(Out, Run.data());
          Column += Length;
        }
      }
    }
  }
}

}  // namespace

int main(int Argc, char **Argv) {
  Host::TestMachine Machine;
  gMachine = &Machine;
  RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable());
  if (InitializeFormDisplay(Machine.ImageHandle(), Machine.SystemTable()) != EFI_SUCCESS) {
    std::fprintf(stderr, "the display engine did not start\n");
    return 1;
  }
  EFI_HII_HANDLE Strings = HiiAddPackages(&kStringsGuid, NULL, VelmontBenchStrings, NULL);
  Form Target;
  BuildForm(Target, Strings);
  gForm = &Target;

  gOutputString = gST->ConOut->OutputString;
  gST->ConOut->OutputString = CountingOutputString;
  gReadKeyStroke = gST->ConIn->ReadKeyStroke;
  gST->ConIn->ReadKeyStroke = RecordingReadKeyStroke;

  // One recorded session: the screens for the plain writer, and the cells
  // the engine wrote for each key.
  QueueSession();
  gRecording = true;
  gCharacters = 0;
  FORM_DISPLAY_USER_INPUT Input{};
  FormDisplay(&Target.Record, &Input);
  gRecording = false;
  // gCharactersPerKey[k] is what was written before key k was read: the
  // first is the whole page, then one entry per Down.
  UINTN Moves = 0, Cells = 0, Largest = 0, Smallest = ~static_cast<UINTN>(0);
  for (UINTN Key = 1; Key < gCharactersPerKey.size(); ++Key) {
    ++Moves;
    Cells += gCharactersPerKey[Key];
    Largest = gCharactersPerKey[Key] > Largest ? gCharactersPerKey[Key] : Largest;
    Smallest = gCharactersPerKey[Key] < Smallest ? gCharactersPerKey[Key] : Smallest;
  }
  std::printf(
      "screens recorded: %zu; first page: %zu cells; per Down: %.1f cells on average, %zu at least, %zu at "
      "most (a full screen is %zu)\n",
      gScreens.size(), gCharactersPerKey.empty() ? static_cast<size_t>(0) : gCharactersPerKey[0],
      Moves == 0 ? 0.0 : static_cast<double>(Cells) / Moves, Smallest, Largest, static_cast<size_t>(80 * 25));

  benchmark::RegisterBenchmark("EngineDown1000", EngineBench)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("PlainOutputString1001Screens", PlainOutputBench)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&Argc, Argv);
  Bench::RatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  if (auto Ratio = Reporter.Ratio("EngineDown1000", "PlainOutputString1001Screens")) {
    std::printf("engine / plain OutputString: %.2f\n", *Ratio);
  }
  benchmark::Shutdown();
  return 0;
}
