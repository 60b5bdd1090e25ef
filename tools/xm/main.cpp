// nightrun-xm SCORE OUT.xm: compiles a text score, synthesizing its
// instruments, into a FastTracker 2 module.
#include <iostream>

#include "common/source_files.h"
#include "xm/score.h"
#include "xm/xm_writer.h"

int main(int argc, char** argv) {
    using namespace nightrun;
    if (argc != 3) {
        std::cerr << "usage: nightrun-xm SCORE OUT.xm\n";
        return tools::exit_bad_source;
    }
    const std::string source = argv[1];
    const std::string target = argv[2];
    std::string text;
    if (!tools::read_source(source, text)) {
        std::cerr << source << ": cannot open for reading\n";
        return tools::exit_io;
    }
    std::vector<std::uint8_t> module;
    try {
        module = xm::write_xm(score::compile(text));
    } catch (const score::Error& e) {
        std::cerr << tools::where(source, e.line()) << ": " << e.what() << "\n";
        return tools::exit_bad_source;
    } catch (const xm::InvalidSong& e) {
        std::cerr << source << ": " << e.what() << "\n";
        return tools::exit_bad_source;
    }
    if (!tools::write_output(target, module)) {
        std::cerr << target << ": cannot write\n";
        return tools::exit_io;
    }
    return 0;
}
