// nightrun-sfx SOURCE OUT.wav: renders a sound-effect recipe into a mono
// 16-bit PCM WAVE file.
#include <iostream>

#include "common/source_files.h"
#include "sfx/recipe.h"
#include "sfx/synth.h"

int main(int argc, char** argv) {
    using namespace nightrun;
    return tools::build_one_file(
        argc, argv, "nightrun-sfx SOURCE.sfx OUT.wav",
        [](const std::string& source, const std::string& text) -> std::optional<std::vector<std::uint8_t>> {
            try {
                const auto sfx = recipe::parse_sound_effect(text);
                // The same rate goes to the renderer and into the header, so the file plays at the
                // pitch and length the recipe asks for.
                return synth::wav_file(synth::to_pcm16(synth::render_layers(sfx.layers, sfx.rate)), sfx.rate);
            } catch (const recipe::Error& e) {
                // Only faults in the recipe end here, as one printed line and no bytes; exceptions
                // of other types pass through.
                std::cerr << tools::where(source, e.line()) << ": " << e.what() << "\n";
                return std::nullopt;
            }
        });
}
