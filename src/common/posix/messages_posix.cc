#include <langinfo.h>
#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <string>

#include "common/messages.h"

namespace precomma {

namespace {

constexpr char kDomain[] = "precomma";

/// The directory of the catalogues: share/locale beside the program in the build's tree, or
/// above it where the program is installed (/usr/bin/precomma reads /usr/share/locale).
std::string CatalogueDirectory() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return PRECOMMA_LOCALEDIR;
  std::string directory(path, static_cast<size_t>(length));
  directory.erase(directory.rfind('/') + 1);
  struct stat found {};
  if (stat((directory + "share/locale").c_str(), &found) == 0 && S_ISDIR(found.st_mode)) {
    return directory + "share/locale";
  }
  return directory + "../share/locale";
}

/// Takes the locale's language for the messages, once: only a run that says something pays
/// for loading it. Whether the catalogue is read: in a locale of UTF-8 only, the set that the
/// lines of a file are shown in; elsewhere the messages stay in English, which every set
/// writes as it is.
bool SetUp() {
  (void)std::setlocale(LC_MESSAGES, "");
  (void)std::setlocale(LC_CTYPE, "");
  const std::string codeset = nl_langinfo(CODESET);
  if (codeset != "UTF-8") return false;
  (void)bindtextdomain(kDomain, CatalogueDirectory().c_str());
  (void)bind_textdomain_codeset(kDomain, "UTF-8");
  return true;
}

}  // namespace

const char* Translate(const char* msgid) {
  static const bool translated = SetUp();
  return translated ? dgettext(kDomain, msgid) : msgid;
}

}  // namespace precomma
