// The steps the show's jobs share: the text backend, a headless renderer, the
// engine's catch-up to a music time, and the job's song checked up front.
#pragma once

#include <cstdint>
#include <memory>

#include "renderer/renderer.h"
#include "show/options.h"
#include "show/show_engine.h"
#include "show/job_song.h"

namespace korvo {

// Fonts for the text textures and text meshes, installed once per process.
void installText();

// Renders a headless engine at width x height; null (with a message) when the
// device cannot be created.
std::unique_ptr<Renderer> createHeadless(std::uint32_t width, std::uint32_t height);

// Brings the engine to the state a real run at `fps` has just before `ms`:
// the timeline's history (latched fades) over the frames before, then one
// drawn frame, which fills the position and normal targets and the camera
// state as a running show leaves them.
void catchUp(ShowEngine& engine, std::uint32_t ms, std::uint32_t fps);

// Brings the engine to the state a capture of the whole span at `fps` has
// just before its frame `first`: the catch-up the capture starts with, the
// timeline's history over the frames before `first` at their exact times,
// and frame first - 1 drawn (its targets are what frame `first` builds on).
void catchUpSpan(ShowEngine& engine, std::uint32_t fromMs, std::uint32_t fps, std::int64_t first);

// Builds the engine; on failure says so in one line (the frames would
// otherwise all be black).
bool buildEngine(ShowEngine& engine, const Renderer& renderer);

// The song of the job, checked before anything heavy starts (`output`, the
// file the job writes, is none the song text read); its messages (the
// refusal, or a compile's warnings) go to stderr. A job that writes the music
// into a file refuses a song whose bank instruments would be silent (see
// BankCheck).
bool prepareJobSong(const Options& options, const std::string& output, SongInput& song);

}  // namespace korvo
