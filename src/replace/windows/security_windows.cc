/*
 * Carries the owner, group and DACL of a replaced file over to the new one, and keeps a private
 * file's copy private. ReadSecurity fills a descriptor from an open handle, which WriteSecurity
 * later applies to another handle and IsPrivate judges by who may read. A null descriptor means
 * that no security is known: WriteSecurity then succeeds without doing anything, and IsPrivate
 * answers false. PrivateSecurity::Make instead builds the attributes for creating a file that only
 * the caller, the system and the administrators may open.
 */
#include "replace/windows/security_windows.h"

#include <aclapi.h>

#include "system/windows/windows_error.h"
#include "system/windows/windows_handle.h"

namespace precomma {

namespace {

constexpr SECURITY_INFORMATION kOwners = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;

/// The SID of the user that the process runs as; failures are reported on `shown`.
StatusOr<std::vector<BYTE>> CallerSid(const std::string& shown) {
  HANDLE opened = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) {
    return FromGetLastError(shown);
  }
  const UniqueWinHandle token(opened);
  DWORD size = 0;
  // Fails by design, saying the size.
  (void)GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return FromGetLastError(shown);
  std::vector<BYTE> user(size);
  if (!GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) {
    return FromGetLastError(shown);
  }
  // The SID lies inside `user`, which ends with this function, so its bytes are copied out.
  const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  const auto* first = static_cast<const BYTE*>(sid);
  return std::vector<BYTE>(first, first + GetLengthSid(sid));
}

/// Whether `sid` is one that a private file lets at it: its owner's, the caller's, the
/// system's, the administrators', or one that stands for the owner.
bool IsOwnersOrSystems(PSID sid, PSID owner, const std::vector<BYTE>& caller) {
  if ((owner != nullptr && EqualSid(sid, owner) != FALSE) ||
      (!caller.empty() && EqualSid(sid, const_cast<BYTE*>(caller.data())) != FALSE)) {
    return true;
  }
  for (const WELL_KNOWN_SID_TYPE known : {WinLocalSystemSid, WinBuiltinAdministratorsSid,
                                          WinCreatorOwnerSid, WinCreatorOwnerRightsSid}) {
    if (IsWellKnownSid(sid, known) != FALSE) return true;
  }
  return false;
}

}  // namespace

Status ReadSecurity(HANDLE file, SecurityDescriptor* security, const std::string& shown) {
  DWORD flags = 0;
  // A volume that keeps no ACLs counts as success, with the descriptor left as it was; if the
  // query itself fails, the security is read anyway.
  if (GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
      !(flags & FILE_PERSISTENT_ACLS)) {
    return {};
  }
  // This one returns its error rather than storing it.
  const DWORD error = GetSecurityInfo(file, SE_FILE_OBJECT, kOwners | DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, nullptr, nullptr, &security->descriptor);
  return error == ERROR_SUCCESS ? Status() : WindowsFailure(shown, error);
}

Status WriteSecurity(const SecurityDescriptor& security, HANDLE to, const std::string& shown) {
  if (security.descriptor == nullptr) return {};
  Status written;
  // Tries owner and group, then the group alone, then just the DACL, since setting an owner needs
  // rights that the caller or the handle may lack. The DACL is part of each try, so success means
  // it was set; the last error is returned if all fail.
  for (SECURITY_INFORMATION owners :
       {kOwners, SECURITY_INFORMATION{GROUP_SECURITY_INFORMATION}, SECURITY_INFORMATION{0}}) {
    if (SetKernelObjectSecurity(to, owners | DACL_SECURITY_INFORMATION, security.descriptor)) {
      return {};
    }
    written = FromGetLastError(shown);
  }
  return written;
}

bool IsPrivate(const SecurityDescriptor& security) {
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  BOOL present = FALSE;
  PACL dacl = nullptr;
  // A missing or null DACL grants everyone access, so it is not private; one with no entries
  // grants nobody, passes the loop and is.
  if (security.descriptor == nullptr ||
      !GetSecurityDescriptorOwner(security.descriptor, &owner, &defaulted) ||
      !GetSecurityDescriptorDacl(security.descriptor, &present, &dacl, &defaulted) || !present ||
      dacl == nullptr) {
    return false;
  }
  // Without the caller's own SID, the owner's and the system's are still known.
  StatusOr<std::vector<BYTE>> found = CallerSid("");
  const std::vector<BYTE> caller = found.ok() ? std::move(*found) : std::vector<BYTE>();
  constexpr ACCESS_MASK kReading = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL | MAXIMUM_ALLOWED;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    // An entry that cannot be read might grant anyone, so the file is not taken as private.
    if (!GetAce(dacl, i, &entry)) return false;
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    // Entries of other kinds and those only passed on to children grant nobody this file.
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE ||
        (allowed->Header.AceFlags & INHERIT_ONLY_ACE) || !(allowed->Mask & kReading)) {
      continue;
    }
    const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if (!IsOwnersOrSystems(sid, owner, caller)) return false;
  }
  return true;
}

Status PrivateSecurity::Make(const std::string& shown) {
  StatusOr<std::vector<BYTE>> caller = CallerSid(shown);
  if (!caller.ok()) return caller.status();
  caller_ = std::move(*caller);
  BYTE system[SECURITY_MAX_SID_SIZE];
  BYTE administrators[SECURITY_MAX_SID_SIZE];
  DWORD system_size = sizeof system;
  DWORD administrators_size = sizeof administrators;
  if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &system_size) ||
      !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators,
                          &administrators_size)) {
    return FromGetLastError(shown);
  }
  const PSID sids[] = {caller_.data(), system, administrators};
  // Each entry's structure already counts the first DWORD of its SID, hence the subtraction: a
  // 12-byte SID such as the system's takes 12 - 4 + 12 = 20 bytes.
  DWORD size = sizeof(ACL);
  for (PSID sid : sids) size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
  acl_.assign(size, 0);
  auto* acl = reinterpret_cast<PACL>(acl_.data());
  if (!InitializeAcl(acl, size, ACL_REVISION)) return FromGetLastError(shown);
  for (PSID sid : sids) {
    if (!AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid)) {
      return FromGetLastError(shown);
    }
  }
  // The descriptor points into `acl_`, and `attributes_` at the descriptor, so this object must
  // stay in place and unchanged while a file is created with them. The protected flag keeps the
  // directory's inheritable entries out of the DACL.
  if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return FromGetLastError(shown);
  }
  attributes_ = {sizeof attributes_, &descriptor_, FALSE};
  return {};
}

}  // namespace precomma
