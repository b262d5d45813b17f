/*
 * Copies a file's owner, group and access list onto another file, tells whether a file's list
 * keeps its contents from other users, and builds a private list for new files. ReadSecurity()
 * fills a descriptor that WriteSecurity() and IsPrivate() then take; it stays null on a volume
 * without access lists, which the one treats as nothing to do and the other as not private.
 * CallerSid() gives both IsPrivate() and Make() the user to let in.
 */
#include "security_windows.h"

#include <aclapi.h>

namespace precomma {

namespace {

constexpr SECURITY_INFORMATION kOwners = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;

/// The SID of the user that the process runs as; empty where it cannot be read.
std::vector<BYTE> CallerSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  // The first call has no buffer and only reports the size needed, since a SID varies in length;
  // size stays 0 if even that fails.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  const bool read =
      size != 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size) != FALSE;
  CloseHandle(token);
  if (!read) return {};
  // The SID lies inside `user`, so its bytes are copied out before that buffer goes.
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

DWORD ReadSecurity(HANDLE file, SecurityDescriptor* security) {
  DWORD flags = 0;
  // A failed query of the volume does not count as "no access lists": the read below goes ahead
  // and reports its own error.
  if (GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
      !(flags & FILE_PERSISTENT_ACLS)) {
    return ERROR_SUCCESS;
  }
  return GetSecurityInfo(file, SE_FILE_OBJECT, kOwners | DACL_SECURITY_INFORMATION, nullptr,
                         nullptr, nullptr, nullptr, &security->descriptor);
}

DWORD WriteSecurity(const SecurityDescriptor& security, HANDLE to) {
  if (security.descriptor == nullptr) return ERROR_SUCCESS;
  DWORD error = ERROR_SUCCESS;
  // Setting an owner or group may need rights the caller lacks, so each attempt asks for less:
  // owner and group, then group alone, then the access list alone. The error returned is the last
  // attempt's.
  for (SECURITY_INFORMATION owners :
       {kOwners, SECURITY_INFORMATION{GROUP_SECURITY_INFORMATION}, SECURITY_INFORMATION{0}}) {
    error = SetKernelObjectSecurity(to, owners | DACL_SECURITY_INFORMATION, security.descriptor)
                ? ERROR_SUCCESS
                : GetLastError();
    if (error == ERROR_SUCCESS) break;
  }
  return error;
}

bool IsPrivate(const SecurityDescriptor& security) {
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  BOOL present = FALSE;
  PACL dacl = nullptr;
  // A missing or null list grants everyone full access, so it is not private. A list that is
  // present but has no entries grants nobody, and ends as true below.
  if (security.descriptor == nullptr ||
      !GetSecurityDescriptorOwner(security.descriptor, &owner, &defaulted) ||
      !GetSecurityDescriptorDacl(security.descriptor, &present, &dacl, &defaulted) || !present ||
      dacl == nullptr) {
    return false;
  }
  const std::vector<BYTE> caller = CallerSid();
  // Generic bits may stand unmapped in an entry, so they count as reading too. An entry with
  // FILE_WRITE_DATA alone has none of these bits and is passed over.
  constexpr ACCESS_MASK kReading = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL | MAXIMUM_ALLOWED;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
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

DWORD PrivateSecurity::Make() {
  caller_ = CallerSid();
  if (caller_.empty()) return GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_NO_TOKEN;
  BYTE system[SECURITY_MAX_SID_SIZE];
  BYTE administrators[SECURITY_MAX_SID_SIZE];
  DWORD system_size = sizeof system;
  DWORD administrators_size = sizeof administrators;
  if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &system_size) ||
      !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators,
                          &administrators_size)) {
    return GetLastError();
  }
  const PSID sids[] = {caller_.data(), system, administrators};
  DWORD size = sizeof(ACL);
  // SidStart is already the SID's first DWORD, so it is taken off. The system's 12-byte SID thus
  // needs 12 - 4 + 12 = 20 bytes.
  for (PSID sid : sids) size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
  acl_.assign(size, 0);
  auto* acl = reinterpret_cast<PACL>(acl_.data());
  if (!InitializeAcl(acl, size, ACL_REVISION)) return GetLastError();
  for (PSID sid : sids) {
    if (!AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid)) return GetLastError();
  }
  // The descriptor keeps a pointer to the list, and attributes_ one to the descriptor, so acl_ and
  // this object must stay in place while attributes_ is used. The protected flag keeps out entries
  // inherited from the directory.
  if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return GetLastError();
  }
  attributes_ = {sizeof attributes_, &descriptor_, FALSE};
  return ERROR_SUCCESS;
}

}  // namespace precomma
