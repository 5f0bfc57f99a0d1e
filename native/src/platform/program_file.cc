/*
 * Records at start-up which file the process runs and how it was started, and can later run
 * whatever then stands at that path. record_running_program takes the snapshot, `unchanged`
 * compares the path with it, and restart_program gives up the locks before it calls exec.
 */
#include "platform/program_file.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

extern char** environ;

namespace tellora::platform {
namespace {

// The list points into `texts`, which must outlive it and stay unmodified. execve finds the end by
// the null entry, hence the one extra place.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  list.reserve(texts.size() + 1);
  for (std::string& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

class RunningProgramFile final : public ProgramFile {
 public:
  RunningProgramFile(std::filesystem::path path, std::optional<FileIdentity> recorded,
                     std::vector<std::string> arguments, std::vector<std::string> environment)
      : ProgramFile(std::move(path), recorded, posix_file_system()),
        arguments_(std::move(arguments)),
        environment_(std::move(environment)) {}

  int exec() override {
    // The path, not /proc/self/exe: that still names the file this process started from.
    auto argv = pointers(arguments_);
    auto envp = pointers(environment_);
    ::execve(path().c_str(), argv.data(), envp.data());
    // Reached only on failure, as a successful execve replaces the process image.
    return errno;
  }

 private:
  std::vector<std::string> arguments_;
  std::vector<std::string> environment_;
};

}  // namespace

FileIdentity FileIdentity::of(const struct stat& status) {
  return {status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

bool FileIdentity::operator==(const FileIdentity& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

std::optional<mode_t> ProgramFile::unchanged() {
  struct stat status;
  // lstat does not follow a link at the path, so the link fails the regular-file test below even
  // when it leads to the recorded file.
  if (!recorded_ || path_.empty() || files_->lstat(path_, &status) != 0) return std::nullopt;
  if (!S_ISREG(status.st_mode) || !(FileIdentity::of(status) == *recorded_)) return std::nullopt;
  // The mask drops the file type and keeps the setuid, setgid and sticky bits with the rest:
  // 0100755 gives 0755.
  return status.st_mode & 07777;
}

std::shared_ptr<ProgramFile> record_running_program(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  // Own copies, so variables set later in this process do not reach the program that exec starts.
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    environment.emplace_back(*entry);
  }
  std::error_code error;
  std::filesystem::path path = std::filesystem::canonical("/proc/self/exe", error);
  struct stat status;
  std::optional<FileIdentity> recorded;
  // The file this process runs, which the path may already no longer name.
  if (!error && ::stat("/proc/self/exe", &status) == 0) recorded = FileIdentity::of(status);
  // If the path could not be resolved, `recorded` is empty as well; the object is still returned,
  // and its `unchanged` answers nothing.
  if (error) path.clear();
  return std::make_shared<RunningProgramFile>(std::move(path), recorded, std::move(arguments),
                                              std::move(environment));
}

int restart_program(ProgramFile& program, const std::vector<int>& locks, std::FILE* errors) {
  // A flock lock belongs to the open file description, so closing alone would leave it held
  // through a child's copy. The descriptors are gone even if the exec then fails.
  for (int fd : locks) {
    ::flock(fd, LOCK_UN);
    ::close(fd);
  }
  int failure = program.exec();
  std::fprintf(errors, "Güncellenen Tellora başlatılamadı: %s\n", std::strerror(failure));
  std::fflush(errors);
  return 1;
}

}  // namespace tellora::platform
