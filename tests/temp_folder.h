// A test fixture with a fresh, empty folder of its own for each test: named
// after the test and this process, since other checkouts run the suite at the
// same time, and removed afterwards (also when a test left it read-only).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace korvo::testing {

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("korvo_" + std::string(info->test_suite_name()) + "_" + std::to_string(::getpid()) +
                "_" + info->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // The names in `folder` (default: the test's), sorted: what a user would
    // see left behind.
    std::vector<std::string> names(const std::filesystem::path& folder = {}) const
    {
        std::vector<std::string> all;
        for (const auto& entry :
             std::filesystem::directory_iterator(folder.empty() ? dir_ : folder))
            all.push_back(entry.path().filename().string());
        std::sort(all.begin(), all.end());
        return all;
    }

    std::filesystem::path dir_;
};

}  // namespace korvo::testing
