// nightrun-xm SCORE OUT.xm: compiles a text score, synthesizing its
// instruments, into a FastTracker 2 module.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "xm/score.h"
#include "xm/xm_writer.h"

namespace {

constexpr int exit_bad_score = 2;
constexpr int exit_io = 1;

std::string where(const std::string& file, int line) {
    return line > 0 ? file + ":" + std::to_string(line) : file;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace nightrun;
    if (argc != 3) {
        std::cerr << "usage: nightrun-xm SCORE OUT.xm\n";
        return exit_bad_score;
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
    std::vector<std::uint8_t> module;
    try {
        module = xm::write_xm(score::compile(text.str()));
    } catch (const score::Error& e) {
        std::cerr << where(source, e.line()) << ": " << e.what() << "\n";
        return exit_bad_score;
    } catch (const xm::InvalidSong& e) {
        std::cerr << source << ": " << e.what() << "\n";
        return exit_bad_score;
    }
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
    if (!out.flush()) {
        std::cerr << target << ": cannot write\n";
        std::remove(target.c_str());
        return exit_io;
    }
    return 0;
}
