// The system's General MIDI bank: drivers\gm.dls, then drivers\etc\gm.dls,
// under the system folder, in UTF-8.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform_samples.h"

namespace korvo {
namespace {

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
