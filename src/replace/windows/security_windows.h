#ifndef PRECOMMA_SECURITY_WINDOWS_H_
#define PRECOMMA_SECURITY_WINDOWS_H_

#include <windows.h>

#include <string>
#include <vector>

#include "common/status.h"

namespace precomma {

/// A security descriptor that the system allocated, freed with it.
struct SecurityDescriptor {
  SecurityDescriptor() = default;
  SecurityDescriptor(const SecurityDescriptor&) = delete;
  SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;
  ~SecurityDescriptor() { LocalFree(descriptor); }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
};

/// Reads the owner, group and DACL, with its protection from inheritance, of the file open as
/// `file` into `*security`; leaves it empty where the volume keeps no security (FAT and
/// exFAT, as on most memory sticks). Failures are reported on `shown`.
Status ReadSecurity(HANDLE file, SecurityDescriptor* security, const std::string& shown);

/// Gives the file open as `to` the owner, group and DACL of `security`: the owner and group
/// where the caller may set them. The DACL goes over as it stands, inherited entries
/// included, rather than inherited anew from the directory. Failures are reported on `shown`.
Status WriteSecurity(const SecurityDescriptor& security, HANDLE to, const std::string& shown);

/// Whether the DACL of `security` lets nobody read the file but its owner, the caller, the
/// system and the administrators: a private file, as one of mode 0600 is on POSIX. A file
/// without security, or with a null DACL, is no private file.
bool IsPrivate(const SecurityDescriptor& security);

/// The security that a new file is made with to be private: its DACL, protected from the
/// directory's inheritable entries, lets only the caller, the system and the administrators
/// at it, as Windows has it for the files in a user's profile.
class PrivateSecurity {
 public:
  PrivateSecurity() = default;
  PrivateSecurity(const PrivateSecurity&) = delete;
  PrivateSecurity& operator=(const PrivateSecurity&) = delete;
  /// Builds it for the caller, of the file that messages call `shown`.
  [[nodiscard]] Status Make(const std::string& shown);
  /// The attributes to create the file with, once made.
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  std::vector<BYTE> caller_;
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace precomma

#endif  // PRECOMMA_SECURITY_WINDOWS_H_
