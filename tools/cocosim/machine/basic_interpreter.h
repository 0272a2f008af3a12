// A stand-in for Color BASIC's interpreter, for the subset a short loader
// program typed in at the OK prompt needs (there is no BASIC ROM in
// cocosim).
//
// The subset. Statements: RUN [n], NEW, LIST [n][-[m]], CLEAR [n[,a]], LET
// and bare assignment, REM and ', FOR/TO/STEP/NEXT, READ, DATA, RESTORE,
// POKE, IF ... THEN n | statements [ELSE ...] (and IF ... GOTO n), GOTO,
// GOSUB/RETURN, ON n GOTO/GOSUB, PRINT (strings, numbers, ; and , TAB( and
// @), CLS, END, STOP, EXEC [a], DIM. Functions: PEEK, ASC, MID$, LEFT$,
// RIGHT$, LEN, VAL, CHR$, STR$, INT, ABS, SGN, MEM, and with Extended BASIC
// HEX$, INSTR, STRING$ and &H numbers. Operators + - * / ^ = <> < > <= >=
// AND OR NOT, string concatenation. Any other keyword of the BASIC in use
// ends the run with "BASIC stand-in has no KEYWORD"; a keyword of a BASIC
// the machine does not have (Extended BASIC's with --basic color) is a
// ?SN ERROR, as on such a CoCo.
//
// How this works: the program is BASIC's own, in RAM (basic_program.h),
// and a direct line is crunched into the line input buffer at $02DD; the
// interpreter reads the crunched bytes where they lie, running on from each
// line's 0 to the line after it as BASIC does (GOTO, GOSUB, RUN n and LIST
// follow the links), so a POKE into the program's bytes breaks it as it
// would on a CoCo. POKE and PEEK go through the machine's bus. The variables,
// arrays and strings are BASIC's too, in RAM from VARTAB (basic_variables.h);
// values are doubles while an expression is worked out, stored in BASIC's
// 5-byte form and printed as BASIC prints its 9 digits. The FOR and GOSUB
// frames are kept here, not on the 6809's stack; MEM is FRETOP - ARYEND less
// the frames. A string constant is copied into the string space when it is
// stored (BASIC points at the program's text instead).
// Errors are printed as BASIC prints them ("?SN ERROR IN 30", no "IN n" in
// direct mode) and end the program at OK. Each statement is charged an
// estimated 1,000 cycles of emulated time (not measured), so --max-seconds
// ends a program that never stops; BREAK as the next typed key stops a
// running program ("BREAK IN n").
//
//   BasicInterpreter(host)
//   Enter(typed)         one line typed at the prompt: a numbered line is
//                        stored (or deleted), another is run at once
//   Resume(back_to)      after an EXEC's machine code came back to BASIC
//   ErrorFromMachine(n)  the machine code jumped to BASIC's error routine
//                        ($AC46, B = 2 n): the error shows, back at OK
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/cocosim/machine/basic_memory.h"
#include "tools/cocosim/machine/basic_variables.h"
#include "tools/cocosim/machine/rom_stand_ins.h"
#include "tools/cocosim/machine/text_screen.h"

namespace cocosim::machine {

struct BasicHost {
  Ram& ram;
  MachineKind kind;
  std::function<std::uint8_t(std::uint16_t)> peek;
  std::function<void(std::uint16_t, std::uint8_t)> poke;
  std::function<bool(std::uint64_t)> spend;  // false once the time limit is over
  std::function<bool()> take_break;          // true (and the key taken) when BREAK is next
};

enum class Pause { kReady, kExec, kUnsupported, kTimeLimit };

struct Paused {
  Pause pause = Pause::kReady;
  bool print_ok = true;    // kReady: BASIC prints OK now (not after a stored line)
  std::uint16_t exec = 0;  // kExec: where the machine code starts
  std::string message;     // kUnsupported: why
};

class BasicInterpreter {
 public:
  explicit BasicInterpreter(BasicHost host) : host_(std::move(host)) {}

  Paused Enter(const std::string& typed);
  Paused Resume(BackTo back_to);
  Paused ErrorFromMachine(int number);

  struct Value {
    bool text = false;
    double number = 0;
    std::string string;
  };

 private:
  struct Frame {
    bool gosub = false;
    VariableName variable;  // FOR's
    double limit = 0, step = 0;
    std::uint16_t pos = 0, line = 0;
  };
  // A variable's or an element's value bytes in RAM.
  struct Place {
    std::uint16_t address;
    bool text;
  };

  Paused Execute();
  Paused ShowError(int number);
  bool NextLine();
  void Statement();
  void StartAt(std::uint16_t number);
  void Goto();
  void Gosub();
  void PushGosubFrame();
  void GoStatement();
  void For();
  void Next();
  void Return();
  void If();
  void On();
  void Print();
  void Read();
  void Restore();
  void Poke();
  void Clear();
  void Run();
  void List();
  void Dim();
  void Assign();
  void Exec();
  void Cls();
  void SkipToLineEnd();
  void SkipStatement();
  void ResetForRun();
  void ClearAll();

  Value Expression();
  Value Or();
  Value And();
  Value Relation();
  Value Sum();
  Value Product();
  Value Negation();
  Value Power();
  Value Primary();
  Value Function();
  Value Instr();
  Value StringOf();
  Value Substring(int function);
  Value OfOneValue(int function, const Value& argument);
  Value Variable();
  double NumberExpression();
  std::string StringExpression();
  long IntegerIn(long low, long high);
  double ProgramNumber();
  std::uint16_t LineNumber();
  VariableName Name(bool& is_string);
  Place Cell(VariableName name, bool dimming);
  Place Simple(VariableName name);
  Place Target();
  void Store(const Place& place, const Value& value);
  Value Load(const Place& place) const;
  std::uint16_t StackTop() const;
  Value ReadItem(bool want_string);
  bool FindData();

  int Skip();
  int At() const;
  void Expect(int byte);
  bool Accept(int byte);
  bool AtStatementEnd();
  void Put(const std::string& text);
  void NewLineIfNeeded();
  int Column() const;
  [[noreturn]] void Fail(int code) const;
  void CheckToken(int token, bool function) const;
  std::uint16_t FramesBytes() const;

  BasicHost host_;
  std::uint16_t pos_ = 0;
  std::uint16_t line_ = 0xFFFF;
  std::uint16_t data_pos_ = 0;
  std::uint16_t data_line_ = 0;
  bool data_started_ = false;
  bool continued_ = false;  // a statement that leaves pos_ at the next one
  std::optional<Paused> pause_;
  std::uint16_t vartab_at_exec_ = 0;
  std::vector<Frame> frames_;
};

// A number as PRINT shows it before its trailing blank: " 5", "-.5",
// " 1E+09".
std::string BasicNumberText(double value);

}  // namespace cocosim::machine
