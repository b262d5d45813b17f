#ifndef PRECOMMA_TEST_HELPERS_POSIX_H_
#define PRECOMMA_TEST_HELPERS_POSIX_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "common/unique_handle.h"
#include "testing/test_helpers.h"

namespace precomma_test {

/// Exit status of a child whose preparation before precomma started failed.
inline constexpr int kNotPrepared = 125;
/// Starts precomma with `args` and the given standard input, output and error, after
/// running `prepare`, if given, in the new process.
pid_t StartPrecomma(const std::vector<std::string>& args, int in, int out, int err,
                    bool (*prepare)() = nullptr);
/// Waits for `pid` to end; returns its exit status, or -1 if a signal ended it.
int WaitFor(pid_t pid);

/// A file descriptor that closes with it.
using Descriptor = precomma::UniqueDescriptor;

/// A pipe whose ends close with it.
struct Pipe {
  Pipe();
  Descriptor read_end;
  Descriptor write_end;
};

/// Writes all of `bytes` to `fd`; false on a failure.
bool WriteAll(int fd, const std::string& bytes);
/// Everything read from `fd` until its end.
std::string ReadAll(int fd);

/// Runs precomma in the work directory under `root_`, as PrecommaTest::Run does, after `prepare`
/// has run in its process.
Result RunPrepared(const fs::path& root_, const std::vector<std::string>& args, bool (*prepare)());

/// Starts precomma as Spawn does, after running `prepare` in its process; returns its exit status.
int Spawn(const std::vector<std::string>& args, const fs::path& in, const fs::path& out,
          const fs::path& err, bool (*prepare)());

}  // namespace precomma_test

#endif  // PRECOMMA_TEST_HELPERS_POSIX_H_
