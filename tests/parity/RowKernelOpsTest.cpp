// Each build of the row kernel's vector words against the engine's scalar functions, on the inputs whose bits
// depend on the exact operation (see ops/RowKernelOps.h); a build the processor cannot run is skipped with why.
#include <gtest/gtest.h>

#include <string>

#include "cpu/RowEvaluator.h"

namespace udn {
namespace sse2 {
bool checkVectorWords(char* text, int size);
}
namespace avx2 {
bool checkVectorWords(char* text, int size);
}
namespace avx2_256 {
bool checkVectorWords(char* text, int size);
}
namespace avx512 {
bool checkVectorWords(char* text, int size);
}
}  // namespace udn

namespace {

struct WordsBuild {
    udn::RowKernel kernel;
    bool (*check)(char* text, int size);
};

class RowKernelWords : public ::testing::TestWithParam<WordsBuild> {};

TEST_P(RowKernelWords, AgreeWithTheScalarFunctionsBitForBit)
{
    const char* missing = udn::rowKernelMissing(GetParam().kernel);
    if (missing != nullptr) GTEST_SKIP() << udn::rowKernelName(GetParam().kernel) << " not run: " << missing;
    char text[256];
    EXPECT_TRUE(GetParam().check(text, sizeof text)) << text;
}

INSTANTIATE_TEST_SUITE_P(Builds, RowKernelWords,
                         ::testing::Values(WordsBuild{udn::RowKernel::SSE2, &udn::sse2::checkVectorWords},
                                           WordsBuild{udn::RowKernel::AVX2, &udn::avx2::checkVectorWords},
                                           WordsBuild{udn::RowKernel::AVX2_256, &udn::avx2_256::checkVectorWords},
                                           WordsBuild{udn::RowKernel::AVX512, &udn::avx512::checkVectorWords}),
                         [](const ::testing::TestParamInfo<WordsBuild>& info) {
                             std::string name = udn::rowKernelName(info.param.kernel);
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

}  // namespace
