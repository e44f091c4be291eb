// The off-screen context: EGL on Mesa's surfaceless platform with a GL 4.5
// core context and no surface at all; the renderer draws into its own
// framebuffer objects. Needs no display server.
#include <epoxy/egl.h>

#include "platform/linux/gl_surface.h"

namespace korvo {
namespace {

// A GL surface with no window: it only holds the EGL display and context, and every window
// operation does nothing or reports 0 x 0.
class HeadlessSurface final : public GlSurface {
public:
    ~HeadlessSurface() override
    {
        // `display_` is reset when initialisation fails, so nothing here touches a display that
        // was never initialised.
        if (display_ == EGL_NO_DISPLAY) return;
        // The context is released from this thread before it is destroyed.
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
        // The display stays initialised for the rest of the process (EGL
        // displays are process-wide; a later renderer finds it ready).
        // Terminating it unloads Mesa's driver, which strands some of the
        // driver's blocks and shows up as leaks.
        eglReleaseThread();
    }

    bool open(std::string& reason);

    bool hasWindow() const override { return false; }
    SurfaceEvent pollEvent(SurfaceKey&) override { return SurfaceEvent::None; }
    void setTitle(const char*) override {}
    void drawableSize(int& width, int& height) const override { width = height = 0; }
    void swapBuffers() override {}

private:
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
};

// Turns EGL error codes into their names for the one-line reason; codes not listed get a generic
// text.
const char* eglErrorName(EGLint error)
{
    switch (error) {
        case EGL_NOT_INITIALIZED:
            return "EGL_NOT_INITIALIZED";
        case EGL_BAD_ACCESS:
            return "EGL_BAD_ACCESS";
        case EGL_BAD_ALLOC:
            return "EGL_BAD_ALLOC";
        case EGL_BAD_ATTRIBUTE:
            return "EGL_BAD_ATTRIBUTE";
        case EGL_BAD_CONFIG:
            return "EGL_BAD_CONFIG";
        case EGL_BAD_CONTEXT:
            return "EGL_BAD_CONTEXT";
        case EGL_BAD_DISPLAY:
            return "EGL_BAD_DISPLAY";
        case EGL_BAD_MATCH:
            return "EGL_BAD_MATCH";
        case EGL_BAD_PARAMETER:
            return "EGL_BAD_PARAMETER";
        default:
            return "EGL error";
    }
}

// Each step needs the previous one, and each failure sets `reason` and returns false; whatever was
// made so far is released by the destructor.
bool HeadlessSurface::open(std::string& reason)
{
    // Passing EGL_NO_DISPLAY queries the client extensions, which name the platforms that can be
    // used before any display exists.
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
        reason = "EGL has no surfaceless platform (Mesa's EGL is needed)";
        return false;
    }
    display_ =
        eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, &major, &minor)) {
        reason = std::string("cannot initialise EGL: ") + eglErrorName(eglGetError());
        display_ = EGL_NO_DISPLAY;
        return false;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        reason = "EGL offers no desktop OpenGL";
        return false;
    }
    EGLConfig config = nullptr;
    // With EGL_KHR_no_config_context the context is created with a null config; only without it is
    // a config chosen.
    if (!epoxy_has_egl_extension(display_, "EGL_KHR_no_config_context")) {
        // Surface type 0 asks for a config that needs no surface kind, since no surface is ever
        // made.
        const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0,
                                 EGL_NONE};
        EGLint found = 0;
        if (!eglChooseConfig(display_, wanted, &config, 1, &found) || found == 0) {
            reason = "no EGL configuration for OpenGL";
            return false;
        }
    }
    // Name and value pairs, ended by EGL_NONE: a 4.5 core profile context.
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 4,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, attributes);
    if (context_ == EGL_NO_CONTEXT) {
        reason =
            std::string("cannot create an OpenGL 4.5 core context: ") + eglErrorName(eglGetError());
        return false;
    }
    // No draw or read surface is bound; the renderer's own framebuffer objects are the only
    // targets.
    if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
        reason = std::string("cannot make the context current: ") + eglErrorName(eglGetError());
        return false;
    }
    return true;
}

}  // namespace

// Null when any step fails; the partly opened surface is destroyed on return, which frees what
// `open` made.
std::unique_ptr<GlSurface> openHeadlessSurface(std::string& reason)
{
    auto surface = std::make_unique<HeadlessSurface>();
    if (!surface->open(reason)) return nullptr;
    return surface;
}

}  // namespace korvo
