/*
 * Serializes a song held in memory into the bytes of an XM module, returned as one vector. The
 * whole song is validated first, and the writing helpers lean on that: their narrowing casts and
 * padding arithmetic assume ranges the checks have already established. Output then runs strictly
 * front to back through one growing buffer: song header, order table, patterns, instruments. Each
 * pattern is packed into a buffer of its own first, because its byte count has to precede its
 * data. A song that breaks a limit ends in InvalidSong, and the caller gets no partial output.
 */
#include "xm/xm_writer.h"

#include <algorithm>
#include <string_view>

namespace nightrun::xm {
namespace {

constexpr std::uint16_t format_version = 0x0104;
// The size field itself (4), eight 16-bit fields (16) and the order table (256) make 276. A field
// added to or dropped from write_xm's header must change this number too, or readers will look for
// the first pattern in the wrong place.
constexpr std::uint32_t song_header_size = 276;        // counted from the size field on
// 4 for this size, 1 for the packing type, 2 for the rows and 2 for the packed size.
constexpr std::uint32_t pattern_header_size = 9;
// Covers everything write_instrument emits before its early return, from the size field through
// the 22 reserved bytes. It stays the same for an instrument without a sample, since the same
// fields are written then.
constexpr std::uint32_t instrument_header_size = 263;  // with the sample part
constexpr std::uint32_t sample_header_size = 40;
constexpr std::size_t song_name_length = 20;
constexpr std::size_t instrument_name_length = 22;
constexpr std::size_t sample_name_length = 22;
constexpr std::string_view tracker_name = "nightrun-xm";
constexpr int min_speed = 1;
constexpr int max_speed = 31;
constexpr int min_bpm = 32;
constexpr int max_bpm = 255;
constexpr std::uint8_t highest_effect = 35;  // 'Z'
constexpr int notes_per_keymap = 96;
constexpr std::uint8_t max_vibrato_depth = 15;
constexpr std::uint8_t max_vibrato_rate = 63;

// Marks a byte as flags rather than a note. The two can't be confused because check_pattern limits
// notes to key_off, 97, which leaves the top bit clear.
constexpr std::uint8_t packed_flag = 0x80;
constexpr std::uint8_t has_note = 0x01;
constexpr std::uint8_t has_instrument = 0x02;
constexpr std::uint8_t has_volume = 0x04;
constexpr std::uint8_t has_effect = 0x08;
constexpr std::uint8_t has_param = 0x10;

constexpr std::uint8_t envelope_on = 0x01;
constexpr std::uint8_t envelope_sustain = 0x02;
constexpr std::uint8_t envelope_loop = 0x04;
constexpr std::uint8_t sample_16bit = 0x10;

// Growing byte buffer that stores multi-byte numbers low byte first, whatever the host's byte
// order: u16(0x0104) appends 04 01.
class Writer {
public:
    void u8(std::uint8_t v) { bytes_.push_back(v); }
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v & 0xff));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v & 0xffff));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    void zeros(std::size_t n) { bytes_.insert(bytes_.end(), n, 0); }
    // Fixed-width text field, cut to fit and padded with zeros.
    void text(std::string_view s, std::size_t width) {
        // Capping n at width also keeps the subtraction below from wrapping. A text that fills the
        // field exactly gets no terminating zero.
        const auto n = std::min(s.size(), width);
        bytes_.insert(bytes_.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
        zeros(width - n);
    }
    void append(const std::vector<std::uint8_t>& more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
    }
    // Moves the buffer out, so call it last; the writer's contents should not be relied on
    // afterwards.
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

void require(bool ok, const std::string& what) {
    if (!ok) throw InvalidSong(what);
}

void check_envelope(const Envelope& env, const std::string& owner) {
    const auto& pts = env.points;
    require(pts.size() <= max_envelope_points, owner + ": more than 12 envelope points");
    for (std::size_t i = 0; i < pts.size(); ++i) {
        require(pts[i].value <= max_volume, owner + ": envelope value above 64");
        // The first point is tested alone, so pts[i - 1] is never read at i == 0. Ticks must rise
        // strictly: 0, 10, 10 is rejected.
        require(i == 0 ? pts[i].tick == 0 : pts[i].tick > pts[i - 1].tick,
                owner + ": envelope must start at tick 0 and rise");
    }
    // An unset index passes. With no points at all, any index that is set fails, even 0.
    auto in_range = [&](const std::optional<std::uint8_t>& p) { return !p || *p < pts.size(); };
    require(in_range(env.sustain) && in_range(env.loop_start) && in_range(env.loop_end),
            owner + ": envelope point index out of range");
    // Both loop ends must be set or neither. envelope_type relies on this when it looks at
    // loop_start alone. A loop whose start equals its end is allowed.
    require(env.loop_start.has_value() == env.loop_end.has_value() &&
                (!env.loop_start || *env.loop_start <= *env.loop_end),
            owner + ": envelope loop needs a start not after its end");
}

void check_instrument(const Instrument& ins, std::size_t index) {
    // Counts from 1 to match the instrument numbers used in cells, while check_pattern counts from
    // 0 to match the order list.
    const std::string owner = "instrument " + std::to_string(index + 1);
    const Sample& s = ins.sample;
    require(s.volume <= max_volume, owner + ": sample volume above 64");
    if (s.loop != LoopType::none) {
        // The start is tested before the subtraction, so the unsigned difference can't wrap. With
        // 100 frames and a start of 60, lengths 1 to 40 pass. Loop fields of an unlooped sample
        // aren't checked, and write_instrument writes zeros in their place.
        require(s.loop_length > 0 && s.loop_start < s.data.size() &&
                    s.loop_length <= s.data.size() - s.loop_start,
                owner + ": sample loop outside the sample");
    }
    check_envelope(ins.volume_envelope, owner);
    require(ins.vibrato.depth <= max_vibrato_depth && ins.vibrato.rate <= max_vibrato_rate,
            owner + ": vibrato depth above 15 or rate above 63");
}

void check_pattern(const Pattern& p, std::size_t index, const Song& song) {
    const std::string owner = "pattern " + std::to_string(index);
    require(p.channels() == song.channels, owner + ": channel count differs from the song's");
    require(p.rows() >= 1 && p.rows() <= max_rows, owner + ": rows must be 1..256");
    for (int r = 0; r < p.rows(); ++r) {
        for (int c = 0; c < p.channels(); ++c) {
            const Cell& cell = p.at(r, c);
            const std::string where = owner + " row " + std::to_string(r) + " channel " +
                                      std::to_string(c);
            require(cell.note <= key_off, where + ": note out of range");
            // Instrument numbers start at 1, so the highest valid one equals the list's size; 0
            // passes as well, even when the song has no instruments.
            require(cell.instrument <= song.instruments.size(), where + ": no such instrument");
            require(cell.effect <= highest_effect, where + ": effect out of range");
        }
    }
}

void check_song(const Song& song) {
    require(song.channels >= min_channels && song.channels <= max_channels,
            "channel count must be 1..64");
    require(song.speed >= min_speed && song.speed <= max_speed, "speed must be 1..31");
    require(song.bpm >= min_bpm && song.bpm <= max_bpm, "BPM must be 32..255");
    require(!song.orders.empty() && song.orders.size() <= max_orders,
            "order list must hold 1..256 entries");
    require(song.restart_position >= 0 &&
                static_cast<std::size_t>(song.restart_position) < song.orders.size(),
            "restart position beyond the order list");
    require(!song.patterns.empty() && song.patterns.size() <= max_patterns,
            "song must hold 1..256 patterns");
    for (auto order : song.orders)
        require(order < song.patterns.size(), "order list names a missing pattern");
    require(song.instruments.size() <= max_instruments, "more than 128 instruments");
    for (std::size_t i = 0; i < song.patterns.size(); ++i) check_pattern(song.patterns[i], i, song);
    for (std::size_t i = 0; i < song.instruments.size(); ++i)
        check_instrument(song.instruments[i], i);
}

// A cell with every field set goes out as five plain bytes; any other cell
// starts with a flag byte naming the fields that follow.
void pack_cell(Writer& out, const Cell& cell) {
    // An empty cell costs one byte, 0x80. A cell with only note 49 and instrument 1 becomes 83 31
    // 01 in hex. Fields must go out in the order of their flag bits, since a reader has nothing
    // else to tell them apart.
    std::uint8_t flags = 0;
    if (cell.note) flags |= has_note;
    if (cell.instrument) flags |= has_instrument;
    if (cell.volume) flags |= has_volume;
    if (cell.effect) flags |= has_effect;
    if (cell.param) flags |= has_param;
    constexpr std::uint8_t all = has_note | has_instrument | has_volume | has_effect | has_param;
    // With all five fields set the flag byte is left out, and the first byte is the note. Either
    // way a cell takes at most five bytes, as a flag byte is only spent when at least one field is
    // missing.
    if (flags != all) out.u8(packed_flag | flags);
    if (flags & has_note) out.u8(cell.note);
    if (flags & has_instrument) out.u8(cell.instrument);
    if (flags & has_volume) out.u8(cell.volume);
    if (flags & has_effect) out.u8(cell.effect);
    if (flags & has_param) out.u8(cell.param);
}

void write_pattern(Writer& out, const Pattern& p) {
    Writer data;
    for (int r = 0; r < p.rows(); ++r)
        for (int c = 0; c < p.channels(); ++c) pack_cell(data, p.at(r, c));
    const auto packed = data.take();
    // The size field has 16 bits, and a legal pattern can exceed it: 256 rows of 64 channels at
    // five bytes each come to 81,920. This is the one limit found during writing rather than by
    // check_song, as it depends on the packed result.
    require(packed.size() <= 0xffff, "pattern too large to pack in 64 KiB");
    out.u32(pattern_header_size);
    out.u8(0);  // packing type
    out.u16(static_cast<std::uint16_t>(p.rows()));
    out.u16(static_cast<std::uint16_t>(packed.size()));
    out.append(packed);
}

void write_envelope_points(Writer& out, const Envelope& env) {
    for (const auto& pt : env.points) {
        out.u16(pt.tick);
        out.u16(pt.value);
    }
    // The table always fills 48 bytes, 4 per point: three points give 12 bytes and 36 zeros. More
    // than 12 points would make this unsigned subtraction wrap, which check_envelope rules out.
    out.zeros((max_envelope_points - env.points.size()) * 4);
}

std::uint8_t envelope_type(const Envelope& env) {
    if (env.points.empty()) return 0;
    std::uint8_t type = envelope_on;
    if (env.sustain) type |= envelope_sustain;
    if (env.loop_start) type |= envelope_loop;
    return type;
}

void write_instrument(Writer& out, const Instrument& ins) {
    const Sample& s = ins.sample;
    const bool has_sample = !s.data.empty();
    const Envelope& env = ins.volume_envelope;

    out.u32(instrument_header_size);
    out.text(ins.name, instrument_name_length);
    out.u8(0);  // instrument type
    out.u16(has_sample ? 1 : 0);
    out.u32(sample_header_size);
    out.zeros(notes_per_keymap);  // every note plays sample 0
    write_envelope_points(out, env);
    write_envelope_points(out, Envelope{});  // no panning envelope
    out.u8(static_cast<std::uint8_t>(env.points.size()));
    out.u8(0);
    // Unset points are written as 0, which is also a valid index. The envelope type byte below
    // tells a reader whether these values count.
    out.u8(env.sustain.value_or(0));
    out.u8(env.loop_start.value_or(0));
    out.u8(env.loop_end.value_or(0));
    out.zeros(3);  // panning sustain and loop points
    out.u8(envelope_type(env));
    out.u8(0);     // panning envelope type
    out.u8(static_cast<std::uint8_t>(ins.vibrato.wave));
    out.u8(ins.vibrato.sweep);
    out.u8(ins.vibrato.depth);
    out.u8(ins.vibrato.rate);
    out.u16(ins.fadeout);
    out.zeros(22);  // reserved
    // Without a sample the sample count above is 0, so neither a sample header nor data may
    // follow; the next instrument starts right here.
    if (!has_sample) return;

    // Lengths and loop points are counted in bytes.
    constexpr std::uint32_t frame_bytes = 2;
    const bool looped = s.loop != LoopType::none;
    // From here to the name come the 40 bytes promised by sample_header_size. A loop starting at
    // frame 100 is written as byte 200.
    out.u32(static_cast<std::uint32_t>(s.data.size()) * frame_bytes);
    out.u32(looped ? s.loop_start * frame_bytes : 0);
    out.u32(looped ? s.loop_length * frame_bytes : 0);
    out.u8(s.volume);
    out.u8(static_cast<std::uint8_t>(s.finetune));
    // The loop type sits in the low bits and the sample width in bit 4, so a forward loop gives
    // 0x11.
    out.u8(static_cast<std::uint8_t>(static_cast<std::uint8_t>(s.loop) | sample_16bit));
    out.u8(s.panning);
    out.u8(static_cast<std::uint8_t>(s.relative_note));
    out.u8(0);  // reserved
    out.text(s.name, sample_name_length);

    // Sample data is stored as differences from the previous frame.
    std::int16_t previous = 0;
    // The first frame is stored unchanged, as previous starts at 0. Differences wrap modulo 65536,
    // and a reader adding them up in 16 bits gets the exact value back: going from 30000 to -30000
    // stores 5536, and 30000 + 5536 = 35536, which is -30000 as a signed 16-bit number.
    for (std::int16_t v : s.data) {
        out.u16(static_cast<std::uint16_t>(static_cast<std::uint16_t>(v) -
                                           static_cast<std::uint16_t>(previous)));
        previous = v;
    }
}

}  // namespace

std::vector<std::uint8_t> write_xm(const Song& song) {
    // Must stay ahead of all output: the casts below drop high bits silently, and the order
    // table's padding assumes no more than 256 entries.
    check_song(song);
    Writer out;
    out.text("Extended Module: ", 17);
    out.text(song.name, song_name_length);
    out.u8(0x1a);
    out.text(tracker_name, 20);
    out.u16(format_version);
    out.u32(song_header_size);
    out.u16(static_cast<std::uint16_t>(song.orders.size()));
    out.u16(static_cast<std::uint16_t>(song.restart_position));
    out.u16(static_cast<std::uint16_t>(song.channels));
    out.u16(static_cast<std::uint16_t>(song.patterns.size()));
    out.u16(static_cast<std::uint16_t>(song.instruments.size()));
    out.u16(song.linear_frequencies ? 1 : 0);
    out.u16(static_cast<std::uint16_t>(song.speed));
    out.u16(static_cast<std::uint16_t>(song.bpm));
    for (auto order : song.orders) out.u8(order);
    // The table has a fixed 256 bytes, so readers take the real length from the order count
    // written earlier; a zero here would otherwise look like pattern 0.
    out.zeros(max_orders - song.orders.size());
    for (const auto& p : song.patterns) write_pattern(out, p);
    // Instruments go out in list order because cells refer to them by position alone.
    for (const auto& ins : song.instruments) write_instrument(out, ins);
    return out.take();
}

}  // namespace nightrun::xm
