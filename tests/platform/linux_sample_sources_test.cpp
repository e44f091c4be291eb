#include "platform/platform_samples.h"
#include "synth/platform_sample_sources.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include "synth/sample_sources.h"

namespace korvo {
namespace {

TEST(LinuxSampleSources, DefaultBankLiesBesideTheProgram)
{
    char exe[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string dir(exe);
    dir.resize(dir.rfind('/') + 1);
    EXPECT_EQ(defaultSoundBankPath(), dir + kDefaultSoundBankName);
}

TEST(LinuxSampleSources, NoSystemBank)
{
    EXPECT_TRUE(systemSoundBankPaths().empty());
    EXPECT_EQ(soundBankPath(""), defaultSoundBankPath());
}

TEST(LinuxSampleSources, InstallsCodecAndTheGivenBank)
{
    SampleSources saved = sampleSources();
    installPlatformSampleSources("/some/bank.bin");
    ASSERT_NE(sampleSources().gsm, nullptr);
    ASSERT_NE(sampleSources().bank, nullptr);
    EXPECT_EQ(sampleSources().bank->path(), "/some/bank.bin");
    installPlatformSampleSources("");
    EXPECT_EQ(sampleSources().bank->path(), defaultSoundBankPath());
    setSampleSources(saved);
}

}  // namespace
}  // namespace korvo
