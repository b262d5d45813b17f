#ifndef PRECOMMA_DIRECTORY_POSIX_H_
#define PRECOMMA_DIRECTORY_POSIX_H_

#include "platform.h"
#include "unique_handle.h"

namespace precomma {

struct Directory::Handle {
  UniqueDescriptor fd;
  /// The directory opened again to be locked, which a descriptor only for resolving names
  /// cannot be, while this run has its turn.
  UniqueDescriptor turn;
};

}  // namespace precomma

#endif  // PRECOMMA_DIRECTORY_POSIX_H_
