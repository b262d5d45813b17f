#include <fcntl.h>
#include <langinfo.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/messages.h"
#include "common/unique_handle.h"
#include "system/platform.h"

namespace precomma {

Arguments ReadArguments(int argc, char** argv) {
  Arguments arguments;
  if (argc > 0 && argv[0] != nullptr) arguments.program = argv[0];
  arguments.values.assign(argv + 1, argv + argc);
  arguments.faults.resize(arguments.values.size());
  return arguments;
}

std::string QuotedForShell(std::string_view word) {
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x80 ||
           std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           std::string_view("_-.,/=+:@%").find(c) != std::string_view::npos;
  });
  if (plain) return std::string(word);
  // Within single quotes nothing is expanded; a quote itself ends them, and stands escaped.
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string CurrentDirectory() {
  char path[4096];
  return getcwd(path, sizeof path) != nullptr ? path : "";
}

std::string MoveCommand(const std::string& from, const std::string& to) {
  return "mv " + QuotedForShell(from) + " " + QuotedForShell(to);
}

const char* SystemCharsetInHelp() { return N_("The system's set\nis the locale's.\n"); }

StatusOr<SystemCharsets> LookUpSystemCharsets() {
  // Where the locale is not installed, the C locale stays, and is taken for UTF-8 below; where
  // it could not be loaded, its set is not known, and guessing it could write TEXT wrong.
  errno = 0;
  if (std::setlocale(LC_CTYPE, "") == nullptr &&
      (errno == ENOMEM || errno == EMFILE || errno == ENFILE)) {
    return Status::Unfiled(std::error_code(errno, std::generic_category()));
  }
  std::string codeset = nl_langinfo(CODESET);
  // A locale of plain ASCII, such as C, says nothing of what lies beyond it: take UTF-8,
  // which terminals send.
  if (codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII") codeset = "UTF-8";
  return SystemCharsets{codeset, codeset};
}

namespace {

/// The tasks that the system could run at once, this one among them, from the fourth field
/// of /proc/loadavg ("1/114"), or 0 where it cannot be read.
unsigned RunnableTasks() {
  const UniqueDescriptor fd(open("/proc/loadavg", O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return 0;
  char text[128];
  const ssize_t size = read(fd.get(), text, sizeof text - 1);
  if (size <= 0) return 0;
  text[size] = '\0';
  const char* field = text;
  for (int skipped = 0; skipped < 3 && field != nullptr; ++skipped) {
    field = std::strchr(field, ' ');
    if (field != nullptr) ++field;
  }
  return field != nullptr ? static_cast<unsigned>(std::strtoul(field, nullptr, 10)) : 0;
}

}  // namespace

unsigned FreeProcessors() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
  const auto processors = static_cast<unsigned>(CPU_COUNT(&allowed));
  // The fewest of three looks a little apart: a task that runs only for a moment, as the
  // shell that started this one, is no load.
  unsigned others = processors;
  for (int look = 0; look < 3; ++look) {
    if (look != 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    const unsigned runnable = RunnableTasks();
    if (runnable == 0) return processors;
    others = std::min(others, runnable - 1);
  }
  return processors - others;
}

unsigned ProcessId() { return static_cast<unsigned>(getpid()); }

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

void WriteError(const std::string& text) { (void)std::fputs(text.c_str(), stderr); }

bool WriteOutput(const std::string& text) {
  return std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
}

}  // namespace precomma
