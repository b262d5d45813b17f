#include "replace/posix/acl_posix.h"

#ifdef __linux__
#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <sys/acl.h>

#include <cerrno>
#include <cstring>
#endif

namespace precomma {

#ifdef __linux__
namespace {

/// Collects the first failure to copy an extended attribute that the caller may set.
struct AttributeErrors : error_context {
  AttributeErrors() : error_context{Record, nullptr, nullptr} {}
  // The callback's type is libattr's.
  // NOLINTNEXTLINE(cert-dcl50-cpp)
  static void Record(error_context* context, const char* /*format*/, ...) {
    auto* errors = static_cast<AttributeErrors*>(context);
    if (errors->first == 0 && errno != EPERM && errno != ENOTSUP) errors->first = errno;
  }
  int first = 0;
};

/// Which extended attributes a new file takes over: not the ACL, which is copied as such,
/// nor file capabilities, which the system itself drops from a file that is written.
int Carried(const char* name, error_context* context) {
  if (std::strcmp(name, "security.capability") == 0) return 0;
  return attr_copy_check_permissions(name, context);
}

}  // namespace

Status CopyAclAndAttributes(int from, int to, const std::string& name) {
  acl_t acl = acl_get_fd(from);
  if (acl == nullptr && errno != ENOTSUP) return Status::FromErrno(name);
  if (acl != nullptr) {
    // Read before acl_free, which may set errno itself.
    const int error = acl_set_fd(to, acl) == 0 ? 0 : errno;
    acl_free(acl);
    if (error != 0 && error != ENOTSUP)
      return Status(name, std::error_code(error, std::generic_category()));
  }
  AttributeErrors errors;
  // Each failure comes through Record, which keeps those the caller could have avoided.
  if (attr_copy_fd(name.c_str(), from, name.c_str(), to, Carried, &errors) != 0 &&
      errors.first != 0) {
    return Status(name, std::error_code(errors.first, std::generic_category()));
  }
  return {};
}
#else
Status CopyAclAndAttributes(int /*from*/, int /*to*/, const std::string& /*name*/) { return {}; }
#endif

}  // namespace precomma
