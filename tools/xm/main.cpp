// nightrun-xm SCORE OUT.xm: compiles a text score, synthesizing its
// instruments, into a FastTracker 2 module.
#include <iostream>

#include "common/source_files.h"
#include "xm/score.h"
#include "xm/xm_writer.h"

// A score error is printed with its source line, an invalid song with the file name alone, as it
// carries no line. Either way the lambda then returns no bytes. Other exceptions are not caught
// here and pass on to build_one_file.
int main(int argc, char** argv) {
    using namespace nightrun;
    return tools::build_one_file(
        argc, argv, "nightrun-xm SCORE OUT.xm",
        [](const std::string& source, const std::string& text) -> std::optional<std::vector<std::uint8_t>> {
            try {
                return xm::write_xm(score::compile(text));
            } catch (const score::Error& e) {
                std::cerr << tools::where(source, e.line()) << ": " << e.what() << "\n";
            } catch (const xm::InvalidSong& e) {
                std::cerr << source << ": " << e.what() << "\n";
            }
            return std::nullopt;
        });
}
