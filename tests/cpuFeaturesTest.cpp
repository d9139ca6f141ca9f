// SPDX-License-Identifier: BSD-2-Clause
// The choice of fast paths from the processor's registers: cpuid and xgetbv values of
// processors real and odd, fed to the decoding; the features a user's list turns off; and the
// paths chosen on this machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cipher/cpuFeatures.h"

using namespace diamond2;

namespace {

// Leaf 1 ecx and edx, leaf 7 ebx and ecx, xgetbv 0.
constexpr std::uint32_t kSse3 = 1u << 0, kSsse3 = 1u << 9, kPopcnt = 1u << 23, kOsxsave = 1u << 27, kAvx = 1u << 28;
constexpr std::uint32_t kSse2 = 1u << 26;
constexpr std::uint32_t kBmi1 = 1u << 3, kAvx2 = 1u << 5, kBmi2 = 1u << 8;
constexpr std::uint32_t kAvx512F = 1u << 16, kAvx512Dq = 1u << 17, kAvx512Bw = 1u << 30, kAvx512Vl = 1u << 31;
constexpr std::uint32_t kAvx512Vbmi = 1u << 1, kGfni = 1u << 8;
constexpr std::uint64_t kX87State = 1, kSseState = 2, kAvxState = 4;
constexpr std::uint64_t kOpmaskState = 0x20, kZmmHigh256State = 0x40, kHigh16ZmmState = 0x80;

// Leaf 0's ebx, edx, ecx.
constexpr std::uint32_t kIntel[3] = {0x756e6547u, 0x49656e69u, 0x6c65746eu};  // "GenuineIntel"
constexpr std::uint32_t kAmd[3] = {0x68747541u, 0x69746e65u, 0x444d4163u};    // "AuthenticAMD"

// Leaf 1 eax: family 6 (Haswell, Skylake-SP, Ice Lake-SP), and AMD families 15h, 17h, 19h
// (Zen 3, Zen 4) and 1Ah (base family Fh plus the extended family).
constexpr std::uint32_t kHaswell = 0x000306C3u, kSkylakeServer = 0x00050654u, kIceLakeServer = 0x000606A6u,
                        kExcavator = 0x00660F01u, kZen2 = 0x00830F10u, kZen3 = 0x00A00F11u, kZen4 = 0x00A10F11u,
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

// The same with AVX-512 F, BW, VL, DQ and VBMI and GFNI, its registers saved (Ice Lake, Zen 4).
CpuRegisters withAvx512(CpuRegisters registers)
{
    registers.leaf7Ebx |= kAvx512F | kAvx512Dq | kAvx512Bw | kAvx512Vl;
    registers.leaf7Ecx |= kAvx512Vbmi | kGfni;
    registers.enabledStates |= kOpmaskState | kZmmHigh256State | kHigh16ZmmState;
    return registers;
}

// GFNI alone (Alder Lake has it with AVX2 and no AVX-512).
CpuRegisters withGfni(CpuRegisters registers)
{
    registers.leaf7Ecx |= kGfni;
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
                     std::uint64_t states = 0, std::uint32_t leaf1Edx = 0, std::uint32_t leaf7Ecx = 0)
{
    registers.leaf1Ecx &= ~leaf1Ecx;
    registers.leaf7Ebx &= ~leaf7Ebx;
    registers.enabledStates &= ~states;
    registers.leaf1Edx &= ~leaf1Edx;
    registers.leaf7Ecx &= ~leaf7Ecx;
    return registers;
}

CpuRegisters withMaxLeaf(CpuRegisters registers, std::uint32_t maxLeaf)
{
    registers.maxLeaf = maxLeaf;
    return registers;
}

// Expected features: ssse3, avx2, avx512, bmi2, fastPdep, gfni.
// clang-format off
const FeatureCase kFeatureCases[] = {
    {"IntelWithEverything", everything(kIntel, kHaswell), {true, true, false, true, true}, BlockPath::avx2,
     SchedulePath::bmi2},
    // The wide registers are not saved: xgetbv is not to be trusted without OSXSAVE (its value
    // here says they are saved), and without the SSE or the AVX state they are not.
    {"NoOsxsave", without(everything(kIntel, kHaswell), kOsxsave), {true, false, false, true, true}, BlockPath::ssse3,
     SchedulePath::bmi2},
    {"NoAvxState", without(everything(kIntel, kHaswell), 0, 0, kAvxState), {true, false, false, true, true},
     BlockPath::ssse3, SchedulePath::bmi2},
    {"NoSseState", without(everything(kIntel, kHaswell), 0, 0, kSseState), {true, false, false, true, true},
     BlockPath::ssse3, SchedulePath::bmi2},
    {"NoAvx", without(everything(kIntel, kHaswell), kAvx), {true, false, false, true, true}, BlockPath::ssse3,
     SchedulePath::bmi2},
    {"Ssse3WithoutAvx2", without(everything(kIntel, kHaswell), 0, kAvx2), {true, false, false, true, true},
     BlockPath::ssse3, SchedulePath::bmi2},
    {"Ssse3WithoutSse3", without(everything(kIntel, kHaswell), kSse3), {false, false, false, true, true},
     BlockPath::portable, SchedulePath::bmi2},
    {"Sse2Only", without(everything(kIntel, kHaswell), kSsse3 | kPopcnt | kOsxsave | kAvx, kBmi1 | kAvx2 | kBmi2),
     {false, false, false, false, false}, BlockPath::portable, SchedulePath::portable},
    // Leaf 7 above the highest leaf: its bits are not there, whatever the registers hold.
    {"NoLeaf7", withMaxLeaf(withAvx512(everything(kIntel, kIceLakeServer)), 6), {true, false, false, false, false},
     BlockPath::ssse3, SchedulePath::portable},
    {"NoCpuid", CpuRegisters{}, {false, false, false, false, false}, BlockPath::portable, SchedulePath::portable},
    {"Bmi2WithoutBmi1", without(everything(kIntel, kHaswell), 0, kBmi1), {true, true, false, false, false},
     BlockPath::avx2, SchedulePath::portable},
    {"Bmi2WithoutPopcnt", without(everything(kIntel, kHaswell), kPopcnt), {true, true, false, false, false},
     BlockPath::avx2, SchedulePath::portable},
    {"Bmi2WithoutSse2", without(everything(kIntel, kHaswell), 0, 0, 0, kSse2), {false, false, false, false, false},
     BlockPath::portable, SchedulePath::portable},
    // AMD runs pdep in microcode before family 19h.
    {"AmdFamily15h", everything(kAmd, kExcavator), {true, true, false, true, false}, BlockPath::avx2,
     SchedulePath::portable},
    {"AmdFamily17h", everything(kAmd, kZen2), {true, true, false, true, false}, BlockPath::avx2,
     SchedulePath::portable},
    {"AmdFamily19h", everything(kAmd, kZen3), {true, true, false, true, true}, BlockPath::avx2, SchedulePath::bmi2},
    {"AmdFamily1Ah", everything(kAmd, kZen5), {true, true, false, true, true}, BlockPath::avx2, SchedulePath::bmi2},
    // AVX-512 with VBMI, and the opmask and both halves of the 512-bit registers saved.
    {"IntelWithAvx512", withAvx512(everything(kIntel, kIceLakeServer)), {true, true, true, true, true, true},
     BlockPath::avx512Gfni, SchedulePath::bmi2},
    {"AmdFamily19hWithAvx512", withAvx512(everything(kAmd, kZen4)), {true, true, true, true, true, true},
     BlockPath::avx512Gfni, SchedulePath::bmi2},
    {"AmdFamily1AhWithAvx512", withAvx512(everything(kAmd, kZen5)), {true, true, true, true, true, true},
     BlockPath::avx512Gfni, SchedulePath::bmi2},
    // AVX-512 F, BW and VL without VBMI (Skylake-SP, whose GFNI is missing too), and F, BW or
    // VL missing alone.
    {"Avx512WithoutVbmi", without(withAvx512(everything(kIntel, kSkylakeServer)), 0, 0, 0, 0, kAvx512Vbmi | kGfni),
     {true, true, false, true, true}, BlockPath::avx2, SchedulePath::bmi2},
    {"Avx512WithoutBw", without(withAvx512(everything(kIntel, kIceLakeServer)), 0, kAvx512Bw),
     {true, true, false, true, true}, BlockPath::avx2, SchedulePath::bmi2},
    {"Avx512WithoutF", without(withAvx512(everything(kIntel, kIceLakeServer)), 0, kAvx512F),
     {true, true, false, true, true}, BlockPath::avx2, SchedulePath::bmi2},
    {"Avx512WithoutVl", without(withAvx512(everything(kIntel, kIceLakeServer)), 0, kAvx512Vl),
     {true, true, false, true, true}, BlockPath::avx2, SchedulePath::bmi2},
    // DQ is not needed; without GFNI (Cannon Lake has VBMI without it) the AVX-512 path
    // without it. GFNI without AVX-512 (Alder Lake) or without VBMI does not count.
    {"Avx512WithoutDq", without(withAvx512(everything(kIntel, kIceLakeServer)), 0, kAvx512Dq),
     {true, true, true, true, true, true}, BlockPath::avx512Gfni, SchedulePath::bmi2},
    {"Avx512WithoutGfni", without(withAvx512(everything(kIntel, kIceLakeServer)), 0, 0, 0, 0, kGfni),
     {true, true, true, true, true, false}, BlockPath::avx512, SchedulePath::bmi2},
    {"GfniWithoutAvx512", withGfni(everything(kIntel, kHaswell)),
     {true, true, false, true, true, false}, BlockPath::avx2, SchedulePath::bmi2},
    {"GfniWithAvx512WithoutVbmi", without(withAvx512(everything(kIntel, kIceLakeServer)), 0, 0, 0, 0, kAvx512Vbmi),
     {true, true, false, true, true, false}, BlockPath::avx2, SchedulePath::bmi2},
    // An operating system that saves the AVX state but not the opmask, or not one half of the
    // 512-bit registers.
    {"NoOpmaskState", without(withAvx512(everything(kIntel, kIceLakeServer)), 0, 0, kOpmaskState),
     {true, true, false, true, true}, BlockPath::avx2, SchedulePath::bmi2},
    {"NoZmmHigh256State", without(withAvx512(everything(kIntel, kIceLakeServer)), 0, 0, kZmmHigh256State),
     {true, true, false, true, true}, BlockPath::avx2, SchedulePath::bmi2},
    {"NoHigh16ZmmState", without(withAvx512(everything(kAmd, kZen5)), 0, 0, kHigh16ZmmState),
     {true, true, false, true, true}, BlockPath::avx2, SchedulePath::bmi2},
    // The AVX-512 states saved but not the AVX one, or no AVX2: AVX-512 needs both.
    {"Avx512WithoutAvxState", without(withAvx512(everything(kIntel, kIceLakeServer)), 0, 0, kAvxState),
     {true, false, false, true, true}, BlockPath::ssse3, SchedulePath::bmi2},
    {"Avx512WithoutAvx2", without(withAvx512(everything(kAmd, kZen5)), 0, kAvx2), {true, false, false, true, true},
     BlockPath::ssse3, SchedulePath::bmi2},
};
// clang-format on

class FeatureDecoding : public testing::TestWithParam<FeatureCase> {};

TEST_P(FeatureDecoding, GivesTheFeaturesAndPaths)
{
    const FeatureCase& c = GetParam();
    const CpuFeatures features = decodeCpuFeatures(c.registers);
    EXPECT_EQ(features.ssse3, c.expected.ssse3);
    EXPECT_EQ(features.avx2, c.expected.avx2);
    EXPECT_EQ(features.avx512, c.expected.avx512);
    EXPECT_EQ(features.bmi2, c.expected.bmi2);
    EXPECT_EQ(features.fastPdep, c.expected.fastPdep);
    EXPECT_EQ(features.gfni, c.expected.gfni);
    EXPECT_EQ(chooseBlockPath(features), c.blockPath);
    EXPECT_EQ(chooseSchedulePath(features), c.schedulePath);
}

std::string featureCaseName(const testing::TestParamInfo<FeatureCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Processors, FeatureDecoding, testing::ValuesIn(kFeatureCases), featureCaseName);

// The features a list of names turns off, from a processor with all of them. Expected: ssse3,
// avx2, avx512, bmi2, fastPdep, gfni.
struct ClearingCase {
    const char* name;
    const char* list;
    CpuFeatures expected;
};

// clang-format off
const ClearingCase kClearingCases[] = {
    {"Nothing", nullptr, {true, true, true, true, true, true}},
    {"Empty", "", {true, true, true, true, true, true}},
    {"Gfni", "gfni", {true, true, true, true, true, false}},
    // What builds on a cleared feature goes with it.
    {"Avx512AndGfni", "avx512", {true, true, false, true, true, false}},
    {"Avx2AndAvx512", "avx2", {true, false, false, true, true, false}},
    {"Ssse3AndAllAbove", "ssse3", {false, false, false, true, true, false}},
    {"Bmi2AndPdep", "bmi2", {true, true, true, false, false, true}},
    {"SeveralNames", "gfni,bmi2", {true, true, true, false, false, false}},
    {"AnyCaseAndSpaces", " AVX2 ,\tBmi2 ", {true, false, false, false, false, false}},
    // Names it does not know, or names that only begin or end like a known one, clear nothing.
    {"UnknownNames", "sse4,avx,avx5122,xavx2,gfni2,,", {true, true, true, true, true, true}},
    {"UnknownBesideKnown", "frobnicate,ssse3", {false, false, false, true, true, false}},
};
// clang-format on

class FeatureClearing : public testing::TestWithParam<ClearingCase> {};

TEST_P(FeatureClearing, LeavesTheOthers)
{
    const ClearingCase& c = GetParam();
    const CpuFeatures features = clearFeatures(CpuFeatures{true, true, true, true, true, true}, c.list);
    EXPECT_EQ(features.ssse3, c.expected.ssse3);
    EXPECT_EQ(features.avx2, c.expected.avx2);
    EXPECT_EQ(features.avx512, c.expected.avx512);
    EXPECT_EQ(features.bmi2, c.expected.bmi2);
    EXPECT_EQ(features.fastPdep, c.expected.fastPdep);
    EXPECT_EQ(features.gfni, c.expected.gfni);
}

std::string clearingCaseName(const testing::TestParamInfo<ClearingCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Lists, FeatureClearing, testing::ValuesIn(kClearingCases), clearingCaseName);

// Clearing never turns on what the processor lacks.
TEST(FeatureClearing, NeverAddsAFeature)
{
    const CpuFeatures none = clearFeatures(CpuFeatures{}, "gfni,avx512,avx2,ssse3,bmi2");
    EXPECT_FALSE(none.ssse3 || none.avx2 || none.avx512 || none.bmi2 || none.fastPdep || none.gfni);
    const CpuFeatures some = clearFeatures(CpuFeatures{true, false, false, true, false}, "frobnicate");
    EXPECT_TRUE(some.ssse3 && some.bmi2);
    EXPECT_FALSE(some.avx2 || some.avx512 || some.fastPdep || some.gfni);
}

// This machine: what the library uses is what its registers decode to, and a path it lacks
// cannot be forced.
TEST(CpuFeatures, ThisMachineUsesWhatItsRegistersAllow)
{
    const CpuFeatures decoded = decodeCpuFeatures(readCpuRegisters());
    const CpuFeatures& used = cpuFeatures();
    EXPECT_EQ(used.ssse3, decoded.ssse3);
    EXPECT_EQ(used.avx2, decoded.avx2);
    EXPECT_EQ(used.avx512, decoded.avx512);
    EXPECT_EQ(used.bmi2, decoded.bmi2);
    EXPECT_EQ(used.fastPdep, decoded.fastPdep);
    EXPECT_EQ(used.gfni, decoded.gfni);
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
    // And what the compiler's runtime reads off this processor on its own.
    __builtin_cpu_init();
    const bool ssse3 =
        __builtin_cpu_supports("sse2") && __builtin_cpu_supports("sse3") && __builtin_cpu_supports("ssse3");
    const bool bmi2 = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                      __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("sse2");
    EXPECT_EQ(used.ssse3, ssse3);
    EXPECT_EQ(used.avx2, ssse3 && __builtin_cpu_supports("avx2"));
    EXPECT_EQ(used.avx512, used.avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi"));
    EXPECT_EQ(used.gfni, used.avx512 && __builtin_cpu_supports("gfni"));
    EXPECT_EQ(used.bmi2, bmi2);
#else
    // Any other processor (64-bit ARM, say) has none of the x86 paths: it runs the portable ones.
    EXPECT_FALSE(used.ssse3 || used.avx2 || used.bmi2 || used.fastPdep || used.gfni);
    EXPECT_EQ(chooseBlockPath(decoded), BlockPath::portable);
    EXPECT_EQ(chooseSchedulePath(decoded), SchedulePath::portable);
#endif

    // The paths in use: the best of what the user's DIAMOND2_CLEAR_CPUID (if any) leaves.
    chooseBestPaths();
    const CpuFeatures usable = clearFeatures(decoded, std::getenv("DIAMOND2_CLEAR_CPUID"));
    EXPECT_EQ(activeBlockPath(), chooseBlockPath(usable));
    EXPECT_EQ(activeSchedulePath(), chooseSchedulePath(usable));
    EXPECT_EQ(blockPathAvailable(BlockPath::avx512Gfni), decoded.gfni);
    EXPECT_EQ(blockPathAvailable(BlockPath::avx512), decoded.avx512);
    EXPECT_EQ(blockPathAvailable(BlockPath::avx2), decoded.avx2);
    EXPECT_EQ(blockPathAvailable(BlockPath::ssse3), decoded.ssse3);
    EXPECT_EQ(schedulePathAvailable(SchedulePath::bmi2), decoded.bmi2);
    EXPECT_EQ(forceBlockPath(BlockPath::avx512Gfni), decoded.gfni);
    EXPECT_EQ(forceBlockPath(BlockPath::avx512), decoded.avx512);
    EXPECT_EQ(forceBlockPath(BlockPath::avx2), decoded.avx2);
    EXPECT_EQ(forceSchedulePath(SchedulePath::bmi2), decoded.bmi2);
    EXPECT_TRUE(forceBlockPath(BlockPath::portable));
    EXPECT_EQ(activeBlockPath(), BlockPath::portable);
    chooseBestPaths();
}

}  // namespace
