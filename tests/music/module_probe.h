// Helpers for the music tests: load a module into libopenmpt with its log
// captured, render it to mono samples, and measure what was rendered.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace nightrun::testing {

inline constexpr std::int32_t probe_rate = 48000;

inline std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct LoadedModule {
    std::unique_ptr<openmpt::module> module;
    std::string log;  // everything the loader reported
};

inline LoadedModule load_module(const std::vector<std::uint8_t>& bytes) {
    std::ostringstream log;
    auto module = std::make_unique<openmpt::module>(bytes, log);
    return {std::move(module), log.str()};
}

// Renders `seconds` of the module (less if it ends first), mono.
inline std::vector<float> render(openmpt::module& module, double seconds) {
    std::vector<float> out;
    std::vector<float> block(1024);
    const auto wanted = static_cast<std::size_t>(seconds * probe_rate);
    while (out.size() < wanted) {
        const auto got = module.read(probe_rate, block.size(), block.data());
        if (got == 0) break;
        out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
    }
    if (out.size() > wanted) out.resize(wanted);
    return out;
}

struct Level {
    double peak = 0;
    double rms = 0;
};

inline Level level_of(const std::vector<float>& frames, std::size_t first = 0, std::size_t count = SIZE_MAX) {
    Level l;
    const std::size_t last = std::min(frames.size(), count == SIZE_MAX ? frames.size() : first + count);
    double sum = 0;
    for (std::size_t i = first; i < last; ++i) {
        l.peak = std::max(l.peak, static_cast<double>(std::abs(frames[i])));
        sum += static_cast<double>(frames[i]) * frames[i];
    }
    if (last > first) l.rms = std::sqrt(sum / static_cast<double>(last - first));
    return l;
}

// Pitch of a steady tone, from its rising zero crossings.
inline double frequency_of(const std::vector<float>& frames, int rate) {
    std::size_t first = 0;
    std::size_t last = 0;
    int crossings = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (frames[i - 1] < 0 && frames[i] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) * static_cast<double>(rate) / static_cast<double>(last - first);
}

}  // namespace nightrun::testing
