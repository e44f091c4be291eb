// Face names on Windows: each is asked of GDI by name, and a name the system
// lacks gets GDI's default face.
#include "platform/windows/text_backend.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace korvo {
namespace {

FontDescription face(const char* name)
{
    FontDescription f;
    std::strncpy(f.faceName, name, sizeof f.faceName - 1);
    return f;
}

int CALLBACK addFace(const LOGFONTA* lf, const TEXTMETRICA*, DWORD type, LPARAM list)
{
    if ((type & TRUETYPE_FONTTYPE) && lf->lfFaceName[0] != '@')
        reinterpret_cast<std::vector<std::string>*>(list)->push_back(lf->lfFaceName);
    return 1;
}

// The installed outline faces, by name (vertical '@' variants left out).
std::vector<std::string> installedFaces()
{
    std::vector<std::string> names;
    HDC dc = GetDC(nullptr);
    LOGFONTA query{};
    query.lfCharSet = DEFAULT_CHARSET;
    EnumFontFamiliesExA(dc, &query, addFace, reinterpret_cast<LPARAM>(&names), 0);
    ReleaseDC(nullptr, dc);
    return names;
}

TEST(GdiFaces, FacesAreAskedForByNameAndMissingOnesGetTheDefaultFace)
{
    // A name the system lacks gets GDI's default face, the one an empty name
    // selects.
    const std::string byDefault = windowsFaceNameFor(face(""));
    ASSERT_FALSE(byDefault.empty());
    EXPECT_EQ(windowsFaceNameFor(face("no such face")), byDefault);
    // Any installed face is drawn as named, not only the show's own.
    const char* const showFaces[] = {"Arial", "Arial Black", "Trebuchet MS", "Segoe UI", "Georgia"};
    std::string other;
    for (const std::string& name : installedFaces()) {
        if (name == byDefault || name.size() >= sizeof(FontDescription{}.faceName) ||
            std::any_of(std::begin(showFaces), std::end(showFaces),
                        [&](const char* show) { return lstrcmpiA(show, name.c_str()) == 0; }))
            continue;
        other = name;
        break;
    }
    ASSERT_FALSE(other.empty()) << "no installed face besides the show's and the default";
    EXPECT_EQ(windowsFaceNameFor(face(other.c_str())), other);
}

}  // namespace
}  // namespace korvo
