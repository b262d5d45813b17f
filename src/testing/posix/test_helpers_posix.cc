// The POSIX half of the tests' helpers: how the built program is found and started, and the
// system's names, environment and locale.
#include "testing/posix/test_helpers_posix.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace precomma_test {

namespace {

/// A copy of the program in a temporary directory of its own that every user may reach,
/// removed as the tests end: the tests that act as other users run it too, and the checkout
/// may lie where only its owner may go (a home directory, a directory of `mktemp -d`).
class ReachableCopy {
 public:
  explicit ReachableCopy(const fs::path& program) {
    std::string directory = (fs::temp_directory_path() / "precomma-program-XXXXXX").string();
    if (mkdtemp(directory.data()) == nullptr) return;
    directory_ = directory;
    fs::permissions(directory_, fs::perms::owner_all | fs::perms::group_exec |
                                    fs::perms::group_read | fs::perms::others_exec |
                                    fs::perms::others_read);
    path_ = directory_ / program.filename();
    fs::copy_file(program, path_);
    // The catalogues of the messages, which the program reads beside itself.
    std::error_code none;
    fs::copy(program.parent_path() / "share", directory_ / "share", fs::copy_options::recursive,
             none);
  }
  ReachableCopy(const ReachableCopy&) = delete;
  ReachableCopy& operator=(const ReachableCopy&) = delete;
  ~ReachableCopy() {
    std::error_code ignored;
    if (!directory_.empty()) fs::remove_all(directory_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path directory_;
  fs::path path_;
};

}  // namespace

/// precomma, found before any test changes the current directory; as root, the reachable copy.
const fs::path& Executable() {
  static const fs::path built = fs::absolute(PRECOMMA_EXE);
  if (geteuid() != 0) return built;
  static const ReachableCopy copy(built);
  return copy.path();
}

pid_t StartPrecomma(const std::vector<std::string>& args, int in, int out, int err,
                    bool (*prepare)()) {
  std::vector<char*> argv{const_cast<char*>(Executable().c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
        dup2(err, STDERR_FILENO) < 0) {
      _exit(126);
    }
    if (prepare != nullptr && !prepare()) _exit(kNotPrepared);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int WaitFor(pid_t pid) {
  int wait_status = 0;
  if (pid < 0 || waitpid(pid, &wait_status, 0) < 0) return -1;
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

Pipe::Pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
}

bool WriteAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

int Spawn(const std::vector<std::string>& args, const fs::path& in, const fs::path& out,
          const fs::path& err, bool (*prepare)()) {
  int in_fd = open(in.c_str(), O_RDONLY | O_CLOEXEC);
  int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int status = -1;
  if (in_fd >= 0 && out_fd >= 0 && err_fd >= 0) {
    status = WaitFor(StartPrecomma(args, in_fd, out_fd, err_fd, prepare));
  }
  for (int fd : {in_fd, out_fd, err_fd}) {
    if (fd >= 0) close(fd);
  }
  return status;
}

int Spawn(const std::vector<std::string>& args, const fs::path& in, const fs::path& out,
          const fs::path& err) {
  return Spawn(args, in, out, err, nullptr);
}

fs::path Utf8Path(const std::string& name) {
  return fs::path(std::u8string(name.begin(), name.end()));
}

std::string PathOf(const fs::path& path) { return path.string(); }

std::string NameOf(const fs::path& path) {
  const std::u8string name = path.filename().u8string();
  return std::string(name.begin(), name.end());
}

unsigned AnsiCodePage() { return 0; }

ScopedEnvironment::ScopedEnvironment(std::string name, const std::string& value)
    : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
  if (previous_) {
    setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedLocale::ScopedLocale(const std::string& locale) { lc_all_.emplace("LC_ALL", locale); }

Result RunPrepared(const fs::path& root_, const std::vector<std::string>& args, bool (*prepare)()) {
  WriteFile(root_ / "stdin", "");
  Result result;
  result.status = Spawn(args, root_ / "stdin", root_ / "stdout", root_ / "stderr", prepare);
  result.out = ReadFile(root_ / "stdout");
  result.err = ReadFile(root_ / "stderr");
  return result;
}

}  // namespace precomma_test
