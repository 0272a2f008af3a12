// The downloader's call-site numbers: each step that can fail has its own,
// shown by the error handler after " address ".
#pragma once

namespace coco::location {

// Start-up dialogue, catalogue, DLOADDIR program, error handler: 1000-1999.
constexpr long kReadDriveAnswer = 1010;
// The compiler does not notice a number given twice, and two steps sharing one would show the same
// address in an error, so a new step needs a number not yet used here.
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
constexpr long kAliasUnfitNames = 1270;
constexpr long kAliasSharedNames = 1280;
constexpr long kSortAliases = 1290;

constexpr long kOpenDloaddirProgram = 1310;
constexpr long kWriteFirstProgramLine = 1320;
constexpr long kWriteNameLine = 1330;
constexpr long kWriteLastProgramLine = 1340;
constexpr long kCloseDloaddirProgram = 1350;
constexpr long kAskWhetherImage = 1360;

constexpr long kLookForDloaddirProgram = 1410;
constexpr long kCloseUnwrittenProgram = 1420;

// Request loop, file requests, block transfer, timed receive: 2000-2999.
constexpr long kWaitForInput = 2010;
constexpr long kTakeIdleByte = 2020;
// Many neighbours lie ten apart, so a step fits between two others without renumbering, as 2025
// does between 2020 and 2030.
constexpr long kCountFramingErrors = 2025;
// The request loop sends this NAK for a name packet with a bad checksum; an aborted or timed-out
// one gets none from it.
constexpr long kNakName = 2030;
// Both the reckoning of the pause's end and each wait within it run under this number, so a line
// found gone while waiting is reported with it.
constexpr long kResultPause = 2040;
// Kept apart from kTakeIdleByte, though both read one byte from the line: the number tells whether
// the read failed in the pause or in the idle loop.
constexpr long kTakePauseByte = 2045;
constexpr long kCloseAllChannels = 2050;

constexpr long kEchoFileRequest = 2110;
constexpr long kWriteNotFoundReply = 2120;
constexpr long kCloseEarlierFile = 2130;
constexpr long kOpenServedFile = 2140;
constexpr long kLookForServedFile = 2145;
constexpr long kReadFirstByte = 2150;
constexpr long kReadProgramStart = 2160;
constexpr long kReadFileLength = 2170;
constexpr long kReadProgramLength = 2175;
constexpr long kCloseProgramFile = 2180;
constexpr long kPositionAtStart = 2200;
constexpr long kFindEndOfText = 2205;
constexpr long kCloseTooLargeFile = 2208;
constexpr long kWriteFileReply = 2210;
constexpr long kAskWhetherServedImage = 2220;
constexpr long kCloseDataFile = 2230;

constexpr long kEchoBlockRequest = 2310;
constexpr long kEchoRetriedBlockRequest = 2315;
constexpr long kNakBlockNumber = 2320;
constexpr long kRepeatLastPacket = 2330;
constexpr long kCheckEndOfData = 2340;
constexpr long kReadBlockData = 2350;
constexpr long kSkipRestOfData = 2360;
constexpr long kWriteBlockPacket = 2370;
constexpr long kWriteEndOfFilePacket = 2380;
constexpr long kFirstEndBeep = 2390;
constexpr long kSecondEndBeep = 2400;
constexpr long kCloseAfterEarlyEnd = 2410;
// A block request can still come after a completed transfer: the request loop takes it until the
// block phase's time-out has passed since the end.
constexpr long kEchoLateBlockRequest = 2420;
constexpr long kNakLateBlockNumber = 2430;
constexpr long kRepeatEndOfFilePacket = 2440;
constexpr long kMeasureBlockData = 2450;

constexpr long kWaitForSerialBytes = 2510;
constexpr long kCountWaitingBytes = 2520;
constexpr long kTakeWaitingBytes = 2530;
constexpr long kReadPacketByte = 2540;

// A companion request reaches the request loop either while it is idle or during the pause after a
// transfer, which it cuts short.
constexpr long kCompanionWait = 2610;
constexpr long kCompanionRead = 2620;
constexpr long kCompanionAnswer = 2630;
constexpr long kCompanionReadFile = 2640;
constexpr long kCompanionKeepOld = 2650;
constexpr long kCompanionWriteFile = 2660;
constexpr long kCompanionFindOld = 2670;
constexpr long kCompanionDrop = 2680;
constexpr long kCompanionImage = 2690;
constexpr long kCompanionAccept = 2700;
constexpr long kCompanionFastRate = 2710;
constexpr long kCompanionSlowRate = 2720;
constexpr long kCompanionAcceptLeaves = 2730;
constexpr long kCompanionListening = 2740;
constexpr long kCompanionCompletion = 2750;

}  // namespace coco::location
