#ifndef PRECOMMA_DIRECTORY_POSIX_H_
#define PRECOMMA_DIRECTORY_POSIX_H_

#include "common/unique_handle.h"
#include "system/platform.h"

namespace precomma {

struct Directory::Handle {
  UniqueDescriptor fd;
  /// The directory opened again to be locked, which a descriptor only for resolving names
  /// cannot be, while this run has its turn.
  UniqueDescriptor turn;
};

}  // namespace precomma

#endif  // PRECOMMA_DIRECTORY_POSIX_H_
