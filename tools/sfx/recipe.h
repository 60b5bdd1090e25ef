// The text side of the sound tools: lines of words with line numbers, note
// names, numbers with their allowed range, and the one-line `layer` recipe
// shared by sound effects and drum instruments.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sfx/synth.h"

namespace nightrun::recipe {

// A fault in a source text; line 0 means the text as a whole.
class Error : public std::runtime_error {
public:
    Error(int line, const std::string& what) : std::runtime_error(what), line_(line) {}
    int line() const { return line_; }

private:
    int line_;
};

struct Line {
    int number = 0;
    std::vector<std::string> words;
};

// Splits a text into its non-empty lines of words. A word in double quotes
// may hold spaces; a '#' that starts a word starts a comment, so "C#4" is
// one word.
std::vector<Line> split_lines(std::string_view text);

double parse_number(std::string_view word, int line, std::string_view what, double lowest,
                    double highest);
int parse_int(std::string_view word, int line, std::string_view what, int lowest, int highest);

// Tracker note names "C-4", "C#4" (letters in either case) as XM note
// numbers: 1 is C-0, 49 is C-4, 96 is B-7. Gives 0 for anything else.
int note_number(std::string_view word);
double note_hz(int note_number);

// A frequency given in hertz ("440") or as a note name ("A-4").
double parse_pitch(std::string_view word, int line);

synth::Wave parse_wave(std::string_view word, int line);

// key=value words of a layer, from `words[first]` on.
synth::Layer parse_layer(const Line& line, std::size_t first);

struct SoundEffect {
    int rate = 22050;
    std::vector<synth::Layer> layers;
};

SoundEffect parse_sound_effect(std::string_view text);

}  // namespace nightrun::recipe
