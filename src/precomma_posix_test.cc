// What the built precomma does with POSIX permission bits, symbolic links and named pipes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <thread>

#include "test_helpers.h"

namespace precomma_test {
namespace {

using PrecommaPosixTest = PrecommaTest;

// Runs precomma on small inputs and checks what becomes of the output name: a file's mode, a
// symbolic link or a pipe. Modes are read through stat, which follows links, and a failed stat
// gives ~0u, which no masked mode can equal.
unsigned PermissionsOf(const fs::path& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : ~0u;
}

TEST_F(PrecommaPosixTest, ReplacedFileKeepsItsPermissions) {
  WriteFile("in.txt", "a,b\n");
  WriteFile("oto.txt", "old\n");
  fs::permissions("oto.txt", static_cast<fs::perms>(0604));
  // A file newly made with 0604 under this mask would end as 0600, so 0604 afterwards must come
  // from the replaced file.
  mode_t saved = umask(077);
  EXPECT_EQ(0, Run({"in.txt", "XY"}).status);
  umask(saved);
  EXPECT_EQ(0604u, PermissionsOf("oto.txt"));
  EXPECT_EQ("aXY,b\n", ReadFile("oto.txt"));
}

TEST_F(PrecommaPosixTest, NewFileIsNoMoreOpenThanTheUmaskAndTheInputAllow) {
  struct Case {
    std::string input;
    unsigned input_mode;
    mode_t mask;
    unsigned expected;
  };
  // Expected is 0666 without the mask's bits, then cut to the input's mode: 0666 with 002 gives
  // 0664, which an input of 0640 narrows to 0640. Standard input sets no such limit.
  const Case cases[] = {
      {"in.txt", 0666, 022, 0644}, {"in.txt", 0666, 077, 0600}, {"in.txt", 0666, 002, 0664},
      {"in.txt", 0640, 002, 0640}, {"in.txt", 0600, 000, 0600}, {"-", 0, 022, 0644},
  };
  WriteFile("in.txt", "a,b\n");
  for (const Case& c : cases) {
    // A leftover output would pass on its own mode.
    fs::remove("oto.txt");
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
  // "-b" comes last, so its backup is there to check after the loop.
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
  // Opening a FIFO for writing waits for a reader, so the thread starts before the run.
  std::thread reader([&received] { received = ReadFile("pipe"); });
  Result result = Run({"-o", "pipe", "in.txt", "XY"});
  reader.join();
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("aXY,b\n", received);
  EXPECT_TRUE(fs::is_fifo("pipe"));
}

}  // namespace
}  // namespace precomma_test
