/*
 * Checks how paths are split, how temporary names are built and which endings a name keeps, on
 * strings alone. Expectations under _WIN32 differ because backslashes and drive letters divide a
 * path only there.
 */
#include "replace/path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "system/platform.h"

namespace precomma {
namespace {

TEST(FileNamesTest, DirectoryAndNameAsTheSystemReadsThem) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
  };
  const Case cases[] = {
      {"oto.txt", ".", "oto.txt"},
      {"d/oto.txt", "d", "oto.txt"},
      {"/oto.txt", "/", "oto.txt"},
      {"a/b/", "a/b", ""},
#ifdef _WIN32
      {"d\\oto.txt", "d", "oto.txt"},
      {"C:\\oto.txt", "C:\\", "oto.txt"},
      {"C:oto.txt", "C:", "oto.txt"},
      {"\\\\?\\C:\\d\\oto.txt", "\\\\?\\C:\\d", "oto.txt"},
      {"\\\\server\\share\\oto.txt", "\\\\server\\share", "oto.txt"},
#else
      {"d\\oto.txt", ".", "d\\oto.txt"}, {"C:oto.txt", ".", "C:oto.txt"},
#endif
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.directory, DirectoryOf(c.path)) << c.path;
    EXPECT_EQ(c.name, BaseName(c.path)) << c.path;
  }
}

TEST(FileNamesTest, TemporaryNamesAreHiddenShortAndCutBetweenCharacters) {
  std::string kanji;
  // 120 characters of three bytes make 360, well over kLongestName.
  for (int i = 0; i < 120; ++i) kanji += "\xe6\xbc\xa2";
  for (const std::string& name : {std::string("oto.txt"), std::string(255, 'n'), kanji}) {
    const std::string temporary = TemporaryName(name);
    ASSERT_LE(temporary.size(), kLongestName) << name;
    ASSERT_EQ('.', temporary[0]);
    const size_t suffix = temporary.rfind('.');
    // The suffix is a dot and six letters or digits, so the last dot stands seven bytes from the
    // end.
    EXPECT_EQ(temporary.size() - 7, suffix) << temporary;
    const std::string kept = temporary.substr(1, suffix - 1);
    EXPECT_EQ(0u, name.find(kept)) << temporary;
    // Whole characters only: what is kept of the kanji is a multiple of their three bytes.
    if (name == kanji) {
      EXPECT_EQ(0u, kept.size() % 3) << kept.size();
    }
    // The leading dot and the suffix leave 247 of 255 bytes: the name of n's keeps 247, the kanji
    // 82 characters or 246 bytes. The bound of 244 allows for a four-byte character that just
    // fails to fit.
    EXPECT_GE(kept.size(), std::min(name.size(), kLongestName - 11)) << temporary;
  }
}

TEST(FileNamesTest, WindowsDropsDotsAndSpacesAtTheEnd) {
  for (const char* name : {"oto.txt~", "~", ".orig", "a b"}) EXPECT_TRUE(KeepsEnding(name));
  for (const char* name : {".", " ", "..", "~."}) {
#ifdef _WIN32
    EXPECT_FALSE(KeepsEnding(name)) << name;
#else
    EXPECT_TRUE(KeepsEnding(name)) << name;
#endif
  }
}

}  // namespace
}  // namespace precomma
