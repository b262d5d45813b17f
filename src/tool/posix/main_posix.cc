/*
 * Hands ToolMain a callback, so that arguments are read only once its terminate handler is set.
 */
#include "system/platform.h"

int main(int argc, char** argv) {
  return precomma::ToolMain([&] { return precomma::ReadArguments(argc, argv); });
}
