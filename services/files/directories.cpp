// Drives, current directories, DOS name resolution and wildcard listings.
#include "services/files/directories.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "services/errors.h"
#include "services/files/dos_names.h"
#include "services/files/images/image_bytes.h"
#include "services/files/images/image_directory.h"

namespace coco {
namespace {

constexpr int kDriveCount = 26;
constexpr char kFirstDrive = 'A';
constexpr char kStartDrive = 'C';
constexpr char kDriveMark = ':';
constexpr char kDosSeparator = '\\';
constexpr char kHostSeparator = '/';
constexpr char kHiddenMark = '.';
constexpr std::string_view kHostRoot = "/";
constexpr std::string_view kDriveVariable = "COCO_DRIVE_";
constexpr std::string_view kEveryFile = "*.*";
constexpr std::string_view kThisDirectory = ".";
constexpr std::string_view kParentDirectory = "..";

// A mapped drive: its host root (a directory, or an image file) and the host
// names of its current directory below that root.
struct Drive {
  std::string root;
  std::vector<std::string> current;
};

struct DriveTable {
  bool loaded = false;
  std::array<std::optional<Drive>, kDriveCount> drives;
  int current = kStartDrive - kFirstDrive;
};

struct Search {
  std::vector<Text> names;
  std::size_t next = 0;
};

DriveTable g_table;
std::optional<Search> g_search;

std::string RealPathOr(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : path;
}

// The host names of `directory` below `root`, when it lies inside it.
std::optional<std::vector<std::string>> ComponentsBelow(const std::string& root,
                                                        const std::string& directory) {
  std::string prefix = root;
  if (prefix.back() != kHostSeparator) prefix += kHostSeparator;
  if (directory == root) return std::vector<std::string>{};
  if (directory.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return ParseDosPath(std::string_view(directory).substr(prefix.size())).components;
}

std::vector<std::string> WorkingDirectoryBelow(const std::string& root) {
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  if (!cwd) return {};
  return ComponentsBelow(root, RealPathOr(cwd.get())).value_or(std::vector<std::string>{});
}

void LoadDrives() {
  g_table = DriveTable{};
  for (int index = 0; index < kDriveCount; ++index) {
    const std::string variable = std::string(kDriveVariable) + char(kFirstDrive + index);
    const char* value = std::getenv(variable.c_str());
    if (value != nullptr && *value != '\0') {
      g_table.drives[index] = Drive{RealPathOr(value), {}};
    }
  }
  std::optional<Drive>& start = g_table.drives[kStartDrive - kFirstDrive];
  if (!start) start = Drive{std::string(kHostRoot), {}};
  start->current = WorkingDirectoryBelow(start->root);
  g_table.loaded = true;
}

DriveTable& Table() {
  if (!g_table.loaded) LoadDrives();
  return g_table;
}

// The drive index of a drive letter (0 = the current drive), or -1.
int DriveIndex(char letter) {
  if (letter == 0) return Table().current;
  const char upper = FoldCase(std::string(1, letter))[0];
  if (upper < kFirstDrive || upper >= kFirstDrive + kDriveCount) return -1;
  const int index = upper - kFirstDrive;
  return Table().drives[index] ? index : -1;
}

// The drive that a drive text names by its first character ("" = the
// current drive), or -1.
int DriveOfText(const Text& drive_text) {
  if (drive_text.empty()) return Table().current;
  if (drive_text.front() == 0) return -1;
  return DriveIndex(drive_text.front());
}

Drive& DriveOf(char letter) {
  const int index = DriveIndex(letter);
  if (index < 0) Fail(kDeviceUnavailable, std::string("no drive ") + letter + kDriveMark);
  return *Table().drives[index];
}

std::string JoinHostPath(const std::string& root, const std::vector<std::string>& components) {
  std::string path = root;
  for (const std::string& component : components) {
    if (path.back() != kHostSeparator) path += kHostSeparator;
    path += component;
  }
  return path;
}

enum class Kind { kFile, kDirectory, kOther };

struct HostEntry {
  std::string name;
  Kind kind;
};

Kind KindOf(int directory_fd, const dirent& entry) {
  // The entry's own type where the file system gives it, which saves a
  // stat per entry; links and unknown types are followed: a link to a
  // regular file is an ordinary file.
  if (entry.d_type == DT_REG) return Kind::kFile;
  if (entry.d_type == DT_DIR) return Kind::kDirectory;
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return Kind::kOther;
  struct stat info {};
  if (::fstatat(directory_fd, entry.d_name, &info, 0) != 0) return Kind::kOther;
  if (S_ISREG(info.st_mode)) return Kind::kFile;
  if (S_ISDIR(info.st_mode)) return Kind::kDirectory;
  return Kind::kOther;
}

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

// Every entry of a host directory but "." and "..", in byte order of names.
std::vector<HostEntry> ReadHostDirectory(const std::string& path) {
  std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(path.c_str()));
  if (!directory) {
    const int error = errno;
    Fail(ErrorFromErrno(error, true), "cannot list " + path + ": " + std::strerror(error));
  }
  std::vector<HostEntry> entries;
  errno = 0;
  while (const dirent* entry = ::readdir(directory.get())) {
    const std::string_view name = entry->d_name;
    if (name != kThisDirectory && name != kParentDirectory) {
      entries.push_back({std::string(name), KindOf(::dirfd(directory.get()), *entry)});
    }
    errno = 0;
  }
  if (errno != 0) {
    const int error = errno;
    Fail(ErrorFromErrno(error, true), "cannot list " + path + ": " + std::strerror(error));
  }
  std::sort(entries.begin(), entries.end(),
            [](const HostEntry& a, const HostEntry& b) { return a.name < b.name; });
  return entries;
}

// True when `name` exists in `directory` under exactly that name (as a
// directory when `directory_only`): no listing needed, and it always wins.
bool ExistsExactly(const std::string& directory, const std::string& name, bool directory_only) {
  struct stat info {};
  if (::stat(JoinHostPath(directory, {name}).c_str(), &info) != 0) return false;
  return !directory_only || S_ISDIR(info.st_mode);
}

bool IsHidden(const std::string& name) {
  return name.front() == kHiddenMark;
}

// The entries of one kind with their short names; hidden ones are not
// listed and so have none.
std::vector<NameEntry> NamedEntries(const std::vector<HostEntry>& entries, Kind kind) {
  std::vector<std::string> listed;
  std::vector<NameEntry> named;
  for (const HostEntry& entry : entries) {
    if (entry.kind != kind) continue;
    named.push_back({entry.name, {}});
    if (!IsHidden(entry.name)) listed.push_back(entry.name);
  }
  const std::vector<std::string> short_names = ShortNames(listed);
  std::size_t next = 0;
  for (NameEntry& entry : named) {
    if (!IsHidden(entry.host_name)) entry.short_name = short_names[next++];
  }
  return named;
}

std::vector<NameEntry> AllEntries(const std::vector<HostEntry>& entries) {
  std::vector<NameEntry> named;
  for (const HostEntry& entry : entries) named.push_back({entry.name, {}});
  return named;
}

// A DOS path taken apart on its drive: the host root and the host names
// below. The directory is an image when the path ends in one (an image file,
// or a drive whose root is one); the host path is then the image's.
struct Resolved {
  std::string root;
  std::vector<std::string> components;
  bool image = false;
  std::string HostPath() const { return JoinHostPath(root, components); }
};

bool IsHostDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsOrdinaryFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// True when the drive's root is an image, false for a directory. A file
// that is neither image says why it cannot be read (72, or the error of
// opening it); anything else is 71 (a root that has gone).
bool RequireDriveReady(const Drive& drive) {
  if (IsHostDirectory(drive.root)) return false;
  if (IsImageFile(drive.root)) return true;
  if (IsOrdinaryFile(drive.root)) {
    OpenImageFile(drive.root);
    const std::size_t slash = drive.root.rfind('/');
    Fail(kDiskMediaError, "image " + drive.root.substr(slash == std::string::npos ? 0 : slash + 1) +
                              ": it is neither a Disk BASIC disk nor a cassette tape");
  }
  Fail(kDiskNotReady, "drive root " + drive.root + " is neither a directory nor an image");
}

// Where a walk stands once it has taken one more component: inside an image
// when that component is an image file.
void EnterComponent(Resolved& resolved, const std::string& host_name) {
  resolved.components.push_back(host_name);
  resolved.image = IsImageFile(resolved.HostPath());
}

// A component that names no directory may name an image, which is one.
bool EnterImage(Resolved& resolved, const std::string& component,
                const std::vector<HostEntry>& entries) {
  std::string host_name;
  if (ExistsExactly(resolved.HostPath(), component, false)) {
    host_name = component;
  } else {
    const std::vector<NameEntry> files = NamedEntries(entries, Kind::kFile);
    const std::size_t found = FindName(files, component);
    if (found == kNoName) return false;
    host_name = files[found].host_name;
  }
  if (!IsImageFile(JoinHostPath(resolved.HostPath(), {host_name}))) return false;
  EnterComponent(resolved, host_name);
  return true;
}

// Walks `path` one component at a time as directories, starting from its
// drive's root or current directory. An image ends the walk: it holds no
// directories, and ".." leaves it.
Resolved ResolveDirectory(const DosPath& path) {
  const Drive& drive = DriveOf(path.drive);
  const bool root_is_image = RequireDriveReady(drive);
  Resolved resolved{drive.root, {}, root_is_image};
  if (!path.from_root) {
    for (const std::string& component : drive.current) EnterComponent(resolved, component);
  }
  for (const std::string& component : path.components) {
    if (component == kThisDirectory) continue;
    if (component == kParentDirectory) {
      if (!resolved.components.empty()) resolved.components.pop_back();
      resolved.image = resolved.components.empty() && root_is_image;
      continue;
    }
    if (resolved.image)
      Fail(kPathNotFound, "no directory " + component + " in the image " + resolved.HostPath());
    if (ExistsExactly(resolved.HostPath(), component, true)) {
      resolved.components.push_back(component);
      continue;
    }
    const std::vector<HostEntry> entries = ReadHostDirectory(resolved.HostPath());
    const std::vector<NameEntry> directories = NamedEntries(entries, Kind::kDirectory);
    const std::size_t found = FindName(directories, component);
    if (found != kNoName) {
      resolved.components.push_back(directories[found].host_name);
    } else if (!EnterImage(resolved, component, entries)) {
      Fail(kPathNotFound, "no directory " + component + " in " + resolved.HostPath());
    }
  }
  return resolved;
}

bool NamesADirectory(const std::string& component) {
  return component == kThisDirectory || component == kParentDirectory;
}

// Splits off the last component: the directory part and the last name.
std::pair<DosPath, std::string> SplitLast(DosPath path) {
  std::string last = path.components.back();
  path.components.pop_back();
  return {std::move(path), std::move(last)};
}

std::vector<Text> MatchingFiles(const Resolved& resolved, const std::string& mask) {
  const std::string directory = resolved.HostPath();
  if (resolved.image) return MatchingMembers(directory, mask);
  const std::string spelled_mask = HostSpelling(mask);
  std::vector<Text> names;
  for (const NameEntry& entry : NamedEntries(ReadHostDirectory(directory), Kind::kFile)) {
    if (entry.short_name.empty()) continue;
    if (MatchesMask(mask, entry.short_name) || MatchesMask(mask, entry.host_name) ||
        MatchesMask(spelled_mask, entry.host_name)) {
      names.push_back(entry.short_name);
    }
  }
  return names;
}

// The host name that a last component `name` opens in `directory`, the
// same file that a listing with `name` as its mask finds: an ordinary file
// of exactly that name, a listed file by its short or host name (ordinary
// files first, so a listed short name opens its file), then any entry of
// that name (a directory or a pipe, refused on its open), else the name to
// create, as the host spells it.
std::string FileNameIn(const std::string& directory, const std::string& name) {
  if (IsOrdinaryFile(JoinHostPath(directory, {name}))) return name;
  const std::vector<HostEntry> entries = ReadHostDirectory(directory);
  const std::vector<NameEntry> files = NamedEntries(entries, Kind::kFile);
  std::size_t found = FindName(files, name);
  if (found != kNoName) return files[found].host_name;
  const std::vector<NameEntry> all = AllEntries(entries);
  found = FindName(all, name);
  if (found != kNoName) return all[found].host_name;
  return HostSpelling(name);
}

void RequireNameLength(const Text& name) {
  if (name.size() > kMaxDosNameLength) Fail(kBadFileName, "name longer than 255 characters");
}

}  // namespace

Text FirstDirectoryMatch(const Text& mask, int /*attributes: ordinary files only*/) {
  RequireNameLength(mask);
  if (mask.empty()) {
    g_search = Search{};
    return {};
  }
  DosPath path = ParseDosPath(mask);
  const char last = mask.back();
  if (last == kDriveMark || last == kDosSeparator || last == kHostSeparator ||
      path.components.empty() || NamesADirectory(path.components.back())) {
    path.components.emplace_back(kEveryFile);
  }
  auto [directory, pattern] = SplitLast(std::move(path));
  Search search{MatchingFiles(ResolveDirectory(directory), pattern), 0};
  g_search = std::move(search);
  return NextDirectoryMatch();
}

Text NextDirectoryMatch() {
  if (!g_search) Fail(kIllegalArgument, "no directory search");
  if (g_search->next >= g_search->names.size()) return {};
  return g_search->names[g_search->next++];
}

Text CurrentDirectoryText(const Text& drive_text) {
  const int index = DriveOfText(drive_text);
  if (index < 0) Fail(kDeviceUnavailable, "no drive " + LeftPart(drive_text, 1) + ":");
  Text text = std::string(1, char(kFirstDrive + index)) + kDriveMark + kDosSeparator;
  const std::vector<std::string>& current = Table().drives[index]->current;
  for (std::size_t i = 0; i < current.size(); ++i) {
    if (i > 0) text += kDosSeparator;
    text += FoldCase(current[i]);
  }
  return CheckedLength(text);
}

void ChangeDirectory(const Text& path_text) {
  RequireNameLength(path_text);
  if (path_text.empty()) Fail(kPathNotFound, "empty directory name");
  const DosPath path = ParseDosPath(path_text);
  Resolved resolved = ResolveDirectory(path);
  DriveOf(path.drive).current = std::move(resolved.components);
}

void ChangeDrive(const Text& drive_text) {
  const int index = drive_text.empty() ? -1 : DriveOfText(drive_text);
  if (index < 0) Fail(kIllegalArgument, "no drive " + drive_text);
  Table().current = index;
}

FileLocation LocateFile(const Text& dos_name) {
  RequireNameLength(dos_name);
  if (dos_name.empty()) Fail(kBadFileName, "empty file name");
  const DosPath path = ParseDosPath(dos_name);
  if (path.components.empty() || NamesADirectory(path.components.back())) {
    const Resolved resolved = ResolveDirectory(path);
    // An image named as a directory is no member, and never its host file.
    if (resolved.image) return {resolved.HostPath(), std::string()};
    return {resolved.HostPath(), std::nullopt};
  }
  auto [directory_path, name] = SplitLast(path);
  Resolved resolved = ResolveDirectory(directory_path);
  if (resolved.image) return {resolved.HostPath(), name};
  resolved.components.push_back(FileNameIn(resolved.HostPath(), name));
  return {resolved.HostPath(), std::nullopt};
}

std::string HostPathOf(const Text& dos_name) {
  const FileLocation location = LocateFile(dos_name);
  if (location.member) Fail(kPermissionDenied, dos_name + " lies inside an image");
  return location.host_path;
}

bool IsImageDirectory(const Text& path) {
  RequireNameLength(path);
  return ResolveDirectory(ParseDosPath(path)).image;
}

void ResetDrivesForTesting() {
  g_table = DriveTable{};
  g_search.reset();
}

}  // namespace coco
