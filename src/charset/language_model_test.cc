#include "charset/language_model.h"

#include <gtest/gtest.h>

namespace precomma {
namespace {

TEST(LanguageModelTest, Placeholder) { EXPECT_LT(LikelihoodOf("あ", Language::kJapanese).log, 0); }

}  // namespace
}  // namespace precomma
