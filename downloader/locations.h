// The downloader's call-site numbers: each step that can fail has its own,
// shown by the error handler after " address ".
#pragma once

namespace coco::location {

// Start-up dialogue, catalogue, DLOADDIR program, error handler: 1000-1999.
constexpr long kReadDriveAnswer = 1010;
constexpr long kSelectServedDrive = 1020;
constexpr long kReadCurrentDrive = 1030;
constexpr long kReadDirectoryAnswer = 1040;
constexpr long kChangeServedDirectory = 1050;
constexpr long kReadCurrentDirectory = 1060;
constexpr long kLookForFirstFile = 1070;
constexpr long kReadPortAnswer = 1110;
constexpr long kReadSpeedAnswer = 1120;
constexpr long kOpenSerialLine = 1130;
constexpr long kBeepAtAnswer = 1140;

constexpr long kFirstCatalogueMatch = 1210;
constexpr long kNextCatalogueMatch = 1220;
constexpr long kStoreCatalogueEntry = 1230;
constexpr long kStoreDloaddirEntry = 1240;
constexpr long kFillCatalogue = 1250;
constexpr long kSortCatalogue = 1260;

constexpr long kOpenDloaddirProgram = 1310;
constexpr long kWriteFirstProgramLine = 1320;
constexpr long kWriteNameLine = 1330;
constexpr long kWriteLastProgramLine = 1340;
constexpr long kCloseDloaddirProgram = 1350;

// Request loop, file requests, block transfer, timed receive: 2000-2999.

}  // namespace coco::location
