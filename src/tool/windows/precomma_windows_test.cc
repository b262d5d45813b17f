// What a replaced output keeps on Windows, and how other programs that hold it, device names
// and failures are met.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>
#include <windows.h>

#include <algorithm>
#include <iostream>
#include <random>
#include <set>
#include <string>

#include "system/windows/windows_text.h"
#include "testing/windows/test_helpers_windows.h"

namespace precomma_test {
namespace {

using PrecommaWindowsTest = PrecommaTest;
/// The loops that take seconds, which ctest runs with the label "long".
using PrecommaWindowsLongTest = PrecommaTest;

/// The DACL of `path` in the system's own text form, with its protection from inheritance.
std::wstring DaclOf(const wchar_t* path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return L"none";
  }
  wchar_t* text = nullptr;
  ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                       DACL_SECURITY_INFORMATION, &text, nullptr);
  std::wstring dacl = text != nullptr ? text : L"none";
  LocalFree(text);
  LocalFree(descriptor);
  return dacl;
}

/// The current user's SID as text.
std::wstring UserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
  char buffer[256];
  DWORD size = 0;
  std::wstring sid;
  wchar_t* text = nullptr;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
    sid = text;
    LocalFree(text);
  }
  CloseHandle(token);
  return sid;
}

bool SetDacl(const wchar_t* path, const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return false;
  }
  const bool set = SetFileSecurityW(path, DACL_SECURITY_INFORMATION, descriptor) != 0;
  LocalFree(descriptor);
  return set;
}

TEST_F(PrecommaWindowsLongTest, ATurnHeldTooLongChangesNothing) {
  WriteFile("in.txt", "a,b\n");
  WriteFile("oto.txt", "old\n");
  WriteFile("oto.txt~", "older\n");
  // Another run in its turn holds the mutex named after the directory.
  HANDLE directory = CreateFileW(L".", FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, directory);
  BY_HANDLE_FILE_INFORMATION id;
  ASSERT_TRUE(GetFileInformationByHandle(directory, &id));
  CloseHandle(directory);
  wchar_t name[64];
  ASSERT_LT(0, swprintf(name, 64, L"Local\\precomma-turn-%08lx-%08lx%08lx", id.dwVolumeSerialNumber,
                        id.nFileIndexHigh, id.nFileIndexLow));
  HANDLE turn = CreateMutexW(nullptr, TRUE, name);
  ASSERT_NE(nullptr, turn);
  const Result result = Run({"-b", "in.txt", "X"});
  ReleaseMutex(turn);
  CloseHandle(turn);
  EXPECT_EQ(1, result.status);
  EXPECT_EQ("precomma: oto.txt: in use by another run; try again once it has ended\n", result.err);
  EXPECT_EQ("old\n", ReadFile("oto.txt"));
  EXPECT_EQ("older\n", ReadFile("oto.txt~"));
  EXPECT_EQ((std::set<std::string>{"in.txt", "oto.txt", "oto.txt~"}), Names());
}

TEST_F(PrecommaWindowsTest, SlashQuestionMarkShowsTheHelp) {
  const Result result = Run({"/?"});
  EXPECT_EQ(0, result.status);
  EXPECT_TRUE(result.out.starts_with("Usage: precomma [OPTION]... INPUT TEXT")) << result.out;
  // Run with its standard input redirected, it waits for no one.
  EXPECT_EQ(std::string::npos, result.err.find("Press Enter")) << result.err;
}

TEST_F(PrecommaWindowsTest, WildcardsAreExpandedAsTheProgramStarts) {
  fs::create_directory("C4");
  WriteFile("C4/oto.ini", "a.wav=a,1\n");
  WriteFile("C4/notes.txt", "n.wav=n,1\n");
  struct Case {
    std::wstring typed;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      // As cmd passes it on: the runtime gives the names that match.
      {L"-o - C4\\o*.ini _X", 0, "a.wav=a_X,1\n", ""},
      {L"-o - C4\\oto.in? _X", 0, "a.wav=a_X,1\n", ""},
      // A wildcard that matches nothing stays as typed, as in sh; the system's message
      // follows, in its language.
      {L"-o - C4\\*.wav _X", 1, "", "precomma: C4\\*.wav: "},
  };
  for (const Case& c : cases) {
    const Result result = RunAsTyped(c.typed, root_);
    const std::string shown = precomma::ToUtf8(c.typed);
    EXPECT_EQ(c.status, result.status) << shown << ": " << result.err;
    EXPECT_EQ(c.out, result.out) << shown;
    EXPECT_TRUE(result.err.starts_with(c.err)) << shown << ": " << result.err;
    EXPECT_EQ(c.err.empty(), result.err.empty()) << shown;
  }
  // With -i, every file that matches, as "*/oto.ini" in sh.
  const Result result = RunAsTyped(L"-i -b C4\\*.* _X", root_);
  EXPECT_EQ(0, result.status) << result.err;
  EXPECT_EQ("a.wav=a_X,1\n", ReadFile("C4/oto.ini"));
  EXPECT_EQ("n.wav=n_X,1\n", ReadFile("C4/notes.txt"));
  EXPECT_EQ("a.wav=a,1\n", ReadFile("C4/oto.ini~"));
}

TEST_F(PrecommaWindowsTest, ReplacedFileKeepsItsDacl) {
  WriteFile("in.txt", "a,b\n");
  WriteFile("oto.txt", "old\n");
  const std::wstring user = UserSid();
  ASSERT_FALSE(user.empty());
  // Protected from inheritance: only the system and this user.
  ASSERT_TRUE(SetDacl(L"oto.txt", L"D:P(A;;FA;;;SY)(A;;FA;;;" + user + L")"));
  // As the system keeps it: Wine keeps what the file's mode can say, without the protection.
  const std::wstring before = DaclOf(L"oto.txt");
  ASSERT_EQ(std::wstring::npos, before.find(L";WD)")) << "Everyone may use it";
  for (const char* backup : {"--", "-b"}) {
    Result result = Run({backup, "in.txt", "XY"});
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_EQ("aXY,b\n", ReadFile("oto.txt"));
    EXPECT_EQ(before, DaclOf(L"oto.txt")) << backup;
  }
  EXPECT_EQ(before, DaclOf(L"oto.txt~"));
}

TEST_F(PrecommaWindowsTest, NewFileIsPrivateWhereTheInputIs) {
  WriteFile("in.txt", "a,b\n");
  WriteFile("any.txt", "");
  const std::wstring user = UserSid();
  ASSERT_FALSE(user.empty());
  const std::wstring own = L"D:P(A;;FA;;;SY)(A;;FA;;;" + user + L")";
  struct Case {
    std::wstring input_dacl;
    bool is_private;
  };
  for (const Case& c : {Case{own, true}, Case{own + L"(A;;FR;;;WD)", false}}) {
    ASSERT_TRUE(SetDacl(L"in.txt", c.input_dacl));
    Result result = Run({"-o", "new.txt", "in.txt", "XY"});
    ASSERT_EQ(0, result.status) << result.err;
    EXPECT_EQ("aXY,b\n", ReadFile("new.txt"));
    const std::wstring dacl = DaclOf(L"new.txt");
    if (c.is_private) {
      for (const wchar_t* others : {L";WD)", L";AU)", L";BU)"}) {
        EXPECT_EQ(std::wstring::npos, dacl.find(others)) << others;
      }
      EXPECT_NE(std::wstring::npos, dacl.find(user));
    } else {
      // What the directory gives any new file.
      EXPECT_EQ(DaclOf(L"any.txt"), dacl);
    }
    fs::remove("new.txt");
  }
}

TEST_F(PrecommaWindowsTest, FileHeldByAnotherProgramChangesNothing) {
  WriteFile("in.txt", "a,b\n");
  constexpr DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  struct Hold {
    DWORD access;
    DWORD share;
  };
  // In each sharing mode, and for its attributes only, as a file manager does.
  const Hold holds[] = {{GENERIC_READ, kAll},
                        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE},
                        {GENERIC_READ, 0},
                        {FILE_READ_ATTRIBUTES | READ_CONTROL, kAll}};
  for (const Hold& hold : holds) {
    const DWORD share = hold.share;
    for (const char* backup : {"--", "-b"}) {
      WriteFile("oto.txt", "old output\n");
      WriteFile("oto.txt~", "old backup\n");
      const std::set<std::string> before = Names();
      HANDLE held = CreateFileW(L"oto.txt", hold.access, share, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(INVALID_HANDLE_VALUE, held);
      Result result = Run({backup, "in.txt", "XY"});
      CloseHandle(held);
      EXPECT_EQ(1, result.status) << share << backup;
      EXPECT_EQ("precomma: oto.txt: in use by another program\n", result.err) << share << backup;
      EXPECT_EQ("old output\n", ReadFile("oto.txt"));
      EXPECT_EQ("old backup\n", ReadFile("oto.txt~"));
      EXPECT_EQ(before, Names()) << share << backup;
    }
  }
}

TEST_F(PrecommaWindowsTest, DeviceNamesAreWrittenDirectly) {
  WriteFile("in.txt", "a,b\n");
  for (const char* device : {"NUL", "nul", "Nul", "NUL.txt", "\\\\.\\NUL", "//./nul"}) {
    Result result = Run({"-o", device, "in.txt", "XY"});
    EXPECT_EQ(0, result.status) << device << ": " << result.err;
    EXPECT_EQ("", result.err);
    EXPECT_EQ(std::set<std::string>{"in.txt"}, Names()) << device;
  }
  // Ports that this machine lacks are no file names either: the device's failure is said.
  for (const char* port : {"COM9", "lpt9", "COM9.txt"}) {
    Result result = Run({"-o", port, "in.txt", "XY"});
    EXPECT_EQ(1, result.status) << port;
    EXPECT_EQ(0u, result.err.find("precomma: " + std::string(port) + ": ")) << result.err;
    EXPECT_EQ(std::set<std::string>{"in.txt"}, Names()) << port;
  }
}

TEST_F(PrecommaWindowsTest, EveryNameIsTheFileWindowsGivesIt) {
  WriteFile("in.txt", "a,b\n");
  const std::string lone = "x\xED\xA0\x80.txt";  // U+D800, alone, as Windows allows
  const std::string replacement = "x\xEF\xBF\xBD.txt";
  WriteFile(Utf8Path(replacement), "another file\n");
  // A name in this directory, taken as it stands.
  auto literal = [](const std::string& name) {
    return L"\\\\?\\" + fs::current_path().wstring() + L"\\" + Utf8Path(name).wstring();
  };
  struct Case {
    std::string output;
    std::string file;  // the name Windows gives the output; its backup's ends in "~"
  };
  const Case cases[] = {
      {lone, lone},
      // Windows drops dots and spaces at the end of a name.
      {"oto.txt.", "oto.txt"},
      {"oto.txt ", "oto.txt"},
      {"oto.txt. .", "oto.txt"},
      // After "\\?\", a name is no device.
      {precomma::ToUtf8(literal("nul")), "nul"},
  };
  // Wine keeps names in UTF-8 on Linux, where a lone surrogate has no form: the name is then
  // one that no file can have, and nothing is made.
  HANDLE probe = CreateFileW(literal(lone).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  const bool lone_surrogates = probe != INVALID_HANDLE_VALUE;
  CloseHandle(probe);
  if (!lone_surrogates) {
    Result result = Run({"-b", "-o", lone, "in.txt", "XY"});
    EXPECT_EQ(1, result.status);
    EXPECT_EQ((std::set<std::string>{"in.txt", replacement}), Names());
  }
  for (const Case& c : cases) {
    if (c.file == lone && !lone_surrogates) continue;
    for (int run = 0; run < 2; ++run) {
      Result result = Run({"-b", "-o", c.output, "in.txt", "XY"});
      EXPECT_EQ(0, result.status) << c.file << ": " << result.err;
    }
    EXPECT_EQ((std::set<std::string>{"in.txt", replacement, c.file, c.file + "~"}), Names())
        << c.file;
    EXPECT_EQ("aXY,b\n", ReadFile(literal(c.file))) << c.file;
    EXPECT_EQ("aXY,b\n", ReadFile(literal(c.file + "~"))) << c.file;
    EXPECT_EQ("another file\n", ReadFile(Utf8Path(replacement)));
    DeleteFileW(literal(c.file).c_str());
    DeleteFileW(literal(c.file + "~").c_str());
  }
}

/// Starts the Linux command `/bin/<program> <arguments>` where the tests run under Wine, which
/// does not wait for it; false where there is no Linux beneath.
bool RunLinux(const std::wstring& program, const std::wstring& arguments) {
  std::wstring command = program + L" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessW((L"Z:\\bin\\" + program).c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                     nullptr, nullptr, &startup, &process) == FALSE) {
    return false;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return true;
}

TEST_F(PrecommaWindowsTest, ALinkThatWineFollowsIsNeverFollowed) {
  WriteFile("in.txt", "a,b\n");
  fs::create_directory("elsewhere");
  struct Case {
    std::string link;
    std::string target;
    const char* backup;
  };
  const Case cases[] = {
      {"oto.txt~", "elsewhere/kept.txt", "-b"},
      {"oto.txt~", "kept.txt", "-b"},
      {"oto.txt~", "oto.txt", "-b"},
      {"oto.txt", "elsewhere/kept.txt", "-b"},
      {"oto.txt", "elsewhere/kept.txt", "--"},
  };
  for (const Case& c : cases) {
    WriteFile("elsewhere/kept.txt", "kept\n");
    WriteFile("kept.txt", "kept\n");
    if (c.link == "oto.txt") {
      DeleteFileW(L"oto.txt");
    } else {
      WriteFile("oto.txt", "old\n");
    }
    const std::wstring link = Utf8Path(c.link).wstring();
    if (!RunLinux(L"ln", L"-s " + Utf8Path(c.target).wstring() + L" " + link)) {
      GTEST_SKIP() << "no Linux beneath this system";
    }
    // Wine shows the link as the file it leads to.
    auto made = [&] { return GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES; };
    for (int wait = 0; wait < 500 && !made(); ++wait) Sleep(10);
    ASSERT_TRUE(made()) << c.link;
    const std::string shown = c.link + " -> " + c.target + " " + c.backup;
    const std::set<std::string> before = Names();
    Result result = Run({c.backup, "in.txt", "XY"});
    EXPECT_EQ(1, result.status) << shown;
    EXPECT_EQ("precomma: " + c.link + ": a link to another file; write elsewhere\n", result.err)
        << shown;
    EXPECT_EQ("kept\n", ReadFile("elsewhere/kept.txt")) << shown;
    EXPECT_EQ("kept\n", ReadFile("kept.txt")) << shown;
    if (c.link != "oto.txt") {
      EXPECT_EQ("old\n", ReadFile("oto.txt")) << shown;
    }
    EXPECT_EQ(before, Names()) << shown;
    // Wine's own removal would delete what the link leads to.
    RunLinux(L"rm", link);
    for (int wait = 0; wait < 500 && Names().contains(c.link); ++wait) Sleep(10);
  }
}

/// Starts a run with -b of a long in.txt over oto.txt, with standard handles `null`, and once
/// its new file is being written holds the old one for its attributes, as a file manager does,
/// which keeps it from being replaced: the run's last rename fails, tried again for a second.
/// Returns once the backup has its name, the old file's four bytes; `*held` is the handle.
HANDLE StartHeldAtTheLastRename(HANDLE null, HANDLE* held) {
  // Long enough to be seen while it is written.
  WriteFile("in.txt", Repeated("voice_0001.wav=are,2668,194\n", 1u << 20));
  WriteFile("oto.txt", "old\n");
  HANDLE run = StartPrecomma({"-b", "in.txt", "XY"}, null, null, null);
  *held = INVALID_HANDLE_VALUE;
  auto running = [run] { return WaitForSingleObject(run, 0) == WAIT_TIMEOUT; };
  for (WIN32_FIND_DATAW found; run != nullptr && *held == INVALID_HANDLE_VALUE && running();) {
    HANDLE search = FindFirstFileW(L".oto.txt.*", &found);
    if (search == INVALID_HANDLE_VALUE) continue;
    FindClose(search);
    *held = CreateFileW(L"oto.txt", FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
  }
  WIN32_FILE_ATTRIBUTE_DATA backup{};
  while (run != nullptr && running() &&
         (!GetFileAttributesExW(L"oto.txt~", GetFileExInfoStandard, &backup) ||
          backup.nFileSizeLow != 4)) {
  }
  return run;
}

TEST_F(PrecommaWindowsTest, AFailedRunTakesBackOnlyItsOwnBackup) {
  WriteFile("oto.txt~", "earlier\n");
  WriteFile("other.txt", "another program's\n");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE null =
      CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE held = INVALID_HANDLE_VALUE;
  HANDLE run = StartHeldAtTheLastRename(null, &held);
  ASSERT_NE(nullptr, run);
  // Meanwhile another program puts its own file under the backup's name, as another run would.
  EXPECT_TRUE(MoveFileExW(L"oto.txt~", L"moved.txt", 0));
  EXPECT_TRUE(MoveFileExW(L"other.txt", L"oto.txt~", 0));
  EXPECT_EQ(1, WaitFor(run));
  CloseHandle(held);
  CloseHandle(null);
  EXPECT_EQ("old\n", ReadFile("oto.txt"));
  EXPECT_EQ("another program's\n", ReadFile("oto.txt~"));
  EXPECT_EQ("old\n", ReadFile("moved.txt"));
  EXPECT_EQ((std::set<std::string>{"in.txt", "moved.txt", "oto.txt", "oto.txt~"}), Names());
}

TEST_F(PrecommaWindowsTest, AReaderThatComesMidwayLeavesBothNamesAsTheyWere) {
  WriteFile("oto.txt~", "earlier\n");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE null =
      CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE held = INVALID_HANDLE_VALUE;
  HANDLE run = StartHeldAtTheLastRename(null, &held);
  ASSERT_NE(nullptr, run);
  // Then, once the backup's rename is done and the run tries again, a reader, as an editor,
  // that shares no right to rename the file: one that came in would keep the backup's name
  // from going back.
  Sleep(200);
  HANDLE reader = CreateFileW(L"oto.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  const DWORD refused = GetLastError();
  EXPECT_EQ(1, WaitFor(run));
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  CloseHandle(held);
  CloseHandle(null);
  EXPECT_EQ(INVALID_HANDLE_VALUE, reader);
  EXPECT_EQ(DWORD{ERROR_SHARING_VIOLATION}, refused);
  EXPECT_EQ("old\n", ReadFile("oto.txt"));
  EXPECT_EQ("earlier\n", ReadFile("oto.txt~"));
  EXPECT_EQ((std::set<std::string>{"in.txt", "oto.txt", "oto.txt~"}), Names());
}

TEST_F(PrecommaWindowsTest, ReadOnlyBackupIsRefusedBeforeAnyWork) {
  WriteFile("in.txt", "a,b\n");
  WriteFile("oto.txt", "old\n");
  WriteFile("oto.txt~", "older\n");
  ASSERT_TRUE(SetFileAttributesW(L"oto.txt~", FILE_ATTRIBUTE_READONLY));
  Result result = Run({"-b", "in.txt", "XY"});
  SetFileAttributesW(L"oto.txt~", FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(1, result.status);
  EXPECT_EQ("precomma: oto.txt~: permission denied\n", result.err);
  EXPECT_EQ("old\n", ReadFile("oto.txt"));
  EXPECT_EQ("older\n", ReadFile("oto.txt~"));
  EXPECT_EQ((std::set<std::string>{"in.txt", "oto.txt", "oto.txt~"}), Names());
}

TEST_F(PrecommaWindowsTest, OutputDirectoryCannotBeMovedDuringARun) {
  ASSERT_TRUE(CreateDirectoryW(L"d", nullptr));
  WriteFile("d/oto.txt", "old output\n");
  HANDLE write_end = nullptr;
  HANDLE process = StartPrecommaOnAPipe({"-o", "d/oto.txt", "-", "XY"}, &write_end);
  ASSERT_NE(nullptr, process);
  std::string lines;
  while (lines.size() < (2u << 20)) lines += "voice_0001.wav=are,2668,194\n";
  // Taken in, but for what the pipe holds, so the output was opened after the first MiB.
  DWORD written = 0;
  EXPECT_TRUE(
      ::WriteFile(write_end, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr));
  const bool moved = MoveFileW(L"d", L"moved") != 0;
  const DWORD error = GetLastError();
  EXPECT_TRUE(
      ::WriteFile(write_end, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr));
  CloseHandle(write_end);
  EXPECT_EQ(0, WaitFor(process));
  EXPECT_FALSE(moved) << "the directory was moved during the run";
  EXPECT_TRUE(error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) << error;
  if (moved) MoveFileW(L"moved", L"d");
  std::string rewritten;
  for (size_t at = 0; at < 2 * lines.size(); at += 28)
    rewritten += "voice_0001.wav=areXY,2668,194\n";
  EXPECT_TRUE(ReadFile("d/oto.txt") == rewritten);
}

/// The names of the files in `directory`, an absolute path of any length.
std::set<std::string> FilesIn(const std::wstring& directory) {
  std::set<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((L"\\\\?\\" + directory + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::u8string name = fs::path(found.cFileName).u8string();
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      names.emplace(name.begin(), name.end());
  } while (FindNextFileW(search, &found) != FALSE);
  FindClose(search);
  return names;
}

TEST_F(PrecommaWindowsTest, EveryFormOfPathIsReplacedWithItsBackup) {
  WriteFile("in.txt", "a,b\n");
  const std::wstring here = fs::current_path().wstring();
  const std::u8string here8 = fs::path(here).u8string();
  const std::string work(here8.begin(), here8.end());
  std::string kanji;
  for (int i = 0; i < 83; ++i) kanji += "\xe6\xbc\xa2";  // 漢
  // Past the 260 characters that Windows allows a path unless the program says it takes more.
  std::string deep = "deep";
  while (deep.size() < 300) deep += "\\" + std::string(50, 'd');
  struct Case {
    std::string output;
    std::string directory;  // of the file, under the work directory
    std::string file;
  };
  const Case cases[] = {
      {"\\\\?\\" + work + "\\oto.txt", "", "oto.txt"},
      {"\\\\.\\" + work + "\\oto.txt", "", "oto.txt"},
      // In the current directory of the current drive.
      {work.substr(0, 2) + "oto.txt", "", "oto.txt"},
      {kanji, "", kanji},
      {work + "\\" + deep + "\\oto.txt", deep, "oto.txt"},
      {"\\\\?\\" + work + "\\" + deep + "\\oto.txt", deep, "oto.txt"},
  };
  for (const Case& c : cases) {
    std::wstring directory = here;
    if (!c.directory.empty()) directory += L"\\" + Utf8Path(c.directory).wstring();
    for (size_t cut = here.size(); cut != std::wstring::npos;
         cut = directory.find(L'\\', cut + 1)) {
      CreateDirectoryW((L"\\\\?\\" + directory.substr(0, cut)).c_str(), nullptr);
    }
    CreateDirectoryW((L"\\\\?\\" + directory).c_str(), nullptr);
    const std::wstring file = L"\\\\?\\" + directory + L"\\" + Utf8Path(c.file).wstring();
    // A new file, then one replaced with a backup, twice.
    for (const char* backup : {"-b", "-b", "-b"}) {
      Result result = Run({"-o", c.output, backup, "in.txt", "XY"});
      EXPECT_EQ(0, result.status) << c.output << ": " << result.err;
      EXPECT_EQ("aXY,b\n", ReadFile(file)) << c.output;
    }
    std::set<std::string> expected = {c.file, c.file + "~"};
    if (c.directory.empty()) expected.insert("in.txt");
    EXPECT_EQ(expected, FilesIn(directory)) << c.output;
    DeleteFileW(file.c_str());
    DeleteFileW((file + L"~").c_str());
    while (directory != here) {
      RemoveDirectoryW((L"\\\\?\\" + directory).c_str());
      directory.resize(directory.rfind(L'\\'));
    }
  }
}

TEST_F(PrecommaWindowsTest, BackupSuffixThatWindowsDropsIsRefused) {
  WriteFile("in.txt", "a,b\n");
  WriteFile("oto.txt", "old\n");
  for (const char* suffix : {".", " ", "..", "~."}) {
    Result result;
    {
      const ScopedEnvironment scoped("SIMPLE_BACKUP_SUFFIX", suffix);
      result = Run({"-b", "in.txt", "XY"});
    }
    EXPECT_EQ(2, result.status);
    EXPECT_NE(std::string::npos, result.err.find("ends in a dot or a space")) << result.err;
    EXPECT_EQ("old\n", ReadFile("oto.txt"));
    EXPECT_EQ((std::set<std::string>{"in.txt", "oto.txt"}), Names());
  }
}

TEST_F(PrecommaWindowsLongTest, ConcurrentRunsEndAsOneAfterAnother) {
  WriteFile("in.txt", "a,b\n");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE null =
      CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherit, OPEN_EXISTING, 0, nullptr);
  constexpr int kRuns = 4;
  for (int round = 0; round < 10; ++round) {
    for (const std::string backup : {"-b", "--"}) {
      WriteFile("oto.txt", "old\n");
      fs::remove("oto.txt~");
      HANDLE errors[kRuns];
      HANDLE runs[kRuns];
      std::set<std::string> outputs;
      for (int run = 0; run < kRuns; ++run) {
        const fs::path err = root_ / ("stderr" + std::to_string(run));
        errors[run] = CreateFileW(err.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                  CREATE_ALWAYS, 0, nullptr);
        // Each run's own output, to tell where each went.
        const std::string text(1, static_cast<char>('K' + run));
        outputs.insert("a" + text + ",b\n");
        runs[run] = StartPrecomma({backup, "in.txt", text}, null, null, errors[run]);
        ASSERT_NE(nullptr, runs[run]) << "error " << GetLastError();
      }
      for (int run = 0; run < kRuns; ++run) {
        const int status = WaitFor(runs[run]);
        CloseHandle(errors[run]);
        EXPECT_EQ(0, status) << ReadFile(root_ / ("stderr" + std::to_string(run)));
      }
      const std::string last = ReadFile("oto.txt");
      EXPECT_TRUE(outputs.contains(last)) << last;
      std::set<std::string> names{"in.txt", "oto.txt"};
      if (backup == "-b") {
        // The version before the last run: another run's output, never the file of before
        // them all, which one after another would have replaced.
        const std::string before_last = ReadFile("oto.txt~");
        EXPECT_TRUE(outputs.contains(before_last) && before_last != last)
            << "round " << round << ": " << before_last;
        names.insert("oto.txt~");
      }
      EXPECT_EQ(names, Names()) << "round " << round << backup;
    }
  }
  CloseHandle(null);
}

TEST_F(PrecommaWindowsLongTest, TerminationsLeaveEveryVersionWhole) {
  std::string input;
  std::string rewritten;
  while (input.size() < (2u << 20)) {
    input += "voice_0001.wav=are,2668,194\n";
    rewritten += "voice_0001.wav=areXY,2668,194\n";
  }
  WriteFile("in.txt", input);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE null =
      CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherit, OPEN_EXISTING, 0, nullptr);
  // Terminations from the start to past the end of a run, however long one takes here: the
  // longest of three with a backup, as a start under Wine may be fast once and slow after.
  int run_ms = 0;
  for (int run = 0; run < 3; ++run) {
    const ULONGLONG start = GetTickCount64();
    ASSERT_EQ(0, WaitFor(StartPrecomma({"-b", "in.txt", "XY"}, null, null, null)));
    run_ms = std::max(run_ms, static_cast<int>(GetTickCount64() - start));
  }
  // The same moments on every run, so that a failure can be repeated.
  std::mt19937 generator(24680);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
  std::uniform_int_distribution<int> delay_ms(0, run_ms * 3 / 2 + 1);
  int finished = 0;
  int temporaries_left = 0;
  for (int run = 0; run < 100; ++run) {
    if (run % 4 == 0) WriteFile("oto.txt", "old\n");
    const bool backup = run % 2 == 0;
    const std::string before = ReadFile("oto.txt");
    HANDLE process = StartPrecomma({backup ? "-b" : "--", "in.txt", "XY"}, null, null, null);
    Sleep(static_cast<DWORD>(delay_ms(generator)));
    TerminateProcess(process, 9);
    if (WaitFor(process) == 0) ++finished;
    const std::string now = ReadFile("oto.txt");
    ASSERT_TRUE(now == before || now == rewritten) << "run " << run;
    // The previous version is under the output's name or the backup's.
    if (backup && now != before) {
      ASSERT_EQ(before, ReadFile("oto.txt~")) << "run " << run;
    }
    for (const std::string& name : Names()) {
      if (name == "in.txt" || name == "oto.txt" || name == "oto.txt~") continue;
      ASSERT_TRUE(name.starts_with(".oto.txt.") || name.starts_with(".oto.txt~."))
          << "run " << run << ": " << name;
      ++temporaries_left;
      fs::remove(name);
    }
  }
  // Then terminated the moment the backup's temporary name shows, 8 times.
  for (int run = 0; run < 8; ++run) {
    WriteFile("oto.txt", "old\n");
    fs::remove("oto.txt~");
    HANDLE process = StartPrecomma({"-b", "in.txt", "XY"}, null, null, null);
    ASSERT_NE(nullptr, process) << "at the backup, run " << run;
    WIN32_FIND_DATAW found;
    for (HANDLE search = INVALID_HANDLE_VALUE; search == INVALID_HANDLE_VALUE;) {
      if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) break;
      search = FindFirstFileW(L".oto.txt~.*", &found);
      if (search != INVALID_HANDLE_VALUE) {
        TerminateProcess(process, 9);
        FindClose(search);
      }
    }
    WaitFor(process);
    const std::string now = ReadFile("oto.txt");
    ASSERT_TRUE(now == "old\n" || now == rewritten) << "at the backup, run " << run;
    if (now != "old\n") {
      ASSERT_EQ("old\n", ReadFile("oto.txt~")) << "at the backup, run " << run;
    }
    for (const std::string& name : Names()) {
      if (name.starts_with(".")) {
        ++temporaries_left;
        fs::remove(name);
      }
    }
  }
  CloseHandle(null);
  EXPECT_GT(finished, 0);
  EXPECT_LT(finished, 100);
  // A termination between two system calls (the clearing of the delete mark and the
  // rename) can leave a temporary name; say how often it did.
  std::cout << temporaries_left << " of 108 terminations left a temporary name\n";
}

TEST_F(PrecommaWindowsTest, ReplacedFileKeepsItsAttributes) {
  WriteFile("in.txt", "a,b\n");
  WriteFile("oto.txt", "old\n");
  const DWORD kept =
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  ASSERT_TRUE(SetFileAttributesW(L"oto.txt", kept));
  // Wine keeps no not-content-indexed mark; Windows keeps all three.
  const DWORD set = GetFileAttributesW(L"oto.txt") & kept;
  ASSERT_TRUE(set & FILE_ATTRIBUTE_HIDDEN);
  Result result = Run({"in.txt", "XY"});
  EXPECT_EQ(0, result.status) << result.err;
  EXPECT_EQ("aXY,b\n", ReadFile("oto.txt"));
  EXPECT_EQ(set, GetFileAttributesW(L"oto.txt") & kept);
}

TEST_F(PrecommaWindowsTest, ReadOnlyOtoTxtIsRefused) {
  WriteFile("in.txt", "a,b\n");
  WriteFile("oto.txt", "old output\n");
  ASSERT_TRUE(SetFileAttributesW(L"oto.txt", FILE_ATTRIBUTE_READONLY));
  Result result = Run({"in.txt", "XY"});
  SetFileAttributesW(L"oto.txt", FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(1, result.status);
  EXPECT_EQ("precomma: oto.txt: permission denied\n", result.err);
  EXPECT_EQ("old output\n", ReadFile("oto.txt"));
  EXPECT_EQ((std::set<std::string>{"in.txt", "oto.txt"}), Names());
}

TEST_F(PrecommaWindowsTest, KilledMidwayLeavesOnlyTheOldFile) {
  WriteFile("oto.txt", "old output\n");
  HANDLE write_end = nullptr;
  HANDLE process = StartPrecommaOnAPipe({"-", "XY"}, &write_end);
  ASSERT_NE(nullptr, process);
  // More than its buffers hold, so that part of the new output has been written.
  std::string lines;
  while (lines.size() < (3u << 20)) lines += "voice_0001.wav=are,2668,194\n";
  DWORD written = 0;
  EXPECT_TRUE(
      ::WriteFile(write_end, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr));
  TerminateProcess(process, 9);
  EXPECT_EQ(9, WaitFor(process));
  CloseHandle(write_end);
  EXPECT_EQ("old output\n", ReadFile("oto.txt"));
  EXPECT_EQ(std::set<std::string>{"oto.txt"}, Names());
}

TEST_F(PrecommaWindowsTest, MessagesSayWhatTheSystemFound) {
  WriteFile("oto.txt", "a,b\n");
  // Held open by another program that shares it with no one.
  HANDLE held = CreateFileW(L"oto.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  Result in_use = Run({"oto.txt", "XY"});
  CloseHandle(held);
  EXPECT_EQ(1, in_use.status);
  EXPECT_EQ("precomma: oto.txt: in use by another program\n", in_use.err);

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
  CloseHandle(read_end);
  const fs::path err = root_ / "stderr";
  HANDLE err_file =
      CreateFileW(err.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  HANDLE in =
      CreateFileW(L"oto.txt", GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(1, WaitFor(StartPrecomma({"-o", "-", "-", "XY"}, in, write_end, err_file)));
  CloseHandle(in);
  CloseHandle(write_end);
  CloseHandle(err_file);
  EXPECT_EQ("precomma: standard output: broken pipe\n", WithLineFeeds(ReadFile(err)));
}

TEST_F(PrecommaWindowsTest, InputAsStandardOutputIsRefused) {
  WriteFile("oto.txt", "a,b\n");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileW(L"oto.txt", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, OPEN_EXISTING, 0, nullptr);
  const fs::path err = root_ / "stderr";
  HANDLE err_file =
      CreateFileW(err.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  EXPECT_EQ(1, WaitFor(StartPrecomma({"-o", "-", "oto.txt", "XY"}, out, out, err_file)));
  CloseHandle(out);
  CloseHandle(err_file);
  EXPECT_EQ("precomma: oto.txt: input file is output file\n", WithLineFeeds(ReadFile(err)));
  EXPECT_EQ("a,b\n", ReadFile("oto.txt"));
}

}  // namespace
}  // namespace precomma_test
