// The CPU references' own sampler, checked on hand-computed values so that
// GPU comparisons against it mean something.
#include <gtest/gtest.h>

#include "post_reference.h"

namespace korvo::reference {
namespace {

Image twoByTwo()
{
    Image image(2, 2);
    image.at(0, 0) = {0, 0, 0, 1};
    image.at(1, 0) = {1, 0, 0, 1};
    image.at(0, 1) = {0, 1, 0, 1};
    image.at(1, 1) = {1, 1, 1, 1};
    return image;
}

TEST(ReferenceSampler, BilinearWithClampAndWrap)
{
    struct Case {
        float u, v;
        Address address;
        int offsetX;
        F4 expected;
    };
    const Case cases[] = {
        {0.25f, 0.25f, Address::Clamp, 0, {0, 0, 0, 1}},          // texel centre
        {0.5f, 0.5f, Address::Clamp, 0, {0.5f, 0.5f, 0.25f, 1}},  // between all four
        {0.0f, 0.25f, Address::Clamp, 0, {0, 0, 0, 1}},           // clamped edge
        {0.0f, 0.25f, Address::Wrap, 0, {0.5f, 0, 0, 1}},         // wraps to the last column
        {0.25f, 0.25f, Address::Clamp, 1, {1, 0, 0, 1}},          // whole-texel offset
        {0.25f, 0.75f, Address::Clamp, -5, {0, 1, 0, 1}},         // offset far off, clamped
    };
    Image image = twoByTwo();
    for (const Case& c : cases) {
        F4 s = sample(image, c.u, c.v, c.address, c.offsetX, 0);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(s[i], c.expected[i]) << c.u << "," << c.v << " channel " << i;
    }
}

TEST(ReferenceSampler, PassCoordinatesReachBothEdges)
{
    F2 first = passUV(0, 0, 16, 9), last = passUV(15, 8, 16, 9);
    EXPECT_EQ(first.x, 0.0f);
    EXPECT_EQ(first.y, 0.0f);
    EXPECT_EQ(last.x, 1.0f);
    EXPECT_EQ(last.y, 1.0f);
}

}  // namespace
}  // namespace korvo::reference
