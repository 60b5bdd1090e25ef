/*
 * Turns recipe text into synth::Layer values in stages. split_lines cuts the text into numbered
 * lines of words, parse_sound_effect chooses by the first word of a line, and parse_layer passes
 * each key=value pair to an entry of the layer_keys table, which parses it, checks its range and
 * stores it. The first fault throws Error with its line number, so a caller gets a complete result
 * or none. Nothing is kept between calls.
 */
#include "sfx/recipe.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

namespace nightrun::recipe {
namespace {

constexpr int lowest_rate = 8000;
constexpr int highest_rate = 48000;
constexpr double longest_sound = 30.0;  // seconds
constexpr double highest_hz = 20000.0;
constexpr int c4_note = 49;

std::string quoted(std::string_view word) { return "'" + std::string(word) + "'"; }

// %g drops trailing zeros, so the limits in messages read "20000" and "0.1".
std::string shortest(double v) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%g", v);
    return text.data();
}

// A quote also ends a bare word, so key="a b" becomes the two words key= and a b.
void split_words(std::string_view text, int number, std::vector<std::string>& words) {
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Only a '#' at the start of a word gets here, because the bare-word branch below runs on
        // to the next blank or quote.
        if (c == '#') break;
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '"') {
            const auto close = text.find('"', i + 1);
            if (close == std::string_view::npos) throw Error(number, "unterminated quoted text");
            // There is no escape for a quote inside quotes. An empty pair of quotes still adds a
            // word, an empty one.
            words.emplace_back(text.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            const auto end = text.find_first_of(" \t\r\"", i);
            const auto stop = end == std::string_view::npos ? text.size() : end;
            words.emplace_back(text.substr(i, stop - i));
            i = stop;
        }
    }
}

// Lambdas without captures convert to this plain function pointer, which lets the table be
// constexpr.
struct LayerKey {
    std::string_view name;
    void (*apply)(synth::Layer&, std::string_view value, int line);
};

double seconds(std::string_view v, int line, std::string_view what) {
    return parse_number(v, line, what, 0.0, longest_sound);
}

// The synth runs a filter when its cutoff is above 0, so with a lowest value of 1 naming the key
// always switches the filter on.
double filter_hz(std::string_view v, int line, std::string_view what) {
    return parse_number(v, line, what, 1.0, highest_hz);
}

// Both the lookup in parse_layer and the list of known keys in its error message read this table,
// so a new setting needs just one entry here.
constexpr std::array layer_keys{
    LayerKey{"wave", [](synth::Layer& l, std::string_view v, int n) { l.wave = parse_wave(v, n); }},
    LayerKey{"pitch", [](synth::Layer& l, std::string_view v, int n) { l.pitch_hz = parse_pitch(v, n); }},
    LayerKey{"to", [](synth::Layer& l, std::string_view v, int n) { l.slide_to_hz = parse_pitch(v, n); }},
    LayerKey{"slide", [](synth::Layer& l, std::string_view v, int n) { l.slide_time = seconds(v, n, "slide"); }},
    LayerKey{"vibrato",
             [](synth::Layer& l, std::string_view v, int n) { l.vibrato_hz = parse_number(v, n, "vibrato", 0, 50); }},
    LayerKey{"depth",
             [](synth::Layer& l, std::string_view v, int n) {
                 l.vibrato_semitones = parse_number(v, n, "depth", 0, 12);
             }},
    LayerKey{"start", [](synth::Layer& l, std::string_view v, int n) { l.start = seconds(v, n, "start"); }},
    LayerKey{"length", [](synth::Layer& l, std::string_view v, int n) { l.length = seconds(v, n, "length"); }},
    LayerKey{"attack", [](synth::Layer& l, std::string_view v, int n) { l.attack = seconds(v, n, "attack"); }},
    LayerKey{"hold", [](synth::Layer& l, std::string_view v, int n) { l.hold = seconds(v, n, "hold"); }},
    LayerKey{"decay", [](synth::Layer& l, std::string_view v, int n) { l.decay = seconds(v, n, "decay"); }},
    LayerKey{"release", [](synth::Layer& l, std::string_view v, int n) { l.release = seconds(v, n, "release"); }},
    LayerKey{"volume",
             [](synth::Layer& l, std::string_view v, int n) { l.volume = parse_number(v, n, "volume", 0, 1); }},
    LayerKey{"lowpass", [](synth::Layer& l, std::string_view v, int n) { l.lowpass_hz = filter_hz(v, n, "lowpass"); }},
    LayerKey{"highpass",
             [](synth::Layer& l, std::string_view v, int n) { l.highpass_hz = filter_hz(v, n, "highpass"); }},
    LayerKey{"q", [](synth::Layer& l, std::string_view v, int n) { l.resonance = parse_number(v, n, "q", 0.1, 20); }},
    LayerKey{"duty", [](synth::Layer& l, std::string_view v, int n) { l.duty = parse_number(v, n, "duty", 0.01, 0.99); }},
    LayerKey{"seed",
             [](synth::Layer& l, std::string_view v, int n) {
                 // Starts at 1 because the noise generator replaces a seed of 0 with 1, which
                 // would make the two sound the same.
                 l.seed = static_cast<std::uint32_t>(parse_int(v, n, "seed", 1, 1 << 30));
             }},
};

std::string layer_key_list() {
    std::string list;
    for (const auto& k : layer_keys) list += (list.empty() ? "" : ", ") + std::string(k.name);
    return list;
}

}  // namespace

// Blank and comment lines are dropped but still counted: with text on the first and third lines,
// the results carry numbers 1 and 3.
std::vector<Line> split_lines(std::string_view text) {
    std::vector<Line> lines;
    int number = 0;
    std::size_t pos = 0;
    // pos may equal the size after a final newline; that last pass finds an empty line, drops it
    // and breaks.
    while (pos <= text.size()) {
        const auto end = text.find('\n', pos);
        const auto stop = end == std::string_view::npos ? text.size() : end;
        Line line{++number, {}};
        split_words(text.substr(pos, stop - pos), number, line.words);
        if (!line.words.empty()) lines.push_back(std::move(line));
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return lines;
}

double parse_number(std::string_view word, int line, std::string_view what, double lowest,
                    double highest) {
    double value = 0;
    const auto* first = word.data();
    const auto* last = word.data() + word.size();
    // from_chars does not accept a leading plus sign, so it is stepped over here.
    if (!word.empty() && *first == '+') ++first;
    const auto [end, ec] = std::from_chars(first, last, value);
    // Comparing end with last rejects trailing text such as "12x". from_chars also reads "inf" and
    // "nan", and a NaN would slip through the range test below, since its comparisons are false.
    if (ec != std::errc() || end != last || !std::isfinite(value))
        throw Error(line, std::string(what) + ": " + quoted(word) + " is not a number");
    if (value < lowest || value > highest)
        throw Error(line, std::string(what) + ": " + quoted(word) + " is outside " + shortest(lowest) +
                              ".." + shortest(highest));
    return value;
}

int parse_int(std::string_view word, int line, std::string_view what, int lowest, int highest) {
    int value = 0;
    const auto* first = word.data();
    const auto* last = word.data() + word.size();
    if (!word.empty() && *first == '+') ++first;
    const auto [end, ec] = std::from_chars(first, last, value);
    // "3.5" stops at the point and fails here. So does a number too large for int, which is
    // therefore reported as not whole rather than as out of range.
    if (ec != std::errc() || end != last)
        throw Error(line, std::string(what) + ": " + quoted(word) + " is not a whole number");
    if (value < lowest || value > highest)
        throw Error(line, std::string(what) + ": " + quoted(word) + " is outside " +
                              std::to_string(lowest) + ".." + std::to_string(highest));
    return value;
}

int note_number(std::string_view word) {
    if (word.size() != 3) return 0;
    // Semitones above C, since an octave starts at C while the index starts at A.
    static constexpr std::array<int, 7> semitone{9, 11, 0, 2, 4, 5, 7};  // A..G
    // Setting this bit turns an ASCII capital into its small letter.
    const char letter = static_cast<char>(word[0] | 0x20);
    if (letter < 'a' || letter > 'g') return 0;
    int s = semitone[static_cast<std::size_t>(letter - 'a')];
    if (word[1] == '#') {
        if (letter == 'e' || letter == 'b') return 0;  // no E# or B# in tracker notation
        ++s;
    } else if (word[1] != '-') {
        return 0;
    }
    if (word[2] < '0' || word[2] > '7') return 0;
    // The added 1 keeps 0 free to mean "no note". "A-4" gives 4 * 12 + 9 + 1 = 58, and "C#4" gives
    // 48 + 1 + 1 = 50.
    return (word[2] - '0') * 12 + s + 1;
}

// Twelve notes double the frequency: note 61 is twice c4_hz and note 37 is half of it.
double note_hz(int note) { return synth::c4_hz * std::exp2((note - c4_note) / 12.0); }

double parse_pitch(std::string_view word, int line) {
    // Note names are tried first. A misspelt one such as "H-4" falls through and is reported as
    // not being a number.
    if (const int note = note_number(word)) return note_hz(note);
    return parse_number(word, line, "pitch", 1.0, highest_hz);
}

synth::Wave parse_wave(std::string_view word, int line) {
    static constexpr std::array<std::pair<std::string_view, synth::Wave>, 5> waves{{
        {"sine", synth::Wave::sine},
        {"square", synth::Wave::square},
        {"saw", synth::Wave::saw},
        {"triangle", synth::Wave::triangle},
        {"noise", synth::Wave::noise},
    }};
    // The match is exact, so unlike note letters, wave names must be in lower case.
    for (const auto& [name, wave] : waves)
        if (word == name) return wave;
    throw Error(line, "unknown wave " + quoted(word) + " (sine, square, saw, triangle or noise)");
}

// Settings may come in any order, and a repeated key overwrites the earlier value. Keys left out
// keep the defaults of synth::Layer.
synth::Layer parse_layer(const Line& line, std::size_t first) {
    synth::Layer layer;
    for (std::size_t i = first; i < line.words.size(); ++i) {
        const std::string_view word = line.words[i];
        const auto eq = word.find('=');
        // The split is at the first '='. Both sides must be non-empty, so "=5" and "pitch=" are
        // refused.
        if (eq == std::string_view::npos || eq == 0 || eq + 1 == word.size())
            throw Error(line.number, "layer setting " + quoted(word) + " is not key=value");
        const auto key = word.substr(0, eq);
        const auto value = word.substr(eq + 1);
        bool known = false;
        for (const auto& k : layer_keys) {
            if (k.name == key) {
                k.apply(layer, value, line.number);
                known = true;
            }
        }
        if (!known)
            throw Error(line.number, "unknown layer setting " + quoted(key) + " (known: " + layer_key_list() + ")");
    }
    // Checked after the loop because to= may stand before slide=. Without a slide time pitch_at
    // would ignore the target and the layer would stay at its first pitch.
    if (layer.slide_to_hz > 0 && layer.slide_time <= 0)
        throw Error(line.number, "layer has to= without slide= (seconds of the slide)");
    // seconds() lets 0 through, which would render no frames.
    if (layer.length <= 0) throw Error(line.number, "layer length must be above 0");
    return layer;
}

// A rate line may follow the layers it applies to: layer times stay in seconds until rendering. If
// there are several, the last one counts.
SoundEffect parse_sound_effect(std::string_view text) {
    SoundEffect sfx;
    for (const auto& line : split_lines(text)) {
        const auto& w = line.words;
        // w[0] exists because split_lines returns no line without words.
        if (w[0] == "rate") {
            if (w.size() != 2) throw Error(line.number, "usage: rate FRAMES_PER_SECOND");
            sfx.rate = parse_int(w[1], line.number, "rate", lowest_rate, highest_rate);
        } else if (w[0] == "layer") {
            sfx.layers.push_back(parse_layer(line, 1));
        } else {
            throw Error(line.number, "unknown word " + quoted(w[0]) + " (rate or layer)");
        }
    }
    if (sfx.layers.empty()) throw Error(0, "no layer: nothing to sound");
    return sfx;
}

}  // namespace nightrun::recipe
