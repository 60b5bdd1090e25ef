// nightrun-sfx SOURCE OUT.wav: renders a sound-effect recipe into a mono
// 16-bit PCM WAVE file.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "sfx/recipe.h"
#include "sfx/synth.h"

namespace {

constexpr int exit_bad_source = 2;
constexpr int exit_io = 1;

std::string where(const std::string& file, int line) {
    return line > 0 ? file + ":" + std::to_string(line) : file;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace nightrun;
    if (argc != 3) {
        std::cerr << "usage: nightrun-sfx SOURCE.sfx OUT.wav\n";
        return exit_bad_source;
    }
    const std::string source = argv[1];
    const std::string target = argv[2];
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::cerr << source << ": cannot open for reading\n";
        return exit_io;
    }
    std::ostringstream text;
    text << in.rdbuf();
    try {
        const auto sfx = recipe::parse_sound_effect(text.str());
        const auto wav = synth::wav_file(synth::to_pcm16(synth::render_layers(sfx.layers, sfx.rate)), sfx.rate);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
        if (!out.flush()) {
            std::cerr << target << ": cannot write\n";
            std::remove(target.c_str());
            return exit_io;
        }
    } catch (const recipe::Error& e) {
        std::cerr << where(source, e.line()) << ": " << e.what() << "\n";
        return exit_bad_source;
    }
    return 0;
}
