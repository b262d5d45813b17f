#include "platform.h"

// The arguments are taken whole from the wide command line, in Unicode.
int wmain(int argc, wchar_t** argv) {
  return precomma::ToolMain([&] { return precomma::ReadArguments(argc, argv); });
}
