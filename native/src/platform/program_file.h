// The running program's own file, for replacing it with a new release and running that in
// the same process: which file it was at start-up (the real path behind /proc/self/exe with
// its device, inode, size and modification time), whether the file at that path is still
// it, the file calls that replace it, and the exec of the new file with the arguments and
// environment the process started with.
//
// Recorded once before anything else runs; `unchanged` and `files` are used from the
// blocking pool, `restart_program` on the main thread after the event loop.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace tellora::platform {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  static FileIdentity of(const struct stat& status);
  bool operator==(const FileIdentity& other) const;
};

class ProgramFile {
 public:
  // `recorded` is nothing when the file could not be told at start-up: it is then never
  // taken for unchanged.
  ProgramFile(std::filesystem::path path, std::optional<FileIdentity> recorded, FileSystem& files)
      : path_(std::move(path)), recorded_(recorded), files_(&files) {}
  virtual ~ProgramFile() = default;

  const std::filesystem::path& path() const { return path_; }
  // The calls that examine and replace the file.
  FileSystem& files() { return *files_; }

  // The permission bits of the file at `path` when it is still the one recorded at start-up
  // (a link there, or any other file, is not); nothing otherwise.
  std::optional<mode_t> unchanged();

  // Runs the file at `path` in this process with the start-up arguments and environment.
  // Answers only when that failed, with its errno.
  virtual int exec() = 0;

 private:
  std::filesystem::path path_;
  std::optional<FileIdentity> recorded_;
  FileSystem* files_;
};

// The program file of this process, read from /proc/self/exe, with copies of `argv` and of
// the environment as they are now. Call first thing in main.
std::shared_ptr<ProgramFile> record_running_program(int argc, char** argv);

// After the event loop: unlocks and closes the instance lock descriptors `locks` (so that no
// child holding a copy keeps the new program out), then execs `program`. Answers only when
// the exec failed, after one line on `errors`: the exit code then, 1.
int restart_program(ProgramFile& program, const std::vector<int>& locks,
                    std::FILE* errors = stderr);

}  // namespace tellora::platform
