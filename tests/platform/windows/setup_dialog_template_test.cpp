// The setup dialog's in-memory template, read back field by field: header,
// caption, font and the seven controls in order, each DWORD-aligned.
#include "platform/windows/dialog/win32_setup_dialog.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace korvo {
namespace {

class TemplateReader {
public:
    explicit TemplateReader(const std::vector<std::uint8_t>& bytes) : b_(bytes) {}
    std::uint16_t word()
    {
        if (at_ + 2 > b_.size()) throw std::out_of_range("template ends early");
        std::uint16_t v = std::uint16_t(b_[at_] | b_[at_ + 1] << 8);
        at_ += 2;
        return v;
    }
    std::uint32_t dword()
    {
        std::uint32_t lo = word();
        return lo | std::uint32_t(word()) << 16;
    }
    std::uint8_t byte()
    {
        if (at_ >= b_.size()) throw std::out_of_range("template ends early");
        return b_[at_++];
    }
    std::string text()
    {
        std::string s;
        for (std::uint16_t c = word(); c != 0; c = word()) s += char(c);
        return s;
    }
    std::size_t offset() const { return at_; }
    void alignTo4() { at_ = (at_ + 3) & ~std::size_t(3); }

private:
    const std::vector<std::uint8_t>& b_;
    std::size_t at_ = 0;
};

TEST(SetupDialogTemplate, HoldsTheDialogAndItsSevenControls)
{
    const std::vector<std::uint8_t> bytes = setupDialogTemplate();
    TemplateReader r(bytes);
    EXPECT_EQ(r.word(), 1);       // version
    EXPECT_EQ(r.word(), 0xffff);  // extended
    EXPECT_EQ(r.dword(), 0u);     // help id
    EXPECT_EQ(r.dword(), 0u);     // extended style
    EXPECT_EQ(r.dword(), 0x80C808C0u);
    ASSERT_EQ(r.word(), 7);
    EXPECT_EQ(r.word(), 0);
    EXPECT_EQ(r.word(), 0);
    EXPECT_EQ(r.word(), 187);
    EXPECT_EQ(r.word(), 68);
    EXPECT_EQ(r.word(), 0);  // menu
    EXPECT_EQ(r.word(), 0);  // class
    EXPECT_EQ(r.text(), "vantrel korvo engine");
    EXPECT_EQ(r.word(), 8);
    EXPECT_EQ(r.word(), 400);
    EXPECT_EQ(r.byte(), 0);
    EXPECT_EQ(r.byte(), 238);
    EXPECT_EQ(r.text(), "Segoe UI");

    struct Expected {
        std::uint32_t id;
        std::uint16_t atom;
        const char* text;
        std::uint32_t style;
        std::uint16_t x, y, cx, cy;
    };
    const std::uint32_t base = WS_CHILD | WS_VISIBLE;
    const Expected controls[] = {
        {1, 0x80, "Run", base | BS_DEFPUSHBUTTON | WS_TABSTOP, 60, 48, 120, 14},
        {2, 0x80, "Cancel", base | BS_PUSHBUTTON | WS_TABSTOP, 6, 48, 50, 14},
        {0xffffffff, 0x82, "Resolution:", base | SS_RIGHT | WS_GROUP, 12, 20, 49, 10},
        {1001, 0x85, "", base | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 66, 18, 108, 125},
        {1007, 0x82, "V A N T R E L", base | SS_CENTER | WS_GROUP, 5, 6, 175, 10},
        {0xffffffff, 0x82, "Window style:", base | SS_RIGHT | WS_GROUP, 12, 35, 49, 10},
        {1006, 0x85, "", base | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 66, 33, 108, 125},
    };
    for (const Expected& c : controls) {
        SCOPED_TRACE(c.text);
        r.alignTo4();
        EXPECT_EQ(r.dword(), 0u);  // help id
        EXPECT_EQ(r.dword(), 0u);  // extended style
        EXPECT_EQ(r.dword(), c.style);
        EXPECT_EQ(r.word(), c.x);
        EXPECT_EQ(r.word(), c.y);
        EXPECT_EQ(r.word(), c.cx);
        EXPECT_EQ(r.word(), c.cy);
        EXPECT_EQ(r.dword(), c.id);
        EXPECT_EQ(r.word(), 0xffff);
        EXPECT_EQ(r.word(), c.atom);
        EXPECT_EQ(r.text(), c.text);
        EXPECT_EQ(r.word(), 0);  // no creation data
    }
    EXPECT_EQ(r.offset(), bytes.size());
}

TEST(SetupDialogModes, ListTheDisplaysModesAndScreenSize)
{
    const DisplayModeList list = queryDisplayModes();
    ASSERT_TRUE(list.ok);
    EXPECT_EQ(list.desktopWidth, std::uint32_t(GetSystemMetrics(SM_CXSCREEN)));
    EXPECT_EQ(list.desktopHeight, std::uint32_t(GetSystemMetrics(SM_CYSCREEN)));
    ASSERT_FALSE(list.modes.empty());
    bool desktopListed = false;
    for (const DisplayModeInfo& m : list.modes)
        desktopListed |=
            m.width == list.desktopWidth && m.height == list.desktopHeight && m.bitsPerPixel == 32;
    EXPECT_TRUE(desktopListed);
}

}  // namespace
}  // namespace korvo
