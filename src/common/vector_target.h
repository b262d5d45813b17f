// Compiles the code between PRECOMMA_TARGET_BEGIN(instructions) and PRECOMMA_TARGET_END for
// `instructions`, as a kernel's file does, and all the rest for every processor.
// Compiling a whole file for them would do the same to the inline functions of the headers
// it includes, the standard ones above all, of which the linker keeps one copy for the whole
// program, perhaps one that runs only where the kernel runs. So a kernel's file includes every
// header it needs first, and within the two marks only what is its own: functions in an
// unnamed namespace, or templates of its own types.
#ifndef PRECOMMA_VECTOR_TARGET_H_
#define PRECOMMA_VECTOR_TARGET_H_

#define PRECOMMA_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define PRECOMMA_TARGET_BEGIN(instructions) \
  PRECOMMA_PRAGMA(clang attribute push(__attribute__((target(instructions))), apply_to = function))
#define PRECOMMA_TARGET_END PRECOMMA_PRAGMA(clang attribute pop)
#else
#define PRECOMMA_TARGET_BEGIN(instructions) \
  PRECOMMA_PRAGMA(GCC push_options) PRECOMMA_PRAGMA(GCC target(instructions))
#define PRECOMMA_TARGET_END PRECOMMA_PRAGMA(GCC pop_options)
#endif

#endif  // PRECOMMA_VECTOR_TARGET_H_
