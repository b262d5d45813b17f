// Runs the built precomma in a fresh directory and checks its files, output and exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class PrecommaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string root = (fs::temp_directory_path() / "precomma-e2e-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(root.data()));
    root_ = root;
    fs::create_directory(root_ / "work");
    previous_dir_ = fs::current_path();
    fs::current_path(root_ / "work");
  }

  void TearDown() override {
    fs::current_path(previous_dir_);
    fs::remove_all(root_);
  }

  /// Runs precomma in the work directory with `input` on its standard input.
  Result Run(const std::vector<std::string>& args, const std::string& input = "") {
    WriteFile(root_ / "stdin", input);
    pid_t pid = fork();
    if (pid == 0) {
      Redirect(root_ / "stdin", STDIN_FILENO, O_RDONLY);
      Redirect(root_ / "stdout", STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
      Redirect(root_ / "stderr", STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
      std::vector<char*> argv{const_cast<char*>(PRECOMMA_EXE)};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(PRECOMMA_EXE, argv.data());
      _exit(127);
    }
    Result result;
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    result.out = ReadFile(root_ / "stdout");
    result.err = ReadFile(root_ / "stderr");
    return result;
  }

  static void Redirect(const fs::path& path, int fd, int flags) {
    int opened = open(path.c_str(), flags, 0644);
    if (opened < 0 || dup2(opened, fd) < 0) _exit(126);
    close(opened);
  }

  /// The names in the work directory.
  static std::set<std::string> Names() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator("."))
      names.insert(entry.path().filename().string());
    return names;
  }

  static unsigned PermissionsOf(const fs::path& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : ~0u;
  }

  fs::path root_;
  fs::path previous_dir_;
};

const std::string kInput =
    "voice_0001.wav=are,2668,194\r\n"
    "no comma here\n"
    "\n"
    "nul\0inside,\x1a\xff\x80\r"
    "\n"s +
    std::string(700000, 'L') + ",long line\n" + "last,no line end";
const std::string kOutput =
    "voice_0001.wav=areXY,2668,194\r\n"
    "no comma here\n"
    "\n"
    "nul\0insideXY,\x1a\xff\x80\r"
    "\n"s +
    std::string(700000, 'L') + "XY,long line\n" + "lastXY,no line end";

TEST_F(PrecommaTest, WritesOtoTxtSilently) {
  WriteFile("in.txt", kInput);
  Result result = Run({"in.txt", "XY"});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("", result.out);
  EXPECT_EQ("", result.err);
  EXPECT_EQ(kOutput, ReadFile("oto.txt"));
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
      {{"-o", "/dev/full", "in.txt", "XY"}, "/dev/full: no space left on device"},
  };
  for (bool had_output : {true, false}) {
    for (const Case& c : cases) {
      if (had_output) WriteFile("oto.txt", "old output\n");
      std::set<std::string> before = Names();
      Result result = Run(c.args);
      EXPECT_EQ(1, result.status) << c.message;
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
    EXPECT_NE(std::string::npos, result.err.find("\nUsage: precomma [OPTION]... INPUT TEXT\n"
                                                 "Try 'precomma --help' for more information.\n"))
        << result.err;
    EXPECT_EQ((std::set<std::string>{"in.txt"}), Names());
  }
}

TEST_F(PrecommaTest, HelpAndVersionGoToStandardOutput) {
  Result help = Run({"--help"});
  EXPECT_EQ(0, help.status);
  EXPECT_EQ(0u, help.out.find("Usage: precomma [OPTION]... INPUT TEXT\n"));
  EXPECT_NE(std::string::npos, help.out.find("--output=FILE"));
  EXPECT_EQ("", help.err);
  Result version = Run({"-V"});
  EXPECT_EQ(0, version.status);
  EXPECT_EQ("precomma 1.0.0\n", version.out);
  EXPECT_EQ(std::set<std::string>{}, Names());
}

TEST_F(PrecommaTest, ReadsStandardInputAndWritesStandardOutput) {
  Result result = Run({"-o", "-", "-", "XY"}, "a,b\r\nc\n");
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("aXY,b\r\nc\n", result.out);
  EXPECT_EQ(std::set<std::string>{}, Names());
  EXPECT_EQ(0, Run({"-", "_"}, "k,v\n").status);
  EXPECT_EQ("k_,v\n", ReadFile("oto.txt"));
}

TEST_F(PrecommaTest, ReplacedFileKeepsItsPermissions) {
  WriteFile("in.txt", "a,b\n");
  WriteFile("oto.txt", "old\n");
  fs::permissions("oto.txt", static_cast<fs::perms>(0604));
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
  EXPECT_EQ("kept\n", ReadFile("target.txt"));
}

TEST_F(PrecommaTest, PipeIsWrittenDirectly) {
  WriteFile("in.txt", "a,b\n");
  ASSERT_EQ(0, mkfifo("pipe", 0600));
  std::string received;
  std::thread reader([&received] { received = ReadFile("pipe"); });
  Result result = Run({"-o", "pipe", "in.txt", "XY"});
  reader.join();
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("aXY,b\n", received);
  EXPECT_TRUE(fs::is_fifo("pipe"));
}

}  // namespace
