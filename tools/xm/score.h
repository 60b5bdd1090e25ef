// The text score that nightrun-xm turns into an XM module.
//
// A score is a list of lines; '#' starts a comment. Top-level lines:
//
//   title "name"            module name, at most 20 characters
//   channels 8              1..64, before the first pattern
//   speed 6                 ticks per row, 1..31
//   bpm 110                 32..255
//   restart 2               order position (from 0) the song loops back to
//   instrument NAME tone    a sustained, looping synthesized sound ... end
//   instrument NAME hit     a one-shot sound made of layers ... end
//   phrase NAME TOKENS      a named run of rows to reuse in patterns
//   pattern NAME ROWS       ROWS (1..256) rows of channel lines ... end
//   order NAME NAME ...     the song's pattern sequence (may span lines)
//
// Instruments are numbered 1, 2, ... in the order they are defined. Inside
// an instrument, for both kinds:
//
//   volume 0..64   pan 0..255   transpose SEMITONES   finetune -128..127
//   adsr ATTACK DECAY SUSTAIN RELEASE   (ticks, ticks, level 0..64, ticks)
//   envelope TICK:LEVEL ... [sustain POINT] [loop FIRST LAST]
//   fadeout 0..32767        volume fall per tick after key off
//   vibrato DEPTH RATE [SWEEP] [sine|square|rampdown|rampup]
//
// tone only:  wave sine|square|saw|triangle|noise, duty 0.01..0.99,
//             harmonics 1..127, lowpass HZ (as heard at C-4),
//             voices 1..8, detune CENTS (chorus spread), seed N
// hit only:   rate FRAMES_PER_SECOND, and one or more
//             layer key=value ...  (the same layers as a .sfx recipe)
//
// A tone plays in tune for the note it is given; a hit plays as designed at
// C-4 and higher or lower for other notes.
//
// A channel line inside a pattern is
//
//   CHANNEL INSTRUMENT [vHH] [>DELAY] TOKENS...
//
// CHANNEL counts from 1; INSTRUMENT is a name, or '-' for a line of effects
// only; vHH is the volume (hex 00..40) of every note on the line without its
// own; >DELAY starts the line DELAY rows late and drops what it then pushes
// past the pattern's end (for echoes). Lines for the same channel continue each other; every channel used
// must fill exactly ROWS rows. Tokens, one row each unless stretched:
//
//   C-4  C#4       a note, C-0..B-7
//   .              nothing new on this row
//   ===  or  off   key off (the note's release)
//   X:v20          volume column: set volume 20 (hex)
//   X:F03  X:A04   an effect and its hex parameter, as in trackers
//   X/4            the token then 3 empty rows
//   @NAME          a phrase; @NAME+12 or @NAME-5 transposed, @NAME*4 repeated
#pragma once

#include <string_view>

#include "sfx/recipe.h"
#include "xm/xm_writer.h"

namespace nightrun::score {

using recipe::Error;

// The song a score describes; throws Error naming the faulty line.
xm::Song compile(std::string_view text);

}  // namespace nightrun::score
