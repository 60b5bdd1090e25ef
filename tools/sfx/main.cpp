// nightrun-sfx SOURCE OUT.wav: renders a sound-effect recipe into a mono
// 16-bit PCM WAVE file.
#include <iostream>

#include "common/source_files.h"
#include "sfx/recipe.h"
#include "sfx/synth.h"

int main(int argc, char** argv) {
    using namespace nightrun;
    if (argc != 3) {
        std::cerr << "usage: nightrun-sfx SOURCE.sfx OUT.wav\n";
        return tools::exit_bad_source;
    }
    const std::string source = argv[1];
    const std::string target = argv[2];
    std::string text;
    if (!tools::read_source(source, text)) {
        std::cerr << source << ": cannot open for reading\n";
        return tools::exit_io;
    }
    try {
        const auto sfx = recipe::parse_sound_effect(text);
        const auto wav = synth::wav_file(synth::to_pcm16(synth::render_layers(sfx.layers, sfx.rate)), sfx.rate);
        if (!tools::write_output(target, wav)) {
            std::cerr << target << ": cannot write\n";
            return tools::exit_io;
        }
    } catch (const recipe::Error& e) {
        std::cerr << tools::where(source, e.line()) << ": " << e.what() << "\n";
        return tools::exit_bad_source;
    }
    return 0;
}
