/*
 * Compiles a text score line by line into an XM song. While an instrument or pattern block is
 * open, each line goes to that block's handler, until 'end' checks the block and appends it to the
 * song; other lines are read as top-level ones. Phrases are expanded into cells where they are
 * used, so phrases and instruments must be defined above their use, whereas names in the order are
 * looked up only after the last line. Faults found here throw Error, which ends the compile.
 */
#include "xm/score.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sfx/synth.h"

namespace nightrun::score {
namespace {

using recipe::Line;
using recipe::parse_int;
using recipe::parse_number;
using Cells = std::vector<xm::Cell>;

constexpr double xm_c4_rate = 8363.0;  // frames per second at which an untuned sample sounds C-4
constexpr int default_hit_rate = 44100;
constexpr std::size_t title_length = 20;
constexpr std::size_t instrument_name_length = 22;
constexpr int most_voices = 8;
constexpr int longest_envelope = 65535;  // ticks
constexpr int highest_fadeout = 32767;

std::string quoted(std::string_view word) { return "'" + std::string(word) + "'"; }

bool is_name(std::string_view word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// Returns -1 for a character that is not a hex digit, which hex_byte tests before it combines two
// digits.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Exactly two digits are accepted, so "40" gives 4 * 16 + 0 = 64, while "4" and "040" give
// nothing.
std::optional<std::uint8_t> hex_byte(std::string_view two) {
    if (two.size() != 2 || hex_digit(two[0]) < 0 || hex_digit(two[1]) < 0) return std::nullopt;
    return static_cast<std::uint8_t>(hex_digit(two[0]) * 16 + hex_digit(two[1]));
}

// Effect letters as trackers show them: 0-9, then A-Z for 10-35.
std::optional<std::uint8_t> effect_number(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'A' && c <= 'Z') return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

// Empty cells and key-offs fall outside this range, which is how transposing and instrument
// filling pass over them.
bool is_playable(std::uint8_t note) { return note >= xm::lowest_note && note <= xm::highest_note; }

// Volume column word "vHH" with HH hex 00..40.
std::optional<std::uint8_t> volume_word(std::string_view word) {
    // The digits are hex: v40 is 64, the loudest, and v41 is already refused.
    if (word.size() != 3 || word[0] != 'v') return std::nullopt;
    const auto v = hex_byte(word.substr(1));
    if (!v || *v > xm::max_volume) return std::nullopt;
    return xm::set_volume(*v);
}

// A leading lower-case v always means a volume. It cannot clash with an effect, because
// effect_number takes only digits and capitals. A cell has room for one volume and one effect, so
// a later modifier of the same sort replaces the earlier one.
void apply_modifier(xm::Cell& cell, std::string_view mod, std::string_view token, int line) {
    if (!mod.empty() && mod[0] == 'v') {
        const auto v = volume_word(mod);
        if (!v) throw Error(line, "in " + quoted(token) + ": volume " + quoted(mod) + " must be v00..v40 (hex)");
        cell.volume = *v;
        return;
    }
    const auto effect = mod.size() == 3 ? effect_number(mod[0]) : std::nullopt;
    const auto param = mod.size() == 3 ? hex_byte(mod.substr(1)) : std::nullopt;
    if (!effect || !param)
        throw Error(line, "in " + quoted(token) + ": " + quoted(mod) +
                              " is neither a volume (v00..v40) nor an effect (letter or digit, two hex digits)");
    cell.effect = *effect;
    cell.param = *param;
}

// The relative note and finetune that make a sample recorded at `rate`
// frames per second sound C-4 when C-4 is played.
void tune(xm::Sample& sample, double rate, int transpose, int finetune, int line) {
    // At 44100 frames per second with no shifts this is about 28.78 semitones: relative note 29,
    // and finetune (28.78 - 29) * 128, rounded to -28.
    const double semitones = 12.0 * std::log2(rate / xm_c4_rate) + transpose + finetune / 128.0;
    const auto relative = std::lround(semitones);
    const auto fine = std::clamp(std::lround((semitones - relative) * 128.0), -128L, 127L);
    // Tested on the wide integer, before the cast to eight bits could wrap it.
    if (relative < -96 || relative > 95) throw Error(line, "instrument is transposed beyond the XM range");
    sample.relative_note = static_cast<std::int8_t>(relative);
    sample.finetune = static_cast<std::int8_t>(fine);
}

// Holds the settings of an open block until 'end', because they may come in any order and the
// sample can be rendered and tuned only once all are known. A hit uses layers and rate, a tone
// uses the ToneSpec; the rest serves both.
struct PendingInstrument {
    std::string name;
    bool hit = false;
    int line = 0;
    synth::ToneSpec tone;
    std::vector<synth::Layer> layers;
    int rate = default_hit_rate;
    int transpose = 0;
    int finetune = 0;
    xm::Instrument xm;
};

// Collects cells per channel, since one channel may be written over several lines, each carrying
// on where the last one stopped.
struct PendingPattern {
    std::string name;
    int rows = 0;
    int line = 0;
    std::vector<Cells> channels;
    std::vector<int> last_line;  // per channel, for a short channel's error
};

// Keeps the line number because a pattern may be defined below the order that names it, so a wrong
// name is noticed only at the end of the text.
struct OrderEntry {
    std::string name;
    int line = 0;
};

class Compiler {
public:
    // The two blocks are never open together, since only top_level opens one and it is not called
    // while either is open. The finished song is moved out, so a Compiler serves a single run.
    xm::Song run(std::string_view text) {
        for (const auto& line : recipe::split_lines(text)) {
            if (instrument_) {
                instrument_line(line);
            } else if (pattern_) {
                pattern_line(line);
            } else {
                top_level(line);
            }
        }
        // The text ran out inside a block. The error points at the line that opened it, as no
        // later line is at fault.
        if (instrument_)
            throw Error(instrument_->line, "instrument " + quoted(instrument_->name) + " has no 'end'");
        if (pattern_) throw Error(pattern_->line, "pattern " + quoted(pattern_->name) + " has no 'end'");
        finish_song();
        return std::move(song_);
    }

private:
    // The counts include the keyword itself, so 2, 2 means a keyword and exactly one value.
    static void expect_words(const Line& line, std::size_t lowest, std::size_t highest, std::string_view usage) {
        if (line.words.size() < lowest || line.words.size() > highest)
            throw Error(line.number, "usage: " + std::string(usage));
    }

    void top_level(const Line& line) {
        const auto& w = line.words;
        const int n = line.number;
        if (w[0] == "title") {
            expect_words(line, 2, 2, "title \"NAME\"");
            if (w[1].size() > title_length) throw Error(n, "title is longer than 20 characters");
            song_.name = w[1];
        } else if (w[0] == "channels") {
            expect_words(line, 2, 2, "channels COUNT");
            // Each pattern is laid out for the channel count in force when it begins, so a later
            // change would leave patterns of differing widths.
            if (!song_.patterns.empty()) throw Error(n, "channels must come before the first pattern");
            song_.channels = parse_int(w[1], n, "channels", xm::min_channels, xm::max_channels);
            channels_set_ = true;
        } else if (w[0] == "speed") {
            expect_words(line, 2, 2, "speed TICKS_PER_ROW");
            song_.speed = parse_int(w[1], n, "speed", 1, 31);
        } else if (w[0] == "bpm") {
            expect_words(line, 2, 2, "bpm BEATS_PER_MINUTE");
            song_.bpm = parse_int(w[1], n, "bpm", 32, 255);
        } else if (w[0] == "restart") {
            expect_words(line, 2, 2, "restart ORDER_POSITION");
            song_.restart_position = parse_int(w[1], n, "restart", 0, xm::max_orders - 1);
            // Whether the position exists depends on the length of the whole order, so the line is
            // kept for the check in finish_song.
            restart_line_ = n;
        } else if (w[0] == "instrument") {
            begin_instrument(line);
        } else if (w[0] == "phrase") {
            define_phrase(line);
        } else if (w[0] == "pattern") {
            begin_pattern(line);
        } else if (w[0] == "order") {
            expect_words(line, 2, 1000, "order PATTERN...");
            // Several order lines add up to one list, in the order they are written.
            for (std::size_t i = 1; i < w.size(); ++i) order_.push_back({w[i], n});
        } else {
            throw Error(n, "unknown word " + quoted(w[0]) +
                               " (title, channels, speed, bpm, restart, instrument, phrase, pattern, order)");
        }
    }

    // ---- instruments ----

    void begin_instrument(const Line& line) {
        expect_words(line, 3, 3, "instrument NAME tone|hit");
        const auto& name = line.words[1];
        if (!is_name(name)) throw Error(line.number, "instrument name " + quoted(name) + " must be letters, digits, _");
        if (name.size() > instrument_name_length)
            throw Error(line.number, "instrument name is longer than 22 characters");
        if (instruments_.count(name)) throw Error(line.number, "instrument " + quoted(name) + " is defined twice");
        if (line.words[2] != "tone" && line.words[2] != "hit")
            throw Error(line.number, "instrument kind must be 'tone' or 'hit', not " + quoted(line.words[2]));
        // Checked before the block opens, so the instrument appended at 'end' always has room and
        // its number still fits the byte that pattern_line stores it in.
        if (song_.instruments.size() >= xm::max_instruments) throw Error(line.number, "more than 128 instruments");
        instrument_.emplace();
        instrument_->name = name;
        instrument_->hit = line.words[2] == "hit";
        instrument_->line = line.number;
        instrument_->xm.name = name;
    }

    // Settings common to both kinds are matched first, and only what is left goes to the handler
    // for the instrument's kind. Volume, panning, envelope, fadeout and vibrato are written
    // straight into the XM instrument, while transpose and finetune wait for finish_instrument,
    // since tuning also needs the sample's rate.
    void instrument_line(const Line& line) {
        auto& ins = *instrument_;
        const auto& w = line.words;
        const int n = line.number;
        const auto& key = w[0];
        if (key == "end") {
            expect_words(line, 1, 1, "end");
            finish_instrument();
        } else if (key == "volume") {
            expect_words(line, 2, 2, "volume 0..64");
            ins.xm.sample.volume = static_cast<std::uint8_t>(parse_int(w[1], n, "volume", 0, xm::max_volume));
        } else if (key == "pan") {
            expect_words(line, 2, 2, "pan 0..255");
            ins.xm.sample.panning = static_cast<std::uint8_t>(parse_int(w[1], n, "pan", 0, 255));
        } else if (key == "transpose") {
            expect_words(line, 2, 2, "transpose SEMITONES");
            ins.transpose = parse_int(w[1], n, "transpose", -48, 48);
        } else if (key == "finetune") {
            expect_words(line, 2, 2, "finetune -128..127");
            ins.finetune = parse_int(w[1], n, "finetune", -128, 127);
        } else if (key == "adsr") {
            expect_words(line, 5, 5, "adsr ATTACK DECAY SUSTAIN RELEASE");
            // adsr and envelope fill the same field, so whichever comes last in the block wins.
            ins.xm.volume_envelope = adsr(line);
        } else if (key == "envelope") {
            ins.xm.volume_envelope = envelope(line);
        } else if (key == "fadeout") {
            expect_words(line, 2, 2, "fadeout 0..32767");
            ins.xm.fadeout = static_cast<std::uint16_t>(parse_int(w[1], n, "fadeout", 0, highest_fadeout));
        } else if (key == "vibrato") {
            ins.xm.vibrato = vibrato(line);
        } else if (ins.hit) {
            hit_line(line);
        } else {
            tone_line(line);
        }
    }

    void hit_line(const Line& line) {
        auto& ins = *instrument_;
        const auto& key = line.words[0];
        if (key == "layer") {
            // Layers add up, one for each line, unlike the other settings, where a repeated line
            // replaces the value before.
            ins.layers.push_back(recipe::parse_layer(line, 1));
        } else if (key == "rate") {
            expect_words(line, 2, 2, "rate FRAMES_PER_SECOND");
            ins.rate = parse_int(line.words[1], line.number, "rate", 8000, 96000);
        } else {
            throw Error(line.number, "unknown setting " + quoted(key) +
                                         " for a hit instrument (layer, rate, volume, pan, transpose, finetune, "
                                         "adsr, envelope, fadeout, vibrato, end)");
        }
    }

    void tone_line(const Line& line) {
        auto& tone = instrument_->tone;
        const auto& w = line.words;
        const int n = line.number;
        const auto& key = w[0];
        // Each tone setting takes one value, so the count is checked once, ahead of the name. An
        // unknown word standing alone therefore gets the usage message rather than the list of
        // settings.
        expect_words(line, 2, 2, key + " VALUE");
        if (key == "wave") {
            tone.wave = recipe::parse_wave(w[1], n);
        } else if (key == "duty") {
            tone.duty = parse_number(w[1], n, "duty", 0.01, 0.99);
        } else if (key == "harmonics") {
            tone.harmonics = parse_int(w[1], n, "harmonics", 1, synth::tone_period / 2 - 1);
        } else if (key == "lowpass") {
            tone.lowpass_hz = parse_number(w[1], n, "lowpass", 1, 20000);
        } else if (key == "voices") {
            tone.voices = parse_int(w[1], n, "voices", 1, most_voices);
        } else if (key == "detune") {
            tone.detune_cents = parse_number(w[1], n, "detune", 0, 100);
        } else if (key == "seed") {
            tone.seed = static_cast<std::uint32_t>(parse_int(w[1], n, "seed", 1, 1 << 30));
        } else {
            throw Error(n, "unknown setting " + quoted(key) +
                               " for a tone instrument (wave, duty, harmonics, lowpass, voices, detune, seed, "
                               "volume, pan, transpose, finetune, adsr, envelope, fadeout, vibrato, end)");
        }
    }

    // Builds the envelope from lengths in ticks and a sustain level. "adsr 2 10 40 20" gives the
    // points 0:0, 2:64, 12:40 and 32:0, with the sustain on point 2.
    static xm::Envelope adsr(const Line& line) {
        const int n = line.number;
        const int attack = parse_int(line.words[1], n, "attack", 0, 1000);
        const int decay = parse_int(line.words[2], n, "decay", 0, 1000);
        const int sustain = parse_int(line.words[3], n, "sustain", 0, xm::max_volume);
        const int release = parse_int(line.words[4], n, "release", 1, 1000);
        xm::Envelope env;
        auto point = [&](int tick, int level) {
            env.points.push_back({static_cast<std::uint16_t>(tick), static_cast<std::uint8_t>(level)});
        };
        // With no attack the next point already lies at tick 0, and a second one there would break
        // the rule that ticks rise.
        if (attack > 0) point(0, 0);
        // Without a decay there is no fall from the peak, so the attack leads straight to the
        // sustain level.
        point(attack, decay > 0 ? xm::max_volume : sustain);
        if (decay > 0) point(attack + decay, sustain);
        // Taken before the release point is added, so it names the sustain level's point and the
        // release plays only after key-off.
        env.sustain = static_cast<std::uint8_t>(env.points.size() - 1);
        point(attack + decay + release, 0);
        return env;
    }

    // Reads TICK:LEVEL words up to the first word without a colon, then the options. In "envelope
    // 0:64 10:32 40:0 sustain 1" the note is held at level 32 until key-off.
    static xm::Envelope envelope(const Line& line) {
        const auto& w = line.words;
        const int n = line.number;
        xm::Envelope env;
        std::size_t i = 1;
        for (; i < w.size() && w[i].find(':') != std::string::npos; ++i) {
            const auto colon = w[i].find(':');
            const int tick = parse_int(std::string_view(w[i]).substr(0, colon), n, "envelope tick", 0, longest_envelope);
            const int level = parse_int(std::string_view(w[i]).substr(colon + 1), n, "envelope level", 0, xm::max_volume);
            // The first point must lie at tick 0 and each later one strictly after its
            // predecessor, so 0:64 0:32 is refused.
            if (env.points.empty() ? tick != 0 : tick <= env.points.back().tick)
                throw Error(n, "envelope ticks must start at 0 and rise");
            // Tested before the push, so the twelfth point is accepted and the thirteenth is an
            // error.
            if (env.points.size() == xm::max_envelope_points) throw Error(n, "more than 12 envelope points");
            env.points.push_back({static_cast<std::uint16_t>(tick), static_cast<std::uint8_t>(level)});
        }
        if (env.points.empty()) throw Error(n, "usage: envelope TICK:LEVEL ... [sustain POINT] [loop FIRST LAST]");
        const int last = static_cast<int>(env.points.size()) - 1;
        // Points are numbered from 0, and only those already read can be named, so three points
        // allow 0 to 2.
        auto point_index = [&](std::size_t at) {
            if (at >= w.size()) throw Error(n, "envelope " + w[at - 1] + " needs a point number");
            return static_cast<std::uint8_t>(parse_int(w[at], n, "envelope point", 0, last));
        };
        // The options may come in either order, and a repeated one replaces the earlier. Sustain
        // uses up two words and loop three. A loop may start and end on the same point.
        while (i < w.size()) {
            if (w[i] == "sustain") {
                env.sustain = point_index(i + 1);
                i += 2;
            } else if (w[i] == "loop") {
                env.loop_start = point_index(i + 1);
                env.loop_end = point_index(i + 2);
                if (*env.loop_start > *env.loop_end) throw Error(n, "envelope loop starts after it ends");
                i += 3;
            } else {
                throw Error(n, "envelope: " + quoted(w[i]) + " is not TICK:LEVEL, sustain or loop");
            }
        }
        return env;
    }

    static xm::AutoVibrato vibrato(const Line& line) {
        expect_words(line, 3, 5, "vibrato DEPTH RATE [SWEEP] [sine|square|rampdown|rampup]");
        const auto& w = line.words;
        const int n = line.number;
        xm::AutoVibrato v;
        v.depth = static_cast<std::uint8_t>(parse_int(w[1], n, "vibrato depth", 0, 15));
        v.rate = static_cast<std::uint8_t>(parse_int(w[2], n, "vibrato rate", 0, 63));
        // Wave and sweep may come in either order: a word that names no wave is read as the sweep,
        // so a misspelt wave is reported as a bad sweep number.
        for (std::size_t i = 3; i < w.size(); ++i) {
            if (w[i] == "sine") v.wave = xm::VibratoWave::sine;
            else if (w[i] == "square") v.wave = xm::VibratoWave::square;
            else if (w[i] == "rampdown") v.wave = xm::VibratoWave::ramp_down;
            else if (w[i] == "rampup") v.wave = xm::VibratoWave::ramp_up;
            else v.sweep = static_cast<std::uint8_t>(parse_int(w[i], n, "vibrato sweep", 0, 255));
        }
        return v;
    }

    // Renders the sample, tunes it and files the instrument under its number. A hit is rendered
    // from its layers at its own rate and sets no loop. A tone becomes a short table looped over
    // its whole length, so that it sounds for as long as the note is held.
    void finish_instrument() {
        auto& ins = *instrument_;
        auto& sample = ins.xm.sample;
        sample.name = ins.name;
        if (ins.hit) {
            if (ins.layers.empty()) throw Error(ins.line, "hit instrument " + quoted(ins.name) + " has no layer");
            sample.data = synth::to_pcm16(synth::render_layers(ins.layers, ins.rate));
            tune(sample, ins.rate, ins.transpose, ins.finetune, ins.line);
        } else {
            const auto table = synth::render_tone(ins.tone);
            sample.data = synth::to_pcm16(table.frames);
            sample.loop = xm::LoopType::forward;
            sample.loop_start = 0;
            sample.loop_length = static_cast<std::uint32_t>(sample.data.size());
            // A tone has no recording rate of its own. The renderer reports the rate at which its
            // table sounds C-4, and tune works from that.
            tune(sample, table.rate_at_c4, ins.transpose, ins.finetune, ins.line);
        }
        song_.instruments.push_back(std::move(ins.xm));
        // Read after the push, so the first instrument gets number 1. Number 0 stays free to mean
        // no instrument in a cell.
        instruments_[ins.name] = static_cast<int>(song_.instruments.size());
        // Must come last, because ins and sample refer into the object this destroys.
        instrument_.reset();
    }

    // ---- phrases and tokens ----

    void define_phrase(const Line& line) {
        expect_words(line, 3, 100000, "phrase NAME TOKENS...");
        const auto& name = line.words[1];
        if (!is_name(name)) throw Error(line.number, "phrase name " + quoted(name) + " must be letters, digits, _");
        if (phrases_.count(name)) throw Error(line.number, "phrase " + quoted(name) + " is defined twice");
        // The right side is evaluated before the entry is created, so a phrase may use earlier
        // phrases, but one that names itself is refused as undefined.
        phrases_[name] = tokens(line, 2);
    }

    // No run of rows can be longer than the longest pattern.
    Cells tokens(const Line& line, std::size_t first) const {
        Cells cells;
        for (std::size_t i = first; i < line.words.size(); ++i) {
            const auto more = token(line.words[i], line.number);
            cells.insert(cells.end(), more.begin(), more.end());
            // Checked after each token rather than at the end, so a line with many long repeats
            // stops soon after it passes the limit.
            if (cells.size() > xm::max_rows) throw Error(line.number, "line runs past 256 rows");
        }
        return cells;
    }

    // Turns one word into its rows. "C-4:v20/4" gives four cells, the first with the note and
    // volume 32, the other three empty so that the note rings on. Modifiers must stand before the
    // slash, as everything after it is read as the row count.
    Cells token(std::string_view word, int line) const {
        if (word.empty()) throw Error(line, "empty token");
        if (word[0] == '@') return phrase_use(word, line);
        int rows = 1;
        std::string_view body = word;
        if (const auto slash = word.find('/'); slash != std::string_view::npos) {
            rows = parse_int(word.substr(slash + 1), line, "rows of " + quoted(word), 1, xm::max_rows);
            body = word.substr(0, slash);
        }
        const auto colon = body.find(':');
        // Without a colon the position is npos, and substr then takes the whole body.
        const auto head = body.substr(0, colon);
        xm::Cell cell;
        // A lone "." matches neither branch and leaves the note empty, so ".:v20" changes the
        // volume of a note already sounding.
        if (head == "===" || head == "off") {
            cell.note = xm::key_off;
        } else if (head != ".") {
            const int note = recipe::note_number(head);
            if (!note)
                throw Error(line, quoted(word) + " is not a note (C-0..B-7, C#4), '.', '===', or @phrase");
            cell.note = static_cast<std::uint8_t>(note);
        }
        // Steps from colon to colon: "C-4:v20:A04" hands over "v20", then "A04". The last piece
        // has no colon after it, so its length is npos and it runs to the end.
        for (auto rest = colon; rest != std::string_view::npos;) {
            const auto next = body.find(':', rest + 1);
            apply_modifier(cell, body.substr(rest + 1, next == std::string_view::npos ? next : next - rest - 1),
                           word, line);
            rest = next;
        }
        Cells cells(static_cast<std::size_t>(rows));
        cells[0] = cell;
        return cells;
    }

    // Expands "@NAME", an optional signed transposition and an optional repeat count, in that
    // order. "@riff-12*2" is the phrase riff an octave lower, played twice.
    Cells phrase_use(std::string_view word, int line) const {
        const auto name_end = word.find_first_of("+-*", 1);
        const std::string name(word.substr(1, name_end == std::string_view::npos ? name_end : name_end - 1));
        const auto found = phrases_.find(name);
        if (found == phrases_.end()) throw Error(line, "no phrase " + quoted(name) + " defined before this line");
        int shift = 0;
        int repeats = 1;
        auto rest = name_end == std::string_view::npos ? std::string_view{} : word.substr(name_end);
        if (!rest.empty() && rest[0] != '*') {
            const auto star = rest.find('*');
            // The sign stays part of the number, so "-12*2" is cut at the star and "-12" is
            // parsed.
            shift = parse_int(rest.substr(0, star), line, "transposition of " + quoted(word), -95, 95);
            rest = star == std::string_view::npos ? std::string_view{} : rest.substr(star);
        }
        if (!rest.empty()) repeats = parse_int(rest.substr(1), line, "repeats of " + quoted(word), 1, xm::max_rows);
        // Tested before anything is copied. Both factors are at most 256, so the product cannot
        // overflow.
        if (found->second.size() * static_cast<std::size_t>(repeats) > xm::max_rows)
            throw Error(line, quoted(word) + " runs past 256 rows");
        Cells cells;
        for (int r = 0; r < repeats; ++r) {
            // Each cell is copied, which leaves the stored phrase untransposed for its next use.
            for (auto cell : found->second) {
                if (is_playable(cell.note)) {
                    // Added up as an int, so a note pushed below the lowest or above the highest
                    // is caught before the cast to a byte could wrap it.
                    const int note = cell.note + shift;
                    if (note < xm::lowest_note || note > xm::highest_note)
                        throw Error(line, quoted(word) + " moves a note outside C-0..B-7");
                    cell.note = static_cast<std::uint8_t>(note);
                }
                cells.push_back(cell);
            }
        }
        return cells;
    }

    // ---- patterns ----

    void begin_pattern(const Line& line) {
        expect_words(line, 3, 3, "pattern NAME ROWS");
        // The channel count sizes the cell lists below, and finish_pattern builds the pattern with
        // the same count.
        if (!channels_set_) throw Error(line.number, "'channels' must be set before the first pattern");
        const auto& name = line.words[1];
        if (!is_name(name)) throw Error(line.number, "pattern name " + quoted(name) + " must be letters, digits, _");
        if (patterns_.count(name)) throw Error(line.number, "pattern " + quoted(name) + " is defined twice");
        if (song_.patterns.size() >= xm::max_patterns) throw Error(line.number, "more than 256 patterns");
        pattern_.emplace();
        pattern_->name = name;
        pattern_->rows = parse_int(line.words[2], line.number, "rows", 1, xm::max_rows);
        pattern_->line = line.number;
        pattern_->channels.resize(static_cast<std::size_t>(song_.channels));
        pattern_->last_line.resize(static_cast<std::size_t>(song_.channels));
    }

    // Appends one line's cells to its channel. The volume, if given, must come before the delay,
    // and both before the tokens: "1 bass v20 >4 C-4/8" leaves four empty rows, then plays the
    // note at volume 32 over eight.
    void pattern_line(const Line& line) {
        auto& pat = *pattern_;
        const auto& w = line.words;
        const int n = line.number;
        if (w[0] == "end") {
            expect_words(line, 1, 1, "end");
            finish_pattern();
            return;
        }
        expect_words(line, 2, 100000, "CHANNEL INSTRUMENT|- [vHH] [>DELAY] TOKENS...  or  end");
        const int channel = parse_int(w[0], n, "channel", 1, song_.channels);
        // Stays 0 for "-", so the notes on such a line carry no instrument number.
        std::uint8_t instrument = 0;
        if (w[1] != "-") {
            const auto found = instruments_.find(w[1]);
            if (found == instruments_.end()) throw Error(n, "no instrument " + quoted(w[1]) + " defined before this line");
            instrument = static_cast<std::uint8_t>(found->second);
        }
        std::size_t first = 2;
        std::uint8_t default_volume = 0;
        if (w.size() > 2 && volume_word(w[2])) {
            default_volume = *volume_word(w[2]);
            first = 3;
        }
        std::size_t delay = 0;
        if (w.size() > first && w[first].size() > 1 && w[first][0] == '>') {
            delay = static_cast<std::size_t>(
                parse_int(std::string_view(w[first]).substr(1), n, "delay", 1, pat.rows));
            ++first;
        }
        auto& cells = pat.channels[static_cast<std::size_t>(channel - 1)];
        // Rows already filled by earlier lines. The delay's empty rows go after these, not at the
        // top of the pattern.
        const auto line_start = cells.size();
        cells.resize(cells.size() + delay);
        for (auto cell : tokens(line, first)) {
            // Only real notes receive the line's instrument and volume, and a volume written on
            // the note itself wins. Rests and key-offs are left as they are.
            if (is_playable(cell.note)) {
                cell.instrument = instrument;
                if (!cell.volume) cell.volume = default_volume;
            }
            cells.push_back(cell);
        }
        // A delayed line, an echo say, loses the rows pushed past the end.
        if (delay > 0 && cells.size() > static_cast<std::size_t>(pat.rows))
            cells.resize(std::max(line_start, static_cast<std::size_t>(pat.rows)));
        // Reached with too many rows only by a line without a delay. In a 16-row pattern, ">4"
        // before 16 rows of tokens makes 20 cells and is cut to 16, while 20 rows without a delay
        // are an error.
        if (cells.size() > static_cast<std::size_t>(pat.rows))
            throw Error(n, "channel " + std::to_string(channel) + " runs to row " + std::to_string(cells.size()) +
                               " of a " + std::to_string(pat.rows) + "-row pattern");
        pat.last_line[static_cast<std::size_t>(channel - 1)] = n;
    }

    // A channel with no lines is left silent, but one that was started must fill the pattern
    // exactly. pattern_line has already refused overruns, so a mismatch here means too few rows,
    // reported at the channel's last line.
    void finish_pattern() {
        auto& pat = *pattern_;
        xm::Pattern out(pat.rows, song_.channels);
        for (std::size_t c = 0; c < pat.channels.size(); ++c) {
            const auto& cells = pat.channels[c];
            if (cells.empty()) continue;
            if (cells.size() != static_cast<std::size_t>(pat.rows))
                throw Error(pat.last_line[c], "channel " + std::to_string(c + 1) + " fills " +
                                                  std::to_string(cells.size()) + " of " + std::to_string(pat.rows) +
                                                  " rows of pattern " + quoted(pat.name));
            for (int r = 0; r < pat.rows; ++r) out.at(r, static_cast<int>(c)) = cells[static_cast<std::size_t>(r)];
        }
        song_.patterns.push_back(std::move(out));
        // Counted from 0, unlike instrument numbers, because the order list stores pattern
        // indices.
        patterns_[pat.name] = static_cast<int>(song_.patterns.size() - 1);
        pattern_.reset();
    }

    // ---- the whole song ----

    void finish_song() {
        if (order_.empty()) throw Error(0, "no 'order' line: the song plays no pattern");
        // The entry at index max_orders is the first one too many, so the error names the line on
        // which the list overflowed.
        if (order_.size() > xm::max_orders) throw Error(order_[xm::max_orders].line, "more than 256 order entries");
        for (const auto& entry : order_) {
            const auto found = patterns_.find(entry.name);
            if (found == patterns_.end()) throw Error(entry.line, "order names no pattern " + quoted(entry.name));
            // At most 256 patterns are accepted, so the largest index, 255, still fits the byte.
            song_.orders.push_back(static_cast<std::uint8_t>(found->second));
        }
        // Positions count from 0, so an order of 8 entries allows a restart at 0 to 7.
        if (static_cast<std::size_t>(song_.restart_position) >= song_.orders.size())
            throw Error(restart_line_, "restart position " + std::to_string(song_.restart_position) +
                                           " is past the end of the order list");
        if (!channels_set_) throw Error(0, "no 'channels' line");
    }

    xm::Song song_;
    bool channels_set_ = false;
    int restart_line_ = 0;
    std::optional<PendingInstrument> instrument_;
    std::optional<PendingPattern> pattern_;
    std::map<std::string, int> instruments_;  // name to 1-based number
    std::map<std::string, int> patterns_;     // name to pattern index
    std::map<std::string, Cells> phrases_;
    std::vector<OrderEntry> order_;
};

}  // namespace

// Each call gets a fresh Compiler, so no names or settings carry over from one score to the next.
xm::Song compile(std::string_view text) {
    return Compiler().run(text);
}

}  // namespace nightrun::score
