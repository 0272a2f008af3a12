// The downloader's steady state: serve DLOAD requests until Alt-E.
#pragma once

namespace coco {

// Never returns: the program ends inside it on Alt-E or in the error handler.
[[noreturn]] void RequestLoop();

}  // namespace coco
