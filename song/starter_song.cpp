// The song `korvo-song new` writes: a short song that shows the language's
// main parts and sounds finished at its defaults, the template a newcomer
// edits.
#include "song/starter_song.h"

namespace korvo::song {

// The view points into a raw string literal with static storage, so it stays valid for the whole
// program.
std::string_view starterSong()
{
    // At 110 bpm and 4 rows per beat a row lasts 60 / 440 s, about 136 ms, so 272 rows last about
    // 37.1 s. The patterns add up to the sections: beat (16 rows) times 16, and bass-line and
    // chords (64) times 4, fill rows 0 to 255; melody (32) from 128 every 32 times 4 fills 128 to
    // 255, inside the lead's active range. The OFF rows at 256 release the bass and the four pad
    // voices, leaving rows 256 to 271 for the echo and hall to ring out. Every channel reaches
    // master only through limiter. The text must not contain )song" followed by the closing
    // delimiter, which would end the literal early.
    return R"song(# A starter song: eight bars of drums, bass, pad and lead in A minor,
# played twice (the second time with the lead). Edit it and listen with
#   korvo-song play THIS.song --watch
# The language is described in song/LANGUAGE.md.
#
# 110 beats per minute, 4 rows per beat: a bar is 16 rows, the song 272 rows
# (sixteen bars and a bar of tail, about 37 seconds). Synthesizer notes
# (SuperSynth, MonoSynth) sound one octave below their names: A-3 below sounds
# as A2.

tempo 110
rows-per-beat 4
length 272

section 0 "verse"
section 128 "verse with lead"
section 256 "tail"

# ---- patterns ---------------------------------------------------------------

# One bar of drums: kick on the beats, snare on two and four, eighth hats.
pattern beat 16
  hits kick 110 "x...x...x...x..."
  hits snare 80 "....x.......x..."
  hits hat 30 accent 50 "x.x.X.x.x.x.X.x."
end

# The chords Am F C G, one a bar, four notes each (pad voices).
pattern chords 64
  0  A-4 C-5 E-5 A-5
  16 F-4 A-4 C-5 F-5
  32 G-4 C-5 E-5 G-5
  48 G-4 B-4 D-5 G-5
end

# The bass follows the chords' roots in eighths.
pattern bass-line 64
  0  A-3
  2  OFF
  4  A-3
  6  A-4
  8  A-3
  12 E-3
  16 F-3
  18 OFF
  20 F-3
  22 F-4
  24 F-3
  28 C-4
  32 C-4
  34 OFF
  36 C-4
  38 C-5
  40 C-4
  44 G-3
  48 G-3
  50 OFF
  52 G-3
  54 G-4
  56 G-3
  60 B-3
  62 OFF
end

# Two bars of melody over the chords.
pattern melody 32
  0  E-6
  4  C-6
  6  D-6
  8  E-6
  12 OFF
  16 C-6
  20 A-5
  24 G-5
  28 OFF
end

# ---- instruments --------------------------------------------------------------

channel drums DrumSynth
  set kick-sweep=37 kick-pitch=5 kick-pitch-time=22 kick-pitch-shape=200 kick-time=75
  set kick-shape=90 snare-pitch=18 snare-tone=70 snare-pitch-time=12 snare-pitch-shape=100
  set snare-time=55 snare-shape=150 hat-time=9 hat-shape=210
  play beat times 16
end

channel bass MonoSynth
  set wave1=saw wave2=square level1=200 level2=100 detune=+2
  set filter=lowpass cutoff=10 resonance=110 env-time=45 env-depth=16
  play bass-line times 4
  256 OFF
end

# A slow, wide pad: five detuned saws per note through a low-pass.
channel pad SuperSynth voices 4
  set unison=5 osc1-wave=saw osc1-level=160 osc1-transpose=0
  set osc2-wave=triangle osc2-level=100 osc2-transpose=+12 osc3-wave=none
  set detune=50 filter=lowpass cutoff=70 resonance=30
  set attack=60 decay=100 sustain=190 hold=250 release=80
  set fenv-depth=128 lfo-rate=30 lfo-depth=135 stereo=30
  play chords times 4
  256 OFF OFF OFF OFF
end

channel lead SuperSynth voices 1 active 128..271
  set unison=3 osc1-wave=saw osc1-level=180 osc1-transpose=0
  set osc2-wave=square osc2-level=60 osc2-transpose=+12 osc3-wave=none
  set detune=25 filter=lowpass cutoff=115 resonance=40
  set attack=3 decay=40 sustain=190 hold=60 release=35
  set fenv-depth=128 lfo-rate=60 lfo-depth=135 glide=3 stereo=90
  play melody at 128 every 32 times 4
end

# ---- the effect chain: the lead and the pad into an echo, all into a hall -----

channel echo StereoDelay
  set dry-left=0 dry-right=0 wet-left=120 wet-right=120
  set delay-left=98 delay-right=147 feedback-left=90 feedback-right=90
end

channel hall Reverb
  set dry=0 wet=60 damping=110 allpass=128 room=200
end

# Keeps every sample inside full scale.
channel limiter Clipper
  set drive=0 ceiling=250
end

# ---- routes: LEVEL 0-255 ---------------------------------------------------------

route drums -> limiter 170
route bass -> limiter 150
route pad -> limiter 70
route pad -> hall 50
route lead -> limiter 140
route lead -> echo 110
route echo -> hall 60
route echo -> limiter 120
route hall -> limiter 200
route limiter -> master 255
)song";
}

}  // namespace korvo::song
