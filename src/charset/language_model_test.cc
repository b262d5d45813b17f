#include "charset/language_model.h"

#include <gtest/gtest.h>

namespace precomma {
namespace {

TEST(LanguageModelTest, Placeholder) { EXPECT_LT(LogLikelihood("あ", Language::kJapanese), 0); }

}  // namespace
}  // namespace precomma
