// What a replaced or new output keeps and shows, run as root with throwaway users and groups
// that exist only as numbers; and the replace under kills, failed closes and scarce resources.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "testing/posix/test_helpers_posix.h"

namespace precomma_test {
namespace {

constexpr uid_t kUser = 42001;
constexpr uid_t kOwner = 42002;
constexpr uid_t kAlice = 42003;
constexpr gid_t kTeam = 42011;
constexpr gid_t kOtherTeam = 42012;

/// Becomes kUser, whose own group has the same number, and a member of kTeam.
bool BecomeUser() {
  const gid_t groups[] = {kTeam};
  return setgroups(1, groups) == 0 && setgid(kUser) == 0 && setuid(kUser) == 0;
}

/// Becomes kOwner, whose own group has the same number, and a member of kTeam.
bool BecomeOwner() {
  const gid_t groups[] = {kTeam};
  return setgroups(1, groups) == 0 && setgid(kOwner) == 0 && setuid(kOwner) == 0;
}

/// The address space limit, in bytes, that LimitAddressSpace sets.
rlim_t address_space_limit = 0;

bool LimitAddressSpace() {
  const rlimit limit{address_space_limit, address_space_limit};
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

/// As kUser, who may then start no other process or thread.
bool BecomeUserWithoutThreads() {
  const rlimit one{1, 1};
  return BecomeUser() && setrlimit(RLIMIT_NPROC, &one) == 0;
}

bool FailClosesOfWrittenFiles() { return setenv("LD_PRELOAD", CLOSE_FAILS_SHIM, 1) == 0; }

struct Owner {
  uid_t uid;
  gid_t gid;
  unsigned mode;
  bool operator==(const Owner&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Owner& owner) {
  return out << owner.uid << ":" << owner.gid << " " << std::oct << owner.mode << std::dec;
}

Owner OwnerOf(const fs::path& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return {0, 0, ~0u};
  return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

/// Sets the owner and then the mode, which chown may have narrowed.
void SetOwner(const fs::path& path, const Owner& owner) {
  ASSERT_EQ(0, chown(path.c_str(), owner.uid, owner.gid));
  ASSERT_EQ(0, chmod(path.c_str(), owner.mode));
}

/// The ACL of `path` in its long text form; "none" where it has none.
std::string AclOf(const fs::path& path) {
  acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
  if (acl == nullptr) return "none";
  char* text = acl_to_text(acl, nullptr);
  std::string result = text != nullptr ? text : "none";
  acl_free(text);
  acl_free(acl);
  return result;
}

bool SetAcl(const fs::path& path, acl_type_t type, const char* text) {
  acl_t acl = acl_from_text(text);
  const bool set = acl != nullptr && acl_set_file(path.c_str(), type, acl) == 0;
  acl_free(acl);
  return set;
}

/// The replace, run by whoever runs the tests.
class PrecommaReplaceTest : public PrecommaTest {
 protected:
  void SetUp() override {
    PrecommaTest::SetUp();
    WriteFile("in.txt", "a,b\n");
  }
};

/// The loops that take seconds, which ctest runs with the label "long".
using PrecommaReplaceLongTest = PrecommaReplaceTest;

/// The replace run by root, and by the throwaway users that root becomes.
class PrecommaRootReplaceTest : public PrecommaReplaceTest {
 protected:
  void SetUp() override {
    PrecommaReplaceTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as other users";
    // Other users write here too.
    fs::permissions(".", fs::perms::all);
  }
};

using PrecommaRootReplaceLongTest = PrecommaRootReplaceTest;

TEST_F(PrecommaRootReplaceTest, RootKeepsOwnerGroupAndMode) {
  const Owner cases[] = {
      {kOwner, kTeam, 0640}, {kOwner, kOwner, 04755}, {kOwner, kTeam, 02775}, {0, kTeam, 0604}};
  for (const Owner& before : cases) {
    WriteFile("oto.txt", "old\n");
    SetOwner("oto.txt", before);
    Result result = Run({"in.txt", "XY"});
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_EQ("aXY,b\n", ReadFile("oto.txt"));
    EXPECT_EQ(before, OwnerOf("oto.txt"));
  }
}

TEST_F(PrecommaRootReplaceTest, UserKeepsGroupWhereAMemberAndNeverSetIdBits) {
  struct Case {
    Owner before;
    Owner after;
  };
  const Case cases[] = {
      {{kOwner, kTeam, 0664}, {kUser, kTeam, 0664}},
      // Set-ID bits would hand the user's rights to whoever runs the file.
      {{kOwner, kTeam, 02775}, {kUser, kTeam, 0775}},
      {{kOwner, kTeam, 04775}, {kUser, kTeam, 0775}},
      {{kOwner, kOtherTeam, 0646}, {kUser, kUser, 0646}},
      {{kUser, kTeam, 06755}, {kUser, kTeam, 06755}},
  };
  for (const Case& c : cases) {
    WriteFile("oto.txt", "old\n");
    SetOwner("oto.txt", c.before);
    Result result = RunPrepared(root_, {"in.txt", "XY"}, BecomeUser);
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_EQ("aXY,b\n", ReadFile("oto.txt"));
    EXPECT_EQ(c.after, OwnerOf("oto.txt")) << "was " << c.before;
  }
}

TEST_F(PrecommaRootReplaceTest, KeepsAclAndExtendedAttributes) {
  WriteFile("oto.txt", "old\n");
  SetOwner("oto.txt", {kOwner, kTeam, 0660});
  const std::string acl =
      "user::rw-\nuser:" + std::to_string(kAlice) + ":rw-\ngroup::---\nmask::rw-\nother::---\n";
  ASSERT_TRUE(SetAcl("oto.txt", ACL_TYPE_ACCESS, acl.c_str()));
  ASSERT_EQ(acl, AclOf("oto.txt"));
  const bool user_attributes = setxattr("oto.txt", "user.origin", "studio", 6, 0) == 0;
  for (bool as_root : {true, false}) {
    Result result =
        as_root ? Run({"in.txt", "XY"}) : RunPrepared(root_, {"in.txt", "XY"}, BecomeUser);
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_EQ(acl, AclOf("oto.txt"));
    if (user_attributes) {
      char value[16] = {};
      EXPECT_EQ(6, getxattr("oto.txt", "user.origin", value, sizeof value));
      EXPECT_EQ("studio", std::string(value));
    }
    // Then as its owner, a user.
    if (as_root) SetOwner("oto.txt", {kUser, kTeam, 0660});
  }
}

TEST_F(PrecommaRootReplaceTest, NewFileTakesTheDirectorysDefaultAcl) {
  fs::create_directory("shared");
  const std::string acl =
      "user::rwx,user:" + std::to_string(kAlice) + ":rw-,group::r-x,mask::rwx,other::r-x";
  ASSERT_TRUE(SetAcl("shared", ACL_TYPE_DEFAULT, acl.c_str()));
  // What any program that creates a file with mode 0666 gets there.
  close(open("shared/plain.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  fs::permissions("in.txt", static_cast<fs::perms>(0666));
  EXPECT_EQ(0, Run({"-o", "shared/oto.txt", "in.txt", "XY"}).status);
  EXPECT_EQ(AclOf("shared/plain.txt"), AclOf("shared/oto.txt"));
  EXPECT_NE(std::string::npos, AclOf("shared/oto.txt").find("mask::rw-"));
}

TEST_F(PrecommaRootReplaceTest, ReplacedLinkIsNoMoreOpenThanWhatItLedTo) {
  WriteFile("private.txt", "a,secret\n");
  fs::permissions("private.txt", static_cast<fs::perms>(0600));
  fs::create_symlink("private.txt", "oto.txt");
  mode_t saved = umask(022);
  Result result = Run({"oto.txt", "XY"});
  umask(saved);
  EXPECT_EQ(0, result.status) << result.err;
  EXPECT_FALSE(fs::is_symlink("oto.txt"));
  EXPECT_EQ("aXY,secret\n", ReadFile("oto.txt"));
  EXPECT_EQ(0600u, OwnerOf("oto.txt").mode);
}

TEST_F(PrecommaReplaceTest, LinkToADeviceIsWrittenThrough) {
  fs::create_symlink("/dev/null", "out");
  Result result = Run({"-o", "out", "in.txt", "XY"});
  EXPECT_EQ(0, result.status) << result.err;
  EXPECT_TRUE(fs::is_symlink("out"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(PrecommaReplaceTest, NameOfAnOpenDescriptorIsWrittenThrough) {
  fs::create_symlink("/proc/self/fd/1", "out");
  int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "out"}) {
    // Where standard output goes, appended as the caller asked.
    WriteFile("result.txt", "head\n");
    int out = open("result.txt", O_WRONLY | O_APPEND | O_CLOEXEC);
    int err = open("stderr", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int status = WaitFor(StartPrecomma({"-o", name, "in.txt", "XY"}, null, out, err));
    close(out);
    close(err);
    EXPECT_EQ(0, status) << name << ": " << ReadFile("stderr");
    EXPECT_EQ("head\naXY,b\n", ReadFile("result.txt")) << name;
  }
  close(null);
  EXPECT_TRUE(fs::is_symlink("out"));
  EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
  EXPECT_EQ((std::set<std::string>{"in.txt", "out", "result.txt", "stderr"}), Names());
}

TEST_F(PrecommaReplaceLongTest, SwappedLinkNeverHasAFileWrittenInPlace) {
  WriteFile("victim.txt", "private\n");
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int run = 0; run < 200; ++run) {
    // Whoever owns the directory swaps the output between a link to a device and one to a
    // file, as fast as they can.
    fs::remove("oto.txt");
    fs::remove("spare");
    fs::create_symlink("/dev/null", "oto.txt");
    fs::create_symlink("victim.txt", "spare");
    std::atomic<bool> stop = false;
    std::thread swapper([&stop] {
      while (!stop) renameat2(AT_FDCWD, "oto.txt", AT_FDCWD, "spare", RENAME_EXCHANGE);
    });
    const int status = WaitFor(StartPrecomma({"in.txt", "XY"}, null, null, null));
    stop = true;
    swapper.join();
    ASSERT_EQ(0, status) << "run " << run;
    ASSERT_EQ("private\n", ReadFile("victim.txt")) << "run " << run;
  }
  close(null);
}

TEST_F(PrecommaRootReplaceTest, OthersFileInASharedDirectoryIsNotReplaced) {
  // INPUT is root's own, private.
  fs::permissions("in.txt", static_cast<fs::perms>(0600));
  struct Case {
    unsigned dir_mode;
    uid_t dir_owner;
    uid_t file_owner;
    bool replaced;
  };
  const Case cases[] = {
      {01777, 0, kUser, false},      {01770, 0, kUser, false}, {01777, kOwner, kOwner, true},
      {01777, kOwner, kUser, false}, {0777, 0, kUser, true},   {01777, 0, 0, true},
  };
  fs::create_directory("shared");
  for (const Case& c : cases) {
    ASSERT_EQ(0, chown("shared", c.dir_owner, 0));
    ASSERT_EQ(0, chmod("shared", c.dir_mode));
    WriteFile("shared/oto.txt", "theirs\n");
    SetOwner("shared/oto.txt", {c.file_owner, 0, 0666});
    Result result = Run({"-o", "shared/oto.txt", "in.txt", "XY"});
    const std::string where = std::to_string(c.file_owner) + " in " + std::to_string(c.dir_owner) +
                              ":" + std::to_string(c.dir_mode);
    if (c.replaced) {
      EXPECT_EQ(0, result.status) << where << ": " << result.err;
      EXPECT_EQ("aXY,b\n", ReadFile("shared/oto.txt")) << where;
    } else {
      EXPECT_EQ(1, result.status) << where;
      EXPECT_EQ(
          "precomma: shared/oto.txt: another user's file in a shared directory; remove it or "
          "write elsewhere\n",
          result.err)
          << where;
      EXPECT_EQ("theirs\n", ReadFile("shared/oto.txt")) << where;
      EXPECT_EQ(Owner({c.file_owner, 0, 0666}), OwnerOf("shared/oto.txt")) << where;
    }
  }
}

TEST_F(PrecommaReplaceTest, InputAsStandardOutputIsRefused) {
  WriteFile("oto.txt", "a,b\n");
  int out = open("oto.txt", O_WRONLY | O_APPEND | O_CLOEXEC);
  // cppcheck-suppress resourceLeak
  ASSERT_GE(out, 0);
  int err = open((root_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int status = WaitFor(StartPrecomma({"-o", "-", "oto.txt", "XY"}, out, out, err));
  close(out);
  close(err);
  EXPECT_EQ(1, status);
  EXPECT_EQ("precomma: oto.txt: input file is output file\n", ReadFile(root_ / "stderr"));
  EXPECT_EQ("a,b\n", ReadFile("oto.txt"));
}

TEST_F(PrecommaReplaceTest, LongestNameIsReplaced) {
  const std::string name = std::string(251, 'n') + ".txt";
  for (const char* text : {"XY", "Z"}) {
    Result result = Run({"-o", name, "in.txt", text});
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_EQ(std::string("a").append(text).append(",b\n"), ReadFile(name));
  }
  EXPECT_EQ((std::set<std::string>{"in.txt", name}), Names());
}

TEST_F(PrecommaReplaceTest, FailedCloseChangesNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's runtime must be the first library loaded";
#endif
  WriteFile("oto.txt~", "old backup\n");
  for (bool had_output : {true, false}) {
    for (const char* backup : {"-b", "--"}) {
      if (had_output) WriteFile("oto.txt", "old output\n");
      std::set<std::string> before = Names();
      Result result = RunPrepared(root_, {backup, "in.txt", "XY"}, FailClosesOfWrittenFiles);
      EXPECT_EQ(1, result.status);
      EXPECT_EQ("precomma: oto.txt: input/output error\n", result.err);
      EXPECT_EQ(before, Names());
      if (had_output) {
        EXPECT_EQ("old output\n", ReadFile("oto.txt"));
      }
      EXPECT_EQ("old backup\n", ReadFile("oto.txt~"));
    }
    fs::remove("oto.txt");
  }
}

TEST_F(PrecommaReplaceLongTest, KillsLeaveNoStrayFile) {
  WriteFile("in.txt", NumberedLines(12000));
  const std::string old = "old output\n";
  const std::string rewritten = NumberedLines(12000, "XY");
  // The same moments on every run, so that a failure can be repeated.
  std::mt19937 random(12345);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
  // Kills from the start to past the end of a run, however long this build takes for one.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, Run({"in.txt", "XY"}).status);
  const auto run_us = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  std::uniform_int_distribution<long> delay_us(0, run_us.count() * 3 / 2);
  // SIGIO, SIGPWR and SIGSTKFLT end a process too, as rarely as they are thought of.
  const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT,  SIGUSR1,
                         SIGALRM, SIGIO,  SIGPWR, SIGSTKFLT};
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  int finished = 0;
  for (int run = 0; run < 1000; ++run) {
    if (run % 2 == 0) WriteFile("oto.txt", old);
    // Every other run keeps a backup, which is made in the same moment.
    const bool backup = run % 4 < 2;
    if (backup) fs::remove("oto.txt~");
    const std::string before = ReadFile("oto.txt");
    pid_t pid = StartPrecomma({backup ? "-b" : "--", "in.txt", "XY"}, null, null, null);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    kill(pid, signals[run % std::size(signals)]);
    const bool done = WaitFor(pid) == 0;
    if (done) ++finished;
    const std::string now = ReadFile("oto.txt");
    ASSERT_TRUE(now == old || now == rewritten) << "run " << run;
    std::set<std::string> names{"in.txt", "oto.txt"};
    if (fs::exists("oto.txt~")) {
      names.insert("oto.txt~");
      if (backup) {
        ASSERT_EQ(before, ReadFile("oto.txt~")) << "run " << run;
      }
    } else {
      ASSERT_FALSE(backup && done) << "run " << run;
    }
    ASSERT_EQ(names, Names()) << "run " << run;
  }
  close(null);
  // The kills must fall both before and after the end of a run.
  EXPECT_GT(finished, 0);
  EXPECT_LT(finished, 1000);
}

TEST_F(PrecommaReplaceLongTest, ConcurrentRunsWithBackupsEndAsOneAfterAnother) {
  WriteFile("in.txt", "a,b\n");
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  constexpr int kRuns = 8;
  for (int round = 0; round < 100; ++round) {
    WriteFile("oto.txt", "old\n");
    fs::remove("oto.txt~");
    std::set<std::string> outputs;
    pid_t runs[kRuns];
    for (int run = 0; run < kRuns; ++run) {
      // Each run's own output, to tell where each went.
      const std::string text(1, static_cast<char>('K' + run));
      outputs.insert("a" + text + ",b\n");
      runs[run] = StartPrecomma({"-b", "in.txt", text}, null, null, null);
    }
    for (const pid_t run : runs) EXPECT_EQ(0, WaitFor(run));
    // The backup holds the version before the last run: another run's output, never the
    // file of before them all, which one run after another would have replaced.
    const std::string last = ReadFile("oto.txt");
    const std::string before_last = ReadFile("oto.txt~");
    ASSERT_TRUE(outputs.contains(last)) << last;
    ASSERT_TRUE(outputs.contains(before_last) && before_last != last)
        << "round " << round << ": " << before_last;
    ASSERT_EQ((std::set<std::string>{"in.txt", "oto.txt", "oto.txt~"}), Names());
  }
  close(null);
}

TEST_F(PrecommaReplaceLongTest, ATurnHeldTooLongChangesNothing) {
  WriteFile("in.txt", "a,b\n");
  WriteFile("oto.txt", "old\n");
  WriteFile("oto.txt~", "older\n");
  // Another run, paused in its turn; going on out of turn could keep the version it replaces
  // in no file.
  const Descriptor directory(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_EQ(0, flock(directory.get(), LOCK_EX));
  const Result result = Run({"-b", "in.txt", "X"});
  EXPECT_EQ(1, result.status);
  EXPECT_EQ("precomma: oto.txt: in use by another run; try again once it has ended\n", result.err);
  EXPECT_EQ("old\n", ReadFile("oto.txt"));
  EXPECT_EQ("older\n", ReadFile("oto.txt~"));
  EXPECT_EQ((std::set<std::string>{"in.txt", "oto.txt", "oto.txt~"}), Names());
  // Without -b, a run takes no turn.
  EXPECT_EQ(0, Run({"in.txt", "X"}).status);
  EXPECT_EQ("aX,b\n", ReadFile("oto.txt"));
}

TEST_F(PrecommaRootReplaceTest, WithoutAThreadTheWritingIsDoneInline) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime needs threads of its own";
#endif
  WriteFile("in.txt", NumberedLines(200000));
  Result result = RunPrepared(root_, {"in.txt", "XY"}, BecomeUserWithoutThreads);
  EXPECT_EQ(0, result.status) << result.err;
  EXPECT_TRUE(ReadFile("oto.txt") == NumberedLines(200000, "XY"));
}

/// Whether too little memory was left for the system to load the program at all, so that no
/// run of precomma's took place: the dynamic loader's own exit status and message, where it
/// could map neither the program's libraries nor its thread-local storage.
bool NotLoaded(const Result& result) {
  return result.status == 127 && !result.err.starts_with("precomma");
}

TEST_F(PrecommaReplaceLongTest, ScarceMemoryFailsInOrder) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime needs far more address space than the limits tried";
#endif
  WriteFile("in.txt", NumberedLines(200000));
  const std::string rewritten = NumberedLines(200000, "XY");
  std::set<int> statuses;
  for (rlim_t megabytes = 2; megabytes <= 24; ++megabytes) {
    WriteFile("oto.txt", "old output\n");
    fs::remove("oto.txt~");
    address_space_limit = megabytes << 20;
    // With a backup, whose names take memory of their own, every other time.
    const bool backup = megabytes % 2 == 1;
    Result result = RunPrepared(root_, {backup ? "-b" : "--", "in.txt", "XY"}, LimitAddressSpace);
    if (NotLoaded(result)) continue;
    statuses.insert(result.status);
    std::set<std::string> names{"in.txt", "oto.txt"};
    if (result.status == 0) {
      EXPECT_TRUE(ReadFile("oto.txt") == rewritten) << megabytes << " MiB";
      if (backup) names.insert("oto.txt~");
    } else {
      EXPECT_EQ(1, result.status) << megabytes << " MiB";
      EXPECT_EQ("precomma: cannot allocate memory\n", result.err) << megabytes << " MiB";
      EXPECT_EQ("old output\n", ReadFile("oto.txt"));
    }
    EXPECT_EQ(names, Names()) << megabytes << " MiB";
  }
  EXPECT_EQ((std::set<int>{0, 1}), statuses) << "between too little memory and enough";
}

/// The descriptors that LimitDescriptors leaves a run.
rlim_t descriptor_limit = 0;

bool LimitDescriptors() {
  const rlimit limit{descriptor_limit, descriptor_limit};
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

TEST_F(PrecommaReplaceLongTest, ScarceMemoryOrDescriptorsNeverChangeTheCharacterSet) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime needs far more address space than the limits tried";
#endif
  // The locale's set, the converters and the detector all take memory and descriptors:
  // where one of them cannot have them, the run says so, and never chooses, refuses or
  // writes otherwise.
  const std::string bank = Saved(VoiceBank(syllables::kKanji, 30, 1), "SHIFT_JIS");
  WriteFile("in.txt", bank);
  const ScopedLocale locale("C.UTF-8");
  WriteFile("oto.txt", "old output\n");
  const Result unlimited = Run({"in.txt", "強"});
  ASSERT_EQ(2, unlimited.status) << unlimited.err;
  std::set<int> statuses;
  const auto expect_the_same_or_a_failure = [&](const Result& result, const std::string& limit) {
    if (NotLoaded(result)) return;
    statuses.insert(result.status);
    if (result.status == 1) {
      EXPECT_TRUE(result.err.ends_with("cannot allocate memory\n") ||
                  result.err.ends_with("too many open files\n"))
          << limit << ": " << result.err;
    } else {
      EXPECT_EQ(unlimited.status, result.status) << limit << ": " << result.err;
      EXPECT_EQ(unlimited.err, result.err) << limit;
    }
    EXPECT_EQ("old output\n", ReadFile("oto.txt")) << limit;
  };
  for (rlim_t megabytes = 2; megabytes <= 32; ++megabytes) {
    address_space_limit = megabytes << 20;
    expect_the_same_or_a_failure(RunPrepared(root_, {"in.txt", "強"}, LimitAddressSpace),
                                 std::to_string(megabytes) + " MiB");
  }
  for (descriptor_limit = 3; descriptor_limit <= 16; ++descriptor_limit) {
    expect_the_same_or_a_failure(RunPrepared(root_, {"in.txt", "強"}, LimitDescriptors),
                                 std::to_string(descriptor_limit) + " descriptors");
  }
  EXPECT_EQ((std::set<int>{1, 2}), statuses) << "between too little and enough";
}

TEST_F(PrecommaRootReplaceLongTest, DirectoryMovedMidwayKeepsTheOutputInIt) {
  // Root writes into a directory under another user's, who moves it away midway and puts a
  // link to a directory of root's alone in its place.
  fs::create_directories("race/d");
  ASSERT_EQ(0, chown("race", kUser, kUser));
  fs::create_directory("root-only");
  fs::permissions("root-only", static_cast<fs::perms>(0700));
  WriteFile("root-only/oto.txt", "root's own\n");
  fs::create_directory_symlink("../root-only", "race/link");
  WriteFile("in.txt", NumberedLines(100000));
  const std::string rewritten = NumberedLines(100000, "XY");
  const std::string input = ReadFile("in.txt");
  const size_t first = size_t{2} << 20;
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  // Two runs with one move while precomma waits for its input, then runs with the directory
  // and the link exchanged every 200 µs from then to the end.
  for (int run = 0; run < 22; ++run) {
    const bool backup = run % 2 == 1;
    const bool exchanges = run >= 2;
    WriteFile("race/d/oto.txt", "old\n");
    Pipe in;
    pid_t pid = StartPrecomma({"-o", "race/d/oto.txt", backup ? "-b" : "--", "-", "XY"},
                              in.read_end.get(), null, null);
    in.read_end.reset();
    // Taken in, but for what the pipe holds, so the output was opened after the first MiB.
    ASSERT_TRUE(WriteAll(in.write_end.get(), input.substr(0, first)));
    std::atomic<bool> stop = false;
    std::thread exchanger;
    if (exchanges) {
      exchanger = std::thread([&stop] {
        while (!stop) {
          renameat2(AT_FDCWD, "race/d", AT_FDCWD, "race/link", RENAME_EXCHANGE);
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
      });
    } else {
      fs::rename("race/d", "race/d.real");
      fs::create_directory_symlink("../root-only", "race/d");
    }
    EXPECT_TRUE(WriteAll(in.write_end.get(), input.substr(first)));
    in.write_end.reset();
    const int status = WaitFor(pid);
    stop = true;
    if (exchanger.joinable()) exchanger.join();
    // The real directory back in its place.
    if (!exchanges) {
      fs::remove("race/d");
      fs::rename("race/d.real", "race/d");
    } else if (fs::is_symlink("race/d")) {
      ASSERT_EQ(0, renameat2(AT_FDCWD, "race/d", AT_FDCWD, "race/link", RENAME_EXCHANGE));
    }
    const std::string where = "run " + std::to_string(run);
    ASSERT_EQ(0, status) << where;
    EXPECT_TRUE(ReadFile("root-only/oto.txt") == "root's own\n") << where << ": replaced";
    EXPECT_EQ(1, std::distance(fs::directory_iterator("root-only"), {})) << where;
    EXPECT_TRUE(ReadFile("race/d/oto.txt") == rewritten) << where;
    std::set<std::string> names{"oto.txt"};
    if (backup) {
      names.insert("oto.txt~");
      EXPECT_EQ("old\n", ReadFile("race/d/oto.txt~")) << where;
    }
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator("race/d")) {
      found.insert(entry.path().filename().string());
    }
    ASSERT_EQ(names, found) << where;
    fs::remove("race/d/oto.txt~");
  }
  close(null);
}

TEST_F(PrecommaRootReplaceTest, NothingAnotherUserCouldHaveMadeInASharedDirectoryIsWritten) {
  fs::create_directory("shared");
  fs::permissions("shared", static_cast<fs::perms>(01777));
  fs::create_directory("team");
  WriteFile("private.txt", "private\n");
  fs::permissions("private.txt", static_cast<fs::perms>(0600));
  // INPUT: root's own, private; and the same of kOwner's.
  fs::permissions("in.txt", static_cast<fs::perms>(0600));
  WriteFile("mine.txt", "a,b\n");
  SetOwner("mine.txt", {kOwner, kOwner, 0600});
  struct Case {
    const char* what;
    void (*plant)();
    /// Who runs precomma, where not root; and who owns what has the name.
    bool (*caller)();
    uid_t owner;
    bool refused;
  };
  const Case cases[] = {
      {"another user's FIFO", [] { ASSERT_EQ(0, mkfifo("shared/oto.txt", 0666)); }, nullptr, kUser,
       true},
      {"another user's link to a device", [] { fs::create_symlink("/dev/null", "shared/oto.txt"); },
       nullptr, kUser, true},
      {"another user's link to root's file",
       [] { fs::create_symlink("../private.txt", "shared/oto.txt"); }, nullptr, kUser, true},
      {"the caller's file, made a hard link of by a member of its group",
       [] {
         WriteFile("team/notes.txt", "notes\n");
         SetOwner("team/notes.txt", {kOwner, kTeam, 0660});
         fs::create_hard_link("team/notes.txt", "shared/oto.txt");
       },
       BecomeOwner, kOwner, true},
      {"the caller's own link to a device",
       [] { fs::create_symlink("/dev/null", "shared/oto.txt"); }, nullptr, 0, false},
  };
  for (const Case& c : cases) {
    c.plant();
    ASSERT_EQ(0, lchown("shared/oto.txt", c.owner, static_cast<gid_t>(-1)));
    struct stat before;
    ASSERT_EQ(0, lstat("shared/oto.txt", &before));
    // A reader, for a FIFO: precomma would not wait, were it to write there.
    const int reader =
        S_ISFIFO(before.st_mode) ? open("shared/oto.txt", O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    const std::vector<std::string> args = {"-o", "shared/oto.txt",
                                           c.caller != nullptr ? "mine.txt" : "in.txt", "XY"};
    Result result = c.caller != nullptr ? RunPrepared(root_, args, c.caller) : Run(args);
    if (c.refused) {
      EXPECT_EQ(1, result.status) << c.what;
      EXPECT_EQ(
          "precomma: shared/oto.txt: another user's file in a shared directory; remove it or "
          "write elsewhere\n",
          result.err)
          << c.what;
    } else {
      EXPECT_EQ(0, result.status) << c.what << ": " << result.err;
    }
    struct stat after;
    ASSERT_EQ(0, lstat("shared/oto.txt", &after)) << c.what;
    EXPECT_EQ(before.st_ino, after.st_ino) << c.what;
    if (reader >= 0) {
      char byte;
      EXPECT_GE(0, read(reader, &byte, 1)) << c.what << ": INPUT reached the FIFO";
      close(reader);
    }
    EXPECT_EQ("private\n", ReadFile("private.txt")) << c.what;
    fs::remove("shared/oto.txt");
  }
  EXPECT_EQ("notes\n", ReadFile("team/notes.txt"));
}

/// Sets or clears the immutable flag of `path`; false where the file system has none.
/// Sets or clears the attribute `flag` (FS_IMMUTABLE_FL, FS_APPEND_FL) of the file or
/// directory at `path`; false where the file system has none.
bool SetAttribute(const fs::path& path, int flag, bool set) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int flags = 0;
  bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = set ? flags | flag : flags & ~flag;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  if (fd >= 0) close(fd);
  return done;
}

bool SetImmutable(const fs::path& path, bool immutable) {
  return SetAttribute(path, FS_IMMUTABLE_FL, immutable);
}

TEST_F(PrecommaRootReplaceTest, AnImmutableOutputIsBlamedItself) {
  WriteFile("oto.txt", "old\n");
  if (!SetImmutable("oto.txt", true)) GTEST_SKIP() << "the file system has no immutable files";
  for (const char* backup : {"-b", "--"}) {
    Result result = Run({backup, "in.txt", "XY"});
    EXPECT_EQ(1, result.status) << backup;
    EXPECT_EQ("precomma: oto.txt: operation not permitted\n", result.err) << backup;
    EXPECT_EQ((std::set<std::string>{"in.txt", "oto.txt"}), Names()) << backup;
  }
  EXPECT_TRUE(SetImmutable("oto.txt", false));
  EXPECT_EQ("old\n", ReadFile("oto.txt"));
}

TEST_F(PrecommaRootReplaceTest, AnAppendOnlyDirectoryIsGivenNoName) {
  // Names can be made there but neither renamed nor removed: a temporary one would stay.
  fs::create_directory("log");
  WriteFile("log/oto.txt", "old\n");
  if (!SetAttribute("log", FS_APPEND_FL, true)) {
    GTEST_SKIP() << "the file system has no append-only directories";
  }
  for (const char* output : {"log/oto.txt", "log/new.txt"}) {
    for (const char* backup : {"-b", "--"}) {
      Result result = Run({"-o", output, backup, "in.txt", "XY"});
      EXPECT_EQ(1, result.status) << output << backup;
      EXPECT_EQ("precomma: " + std::string(output) + ": operation not permitted\n", result.err)
          << backup;
    }
  }
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator("log")) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_TRUE(SetAttribute("log", FS_APPEND_FL, false));
  EXPECT_EQ(std::set<std::string>{"oto.txt"}, names);
  EXPECT_EQ("old\n", ReadFile("log/oto.txt"));
}

}  // namespace
}  // namespace precomma_test
