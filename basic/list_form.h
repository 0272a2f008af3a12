// The CoCo's LIST form of a tokenized BASIC program: the text that the
// CoCo's own LIST command shows, which the CoCo tokenizes back into the same
// program when it is typed in or loaded as ASCII.
//
// A line's LIST form is its number in decimal with no leading blank, one
// blank, and its text with every character copied and every token replaced
// by its bare keyword (the listing text without its blanks). Two exceptions
// follow the CoCo's LIST: a colon stored right before the ELSE token (0x84)
// or the apostrophe token (0x83) is left out, because the CoCo's tokenizer
// stores that colon itself; and a token without a keyword shows as "!".
//
//   ListFormOfLine(line)        one line's LIST form, no line end
//   ListTextOfProgram(file)     every line's LIST form ended by CR, or
//                               std::nullopt when the CoCo could not take a
//                               line back (longer than 249 characters, or
//                               holding a CR or an LF of its own) or the
//                               file does not start with the marker byte
//                               0xFF
//
// Pure code: raises no numbered error.
#pragma once

#include <optional>
#include <string>

#include "basic/line_decoder.h"

namespace coco {

// The longest line the CoCo's input line holds, the line number included.
constexpr std::size_t kLongestTypedLine = 249;

// One decoded program line in the LIST form, without a line end.
std::string ListFormOfLine(const ProgramLine& line);

// The program's lines as the CoCo's LIST shows them, each ended by CR (0x0D),
// as far as the line walk goes (the listing's walk: it stops at the end of
// the input, of the declared length, or at a falling line number).
// std::nullopt when any line's LIST form is longer than 249 characters or
// holds a CR or an LF, or when the file does not start with 0xFF. `program_file` is
// the whole file, marker byte 0xFF first.
std::optional<std::string> ListTextOfProgram(const std::string& program_file);

}  // namespace coco
