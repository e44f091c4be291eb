// Whole-file text helpers for tests that check what a program read or wrote.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace korvo::testing {

// The file's bytes; empty when it cannot be read.
inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace korvo::testing
