// The show's spine between start-up and exit: every long-lived GPU object of
// the show (depth buffer, eight render targets, five programs, seven compute
// passes, samplers, states, quads, the title card), the seven scenes built in
// their fixed order with a loading frame after each, and the one frame
// function that the live loop, single-frame export and video capture all call
// with a music time. The music itself stays with the caller, which starts it
// after `build` and stops it between `releaseStates` and `destroy`, as the
// teardown order requires.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "show/render_size.h"
#include "show/timeline.h"

namespace korvo {

class Renderer;
class Scene;
class TextBackend;

class ShowEngine {
public:
    explicit ShowEngine(Renderer* renderer);
    ~ShowEngine();
    ShowEngine(const ShowEngine&) = delete;
    ShowEngine& operator=(const ShowEngine&) = delete;

    // Creates the GPU objects, the title card and the scenes (presenting the
    // eight loading frames), then the samplers and states. The text backend
    // must be installed before (scenes and title card draw text). False, with
    // nothing more built, when the device cannot create the depth buffer and
    // render targets at this size (out of GPU memory); destroy still applies.
    bool build();

    // One frame at music time `ms` (also given as `timeMs`): clears, draws the
    // active scene into the scene targets and runs the post-processing chain
    // into the back buffer. The caller presents (or reads the back buffer).
    void renderFrame(std::uint32_t ms, float timeMs);
    // Its two halves: the scene into the scene targets, then the chain into
    // the back buffer (apart for measuring them).
    void drawScene(std::uint32_t ms, float timeMs);
    void composeFrame(std::uint32_t ms, float timeMs);

    // Advances only the timeline's history (latched fades, corruption) over
    // the frames a real run would have shown before `ms`, without drawing;
    // used before rendering a single frame or a span from the middle.
    void replayTimeline(std::uint32_t ms, std::uint32_t frameMs);
    // Forgets what earlier frames left (latched timeline values, the camera
    // drawn last, the position and normal targets), as a new engine has it,
    // so a jump in music time can replay the history up to its target.
    void resetHistory();

    // Advances the timeline's history by one frame at music time `ms`
    // (`timeMs`) exactly as drawing that frame would, without drawing; used to
    // start a capture segment in the state a capture of the whole span has.
    void advanceTimeline(std::uint32_t ms, float timeMs);

    // Teardown, in its order: the states first, then (after the caller has
    // stopped the music) every other GPU object. The renderer is the caller's.
    void releaseStates();
    void destroy();

    Size renderSize() const { return renderSize_; }
    const FrameParameters& parameters() const { return parameters_; }
    // Play-order number of the scene drawn by the last frame; 0 for none.
    int lastScene() const { return lastScene_; }

    // Shows one loading frame: the progress ring over the whole window.
    void showLoadingFrame(float progress);

private:
    struct Gpu;
    Renderer* renderer_;
    std::unique_ptr<Gpu> gpu_;
    std::array<std::unique_ptr<Scene>, 7> scenes_;  // by play-order number - 1
    Size renderSize_{0, 0};
    FrameParameters parameters_;
    int lastScene_ = 0;
};

}  // namespace korvo
