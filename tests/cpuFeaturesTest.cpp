// The choice of fast paths from the processor's registers: cpuid and xgetbv values of
// processors real and odd, fed to the decoding, and the paths chosen on this machine.
#include <gtest/gtest.h>

#include <string>

#include "cipher/cpuFeatures.h"

using namespace diamond2;

namespace {

// Leaf 1 ecx and edx, leaf 7 ebx, xgetbv 0.
constexpr std::uint32_t kSse3 = 1u << 0, kSsse3 = 1u << 9, kPopcnt = 1u << 23, kOsxsave = 1u << 27, kAvx = 1u << 28;
constexpr std::uint32_t kSse2 = 1u << 26;
constexpr std::uint32_t kBmi1 = 1u << 3, kAvx2 = 1u << 5, kBmi2 = 1u << 8;
constexpr std::uint64_t kX87State = 1, kSseState = 2, kAvxState = 4;

// Leaf 0's ebx, edx, ecx.
constexpr std::uint32_t kIntel[3] = {0x756e6547u, 0x49656e69u, 0x6c65746eu};  // "GenuineIntel"
constexpr std::uint32_t kAmd[3] = {0x68747541u, 0x69746e65u, 0x444d4163u};    // "AuthenticAMD"

// Leaf 1 eax: family 6 (Haswell), and AMD families 15h, 17h, 19h and 1Ah (base family Fh
// plus the extended family).
constexpr std::uint32_t kHaswell = 0x000306C3u, kExcavator = 0x00660F01u, kZen2 = 0x00830F10u, kZen3 = 0x00A00F11u,
                        kZen5 = 0x00B00F20u;

// A processor with everything the fast paths use, whose operating system saves the wide
// registers.
CpuRegisters everything(const std::uint32_t (&vendor)[3], std::uint32_t signature)
{
    CpuRegisters registers;
    registers.maxLeaf = 0xD;
    for (int i = 0; i < 3; ++i) registers.vendor[i] = vendor[i];
    registers.leaf1Eax = signature;
    registers.leaf1Ecx = kSse3 | kSsse3 | kPopcnt | kOsxsave | kAvx;
    registers.leaf1Edx = kSse2;
    registers.leaf7Ebx = kBmi1 | kAvx2 | kBmi2;
    registers.enabledStates = kX87State | kSseState | kAvxState;
    return registers;
}

struct FeatureCase {
    const char* name;
    CpuRegisters registers;
    CpuFeatures expected;
    BlockPath blockPath;
    SchedulePath schedulePath;
};

CpuRegisters without(CpuRegisters registers, std::uint32_t leaf1Ecx, std::uint32_t leaf7Ebx = 0,
                     std::uint64_t states = 0, std::uint32_t leaf1Edx = 0)
{
    registers.leaf1Ecx &= ~leaf1Ecx;
    registers.leaf7Ebx &= ~leaf7Ebx;
    registers.enabledStates &= ~states;
    registers.leaf1Edx &= ~leaf1Edx;
    return registers;
}

CpuRegisters withMaxLeaf(CpuRegisters registers, std::uint32_t maxLeaf)
{
    registers.maxLeaf = maxLeaf;
    return registers;
}

// Expected features: ssse3, avx2, bmi2, fastPdep.
// clang-format off
const FeatureCase kFeatureCases[] = {
    {"IntelWithEverything", everything(kIntel, kHaswell), {true, true, true, true}, BlockPath::avx2,
     SchedulePath::bmi2},
    // The wide registers are not saved: xgetbv is not to be trusted without OSXSAVE (its value
    // here says they are saved), and without the SSE or the AVX state they are not.
    {"NoOsxsave", without(everything(kIntel, kHaswell), kOsxsave), {true, false, true, true}, BlockPath::ssse3,
     SchedulePath::bmi2},
    {"NoAvxState", without(everything(kIntel, kHaswell), 0, 0, kAvxState), {true, false, true, true},
     BlockPath::ssse3, SchedulePath::bmi2},
    {"NoSseState", without(everything(kIntel, kHaswell), 0, 0, kSseState), {true, false, true, true},
     BlockPath::ssse3, SchedulePath::bmi2},
    {"NoAvx", without(everything(kIntel, kHaswell), kAvx), {true, false, true, true}, BlockPath::ssse3,
     SchedulePath::bmi2},
    {"Ssse3WithoutAvx2", without(everything(kIntel, kHaswell), 0, kAvx2), {true, false, true, true},
     BlockPath::ssse3, SchedulePath::bmi2},
    {"Ssse3WithoutSse3", without(everything(kIntel, kHaswell), kSse3), {false, false, true, true},
     BlockPath::portable, SchedulePath::bmi2},
    {"Sse2Only", without(everything(kIntel, kHaswell), kSsse3 | kPopcnt | kOsxsave | kAvx, kBmi1 | kAvx2 | kBmi2),
     {false, false, false, false}, BlockPath::portable, SchedulePath::portable},
    // Leaf 7 above the highest leaf: its bits are not there, whatever the registers hold.
    {"NoLeaf7", withMaxLeaf(everything(kIntel, kHaswell), 6), {true, false, false, false}, BlockPath::ssse3,
     SchedulePath::portable},
    {"NoCpuid", CpuRegisters{}, {false, false, false, false}, BlockPath::portable, SchedulePath::portable},
    {"Bmi2WithoutBmi1", without(everything(kIntel, kHaswell), 0, kBmi1), {true, true, false, false},
     BlockPath::avx2, SchedulePath::portable},
    {"Bmi2WithoutPopcnt", without(everything(kIntel, kHaswell), kPopcnt), {true, true, false, false},
     BlockPath::avx2, SchedulePath::portable},
    {"Bmi2WithoutSse2", without(everything(kIntel, kHaswell), 0, 0, 0, kSse2), {false, false, false, false},
     BlockPath::portable, SchedulePath::portable},
    // AMD runs pdep in microcode before family 19h.
    {"AmdFamily15h", everything(kAmd, kExcavator), {true, true, true, false}, BlockPath::avx2,
     SchedulePath::portable},
    {"AmdFamily17h", everything(kAmd, kZen2), {true, true, true, false}, BlockPath::avx2, SchedulePath::portable},
    {"AmdFamily19h", everything(kAmd, kZen3), {true, true, true, true}, BlockPath::avx2, SchedulePath::bmi2},
    {"AmdFamily1Ah", everything(kAmd, kZen5), {true, true, true, true}, BlockPath::avx2, SchedulePath::bmi2},
};
// clang-format on

class FeatureDecoding : public testing::TestWithParam<FeatureCase> {};

TEST_P(FeatureDecoding, GivesTheFeaturesAndPaths)
{
    const FeatureCase& c = GetParam();
    const CpuFeatures features = decodeCpuFeatures(c.registers);
    EXPECT_EQ(features.ssse3, c.expected.ssse3);
    EXPECT_EQ(features.avx2, c.expected.avx2);
    EXPECT_EQ(features.bmi2, c.expected.bmi2);
    EXPECT_EQ(features.fastPdep, c.expected.fastPdep);
    EXPECT_EQ(chooseBlockPath(features), c.blockPath);
    EXPECT_EQ(chooseSchedulePath(features), c.schedulePath);
}

std::string featureCaseName(const testing::TestParamInfo<FeatureCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Processors, FeatureDecoding, testing::ValuesIn(kFeatureCases), featureCaseName);

// This machine: what the library uses is what its registers decode to, and a path it lacks
// cannot be forced.
TEST(CpuFeatures, ThisMachineUsesWhatItsRegistersAllow)
{
    const CpuFeatures decoded = decodeCpuFeatures(readCpuRegisters());
    const CpuFeatures& used = cpuFeatures();
    EXPECT_EQ(used.ssse3, decoded.ssse3);
    EXPECT_EQ(used.avx2, decoded.avx2);
    EXPECT_EQ(used.bmi2, decoded.bmi2);
    EXPECT_EQ(used.fastPdep, decoded.fastPdep);
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
    // And what the compiler's runtime reads off this processor on its own.
    __builtin_cpu_init();
    const bool ssse3 =
        __builtin_cpu_supports("sse2") && __builtin_cpu_supports("sse3") && __builtin_cpu_supports("ssse3");
    const bool bmi2 = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                      __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("sse2");
    EXPECT_EQ(used.ssse3, ssse3);
    EXPECT_EQ(used.avx2, ssse3 && __builtin_cpu_supports("avx2"));
    EXPECT_EQ(used.bmi2, bmi2);
#else
    // Any other processor (64-bit ARM, say) has none of the x86 paths: it runs the portable ones.
    EXPECT_FALSE(used.ssse3 || used.avx2 || used.bmi2 || used.fastPdep);
    EXPECT_EQ(chooseBlockPath(decoded), BlockPath::portable);
    EXPECT_EQ(chooseSchedulePath(decoded), SchedulePath::portable);
#endif

    chooseBestPaths();
    EXPECT_EQ(activeBlockPath(), chooseBlockPath(decoded));
    EXPECT_EQ(activeSchedulePath(), chooseSchedulePath(decoded));
    EXPECT_EQ(blockPathAvailable(BlockPath::avx2), decoded.avx2);
    EXPECT_EQ(blockPathAvailable(BlockPath::ssse3), decoded.ssse3);
    EXPECT_EQ(schedulePathAvailable(SchedulePath::bmi2), decoded.bmi2);
    EXPECT_EQ(forceBlockPath(BlockPath::avx2), decoded.avx2);
    EXPECT_EQ(forceSchedulePath(SchedulePath::bmi2), decoded.bmi2);
    EXPECT_TRUE(forceBlockPath(BlockPath::portable));
    EXPECT_EQ(activeBlockPath(), BlockPath::portable);
    chooseBestPaths();
}

}  // namespace
