// The keyword texts of every token byte, and the marker for bytes without one.
#include "basic/keyword_tables.h"

#include <array>
#include <cstdio>

namespace coco {
namespace {

// Color, Extended and Disk BASIC statement tokens, 0x80 to 0xE0.
constexpr std::array<std::string_view, 97> kStatementKeywords = {
    " FOR ",    " GO",     " REM ",    " '",       " ELSE ",   " IF ",     " DATA ",   " PRINT ",
    " ON ",     " INPUT ", " END ",    " NEXT ",   " DIM ",    " READ ",   " RUN ",    " RESTORE ",
    " RETURN ", " STOP ",  " POKE ",   " CONT ",   " LIST ",   " CLEAR ",  " NEW ",    " CLOAD ",
    " CSAVE ",  " OPEN ",  " CLOSE ",  " LLIST ",  " SET ",    " RESET ",  " CLS ",    " MOTOR ",
    " SOUND ",  " AUDIO ", " EXEC ",   " SKIPF ",  " TAB(",    " TO ",     "SUB ",     " THEN ",
    " NOT ",    " STEP ",  " OFF ",    "+",        "-",        "*",        "/",        "^",
    " AND ",    " OR ",    ">",        "=",        "<",        " DEL ",    " EDIT ",   " TRON ",
    " TROFF ",  " DEF",    " LET ",    " LINE ",   " PCLS ",   " PSET ",   " PRESET ", " SCREEN ",
    " PCLEAR ", " COLOR ", " CIRCLE",  " PAINT",   " GET ",    " PUT ",    " DRAW ",   " PCOPY ",
    " PMODE ",  " PLAY ",  " DLOAD ",  " RENUM ",  " FN ",     " USING ",  " DIR ",    " DRIVE ",
    " FIELD ",  " FILES ", " KILL ",   " LOAD",    " LSET ",   " MERGE ",  " RENAME ", " RSET",
    " SAVE",    " WRITE ", " VERIFY ", " UNLOAD ", " DSKINI ", " BACKUP ", " COPY ",   " DSKI$ ",
    " DSKO$ ",
};

// Disk BASIC 1.1's DOS and the CoCo 3 statements, 0xE1 to 0xF8.
constexpr std::array<std::string_view, 24> kLaterStatementKeywords = {
    " DOS ",     " WIDTH ", " PALETTE ", " HSCREEN ", " LPOKE ", " HCLS ",   " HCOLOR ", " HPAINT ",
    " HCIRCLE ", " HLINE ", " HGET ",    " HPUT ",    " HBUFF ", " HPRINT ", " ERR ",    " BRK ",
    " LOCATE ",  " HSTAT ", " HSET ",    " HRESET ",  " HDRAW ", " CMP ",    " RGB ",    " ATTR ",
};

// Color, Extended and Disk BASIC function tokens, 0x80 to 0xA7 after 0xFF.
constexpr std::array<std::string_view, 40> kFunctionKeywords = {
    " SGN",    " INT",     " ABS",    " USR",   " RND",  " SIN",    " PEEK",  " LEN",
    " STR$",   " VAL",     " ASC",    " CHR$",  " EOF",  " JOYSTK", " LEFT$", " RIGHT$",
    " MID$",   " POINT",   " INKEY$", " MEM",   " ATN",  " COS",    " TAN",   " EXP",
    " FIX",    " LOG",     " POS",    " SQR",   " HEX$", " VARPTR", " INSTR", " TIMER",
    " PPOINT", " STRING$", " CVN ",   " FREE ", " LOC ", " LOF ",   " MKN$ ", " AS ",
};

// The CoCo 3 functions, 0xA9 to 0xAD after 0xFF (0xA8 is unused).
constexpr int kFirstLaterFunctionToken = 0xA9;
constexpr std::array<std::string_view, 5> kLaterFunctionKeywords = {
    " LPEEK", " BUTTON", " HPOINT", " ERNO", " ERLIN",
};

// The 97 texts from 0x80 on end at 0xE0, so the later table takes over at 0xE1. Texts are found by
// position, so the order of the entries must follow the token bytes.
constexpr int kFirstLaterStatementToken = kFirstToken + kStatementKeywords.size();
// 0x80 + 40 - 1 gives 0xA7. The next byte, 0xA8, belongs to neither function table.
constexpr int kLastPrintedFunctionToken = kFirstToken + kFunctionKeywords.size() - 1;
// The build stops here unless the sizes of the two statement tables reach exactly to the last
// token: 0xE1 + 24 - 1 = 0xF8.
static_assert(kFirstLaterStatementToken + kLaterStatementKeywords.size() - 1 ==
              kLastStatementToken);
// The same check for functions: 0xA9 + 5 - 1 = 0xAD.
static_assert(kFirstLaterFunctionToken + kLaterFunctionKeywords.size() - 1 == kLastFunctionToken);

// The keyword text of `b`, or an empty view when it has none.
std::string_view StatementText(int b) {
  // The two ranges adjoin: 0xE0 takes index 96 here, and 0xE1 takes index 0 of the later table.
  if (b >= kFirstToken && b < kFirstLaterStatementToken) {
    return kStatementKeywords[b - kFirstToken];
  }
  if (b >= kFirstLaterStatementToken && b <= kLastStatementToken) {
    return kLaterStatementKeywords[b - kFirstLaterStatementToken];
  }
  // Bytes below 0x80 and above 0xF8 end here. Callers test for the empty view, so no table entry
  // may be empty.
  return {};
}

// Works like StatementText, but its ranges leave a gap: 0xA8 falls between them and gets the empty
// view. The views point into constant data, so they stay valid for the whole run.
std::string_view FunctionText(int b) {
  if (b >= kFirstToken && b <= kLastPrintedFunctionToken) {
    return kFunctionKeywords[b - kFirstToken];
  }
  if (b >= kFirstLaterFunctionToken && b <= kLastFunctionToken) {
    return kLaterFunctionKeywords[b - kFirstLaterFunctionToken];
  }
  return {};
}

std::string HexOfByte(int b) {
  // Room for two digits and the closing zero. The mask keeps the value to one byte, so the text
  // always fits.
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(b) & 0xFFu);
  return digits;
}

}  // namespace

bool HasStatementKeyword(int b) {
  return !StatementText(b).empty();
}
bool HasFunctionKeyword(int b) {
  return !FunctionText(b).empty();
}

std::string StatementKeyword(int b) {
  if (HasStatementKeyword(b)) return std::string(StatementText(b));
  return "[" + HexOfByte(b) + "?]";
}

std::string FunctionKeyword(int b) {
  if (HasFunctionKeyword(b)) return std::string(FunctionText(b));
  return "[" + HexOfByte(kFunctionPrefix) + " " + HexOfByte(b) + "?]";
}

// Adds the table's text directly, which spares a temporary string for a known token. For a byte
// without a keyword the marker comes from StatementKeyword, so both functions give the same text.
void AppendStatementKeyword(std::string& text, int b) {
  const std::string_view keyword = StatementText(b);
  if (!keyword.empty()) {
    text += keyword;
  } else {
    text += StatementKeyword(b);
  }
}

void AppendFunctionKeyword(std::string& text, int b) {
  const std::string_view keyword = FunctionText(b);
  if (!keyword.empty()) {
    text += keyword;
  } else {
    // This marker names the prefix too, so a listing tells an unknown function byte from an
    // unknown statement byte.
    text += FunctionKeyword(b);
  }
}

// Both the LIST form and the tokenizer's dictionary take their spelling from here. Only blanks go:
// " TAB(" becomes "TAB(", so the parenthesis stays part of the keyword and must be there for a
// match.
std::string BareKeyword(std::string_view keyword_text) {
  std::string bare;
  for (char c : keyword_text) {
    if (c != ' ') bare += c;
  }
  return bare;
}

}  // namespace coco
