// The window path under a private Xvfb: window class, title, size and place
// per style (also a window fitted to the desktop), the presented picture as
// the X server shows it (upright, scaled with its aspect kept, black bars
// where the window's shape differs), and Escape or a close request ending
// the show.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "platform/linux/gl_surface.h"
#include "renderer/mesh.h"
#include "renderer/renderer.h"
#include "renderer/shader.h"
#include "xvfb_display.h"

// Last: Xlib defines macros (None, Bool, FillSolid) that clash with C++ names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace korvo {
namespace {

// X errors of the test's own requests (a read outside the screen, say) are
// counted and fail the test. Xlib's default handler would end the process
// instead, leaving its Xvfb running and ctest waiting on its output.
int xErrors = 0;

extern "C" int countXError(Display*, XErrorEvent*)
{
    ++xErrors;
    return 0;
}

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 240;

struct Rgb {
    int r, g, b;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string reason;
        ASSERT_TRUE(xvfb_.start(kScreenWidth, kScreenHeight, reason)) << reason;
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        xErrors = 0;
        previousHandler_ = XSetErrorHandler(countXError);
    }

    void TearDown() override
    {
        renderer_.destroy();
        if (display_) {
            XSync(display_, False);
            XCloseDisplay(display_);
        }
        XSetErrorHandler(previousHandler_);
        xvfb_.stop();
        EXPECT_EQ(xErrors, 0) << "X requests of the test failed";
    }

    bool create(std::uint32_t width, std::uint32_t height, std::int32_t style,
                std::uint8_t matchDisplayMode = 0, std::uint8_t fitDesktop = 0)
    {
        DisplaySettings settings;
        settings.width = width;
        settings.height = height;
        settings.windowStyle = style;
        settings.matchDisplayMode = matchDisplayMode;
        settings.fitDesktop = fitDesktop;
        bool ok = renderer_.create(settings);
        EXPECT_TRUE(ok) << renderer_.failureReason();
        return ok;
    }

    // The top-level window of class "korvo".
    Window findWindow()
    {
        XSync(display_, False);
        Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            XClassHint hint{};
            if (XGetClassHint(display_, children[i], &hint)) {
                if (hint.res_class && std::strcmp(hint.res_class, "korvo") == 0)
                    found = children[i];
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
        }
        XFree(children);
        return found;
    }

    XWindowAttributes attributes(Window window)
    {
        XWindowAttributes a{};
        XGetWindowAttributes(display_, window, &a);
        return a;
    }

    Rgb screenPixel(int x, int y)
    {
        XImage* image =
            XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return {-1, -1, -1};
        unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return {int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
    }

    // Shows a frame cleared to `colour` with its upper half painted red.
    void presentFrame(const float colour[4])
    {
        const char* source = R"(
struct VSIn { float3 pos : POSITION; };
float4 vs_main(VSIn i) : SV_POSITION { return float4(i.pos.x, i.pos.y * 0.5 + 0.5, i.pos.z, 1); }
float4 ps_main() : SV_TARGET { return float4(1, 0, 0, 1); }
)";
        ShaderProgram program(&renderer_);
        ASSERT_TRUE(program.compile(source, std::strlen(source), StagePixel | StageVertex, "top"));
        FullScreenQuad quad(&renderer_, program.vertexStage());
        ASSERT_TRUE(quad.create());
        for (int i = 0; i < 2; ++i) {  // both buffers of the swap chain
            renderer_.pumpAndClear(colour);
            renderer_.bindBackBuffer();
            program.bind();
            quad.bind();
            quad.draw();
            renderer_.present();
        }
        XSync(display_, False);
    }

    bool pumpUntilQuit(int frames = 400)
    {
        for (int i = 0; i < frames && !renderer_.quitRequested(); ++i) {
            renderer_.pumpAndClear();
            usleep(5000);
        }
        return renderer_.quitRequested();
    }

    testing::XvfbDisplay xvfb_;
    XErrorHandler previousHandler_ = nullptr;
    Display* display_ = nullptr;
    Renderer renderer_;
};

void expectColour(Rgb got, Rgb want, const char* where)
{
    EXPECT_NEAR(got.r, want.r, 2) << where;
    EXPECT_NEAR(got.g, want.g, 2) << where;
    EXPECT_NEAR(got.b, want.b, 2) << where;
}

TEST_F(WindowTest, AnXErrorIsCountedInsteadOfEndingTheProcess)
{
    const Rgb outside = screenPixel(kScreenWidth + 10, kScreenHeight + 10);
    XSync(display_, False);
    EXPECT_EQ(outside.r, -1);
    EXPECT_EQ(xErrors, 1);
    xErrors = 0;  // expected here; any other X error fails its test
}

TEST_F(WindowTest, WindowedShowsThePresentedFrameUpright)
{
    ASSERT_TRUE(create(160, 120, Windowed));
    EXPECT_TRUE(renderer_.hasWindow());
    Window window = findWindow();
    ASSERT_NE(window, 0u);
    char* title = nullptr;
    ASSERT_TRUE(XFetchName(display_, window, &title));
    EXPECT_STREQ(title, "vantrel - now on directx 11!");
    XFree(title);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    XWindowAttributes a = attributes(window);
    EXPECT_EQ(a.width, 160);
    EXPECT_EQ(a.height, 120);
    EXPECT_EQ(a.x, (kScreenWidth - 160) / 2);
    EXPECT_EQ(a.y, (kScreenHeight - 120) / 2);

    const float blue[4] = {0.0f, 0.4f, 1.0f, 1.0f};
    presentFrame(blue);
    expectColour(screenPixel(a.x + 80, a.y + 10), {255, 0, 0}, "upper half");
    expectColour(screenPixel(a.x + 80, a.y + 110), {0, 102, 255}, "lower half");
}

TEST_F(WindowTest, WindowLargerThanTheScreenKeepsItsClientSize)
{
    ASSERT_TRUE(create(400, 300, Windowed));
    XWindowAttributes a = attributes(findWindow());
    EXPECT_EQ(a.width, 400);
    EXPECT_EQ(a.height, 300);
    EXPECT_EQ(a.x, (kScreenWidth - 400) / 2);
    EXPECT_EQ(a.y, (kScreenHeight - 300) / 2);
}

TEST_F(WindowTest, BorderlessCoversTheScreenAndKeepsTheBackBufferSize)
{
    ASSERT_TRUE(create(160, 90, Borderless));
    XWindowAttributes a = attributes(findWindow());
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    EXPECT_EQ(a.width, kScreenWidth);
    EXPECT_EQ(a.height, kScreenHeight);
    EXPECT_EQ(renderer_.width(), 160u);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    std::vector<std::uint8_t> pixels(160 * 90 * 4);
    EXPECT_TRUE(renderer_.readBackBuffer(pixels.data(), pixels.size()));

    // The 16:9 back buffer fills the 4:3 screen's width: 320 x 180 at y = 30.
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    presentFrame(green);
    expectColour(screenPixel(5, 5), {0, 0, 0}, "bar above");
    expectColour(screenPixel(5, 35), {255, 0, 0}, "top-left");
    expectColour(screenPixel(kScreenWidth - 5, 205), {0, 255, 0}, "bottom-right");
    expectColour(screenPixel(kScreenWidth - 5, kScreenHeight - 5), {0, 0, 0}, "bar below");
}

TEST(PresentGeometry, AspectFitAndLargest16x9)
{
    struct Fit {
        int w, h, areaW, areaH;
        PixelRect want;
    } fits[] = {
        {160, 90, 160, 90, {0, 0, 160, 90}},        // same size
        {160, 90, 320, 180, {0, 0, 320, 180}},      // same aspect, larger
        {160, 90, 320, 240, {0, 30, 320, 180}},     // taller area: bars above and below
        {160, 90, 400, 180, {40, 0, 320, 180}},     // wider area: bars left and right
        {1920, 1080, 801, 600, {0, 74, 801, 451}},  // 450.56 rounds to 451
        {4, 3, 5, 5, {0, 0, 5, 4}},                 // 3.75 rounds to 4
        {160, 90, 0, 0, {0, 0, 0, 0}},              // a minimised window
    };
    for (const Fit& f : fits)
        EXPECT_EQ(aspectFit(f.w, f.h, f.areaW, f.areaH), f.want)
            << f.w << "x" << f.h << " in " << f.areaW << "x" << f.areaH;

    struct Largest {
        int w, h;
        PixelSize want;
    } largest[] = {
        {1920, 1080, {1920, 1080}}, {1024, 768, {1024, 576}}, {1366, 728, {1280, 720}},
        {1280, 1024, {1280, 720}},  {800, 450, {800, 450}},   {799, 450, {784, 441}},
        {15, 100, {0, 0}},          {100, 8, {0, 0}},
    };
    for (const Largest& l : largest) EXPECT_EQ(largest16x9(l.w, l.h), l.want) << l.w << "x" << l.h;
}

TEST_F(WindowTest, FittedWindowIsTheLargest16x9OnTheDesktop)
{
    // No window manager: the usable area is the whole 320 x 240 screen and
    // the window has no frame. The requested size does not matter.
    ASSERT_TRUE(create(1920, 1080, Windowed, 0, 1));
    EXPECT_EQ(renderer_.width(), 320u);
    EXPECT_EQ(renderer_.height(), 180u);
    XWindowAttributes a = attributes(findWindow());
    EXPECT_EQ(a.width, 320);
    EXPECT_EQ(a.height, 180);
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 30);
    std::vector<std::uint8_t> pixels(320 * 180 * 4);
    EXPECT_TRUE(renderer_.readBackBuffer(pixels.data(), pixels.size()));
}

TEST_F(WindowTest, ResizedWindowLetterboxesThePicture)
{
    ASSERT_TRUE(create(160, 90, Windowed));
    Window window = findWindow();
    ASSERT_NE(window, 0u);
    const float blue[4] = {0.0f, 0.4f, 1.0f, 1.0f};
    struct Case {
        int width, height;
        PixelRect picture;  // in the window
    } cases[] = {
        {160, 120, {0, 15, 160, 90}},   // taller: bars above and below
        {240, 90, {40, 0, 160, 90}},    // wider: bars left and right
        {320, 240, {0, 30, 320, 180}},  // larger and taller: scaled up
    };
    for (const Case& c : cases) {
        // At the screen's corner, so that every pixel read is on the screen.
        XMoveResizeWindow(display_, window, 0, 0, static_cast<unsigned>(c.width),
                          static_cast<unsigned>(c.height));
        XSync(display_, False);
        for (int i = 0; i < 20 && attributes(window).width != c.width; ++i) usleep(5000);
        for (int i = 0; i < 5; ++i) {  // SDL learns the new size from the events it pumps
            presentFrame(blue);
            usleep(10000);
        }
        XWindowAttributes a = attributes(window);
        ASSERT_EQ(a.width, c.width);
        ASSERT_EQ(a.height, c.height);
        const PixelRect& p = c.picture;
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        const int midX = a.x + p.x + p.width / 2, midY = a.y + p.y + p.height / 2;
        expectColour(screenPixel(midX, a.y + p.y + 2), {255, 0, 0}, ("top " + size).c_str());
        expectColour(screenPixel(midX, a.y + p.y + p.height - 3), {0, 102, 255},
                     ("bottom " + size).c_str());
        if (p.y > 0) {
            expectColour(screenPixel(midX, a.y + p.y - 2), {0, 0, 0},
                         ("bar above " + size).c_str());
            expectColour(screenPixel(midX, a.y + p.y + p.height + 1), {0, 0, 0},
                         ("bar below " + size).c_str());
        }
        if (p.x > 0) {
            expectColour(screenPixel(a.x + p.x - 2, midY), {0, 0, 0}, ("bar left " + size).c_str());
            expectColour(screenPixel(a.x + p.x + p.width + 1, midY), {0, 0, 0},
                         ("bar right " + size).c_str());
        }
    }
}

TEST_F(WindowTest, FullscreenWithEitherDisplayModeChoice)
{
    // Xvfb has one mode, the screen's; a smaller request has no mode of its
    // own size, and then matching the mode changes nothing.
    struct Case {
        std::uint32_t width, height;
        std::uint8_t match;
    };
    const Case cases[] = {
        {160, 120, 1}, {kScreenWidth, kScreenHeight, 0}, {kScreenWidth, kScreenHeight, 1}};
    for (const Case& c : cases) {
        ASSERT_TRUE(create(c.width, c.height, Fullscreen, c.match))
            << c.width << " " << int(c.match);
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        presentFrame(white);
        expectColour(screenPixel(kScreenWidth / 2, kScreenHeight - 5), {255, 255, 255},
                     c.match ? "matched mode" : "display's mode");
        renderer_.destroy();
    }
}

TEST_F(WindowTest, EscapeRequestsQuitInEveryStyle)
{
    for (std::int32_t style : {Windowed, Fullscreen, Borderless}) {
        ASSERT_TRUE(create(kScreenWidth, kScreenHeight, style)) << style;
        EXPECT_FALSE(renderer_.quitRequested());
        KeyCode escape = XKeysymToKeycode(display_, XK_Escape);
        XTestFakeKeyEvent(display_, escape, True, 0);
        XTestFakeKeyEvent(display_, escape, False, 0);
        XFlush(display_);
        EXPECT_TRUE(pumpUntilQuit()) << style;
        renderer_.destroy();
    }
}

TEST_F(WindowTest, OtherKeysDoNotRequestQuit)
{
    ASSERT_TRUE(create(160, 120, Windowed));
    KeyCode space = XKeysymToKeycode(display_, XK_space);
    XTestFakeKeyEvent(display_, space, True, 0);
    XTestFakeKeyEvent(display_, space, False, 0);
    XFlush(display_);
    EXPECT_FALSE(pumpUntilQuit(60));
}

TEST_F(WindowTest, CloseRequestRequestsQuit)
{
    ASSERT_TRUE(create(160, 120, Windowed));
    Window window = findWindow();
    ASSERT_NE(window, 0u);
    // What a window manager sends when the user closes the window.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
    EXPECT_TRUE(pumpUntilQuit());
}

}  // namespace
}  // namespace korvo
