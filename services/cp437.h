// Code page 437: the PC character set in which every screen byte shows.
//
// Each of the 256 byte values has a glyph, control codes included (1 is a
// smiling face, 27 a left arrow); byte 0 shows as a blank. The terminal
// draws these glyphs as Unicode, and a character typed on a Unicode
// keyboard maps back to its byte where code page 437 has it.
//
//   Cp437Glyph(code)     the Unicode character shown for a byte
//   Cp437Code(glyph)     the byte whose glyph that is, if any
//   Utf8Of(glyph)        the UTF-8 bytes of one Unicode character
#pragma once

#include <optional>
#include <string>

namespace coco {

char32_t Cp437Glyph(unsigned char code);
std::optional<unsigned char> Cp437Code(char32_t glyph);
std::string Utf8Of(char32_t glyph);

}  // namespace coco
