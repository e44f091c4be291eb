// The choice of the sound bank: the one the user names, else the project's
// bank beside the program where it is present, else the system's General
// MIDI bank, else the project's bank (reported missing by its reader).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform_samples.h"
#include "tests/temp_folder.h"
#include "tests/text_files.h"

namespace korvo {
namespace {

using SoundBankPathTest = testing::TempFolderTest;

TEST_F(SoundBankPathTest, LookupOrder)
{
    const std::string given = path("given.dls");  // never created: named, so taken as it is
    const std::string project = path("korvo-soundbank.bin");
    const std::string firstSystem = path("drivers/gm.dls");
    const std::string secondSystem = path("drivers/etc/gm.dls");
    const std::string folderBank = path("folder.bin");
    std::filesystem::create_directories(path("drivers/etc"));
    std::filesystem::create_directory(folderBank);

    struct Case {
        const char* what;
        std::string given;
        std::string project;
        std::vector<const char*> present;  // which of the files exist
        std::string expected;
    };
    const std::vector<std::string> system = {firstSystem, secondSystem};
    const Case cases[] = {
        {"the named bank first", given, project, {"project", "first", "second"}, given},
        {"the project's bank where present", "", project, {"project", "first", "second"}, project},
        {"then the first system bank present", "", project, {"first", "second"}, firstSystem},
        {"or the second", "", project, {"second"}, secondSystem},
        {"else the project's bank, to say it is missing", "", project, {}, project},
        {"a project bank that is no file is still chosen (its reader says so)",
         "",
         folderBank,
         {"first"},
         folderBank},
        {"program's folder unknown", "", "", {"second"}, secondSystem},
        {"nothing at all", "", "", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& file : {project, firstSystem, secondSystem})
            std::filesystem::remove(file);
        for (const char* which : c.present) {
            const std::string name = which == std::string("project") ? project
                                     : which == std::string("first") ? firstSystem
                                                                     : secondSystem;
            testing::writeText(name, "bank");
        }
        EXPECT_EQ(chooseSoundBankPath(c.given, c.project, system), c.expected);
    }
}

TEST(SoundBankPath, TheDefaultComesFromThePlatformsPaths)
{
    EXPECT_EQ(soundBankPath("some.dls"), "some.dls");
    EXPECT_EQ(soundBankPath(""),
              chooseSoundBankPath("", defaultSoundBankPath(), systemSoundBankPaths()));
}

}  // namespace
}  // namespace korvo
