// Runs precomma into failures and interruptions and checks that nothing is lost.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/posix/test_helpers_posix.h"

namespace precomma_test {
namespace {

// Gives the tests a descriptor of /dev/null for the streams of a run that they neither feed nor
// look at.
class PrecommaFaultTest : public PrecommaTest {
 protected:
  void SetUp() override {
    PrecommaTest::SetUp();
    null_ = open("/dev/null", O_RDWR | O_CLOEXEC);
  }
  void TearDown() override {
    close(null_);
    PrecommaTest::TearDown();
  }
  int null_ = -1;
};

TEST_F(PrecommaFaultTest, FullFileSystemKeepsOldOutput) {
  fs::create_directory("small");
  // Mounting needs privileges that the test may lack, hence the skip. The output is 40000 lines of
  // 30 bytes, about 1.2 MB, far beyond the 64 KiB that fit.
  if (mount("tmpfs", "small", "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  WriteFile("small/oto.txt", "old output\n");
  WriteFile("in.txt", Repeated("voice_0001.wav=are,2668,194\n", 40000));
  Result result = Run({"-o", "small/oto.txt", "in.txt", "XY"});
  // The directory and the old file are read before umount, which takes the tmpfs and all that it
  // holds away.
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator("small")) left.insert(entry.path().filename());
  std::string old = ReadFile("small/oto.txt");
  umount("small");
  EXPECT_EQ(1, result.status);
  EXPECT_EQ("precomma: small/oto.txt: no space left on device\n", result.err);
  EXPECT_EQ("old output\n", old);
  EXPECT_EQ(std::set<std::string>{"oto.txt"}, left);
}

/// Both ends of a TCP connection on the loopback interface; -1 where one failed.
struct Connection {
  // One thread can play both sides: the kernel completes the connection from the listener's queue,
  // so connect returns before accept4 is called. The listener closes when the constructor ends.
  Connection() {
    Descriptor listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* any = reinterpret_cast<sockaddr*>(&address);
    // No port is set, so bind picks a free one, and getsockname writes it into `address` for
    // connect to use.
    if (bind(listener.get(), any, sizeof address) != 0 || listen(listener.get(), 1) != 0 ||
        getsockname(listener.get(), any, &length) != 0) {
      return;
    }
    client.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // `server` is set last, so a test need check only that one to know that both ends are there.
    if (connect(client.get(), any, sizeof address) != 0) return;
    server.reset(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  }
  Descriptor client;
  Descriptor server;
};

TEST_F(PrecommaFaultTest, InputThatFailsMidwayKeepsOldOutput) {
  // A connection reset after some lines: the read that follows them fails. There are
  // enough of them for output to be queued for writing when it does.
  Connection connection;
  ASSERT_GE(connection.server.get(), 0);
  WriteFile("oto.txt", "old output\n");
  Pipe err;
  pid_t pid = StartPrecomma({"-", "XY"}, connection.client.get(), null_, err.write_end.get());
  // The run has its own copies. The parent lets go of its copies so that closing `server` meets no
  // other holder of the client end here, and so that ReadAll sees the end of the messages when the
  // run exits.
  connection.client.reset();
  err.write_end.reset();
  EXPECT_TRUE(WriteAll(connection.server.get(), Repeated("k,v\n", 1 << 20)));
  // Lingering for zero seconds makes the close send a reset instead of an orderly end, so the
  // run's read fails where it would otherwise see the end of the input and succeed.
  linger reset{1, 0};
  setsockopt(connection.server.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  connection.server.reset();
  EXPECT_EQ(1, WaitFor(pid));
  EXPECT_EQ("precomma: standard input: connection reset by peer\n", ReadAll(err.read_end.get()));
  EXPECT_EQ("old output\n", ReadFile("oto.txt"));
  // No temporary file may stay behind either.
  EXPECT_EQ(std::set<std::string>{"oto.txt"}, Names());
}

TEST_F(PrecommaFaultTest, WriteFailureStopsTheReadingPromptly) {
  int ends[2];
  // A socket pair in place of a pipe lets send take MSG_NOSIGNAL: once the run has gone, the send
  // fails with an error and no SIGPIPE ends the test.
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends));
  Descriptor ours(ends[0]);
  Descriptor theirs(ends[1]);
  Pipe err;
  pid_t pid =
      StartPrecomma({"-o", "/dev/full", "-", "XY"}, theirs.get(), null_, err.write_end.get());
  // While the parent held this end too, a send after the run's exit would block on a full buffer
  // and never fail.
  theirs.reset();
  err.write_end.reset();
  const std::string lines = Repeated("voice_0001.wav=are,2668,194\n", 1 << 15);
  size_t sent = 0;
  // The bound of 1 GiB ends the loop even if the run goes on reading for ever; the check of 64 MiB
  // below then fails.
  while (sent < (size_t{1} << 30)) {
    ssize_t got = send(ours.get(), lines.data(), lines.size(), MSG_NOSIGNAL);
    if (got < 0) break;
    // A send may take only part of the data, so what it reports is counted, not the size offered.
    sent += static_cast<size_t>(got);
  }
  ours.reset();
  EXPECT_EQ(1, WaitFor(pid));
  EXPECT_EQ("precomma: /dev/full: no space left on device\n", ReadAll(err.read_end.get()));
  EXPECT_LT(sent, size_t{64} << 20) << "bytes taken in before the write failure ended the run";
}

TEST_F(PrecommaFaultTest, KilledMidwayKeepsOldOutput) {
#ifdef PRECOMMA_NO_TMPFILE
  GTEST_SKIP() << "the new file has a temporary name from the start, which SIGKILL leaves";
#endif
  WriteFile("oto.txt", "old output\n");
  Pipe in;
  pid_t pid = StartPrecomma({"-", "XY"}, in.read_end.get(), null_, null_);
  in.read_end.reset();
  // More than its buffers hold, so that part of the new output has been written.
  ASSERT_TRUE(WriteAll(in.write_end.get(), Repeated("voice_0001.wav=are,2668,194\n", 200000)));
  // The write end of `in` is still open, so the run has seen no end of input and cannot have
  // finished before the signal arrives.
  kill(pid, SIGKILL);
  // WaitFor gives -1 here for a process that a signal ended, which sets it apart from an exit
  // status.
  EXPECT_EQ(-1, WaitFor(pid));
  EXPECT_EQ("old output\n", ReadFile("oto.txt"));
  EXPECT_EQ(std::set<std::string>{"oto.txt"}, Names());
}

TEST_F(PrecommaFaultTest, ConcurrentRunsLeaveOneWholeOutput) {
  const std::string first = Repeated("first,1\n", 300000);
  const std::string second = Repeated("second,2\n", 300000);
  Pipe first_in;
  Pipe second_in;
  pid_t first_pid = StartPrecomma({"-", "A"}, first_in.read_end.get(), null_, null_);
  pid_t second_pid = StartPrecomma({"-", "B"}, second_in.read_end.get(), null_, null_);
  first_in.read_end.reset();
  second_in.read_end.reset();
  // Feeding the two in turns of 64 KiB keeps both runs in the middle of their input at the same
  // time.
  for (size_t at = 0; at < first.size(); at += 1 << 16) {
    ASSERT_TRUE(WriteAll(first_in.write_end.get(), first.substr(at, 1 << 16)));
    ASSERT_TRUE(WriteAll(second_in.write_end.get(), second.substr(at, 1 << 16)));
  }
  ASSERT_TRUE(WriteAll(second_in.write_end.get(), second.substr(first.size())));
  // The second run gets its end of input and finishes while the first still waits for its own, so
  // the first run completes over an output that appeared after it had started.
  second_in.write_end.reset();
  EXPECT_EQ(0, WaitFor(second_pid));
  first_in.write_end.reset();
  EXPECT_EQ(0, WaitFor(first_pid));
  std::string output = ReadFile("oto.txt");
  EXPECT_TRUE(output == Repeated("firstA,1\n", 300000) || output == Repeated("secondB,2\n", 300000))
      << "a mix of " << output.size() << " bytes";
  EXPECT_EQ(std::set<std::string>{"oto.txt"}, Names());
}

TEST_F(PrecommaFaultTest, ConcurrentBackupsAllSucceed) {
  WriteFile("in.txt", "a,b\n");
  WriteFile("oto.txt", "old\n");
  std::vector<pid_t> runs;
  runs.reserve(120);
  // All are started before any is waited for, so that many of them replace oto.txt and its backup
  // at the same time.
  for (int run = 0; run < 120; ++run) {
    runs.push_back(StartPrecomma({"-b", "in.txt", "XY"}, null_, null_, null_));
  }
  int failed = 0;
  for (pid_t pid : runs) {
    if (WaitFor(pid) != 0) ++failed;
  }
  EXPECT_EQ(0, failed);
  EXPECT_EQ("aXY,b\n", ReadFile("oto.txt"));
  const std::string backup = ReadFile("oto.txt~");
  // The last backup made holds either the original or what another run had already put in its
  // place; an empty or partial file would be wrong.
  EXPECT_TRUE(backup == "old\n" || backup == "aXY,b\n") << backup;
  EXPECT_EQ((std::set<std::string>{"in.txt", "oto.txt", "oto.txt~"}), Names());
}

/// Hides /proc from this process alone, as on systems without it.
bool HideProc() {
  // The order matters: the new mount namespace comes first, then its mounts are made private, and
  // only then is /proc covered. With mounts still shared, the tmpfs would spread to the system's
  // own namespace. A failure shows in the tests as kNotPrepared, on which they skip.
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("tmpfs", "/proc", "tmpfs", 0, "size=4k") == 0;
}

/// Hides /proc, and /dev behind one of its own with only the links that name descriptors,
/// from this process alone.
bool HideProcAndDev() {
  // Both links lead into the /proc that is now empty, so opening them fails. A run can serve such
  // a name only by taking the descriptor's number from it.
  return HideProc() && mount("tmpfs", "/dev", "tmpfs", 0, "size=4k") == 0 &&
         symlink("/proc/self/fd/1", "/dev/stdout") == 0 && symlink("/proc/self/fd", "/dev/fd") == 0;
}

TEST_F(PrecommaFaultTest, WithoutProcDescriptorNamesAreTheProcesssOwn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime cannot start without /proc and /dev";
#endif
  WriteFile("in.txt", "a,b\n");
  // Kept in root_, outside the directory whose names are checked, so that it does not count as
  // something left behind.
  const fs::path err = root_ / "stderr";
  auto run = [this, &err](const char* name) {
    // Opened without O_CREAT or O_TRUNC: the file must exist already, and its "head" line must
    // survive. O_APPEND places the run's output after that line.
    Descriptor out(open("result.txt", O_WRONLY | O_APPEND | O_CLOEXEC));
    Descriptor err_fd(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    return WaitFor(StartPrecomma({"-o", name, "in.txt", "XY"}, null_, out.get(), err_fd.get(),
                                 HideProcAndDev));
  };
  for (const char* name : {"/dev/stdout", "/dev/fd/1"}) {
    // Where standard output goes, appended as the caller asked.
    WriteFile("result.txt", "head\n");
    const int status = run(name);
    if (status == kNotPrepared) GTEST_SKIP() << "cannot make a mount namespace here";
    EXPECT_EQ(0, status) << name << ": " << ReadFile(err);
    EXPECT_EQ("head\naXY,b\n", ReadFile("result.txt")) << name;
  }
  // Nothing opens descriptor 9 for the run, so the name has to fail as a closed descriptor does,
  // with neither a file created nor result.txt touched.
  EXPECT_EQ(1, run("/dev/fd/9"));
  EXPECT_EQ("precomma: /dev/fd/9: bad file descriptor\n", ReadFile(err));
  EXPECT_EQ((std::set<std::string>{"in.txt", "result.txt"}), Names());
}

// Both limits last through exec. A write past 1 MiB raises SIGXFSZ, whose default action may dump
// core; the core limit of 0 keeps such a file out of the directory that the test lists.
bool LimitFileSizeToOneMebibyte() {
  const rlimit size{1 << 20, 1 << 20};
  const rlimit no_core{0, 0};
  return setrlimit(RLIMIT_FSIZE, &size) == 0 && setrlimit(RLIMIT_CORE, &no_core) == 0;
}

TEST_F(PrecommaFaultTest, FileSizeLimitEndsTheRunLeavingNothing) {
  // The output would be 100000 lines of 30 bytes, 3000000 in all, so the limit of 1048576 is met
  // about a third of the way through.
  WriteFile("in.txt", Repeated("voice_0001.wav=are,2668,194\n", 100000));
  WriteFile("oto.txt", "old output\n");
  for (const char* backup : {"-b", "--"}) {
    const pid_t pid =
        StartPrecomma({backup, "in.txt", "XY"}, null_, null_, null_, LimitFileSizeToOneMebibyte);
    int status = 0;
    // waitpid is called directly because the test needs the number of the signal, not just that
    // there was one.
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << backup << ": " << status;
    // With -b as well, the old file must keep its name: the run ends before the new one is whole,
    // so there is no oto.txt~ yet.
    EXPECT_EQ("old output\n", ReadFile("oto.txt")) << backup;
    EXPECT_EQ((std::set<std::string>{"in.txt", "oto.txt"}), Names()) << backup;
  }
}

TEST_F(PrecommaFaultTest, BackupNameTooLongIsSaidBeforeTheInputIsRead) {
  // 255 bytes is the longest name that Linux's usual file systems take, so the file itself can be
  // made, but its backup, one byte longer with "~", cannot.
  const std::string name(255, 'n');
  WriteFile(name, "old output\n");
  Pipe in;
  Pipe err;
  const pid_t pid =
      StartPrecomma({"-b", "-o", name, "-", "XY"}, in.read_end.get(), null_, err.write_end.get());
  in.read_end.reset();
  err.write_end.reset();
  // No input comes, nor its end: the run can end only by giving up before it reads any.
  pollfd message{err.read_end.get(), POLLIN, 0};
  // Waits ten seconds at the most. A message makes the descriptor ready, and so does the run's
  // exit.
  const bool said = poll(&message, 1, 10000) == 1;
  // Closed before the checks, so that a run that did wait for its input now ends, and ReadAll and
  // WaitFor return instead of hanging.
  in.write_end.reset();
  EXPECT_TRUE(said) << "the run waited for the end of its input";
  EXPECT_EQ("precomma: " + name + "~: file name too long\n", ReadAll(err.read_end.get()));
  EXPECT_EQ(1, WaitFor(pid));
  EXPECT_EQ("old output\n", ReadFile(name));
  EXPECT_EQ((std::set<std::string>{name}), Names());
}

TEST_F(PrecommaFaultTest, OutputNearThePathLimitIsReplaced) {
  // A directory whose absolute name leaves room for "/oto.txt", but not for a temporary name
  // beside it.
  fs::path dir = fs::current_path();
  while (dir.string().size() + 1 + 200 < 4080) dir /= std::string(200, 'd');
  // Pads the path to exactly 4084 bytes: the separator is one, and the name fills the rest. The
  // loop stops with at least 3879 bytes, so this name has at most 204, within the limit for one
  // name. With "/oto.txt" the output's path is 4092 bytes, and its backup's 4093.
  dir /= std::string(4084 - dir.string().size() - 1, 'e');
  fs::create_directories(dir);
  WriteFile("in.txt", "a,b\n");
  const std::string output = (dir / "oto.txt").string();
  ASSERT_LT(output.size(), size_t{4096});
  // The first run creates the file, the second makes the first backup, and the third has to
  // replace a backup that already exists.
  for (const char* backup : {"--", "-b", "-b"}) {
    Result result = Run({"-o", output, backup, "in.txt", "XY"});
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_EQ("aXY,b\n", ReadFile(output));
  }
  EXPECT_EQ("aXY,b\n", ReadFile(output + "~"));
  // Just oto.txt and oto.txt~: wherever the new file was made, nothing else may remain in the
  // directory.
  EXPECT_EQ(2, std::distance(fs::directory_iterator(dir), {}));
}

TEST_F(PrecommaFaultTest, WithoutProcTheNewFileHasATemporaryNameUntilDone) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's runtime cannot start without /proc";
#elif defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's runtime complains on standard error without /proc";
#endif
  WriteFile("in.txt", "a,b\n");
  fs::create_directory("dir");
  const fs::path err = root_ / "stderr";
  // Each run truncates the error file, so a check sees the messages of the latest run alone.
  auto run = [this, &err](const std::string& input) {
    Descriptor err_fd(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    return WaitFor(StartPrecomma({input, "XY"}, null_, null_, err_fd.get(), HideProc));
  };
  WriteFile("oto.txt", "old output\n");
  // A directory opens but cannot be read, so the run fails after starting. This is the case in
  // which a temporary name would have to be cleared away.
  int failed = run("dir");
  if (failed == kNotPrepared) GTEST_SKIP() << "cannot make a mount namespace here";
  EXPECT_EQ(1, failed);
  EXPECT_EQ("precomma: dir: is a directory\n", ReadFile(err));
  EXPECT_EQ("old output\n", ReadFile("oto.txt"));
  EXPECT_EQ((std::set<std::string>{"dir", "in.txt", "oto.txt"}), Names());
  EXPECT_EQ(0, run("in.txt"));
  EXPECT_EQ("aXY,b\n", ReadFile("oto.txt"));
  // The run before replaced an existing file; without one, the new file has to take a free name,
  // which is a case of its own.
  fs::remove("oto.txt");
  EXPECT_EQ(0, run("in.txt"));
  EXPECT_EQ("aXY,b\n", ReadFile("oto.txt"));
  EXPECT_EQ((std::set<std::string>{"dir", "in.txt", "oto.txt"}), Names());
}

/// The peak resident memory of a running process, in KiB; unlike the peak that wait4 gives,
/// it leaves out what the process held before it started precomma.
long PeakMemoryOf(pid_t pid) {
  // The process must not have exited: the status of one that has ended no longer shows its memory,
  // and the result is then -1.
  std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find("VmHWM:");
  // The 6 skips "VmHWM:" itself; strtol passes over the blanks and stops at the unit, so "VmHWM:
  // 1234 kB" gives 1234.
  return at == std::string::npos ? -1 : std::strtol(status.c_str() + at + 6, nullptr, 10);
}

/// Peak memory, in KiB, of a run that rewrites one line of `line_size` bytes, measured
/// once the line is in, and checks the output as it streams by.
long PeakMemoryForLineOf(size_t line_size, const std::string& text, int null) {
  Pipe in;
  Pipe out;
  pid_t pid = StartPrecomma({"-o", "-", "-", text}, in.read_end.get(), out.write_end.get(), null);
  in.read_end.reset();
  out.write_end.reset();
  long peak = -1;
  // The run writes while it reads, so input and output must be served at once: a single thread
  // would block on a full input pipe while the run blocked on a full output pipe.
  std::thread feeder([&in, line_size, pid, &peak] {
    const std::string block(1 << 20, 'x');
    for (size_t left = line_size; left > 0;) {
      size_t size = std::min(left, block.size());
      if (!WriteAll(in.write_end.get(), block.substr(0, size))) break;
      left -= size;
    }
    // Measured while the input is still open, so the run is sure to be alive. All of the line but
    // what the pipe holds has been read by then.
    peak = PeakMemoryOf(pid);
    WriteAll(in.write_end.get(), ",y\nk,v\n");
    in.write_end.reset();
  });
  // What follows the x's: for a line of 3 bytes and the text "T", the whole output is "xxxT,y",
  // then "kT,v". Comparing against this needs no copy of the huge line in the test.
  const std::string tail = text + ",y\nk" + text + ",v\n";
  size_t seen = 0;
  bool same = true;
  char buffer[1 << 16];
  for (ssize_t got; (got = read(out.read_end.get(), buffer, sizeof buffer)) > 0;) {
    for (ssize_t i = 0; i < got; ++i, ++seen) {
      char expected = seen < line_size                 ? 'x'
                      : seen - line_size < tail.size() ? tail[seen - line_size]
                                                       : '\0';
      // Gathered into one flag, so that a wrong output gives one failure rather than millions.
      same = same && buffer[i] == expected;
    }
  }
  // The join also makes `peak` readable here, as the feeder sets it.
  feeder.join();
  EXPECT_EQ(0, WaitFor(pid));
  EXPECT_TRUE(same);
  // The comparison by bytes cannot notice an output that stops early; the count does, and it
  // catches surplus bytes too.
  EXPECT_EQ(line_size + tail.size(), seen);
  return peak;
}

TEST_F(PrecommaFaultTest, HugeLineAndLongTextTakeNoMoreMemory) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "ThreadSanitizer's shadow memory grows by its own rules, beyond the program's";
#endif
  // The system takes arguments of up to 128 KiB.
  const std::string text(100 << 10, 'T');
  // The shorter line sets the measure. If a line were held whole, the longer one would add about
  // 268 MiB, far beyond the 2 MiB allowed.
  long small = PeakMemoryForLineOf(size_t{32} << 20, text, null_);
  long huge = PeakMemoryForLineOf(size_t{300} << 20, text, null_);
  ASSERT_GT(small, 0);
  // Beyond 1 MiB of slack, the writer thread's two spare buffers of 512 KiB, which one run
  // may leave untouched while the other fills them.
  EXPECT_LT(huge, small + 2048) << "KiB at the most for a line of 32 MiB, then of 300 MiB";
}

}  // namespace
}  // namespace precomma_test
