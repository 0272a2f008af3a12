// The DLOADDIR program: a CoCo BASIC program in ASCII form, written as
// dloaddir.bas in the served directory, that prints the catalogued names two
// to a row and waits for Enter after every 30th.
//
// The file holds "1 CLS", one name line per catalogue entry 1 to the file
// count, and a last line, each ended by CR LF, nothing after the last. A name
// line is the line number 10 + i in number text form with its trailing blank
// (" 11 "), then ` ? "NAME.EXT",` (the extension and its dot only when the
// extension holds a non-blank), and on every 30th name the page end
// `: INPUT "PRESS ENTER FOR MORE ";QQ$:CLS`. The last line is the number
// 10 + count + 1 in the same form and " ?".
//
//   NameLineText(i, name, extension)  a name line after its number, no line end
//   WriteDloaddirProgram(file_count, channel)  writes dloaddir.bas through
//                                     the channel (1 at start-up, when the
//                                     serial line is not open yet) and closes
//                                     it (61, 70, 75, 71, 72 ...)
//   DloaddirProgramText(file_count)   the same bytes as one text
//   StoreDloaddirProgram(file_count, channel)  writes dloaddir.bas, or when
//                                     the current directory is a disk or
//                                     cassette image keeps the program in
//                                     memory (DloaddirInMemory, state.h)
//                                     and writes nothing
#pragma once

#include "services/text.h"

namespace coco {

constexpr char kDloaddirFileName[] = "dloaddir.bas";
constexpr long kNamesPerPage = 30;
constexpr long kStartupProgramChannel = 1;

Text NameLineText(long i, const Text& name, const Text& extension);
void WriteDloaddirProgram(long file_count, long channel = kStartupProgramChannel);
Text DloaddirProgramText(long file_count);
void StoreDloaddirProgram(long file_count, long channel = kStartupProgramChannel);

}  // namespace coco
