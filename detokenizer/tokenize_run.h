// The tokenize run: quillmarsh --tokenize, BASIC text into the tokenized
// program file the CoCo loads (basic/tokenizer.h), with no screen.
//
// How this works: the run reads the text, from a file or from standard
// input ("-"), never more than one byte past the longest text a program can
// have (kLongestProgramText); tokenizes it whole; and only then writes the
// program file through a channel, so bad text writes nothing. The output is
// OUTPUT when given, else the input's name with its extension (the part of
// its last name after a dot) replaced by ".BAS" (GAME.txt gives GAME.BAS,
// GAME gives GAME.BAS); with "-" as the input, or "-" as OUTPUT, the program
// goes to standard output, which must then not be a terminal. Messages go to
// standard error, one line each, starting "quillmarsh: " and the input's
// name: the refused text with its line, or the lines longer than the CoCo's
// input line (the file holds them; the CoCo could not take them as text). A
// line "NAME: N lines, B bytes, in OUTPUT" ends a good run on standard output
// (on standard error when the program went there).
//
// Exit status: 0 when the file is written; 1 for text that is refused, an
// input that is missing, an output that is the input itself or a terminal,
// or a host error (its numbered report).
//
//   ReadTokenizeArguments(words)   the words after --tokenize, or why not
//   TokenizedOutputName(input)     GAME.txt -> GAME.BAS
//   RunTokenize(arguments)         the run; ends with EndProgram
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "basic/tokenizer.h"

namespace coco {

constexpr char kStandardStream[] = "-";

struct TokenizeArguments {
  TokenizerSettings settings;
  std::string input;                  // "-": standard input
  std::optional<std::string> output;  // "-": standard output
};

struct TokenizeArgumentsOrReason {
  std::optional<TokenizeArguments> arguments;
  std::string reason;  // when there are none
};

// [--coco3] [--keep-case] [--start ADDRESS] TEXT [OUTPUT]; ADDRESS in
// decimal, 0x or &H hex, 1 to 0x7FFF; "--" ends the options.
TokenizeArgumentsOrReason ReadTokenizeArguments(const std::vector<std::string>& words);

std::string TokenizedOutputName(const std::string& input);

[[noreturn]] void RunTokenize(const TokenizeArguments& arguments);

}  // namespace coco
