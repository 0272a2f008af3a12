// The downloader's call-site numbers: each step that can fail has its own,
// shown by the error handler after " address ".
#pragma once

namespace coco::location {

// Start-up dialogue, catalogue, DLOADDIR program, error handler: 1000-1999.

// Request loop, file requests, block transfer, timed receive: 2000-2999.

}  // namespace coco::location
