// Plain input: a program's data on standard input (a file or a pipe), read
// with a bound, for the programs that take a text there.
//
// How this works: standard input is read until its end or until one byte
// more than the caller's bound has come, so the caller can tell a text that
// is too long from one that fits without ever holding more than that. A
// read that fails is a numbered error by errno (72 for an input/output
// error, ...) whose detail says "cannot read standard input" and why.
//
//   ReadStandardInput(most)     up to most + 1 bytes, fewer at the end
//   StandardOutputIsTerminal()  true when standard output is a terminal,
//                               where bytes of a binary file do not belong
#pragma once

#include <cstddef>
#include <string>

namespace coco {

std::string ReadStandardInput(std::size_t most);
bool StandardOutputIsTerminal();

}  // namespace coco
