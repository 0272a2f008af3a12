// dloaddir.bas byte for byte: the CoCo program that lists the served files.
#include "downloader/dloaddir_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "downloader/catalogue.h"
#include "downloader/locations.h"
#include "downloader/state.h"
#include "tests/downloader/served_directory.h"

namespace coco {
namespace {

using testing::ServedDirectoryTest;

constexpr char kPageEnd[] = ": INPUT \"PRESS ENTER FOR MORE \";QQ$:CLS";

class DloaddirProgramTest : public ServedDirectoryTest {
 protected:
  // Catalogue entries 1 on, as the sort would leave them.
  void Catalogued(const std::vector<std::pair<std::string, std::string>>& entries) {
    long e = 1;
    for (const auto& [name, extension] : entries) {
      Catalogue().names.At(e) = name;
      Catalogue().extensions.At(e) = extension;
      ++e;
    }
    Catalogue().file_count = e - 1;
  }
  void CatalogueNumbered(int count) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 1; i <= count; ++i) entries.push_back({"F" + std::to_string(i), "BAS"});
    Catalogued(entries);
  }
  std::string Written() { return dir_.Read("dloaddir.bas"); }
  // The lines of the file, each without its CR LF; fails on a bare line end.
  std::vector<std::string> WrittenLines() {
    const std::string bytes = Written();
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
      const std::size_t end = bytes.find("\r\n", start);
      EXPECT_NE(end, std::string::npos) << "the file ends without CR LF";
      if (end == std::string::npos) break;
      lines.push_back(bytes.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }
};

TEST_F(DloaddirProgramTest, ThreeFilesGiveTheFiveLinesOfTheExample) {
  Catalogued({{"ALPHA", "BAS"}, {"BETA", "BIN"}, {"README", "   "}});
  WriteDloaddirProgram(3);
  EXPECT_EQ(Written(),
            "1 CLS\r\n"
            " 11  ? \"ALPHA.BAS\",\r\n"
            " 12  ? \"BETA.BIN\",\r\n"
            " 13  ? \"README\",\r\n"
            " 14  ?\r\n");
}

TEST_F(DloaddirProgramTest, TheExtensionShowsWhenItHoldsANonBlank) {
  struct Case {
    std::string extension;
    std::string shown;
  };
  for (const Case& c : std::vector<Case>{{"   ", "\"X\","},
                                         {"", "\"X\","},
                                         {"B", "\"X.B\","},
                                         {" B ", "\"X. B \","},
                                         {"BAS", "\"X.BAS\","}}) {
    EXPECT_EQ(NameLineText(1, "X", c.extension), " ? " + c.shown) << "[" << c.extension << "]";
  }
}

TEST_F(DloaddirProgramTest, NameBytesAreCopiedUnchanged) {
  const std::string name = std::string("A\xE9\"") + '\0';
  Catalogued({{name, "BAS"}});
  WriteDloaddirProgram(1);
  EXPECT_EQ(Written(), "1 CLS\r\n 11  ? \"" + name + ".BAS\",\r\n 12  ?\r\n");
}

// The page end falls on every 30th name: line number 10 + i.
TEST_F(DloaddirProgramTest, PageEndOnEveryThirtiethName) {
  struct Case {
    int count;
    std::vector<int> page_end_lines;
  };
  for (const Case& c :
       std::vector<Case>{{29, {}}, {30, {40}}, {31, {40}}, {200, {40, 70, 100, 130, 160, 190}}}) {
    CatalogueNumbered(c.count);
    WriteDloaddirProgram(c.count);
    const std::vector<std::string> lines = WrittenLines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.count + 2)) << c.count << " files";
    std::vector<int> page_ends;
    for (int i = 1; i <= c.count; ++i) {
      const std::string& line = lines[i];
      const std::string number = " " + std::to_string(10 + i) + " ";
      ASSERT_EQ(line.substr(0, number.size()), number);
      const std::string expected_name = " ? \"F" + std::to_string(i) + ".BAS\",";
      ASSERT_EQ(line.substr(number.size(), expected_name.size()), expected_name);
      const std::string rest = line.substr(number.size() + expected_name.size());
      if (!rest.empty()) {
        EXPECT_EQ(rest, kPageEnd) << "line " << 10 + i;
        page_ends.push_back(10 + i);
      }
    }
    EXPECT_EQ(page_ends, c.page_end_lines) << c.count << " files";
    EXPECT_EQ(lines.back(), " " + std::to_string(11 + c.count) + "  ?");
  }
}

TEST_F(DloaddirProgramTest, TheThirtiethLineReadsAsTheExample) {
  CatalogueNumbered(29);
  Catalogue().names.At(30) = "ZETA";
  Catalogue().extensions.At(30) = "BAS";
  WriteDloaddirProgram(30);
  EXPECT_EQ(WrittenLines()[30], " 40  ? \"ZETA.BAS\",: INPUT \"PRESS ENTER FOR MORE \";QQ$:CLS");
}

TEST_F(DloaddirProgramTest, AnEarlierProgramIsReplacedAndTheChannelFreed) {
  dir_.Write("dloaddir.bas", std::string(5000, 'x'));
  Catalogued({{"README", "   "}});
  WriteDloaddirProgram(1);
  EXPECT_EQ(Written(), "1 CLS\r\n 11  ? \"README\",\r\n 12  ?\r\n");
  EXPECT_FALSE(ChannelIsOpen(1)) << "channel 1 is needed for the serial line";
}

// From the scan to the file: the catalogue order, the program listed, and
// the filler shown in place of a name that sorts above it.
TEST_F(DloaddirProgramTest, ScannedDirectoryWithANameAboveTheFiller) {
  AddFile("README");
  AddFile("{TOP}.BIN");
  const long count = BuildFileCatalogue();
  SortFileCatalogue();
  WriteDloaddirProgram(count);
  EXPECT_EQ(Written(),
            "1 CLS\r\n"
            " 11  ? \"DLOADDIR.BAS\",\r\n"
            " 12  ? \"README\",\r\n"
            " 13  ? \"zzzzzzzz\",\r\n"
            " 14  ?\r\n");
}

// A dloaddir.bas that cannot be opened for writing (here a directory of that
// name, which keeps even root out) is a numbered error, not a silent skip.
TEST_F(DloaddirProgramTest, AProgramFileThatCannotBeWrittenIsAnError) {
  std::filesystem::create_directory(dir_.path() / "dloaddir.bas");
  Catalogued({{"README", "   "}});
  try {
    WriteDloaddirProgram(1);
    FAIL() << "dloaddir.bas was reported written";
  } catch (const FatalError& fatal) {
    EXPECT_EQ(fatal.number, 75);
    EXPECT_EQ(fatal.location, location::kOpenDloaddirProgram);
  }
  EXPECT_FALSE(ChannelIsOpen(1));
}

// The program kept in memory for an image is the very bytes of the file,
// page ends included.
TEST_F(DloaddirProgramTest, TheProgramInMemoryIsTheFileByteForByte) {
  for (int count : {1, 30, 31, 200}) {
    CatalogueNumbered(count);
    WriteDloaddirProgram(count);
    EXPECT_EQ(DloaddirProgramText(count), Written()) << count;
  }
  // A host directory gets the file, and nothing stays in memory.
  StoreDloaddirProgram(3);
  EXPECT_FALSE(DloaddirInMemory().has_value());
}

}  // namespace
}  // namespace coco
