#include "testing/test_helpers.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "charset/charset.h"
#ifdef _WIN32
#include "system/windows/windows_text.h"
#endif

namespace precomma_test {

namespace {

#ifdef _WIN32
/// precomma, found before any test changes the current directory.
const fs::path& Executable() {
  static const fs::path executable = fs::absolute(PRECOMMA_EXE);
  return executable;
}
#else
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

/// precomma, found before any test changes the current directory; as root, the reachable copy.
const fs::path& Executable() {
  static const fs::path built = fs::absolute(PRECOMMA_EXE);
  if (geteuid() != 0) return built;
  static const ReachableCopy copy(built);
  return copy.path();
}
#endif

#ifdef _WIN32
/// Quotes `arg` so that the program's start-up gives it back unchanged.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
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

int Spawn(const std::vector<std::string>& args, const fs::path& in, const fs::path& out,
          const fs::path& err) {
  HANDLE handles[] = {OpenInherited(in, GENERIC_READ, OPEN_EXISTING),
                      OpenInherited(out, GENERIC_WRITE, CREATE_ALWAYS),
                      OpenInherited(err, GENERIC_WRITE, CREATE_ALWAYS)};
  int status = WaitFor(StartPrecomma(args, handles[0], handles[1], handles[2]));
  for (HANDLE handle : handles) CloseHandle(handle);
  return status;
}
#else
int Spawn(const std::vector<std::string>& args, const fs::path& in, const fs::path& out,
          const fs::path& err, bool (*prepare)() = nullptr) {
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
#endif

}  // namespace

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

fs::path Utf8Path(const std::string& name) {
#ifdef _WIN32
  // As precomma reads its arguments: a lone surrogate, which names may hold, in WTF-8.
  return fs::path(precomma::FromUtf8(name));
#else
  return fs::path(std::u8string(name.begin(), name.end()));
#endif
}

std::string WithLineFeeds(std::string text) {
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

#ifdef _WIN32
HANDLE StartPrecomma(const std::vector<std::string>& args, HANDLE in, HANDLE out, HANDLE err) {
  std::wstring command_line = Quoted(Executable().wstring());
  for (const std::string& arg : args) command_line += L" " + Quoted(Utf8Path(arg).wstring());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(Executable().c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &process)) {
    return nullptr;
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
#else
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
#endif

std::string Utf16(std::u16string_view units, bool big_endian) {
  std::string bytes;
  for (char16_t unit : units) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// cppcheck-suppress constParameter
std::string RandomUtf8(std::minstd_rand& generator, size_t characters, bool ascii_mostly) {
  static const std::string pieces[] = {"a",
                                       ",",
                                       "\n",
                                       "\xc3\xa9",
                                       "\xe5\xbc\xb7",
                                       "\xed\x9f\xbf",
                                       "\xf0\x9f\x8e\xa4",
                                       "\xf4\x8f\xbf\xbf"};
  static const std::string wrong[] = {
      "\x80", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
      "\xf8", "\xe5\xbc", "\xc3"};
  std::string text;
  for (size_t i = 0; i < characters; ++i) {
    if (generator() % 700 == 0) {
      text += wrong[generator() % std::size(wrong)];
    } else {
      text += pieces[ascii_mostly && generator() % 8 != 0 ? generator() % 3 : generator() % 8];
    }
  }
  return text;
}

namespace syllables {

const std::vector<std::string> kHiragana = {"あ", "い", "う", "え", "お", "か", "き", "く",
                                            "さ", "し", "た", "ち", "な", "に", "は", "ま",
                                            "や", "ら", "り", "わ", "ん", "が", "じ", "きゃ"};
const std::vector<std::string> kKatakana = {"ア", "イ", "ウ", "エ", "オ", "カ", "キ", "ク",
                                            "サ", "シ", "タ", "チ", "ナ", "ニ", "ハ", "マ",
                                            "ヤ", "ラ", "リ", "ワ", "ン", "ガ", "ジ", "キャ"};
const std::vector<std::string> kKanji = {"声", "強", "弱", "息", "長", "高", "歌", "音",
                                         "あ", "い", "う", "か", "さ", "な", "ま", "ん"};
const std::vector<std::string> kHalfWidth = {"ｱ", "ｲ", "ｳ", "ｴ", "ｵ", "ｶ", "ｷ", "ｸ",
                                             "ｻ", "ｼ", "ﾀ", "ﾁ", "ﾅ", "ﾆ", "ﾊ", "ﾏ"};
const std::vector<std::string> kCp932 = {"①", "②", "髙", "﨑", "あ", "か", "さ", "た"};
const std::vector<std::string> kSimplified = {"强", "弱", "长", "高", "歌", "音", "声", "息",
                                              "春", "夏", "秋", "冬", "山", "水", "火", "木"};
const std::vector<std::string> kTraditional = {"強", "弱", "長", "高", "歌", "音", "聲", "息",
                                               "春", "夏", "秋", "冬", "山", "水", "火", "木"};
const std::vector<std::string> kHangul = {"가", "나", "다", "라", "마", "바", "사", "아",
                                          "자", "차", "카", "타", "파", "하", "강", "음"};
const std::vector<std::string> kUhcOnly = {"똠", "뷁", "쌰", "갂", "뀀", "햏", "쏼", "뛟"};
const std::vector<std::string> kLatin = {"café",  "été",   "garçon", "über",  "schön", "niño",
                                         "señor", "crème", "déjà",   "année", "forêt", "mañana"};
const std::vector<std::string> kRomaji = {"ka", "sa", "ta", "na", "ha", "ma", "ya", "ra", "wa"};

}  // namespace syllables

std::string VoiceBank(const std::vector<std::string>& syllables, size_t lines, unsigned seed) {
  std::minstd_rand generator(seed);
  auto word = [&] {
    std::string word;
    for (size_t i = 0, n = 1 + generator() % 3; i < n; ++i) {
      word += syllables[generator() % syllables.size()];
    }
    return word;
  };
  std::string bank;
  for (size_t i = 0; i < lines; ++i) {
    bank += word() + ".wav=- " + word() + "," + std::to_string(generator() % 3000) + "," +
            std::to_string(generator() % 500) + ",-" + std::to_string(generator() % 1000) + "," +
            std::to_string(generator() % 300) + "," + std::to_string(generator() % 100) + "\r\n";
  }
  return bank;
}

std::string Saved(const std::string& utf8, const std::string& charset) {
  const precomma::StatusOr<std::string> saved = precomma::Recode(utf8, "UTF-8", charset);
  return saved.ok() ? *saved : std::string();
}

std::string Repeated(const std::string& line, size_t count) {
  std::string lines;
  lines.reserve(line.size() * count);
  for (size_t i = 0; i < count; ++i) lines += line;
  return lines;
}

std::string NumberedLines(size_t count, const std::string& text) {
  std::string lines;
  for (size_t i = 0; i < count; ++i) {
    lines += "voice_" + std::to_string(i) + ".wav=are" + text + ",2668," + std::to_string(i % 977) +
             "\n";
  }
  return lines;
}

std::vector<std::string_view> Pieces(std::string_view input, size_t size) {
  std::vector<std::string_view> pieces;
  for (size_t at = 0; at < input.size(); at += size) pieces.push_back(input.substr(at, size));
  return pieces;
}

#ifdef _WIN32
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
#else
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
#endif

void ScratchDirTest::SetUp() {
  root_ = fs::temp_directory_path() / ("precomma-test-" + std::to_string(std::random_device()()));
  fs::create_directories(root_ / "work");
  previous_dir_ = fs::current_path();
  fs::current_path(root_ / "work");
}

void ScratchDirTest::TearDown() {
  fs::current_path(previous_dir_);
  fs::remove_all(root_);
}

void PrecommaTest::SetUp() {
  Executable();
  ScratchDirTest::SetUp();
}

Result PrecommaTest::Run(const std::vector<std::string>& args, const std::string& input) {
  WriteFile(root_ / "stdin", input);
  Result result;
  result.status = Spawn(args, root_ / "stdin", root_ / "stdout", root_ / "stderr");
  result.out = ReadFile(root_ / "stdout");
  result.err = WithLineFeeds(ReadFile(root_ / "stderr"));
  return result;
}

#ifndef _WIN32
Result PrecommaTest::RunPrepared(const std::vector<std::string>& args, bool (*prepare)()) {
  WriteFile(root_ / "stdin", "");
  Result result;
  result.status = Spawn(args, root_ / "stdin", root_ / "stdout", root_ / "stderr", prepare);
  result.out = ReadFile(root_ / "stdout");
  result.err = ReadFile(root_ / "stderr");
  return result;
}
#endif

std::set<std::string> ScratchDirTest::Names() {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) {
#ifdef _WIN32
    names.insert(precomma::ToUtf8(entry.path().filename().wstring()));
#else
    std::u8string name = entry.path().filename().u8string();
    names.insert(std::string(name.begin(), name.end()));
#endif
  }
  return names;
}

}  // namespace precomma_test
