// The Windows half of the tests' helpers: how the built program is found and started, and
// the system's names, environment and code page.
#include "testing/windows/test_helpers_windows.h"

#include <cstdlib>
#include <functional>

#include "system/windows/windows_text.h"

namespace precomma_test {

namespace {

/// Quotes `arg` so that the program's start-up gives it back unchanged, wildcards too.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"*?") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

HANDLE OpenInherited(const fs::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

/// precomma, found before any test changes the current directory.
const fs::path& Executable() {
  static const fs::path executable = fs::absolute(PRECOMMA_EXE);
  return executable;
}

HANDLE StartPrecomma(const std::vector<std::string>& args, HANDLE in, HANDLE out, HANDLE err) {
  std::wstring typed;
  for (const std::string& arg : args) typed += L" " + Quoted(Utf8Path(arg).wstring());
  return StartPrecommaAsTyped(typed.empty() ? typed : typed.substr(1), in, out, err);
}

HANDLE StartPrecommaAsTyped(const std::wstring& typed, HANDLE in, HANDLE out, HANDLE err) {
  std::wstring command_line = Quoted(Executable().wstring()) + L" " + typed;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  // Wine refuses a new process now and then, as one that a test has just terminated goes
  // away: a start is tried again a few times before the test is told it failed.
  for (int tries = 1; !CreateProcessW(Executable().c_str(), command_line.data(), nullptr, nullptr,
                                      TRUE, 0, nullptr, nullptr, &startup, &process);
       ++tries) {
    if (tries == 5) return nullptr;
    Sleep(50);
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

HANDLE StartPrecommaOnAPipe(const std::vector<std::string>& args, HANDLE* input) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  if (!CreatePipe(&read_end, input, &inherit, 0)) return nullptr;
  SetHandleInformation(*input, HANDLE_FLAG_INHERIT, 0);
  HANDLE null = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
  HANDLE process = StartPrecomma(args, read_end, null, null);
  CloseHandle(read_end);
  CloseHandle(null);
  return process;
}

int WaitFor(HANDLE process) {
  if (process == nullptr) return -1;
  DWORD status = ~0u;
  WaitForSingleObject(process, INFINITE);
  GetExitCodeProcess(process, &status);
  CloseHandle(process);
  return static_cast<int>(status);
}

/// Runs `start` with its standard streams in the files `in`, `out` and `err`; returns the
/// exit status.
int SpawnWith(const std::function<HANDLE(HANDLE, HANDLE, HANDLE)>& start, const fs::path& in,
              const fs::path& out, const fs::path& err) {
  HANDLE handles[] = {OpenInherited(in, GENERIC_READ, OPEN_EXISTING),
                      OpenInherited(out, GENERIC_WRITE, CREATE_ALWAYS),
                      OpenInherited(err, GENERIC_WRITE, CREATE_ALWAYS)};
  int status = WaitFor(start(handles[0], handles[1], handles[2]));
  for (HANDLE handle : handles) CloseHandle(handle);
  return status;
}

int Spawn(const std::vector<std::string>& args, const fs::path& in, const fs::path& out,
          const fs::path& err) {
  return SpawnWith([&](HANDLE i, HANDLE o, HANDLE e) { return StartPrecomma(args, i, o, e); }, in,
                   out, err);
}

Result RunAsTyped(const std::wstring& typed, const fs::path& directory) {
  WriteFile(directory / "stdin", "");
  Result result;
  result.status =
      SpawnWith([&](HANDLE i, HANDLE o, HANDLE e) { return StartPrecommaAsTyped(typed, i, o, e); },
                directory / "stdin", directory / "stdout", directory / "stderr");
  result.out = ReadFile(directory / "stdout");
  result.err = WithLineFeeds(ReadFile(directory / "stderr"));
  return result;
}

fs::path Utf8Path(const std::string& name) {
  // As precomma reads its arguments: a lone surrogate, which names may hold, in WTF-8.
  return fs::path(precomma::FromUtf8(name));
}

std::string NameOf(const fs::path& path) { return precomma::ToUtf8(path.filename().wstring()); }

std::string PathOf(const fs::path& path) { return precomma::ToUtf8(path.wstring()); }

unsigned AnsiCodePage() { return GetACP(); }

// Through the C runtime, whose copy of the environment the program reads, and which passes
// the change on to the system's for the processes started.
ScopedEnvironment::ScopedEnvironment(std::string name, const std::string& value)
    : name_(std::move(name)) {
  if (const wchar_t* old = _wgetenv(Utf8Path(name_).c_str())) {
    const std::u8string utf8 = fs::path(old).u8string();
    previous_.emplace(utf8.begin(), utf8.end());
  }
  _wputenv_s(Utf8Path(name_).c_str(), Utf8Path(value).c_str());
}

ScopedEnvironment::~ScopedEnvironment() {
  // An empty value unsets it.
  _wputenv_s(Utf8Path(name_).c_str(), previous_ ? Utf8Path(*previous_).c_str() : L"");
}

ScopedLocale::ScopedLocale(const std::string& /*locale*/) {}

}  // namespace precomma_test
