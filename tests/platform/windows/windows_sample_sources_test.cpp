// The Windows sample sources: an ACM driver with GSM 6.10, the project's bank
// beside the program, and the system's General MIDI bank (drivers\gm.dls,
// then drivers\etc\gm.dls, under the system folder, in UTF-8). The codec
// itself is tested through its interface (tests/platform/gsm_codec_test.cpp).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform_samples.h"
#include "platform/windows/gsm_codec.h"

namespace korvo {
namespace {

TEST(WindowsSampleSources, AnAcmDriverOffersGsm)
{
    EXPECT_TRUE(AcmGsmCodec::available()) << "no ACM driver offers GSM 6.10";
}

TEST(WindowsSampleSources, DefaultBankLiesBesideTheProgram)
{
    char exe[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    ASSERT_GT(n, 0u);
    std::string folder(exe, n);
    folder.resize(folder.find_last_of('\\') + 1);
    EXPECT_EQ(defaultSoundBankPath(), folder + "korvo-soundbank.bin");
}


TEST(WindowsSampleSources, SystemBankLiesUnderTheSystemFolder)
{
    wchar_t folder[MAX_PATH];
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    ASSERT_GT(n, 0u);
    ASSERT_LT(n, static_cast<UINT>(MAX_PATH));
    char utf8[4 * MAX_PATH];
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, folder, static_cast<int>(n), utf8,
                                          sizeof utf8, nullptr, nullptr);
    ASSERT_GT(bytes, 0);
    const std::string system(utf8, static_cast<std::size_t>(bytes));
    EXPECT_EQ(systemSoundBankPaths(),
              (std::vector<std::string>{system + "\\drivers\\gm.dls",
                                        system + "\\drivers\\etc\\gm.dls"}));
}

}  // namespace
}  // namespace korvo
