// The keyword token tables of tokenized CoCo BASIC.
//
// A program stores each statement keyword or operator as one token byte
// (0x80 and up) and each function keyword as the prefix 0xFF followed by one
// token byte. The tables hold the exact text that a listing receives for each
// token, blanks included; the line decoder adds no blanks of its own, so
// these texts alone decide how keywords are spaced.
//
// Covered: Color, Extended and Disk BASIC (statements 0x80-0xE0, functions
// 0x80-0xA7), Disk BASIC 1.1's DOS (statement 0xE1) and the CoCo 3 keywords
// (statements 0xE2-0xF8, functions 0xA9-0xAD). Function byte 0xA8 is unused:
// the CoCo 3 ROM starts its function table one byte late, so LPEEK is
// stored as 0xFF 0xA9.
//
// A byte without a keyword yields a marker naming its value, so that no byte
// of a program silently disappears from its listing:
//   statement byte 0xF9           "[F9?]"
//   function byte 0xA8 after 0xFF "[FF A8?]"
//
//   StatementKeyword(b)      the listing text of statement byte b (0..255)
//   FunctionKeyword(b)       the listing text of function byte b (0..255)
//   AppendStatementKeyword(t, b), AppendFunctionKeyword(t, b)
//                            the same texts added to t, with no text of
//                            their own made on the way (the listing's loop)
//   HasStatementKeyword(b)   true when b has a statement keyword
//   HasFunctionKeyword(b)    true when b has a function keyword
//   BareKeyword(text)        a keyword text without its blanks ("GO", "'")
//
// Pure lookups on constant data: no numbered error.
#pragma once

#include <string>
#include <string_view>

namespace coco {

constexpr int kFunctionPrefix = 0xFF;
constexpr int kFirstToken = 0x80;
constexpr int kLastStatementToken = 0xF8;
constexpr int kLastFunctionToken = 0xAD;
constexpr int kApostropheToken = 0x83;
constexpr int kElseToken = 0x84;

bool HasStatementKeyword(int b);
bool HasFunctionKeyword(int b);
std::string StatementKeyword(int b);
std::string FunctionKeyword(int b);
void AppendStatementKeyword(std::string& text, int b);
void AppendFunctionKeyword(std::string& text, int b);
std::string BareKeyword(std::string_view keyword_text);

}  // namespace coco
