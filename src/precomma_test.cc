// Runs the built precomma in a fresh directory and checks its files, output and exit status.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// What one run of the program left behind; the status stays -1 unless a run sets it.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads in binary mode so that CR LF and NUL bytes arrive unchanged. A file that cannot be opened
// also reads as "", so a test that expects empty content must check existence separately.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// a child process opens it.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

/// A file name given in UTF-8, as the tool's arguments are.
fs::path Utf8Path(const std::string& name) {
  // Going through char8_t makes the path take the bytes as UTF-8; a plain char string would be
  // read in the ANSI code page on Windows.
  return fs::path(std::u8string(name.begin(), name.end()));
}

/// Messages are text: on Windows their line ends are CR LF.
std::string WithLineFeeds(std::string text) {
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

#ifdef _WIN32
std::wstring Widen(const std::string& utf8) { return Utf8Path(utf8).wstring(); }

/// Quotes `arg` so that the program's start-up gives it back unchanged.
std::wstring Quoted(const std::wstring& arg) {
  // Backslashes alone need no quoting, as they are special only before a double quote. An empty
  // argument does need it, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n+1: n pairs that stand for themselves and one that
    // escapes the quote. One backslash and a quote thus come out as three backslashes and a quote.
    // Before any other character the run is copied as it is.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  // The closing quote follows, so trailing backslashes are doubled to keep them from escaping it.
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

// The handle is marked inheritable, which together with the TRUE passed to CreateProcessW lets the
// child use it as a standard stream.
HANDLE OpenInherited(const fs::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Returns the child's exit code, or -1 if it could not be started, since the initial ~0u converts
// to that.
int Spawn(const fs::path& exe, const std::vector<std::string>& args, const fs::path& in,
          const fs::path& out, const fs::path& err) {
  std::wstring command_line = Quoted(exe.wstring());
  for (const std::string& arg : args) command_line += L" " + Quoted(Widen(arg));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = OpenInherited(in, GENERIC_READ, OPEN_EXISTING);
  startup.hStdOutput = OpenInherited(out, GENERIC_WRITE, CREATE_ALWAYS);
  startup.hStdError = OpenInherited(err, GENERIC_WRITE, CREATE_ALWAYS);
  PROCESS_INFORMATION process{};
  DWORD status = ~0u;
  // CreateProcessW may write to its command line, so it gets the string's own mutable buffer.
  if (CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                     &startup, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    CloseHandle(handle);
  }
  return static_cast<int>(status);
}
#else
// Runs in the forked child. It leaves by _exit, so that the parent's exit handlers and copied
// stdio buffers are not run or flushed twice.
void Redirect(const fs::path& path, int fd, int flags) {
  int opened = open(path.c_str(), flags, 0644);
  if (opened < 0 || dup2(opened, fd) < 0) _exit(126);
  close(opened);
}

// Returns the exit status, or -1 if the fork or wait fails or a signal ends the child. Status 126
// means a stream could not be redirected, 127 that the program could not be executed.
int Spawn(const fs::path& exe, const std::vector<std::string>& args, const fs::path& in,
          const fs::path& out, const fs::path& err) {
  pid_t pid = fork();
  if (pid == 0) {
    Redirect(in, STDIN_FILENO, O_RDONLY);
    Redirect(out, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    Redirect(err, STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  int wait_status = 0;
  // The fork is tested first because waitpid with -1 would wait for any child.
  if (pid < 0 || waitpid(pid, &wait_status, 0) < 0) return -1;
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

// Failure gives ~0u, which no real mode can equal, as those are masked to 07777.
unsigned PermissionsOf(const fs::path& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : ~0u;
}
#endif

// Gives each test an empty work directory as the current one. The captured streams are kept in its
// parent, so Names() shows only what the test and the program put there.
class PrecommaTest : public ::testing::Test {
 protected:
  // Made absolute before SetUp changes directory, as a relative path would no longer lead to the
  // program.
  static void SetUpTestSuite() { exe_ = fs::absolute(PRECOMMA_EXE); }

  void SetUp() override {
    root_ = fs::temp_directory_path() / ("precomma-e2e-" + std::to_string(std::random_device()()));
    fs::create_directories(root_ / "work");
    previous_dir_ = fs::current_path();
    fs::current_path(root_ / "work");
  }

  void TearDown() override {
    // Leaves the directory first, because Windows does not remove a process's current directory.
    fs::current_path(previous_dir_);
    fs::remove_all(root_);
  }

  /// Runs precomma in the work directory with `input` on its standard input.
  Result Run(const std::vector<std::string>& args, const std::string& input = "") {
    WriteFile(root_ / "stdin", input);
    Result result;
    result.status = Spawn(exe_, args, root_ / "stdin", root_ / "stdout", root_ / "stderr");
    result.out = ReadFile(root_ / "stdout");
    // Only messages are normalized; standard output may carry file data, whose line ends the tests
    // compare exactly.
    result.err = WithLineFeeds(ReadFile(root_ / "stderr"));
    return result;
  }

  /// The names in the work directory.
  static std::set<std::string> Names() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) {
      // Taken as UTF-8 so that names compare equal to the tests' literals on every platform.
      std::u8string name = entry.path().filename().u8string();
      names.insert(std::string(name.begin(), name.end()));
    }
    return names;
  }

  static inline fs::path exe_;
  fs::path root_;
  fs::path previous_dir_;
};

// Covers CR LF and LF ends, a line without a comma, an empty line, a NUL, bytes that are not
// UTF-8, a line of over 3 MiB and a last line without an end. The s suffix keeps the text after
// the NUL, which a plain literal would lose on conversion.
const std::string kInput =
    "voice_0001.wav=are,2668,194\r\n"
    "no comma here\n"
    "\n"
    "nul\0inside,\x1a\xff\x80\r"
    "\n"s +
    std::string(3 << 20, 'L') + ",long line\n" + "last,no line end";
// The same bytes with XY before the first comma of each line only: in the first line the comma
// before 194 gains nothing.
const std::string kOutput =
    "voice_0001.wav=areXY,2668,194\r\n"
    "no comma here\n"
    "\n"
    "nul\0insideXY,\x1a\xff\x80\r"
    "\n"s +
    std::string(3 << 20, 'L') + "XY,long line\n" + "lastXY,no line end";

TEST_F(PrecommaTest, WritesOtoTxtSilently) {
  WriteFile("in.txt", kInput);
  Result result = Run({"in.txt", "XY"});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("", result.out);
  EXPECT_EQ("", result.err);
  EXPECT_EQ(kOutput, ReadFile("oto.txt"));
  // Also shows that no temporary file is left over.
  EXPECT_EQ((std::set<std::string>{"in.txt", "oto.txt"}), Names());
}

TEST_F(PrecommaTest, EmptyInputGivesEmptyOtoTxt) {
  WriteFile("in.txt", "");
  EXPECT_EQ(0, Run({"in.txt", "XY"}).status);
  EXPECT_TRUE(fs::exists("oto.txt"));
  EXPECT_EQ("", ReadFile("oto.txt"));
}

TEST_F(PrecommaTest, ReplacesExistingOtoTxtWhole) {
  WriteFile("in.txt", "a,b\n");
  // Longer than the new output, so any old bytes left at the end would show.
  WriteFile("oto.txt", "a much longer old output\nwith two lines\n");
  EXPECT_EQ(0, Run({"in.txt", "XY"}).status);
  EXPECT_EQ("aXY,b\n", ReadFile("oto.txt"));
}

TEST_F(PrecommaTest, RewritesOtoTxtInPlace) {
  WriteFile("oto.txt", kInput);
  EXPECT_EQ(0, Run({"oto.txt", "XY"}).status);
  EXPECT_EQ(kOutput, ReadFile("oto.txt"));
  EXPECT_EQ((std::set<std::string>{"oto.txt"}), Names());
}

TEST_F(PrecommaTest, ExtraOperandsAndLateOptionsAreIgnored) {
  WriteFile("in.txt", "a,b\n");
  // After INPUT a leading dash no longer makes an option: -x is TEXT, and the later -o neither
  // redirects the output nor creates other.txt.
  Result result = Run({"in.txt", "-x", "extra", "-o", "other.txt"});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("a-x,b\n", ReadFile("oto.txt"));
  EXPECT_EQ((std::set<std::string>{"in.txt", "oto.txt"}), Names());
}

TEST_F(PrecommaTest, FailuresLeaveOldOutputAsItWas) {
  fs::create_directory("dir");
  WriteFile("in.txt", "a,b\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"missing.txt", "XY"}, "missing.txt: no such file or directory"},
      {{"dir", "XY"}, "dir: is a directory"},
      {{"-o", "nodir/oto.txt", "in.txt", "XY"}, "nodir/oto.txt: no such file or directory"},
      {{"-o", "dir", "in.txt", "XY"}, "dir: is a directory"},
#ifndef _WIN32
      {{"-o", "/dev/full", "in.txt", "XY"}, "/dev/full: no space left on device"},
#endif
  };
  // The first round checks that an old oto.txt survives, the second that a failed run does not
  // create one.
  for (bool had_output : {true, false}) {
    for (const Case& c : cases) {
      if (had_output) WriteFile("oto.txt", "old output\n");
      std::set<std::string> before = Names();
      Result result = Run(c.args);
      EXPECT_EQ(1, result.status) << c.message;
      // The match is exact, so no hint about swapped operands may follow: for missing.txt it would
      // appear only if a file named XY existed.
      EXPECT_EQ("precomma: " + c.message + "\n", result.err);
      EXPECT_EQ(before, Names());
      if (had_output) {
        EXPECT_EQ("old output\n", ReadFile("oto.txt"));
      }
    }
    fs::remove("oto.txt");
  }
}

TEST_F(PrecommaTest, UsageErrorsCreateNothing) {
  WriteFile("in.txt", "a,b\n");
  const std::vector<std::string> cases[] = {
      {}, {"in.txt"}, {"-x", "in.txt", "XY"}, {"--bogus", "in.txt", "XY"}};
  for (const auto& args : cases) {
    Result result = Run(args);
    EXPECT_EQ(2, result.status);
    EXPECT_EQ("", result.out);
    // The leading line feed requires an error line ahead of the usage text.
    EXPECT_NE(std::string::npos, result.err.find("\nUsage: precomma [OPTION]... INPUT TEXT\n"
                                                 "Try 'precomma --help' for more information.\n"))
        << result.err;
    EXPECT_EQ((std::set<std::string>{"in.txt"}), Names());
  }
}

TEST_F(PrecommaTest, HelpAndVersionGoToStandardOutput) {
  Result help = Run({"--help"});
  EXPECT_EQ(0, help.status);
  EXPECT_EQ(0u, WithLineFeeds(help.out).find("Usage: precomma [OPTION]... INPUT TEXT\n"));
  EXPECT_NE(std::string::npos, help.out.find("--output=FILE"));
  EXPECT_EQ("", help.err);
  Result version = Run({"-V"});
  EXPECT_EQ(0, version.status);
  EXPECT_EQ("precomma 1.0.0\n", WithLineFeeds(version.out));
  EXPECT_EQ(std::set<std::string>{}, Names());
}

TEST_F(PrecommaTest, ReadsStandardInputAndWritesStandardOutput) {
  // The first dash is the value of -o, the second is INPUT.
  Result result = Run({"-o", "-", "-", "XY"}, "a,b\r\nc\n");
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("aXY,b\r\nc\n", result.out);
  EXPECT_EQ(std::set<std::string>{}, Names());
  EXPECT_EQ(0, Run({"-", "_"}, "k,v\n").status);
  EXPECT_EQ("k_,v\n", ReadFile("oto.txt"));
}

TEST_F(PrecommaTest, NonAsciiFileNamesWork) {
  // The names mix scripts that no single Western code page holds, and the space also tests
  // argument quoting on Windows.
  const std::string input = "d\xc3\xa9j\xc3\xa0 \xe6\x97\xa5\xe6\x9c\xac.txt";
  const std::string output = "\xd0\xb2\xd1\x8b\xd1\x85\xd0\xbe\xd0\xb4.txt";
  WriteFile(Utf8Path(input), "a,b\r\n");
  Result result = Run({"-o", output, input, "XY"});
  EXPECT_EQ(0, result.status) << result.err;
  EXPECT_EQ("aXY,b\r\n", ReadFile(Utf8Path(output)));
  EXPECT_EQ((std::set<std::string>{input, output}), Names());
}

TEST_F(PrecommaTest, TextIsInsertedAsTheSystemHandsItOver) {
  WriteFile("in.txt", "a,b\n");
#ifdef _WIN32
  // The narrow argument vector of a Windows program is in the ANSI code page.
  if (GetACP() != 1252) GTEST_SKIP() << "expects the Western European ANSI code page";
  const std::string text = "\xc3\xa9";
#else
  const std::string text = "\xe9";
#endif
  EXPECT_EQ(0, Run({"in.txt", text}).status);
  // Either way one byte, 0xE9, is expected: on Windows converted from the two UTF-8 bytes,
  // elsewhere passed as given.
  EXPECT_EQ("a\xe9,b\n", ReadFile("oto.txt"));
}

#ifdef _WIN32
// Permission bits, symbolic links and named pipes in the work directory are POSIX matters.
#else
TEST_F(PrecommaTest, ReplacedFileKeepsItsPermissions) {
  WriteFile("in.txt", "a,b\n");
  WriteFile("oto.txt", "old\n");
  fs::permissions("oto.txt", static_cast<fs::perms>(0604));
  // The child inherits this mask, under which a newly created file could have at most 0600.
  // Finding 0604 afterwards shows that the old mode was carried over.
  mode_t saved = umask(077);
  EXPECT_EQ(0, Run({"in.txt", "XY"}).status);
  umask(saved);
  EXPECT_EQ(0604u, PermissionsOf("oto.txt"));
  EXPECT_EQ("aXY,b\n", ReadFile("oto.txt"));
}

TEST_F(PrecommaTest, NewFileFollowsTheUmask) {
  WriteFile("in.txt", "a,b\n");
  for (mode_t mask : {022u, 077u, 002u}) {
    fs::remove("oto.txt");
    mode_t saved = umask(mask);
    EXPECT_EQ(0, Run({"in.txt", "XY"}).status);
    umask(saved);
    // For example, mask 022 gives 0644 and 002 gives 0664.
    EXPECT_EQ(0666u & ~mask, PermissionsOf("oto.txt"));
  }
}

TEST_F(PrecommaTest, SymbolicLinkIsReplacedNotFollowed) {
  WriteFile("in.txt", "a,b\n");
  WriteFile("target.txt", "kept\n");
  fs::create_symlink("target.txt", "oto.txt");
  EXPECT_EQ(0, Run({"in.txt", "XY"}).status);
  EXPECT_FALSE(fs::is_symlink("oto.txt"));
  EXPECT_EQ("aXY,b\n", ReadFile("oto.txt"));
  // Writing through the link would have changed this file.
  EXPECT_EQ("kept\n", ReadFile("target.txt"));
}

TEST_F(PrecommaTest, PipeIsWrittenDirectly) {
  WriteFile("in.txt", "a,b\n");
  ASSERT_EQ(0, mkfifo("pipe", 0600));
  std::string received;
  // Opening a pipe for writing blocks until a reader opens it, so the reader needs its own thread.
  // It ends once the writer closes the pipe, and must be joined before received is read.
  std::thread reader([&received] { received = ReadFile("pipe"); });
  Result result = Run({"-o", "pipe", "in.txt", "XY"});
  reader.join();
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("aXY,b\n", received);
  // A regular file renamed over the pipe would fail here.
  EXPECT_TRUE(fs::is_fifo("pipe"));
}

#endif

}  // namespace
