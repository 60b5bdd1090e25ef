// Fuzz inputs kept as text, so the repository holds no binary file: each
// token of a seed is one integer (a little-endian int32, as the level file
// holds its values), one byte written 0xHH, or a run of ASCII bytes written
// "like.this" (no spaces). '#' starts a comment. Files ending in .level are
// text descriptions and are taken as they are.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace nightrun::fuzz {

// The bytes a seed text stands for; false with the problem in `error`.
bool seed_bytes(std::string_view text, std::vector<uint8_t>& bytes, std::string& error);

// A seed text for `bytes`: runs of four or more letters, digits and
// punctuation as "text", every other byte as 0xHH, 16 tokens a line.
std::string seed_text(const std::vector<uint8_t>& bytes);

// The bytes of one seed file, read and converted as its name says.
bool seed_file_bytes(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace nightrun::fuzz
