// A real temporary directory, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>

namespace coco::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `bytes` to `name` below the directory and returns its path.
  std::filesystem::path Write(const std::string& name, const std::string& bytes) const;
  // Reads the whole file `name` below the directory.
  std::string Read(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

}  // namespace coco::testing
