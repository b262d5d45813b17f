// What the built precomma does with POSIX permission bits, symbolic links and named pipes,
// and how its advice quotes a command for the shell.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>

#include "testing/posix/test_helpers_posix.h"

namespace precomma_test {
namespace {

using PrecommaPosixTest = PrecommaTest;

// Set-id and sticky bits are included. Where stat fails the result is ~0u, which no mode masked
// with 07777 can equal, so a missing file fails the comparison.
unsigned PermissionsOf(const fs::path& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : ~0u;
}

TEST_F(PrecommaPosixTest, AdviceShowsACommandThatTheShellRunsAsIs) {
  const std::string strong = "\xe5\xbc\xb7";                        // 強
  const std::string kana = "\xe3\x81\x82\xe3\x81\x8b\xe3\x81\x95";  // あかさ
  std::string utf8, inserted;
  const std::string line = kana + ".wav=" + kana;
  for (int count = 0; count < 10; ++count) {
    utf8.append(line).append(",1\r\n");
    inserted.append(line).append(strong).append(",1\r\n");
  }
  const std::string bank = Saved(utf8, "SHIFT_JIS");
  WriteFile("my bank's.ini", bank);
  const Result refused = Run({"my bank's.ini", strong, "-b"});
  EXPECT_EQ(2, refused.status);
  // The name's own quote closes the quoted word, stands escaped as \', and a new quoted word opens
  // after it. The advice puts -e first and keeps the words typed, with -b still last.
  const std::string typed = "-e SHIFT_JIS 'my bank'\\''s.ini' " + strong + " -b";
  const std::string command = Program() + " " + typed;
  ASSERT_NE(std::string::npos, refused.err.find("add -e SHIFT_JIS: " + command + "\n"))
      << refused.err;
  // The shell hands the command's words over as they were meant, and they write the file in
  // its own set.
  const std::string script = "printf '%s\\n' " + typed + " >words";
  // printf repeats its format for each word, so every word lands on a line of its own and a
  // wrongly split name would show as two lines.
  const pid_t shell = fork();
  if (shell == 0) {
    execl("/bin/sh", "sh", "-c", script.c_str(), nullptr);
    // _exit leaves the test's exit handlers and buffers alone in the child; 127 fails the status
    // check below.
    _exit(127);
  }
  int shell_status = -1;
  ASSERT_EQ(shell, waitpid(shell, &shell_status, 0));
  ASSERT_EQ(0, shell_status);
  const std::string words = ReadFile("words");
  EXPECT_EQ("-e\nSHIFT_JIS\nmy bank's.ini\n" + strong + "\n-b\n", words);
  EXPECT_EQ(0, Run({"-e", "SHIFT_JIS", "my bank's.ini", strong, "-b"}).status);
  EXPECT_EQ(Saved(inserted, "SHIFT_JIS"), ReadFile("oto.txt"));
}

TEST_F(PrecommaPosixTest, ReplacedFileKeepsItsPermissions) {
  WriteFile("in.txt", "a,b\n");
  WriteFile("oto.txt", "old\n");
  // A new file under the umask 077 could not get this mode: 0604 without the bits of 077 is 0600.
  // Finding 0604 afterwards shows that it came from the old file.
  fs::permissions("oto.txt", static_cast<fs::perms>(0604));
  mode_t saved = umask(077);
  EXPECT_EQ(0, Run({"in.txt", "XY"}).status);
  umask(saved);
  EXPECT_EQ(0604u, PermissionsOf("oto.txt"));
  EXPECT_EQ("aXY,b\n", ReadFile("oto.txt"));
}

TEST_F(PrecommaPosixTest, NewFileIsNoMoreOpenThanTheUmaskAndTheInputAllow) {
  // The expected mode is 0666, narrowed to the input's bits where INPUT is a file, less the mask:
  // 0640 under 002 stays 0640, and 0666 under 022 gives 0644.
  struct Case {
    std::string input;
    unsigned input_mode;
    mode_t mask;
    unsigned expected;
  };
  const Case cases[] = {
      {"in.txt", 0666, 022, 0644}, {"in.txt", 0666, 077, 0600}, {"in.txt", 0666, 002, 0664},
      {"in.txt", 0640, 002, 0640}, {"in.txt", 0600, 000, 0600}, {"-", 0, 022, 0644},
  };
  WriteFile("in.txt", "a,b\n");
  for (const Case& c : cases) {
    // An output left from the case before would pass its own permissions on.
    fs::remove("oto.txt");
    // The "-" case sets in.txt to mode 0, which plays no part, as its input is standard input.
    fs::permissions("in.txt", static_cast<fs::perms>(c.input_mode));
    mode_t saved = umask(c.mask);
    EXPECT_EQ(0, Run({c.input, "XY"}, "a,b\n").status);
    umask(saved);
    EXPECT_EQ(c.expected, PermissionsOf("oto.txt")) << c.input << " " << c.input_mode;
  }
}

TEST_F(PrecommaPosixTest, SymbolicLinkIsReplacedNotFollowed) {
  WriteFile("in.txt", "a,b\n");
  WriteFile("target.txt", "kept\n");
  // "--" fills the option's place without asking for a backup. "-b" comes last, so that its backup
  // is there to check after the loop.
  for (const char* backup : {"--", "-b"}) {
    fs::remove("oto.txt");
    fs::create_symlink("target.txt", "oto.txt");
    EXPECT_EQ(0, Run({backup, "in.txt", "XY"}).status);
    EXPECT_FALSE(fs::is_symlink("oto.txt"));
    EXPECT_EQ("aXY,b\n", ReadFile("oto.txt"));
    EXPECT_EQ("kept\n", ReadFile("target.txt"));
  }
  // The backup is the link itself.
  EXPECT_TRUE(fs::is_symlink("oto.txt~"));
  EXPECT_EQ("target.txt", fs::read_symlink("oto.txt~"));
}

TEST_F(PrecommaPosixTest, PipeIsWrittenDirectly) {
  WriteFile("in.txt", "a,b\n");
  ASSERT_EQ(0, mkfifo("pipe", 0600));
  std::string received;
  // Opening a named pipe blocks until its other end is opened too, so the reading needs a thread
  // of its own.
  std::thread reader([&received] { received = ReadFile("pipe"); });
  Result result = Run({"-o", "pipe", "in.txt", "XY"});
  // Only after the join may `received` be read here, as the thread writes it.
  reader.join();
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("aXY,b\n", received);
  // Still a pipe: the output went through it, and no regular file took its name.
  EXPECT_TRUE(fs::is_fifo("pipe"));
}

}  // namespace
}  // namespace precomma_test
