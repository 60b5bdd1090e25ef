// The level file's binary and text forms: layout, the trip through the
// text, what the reader says about malformed files, and parse errors.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "level/levelfile.h"
#include "level/levelform.h"
#include "support/test_files.h"

namespace nightrun::levelfile {
namespace {

using testing::values;

// Within the block, and within the object, no two fields have the same value, so two fields
// swapped by the encoder change the bytes.
LevelFile one_of_each() {
  LevelFile level;
  level.start_x = 40;
  level.start_y = 380;
  level.blocks.push_back(Block{.x = 10, .y = 20, .image = 7, .kind = 2, .w = 30, .h = 40});
  level.objects.push_back(
      LevelObject{.x = 100, .y = 200, .image = 9, .w = 16, .h = 17, .animated = -1, .firstimage = 8, .lastimage = 11});
  return level;
}

TEST(LevelFileLayout, RecordsBeginWithTheImage) {
  // The order is start x, start y, block count, the blocks, object count, the objects. A block is
  // image, x, y, w, h, kind; an object is image, x, y, w, h, animated, first, last. The structs
  // declare x and y before image, so the file order is not the order of the members.
  EXPECT_EQ(encode(one_of_each()), values({40, 380, 1, 7, 10, 20, 30, 40, 2, 1, 9, 100, 200, 16, 17, -1, 8, 11}));
}

struct RoundTripCase {
  const char* name;
  Bytes file;
};

// Keeps GoogleTest from printing the bytes of a whole level when a case fails.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class LevelFileRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// dump then build gives every well-formed file back byte for byte.
TEST_P(LevelFileRoundTrip, TextGivesTheFileBack) {
  const Bytes& file = GetParam().file;
  const Scan result = scan(file);
  // The promise to give the file back holds for well-formed files only, so there is no point in
  // going on with one that is not.
  ASSERT_TRUE(result.well_formed());
  const std::string text = print(result.level);
  std::vector<ParseError> errors;
  const LevelFile back = parse(text, errors);
  // The message is evaluated only when the assertion fails, so front() is not reached while the
  // list is empty.
  ASSERT_TRUE(errors.empty()) << errors.front().line << ": " << errors.front().message << "\n" << text;
  // Comparing the encoded bytes covers every field, both counts and the trailing bytes at once,
  // without needing a comparison for LevelFile.
  EXPECT_EQ(encode(back), file) << text;
}

// The fields vary with i so that a lost or reordered block shows. Block 511, for example, gets x
// 511, y -511, image 511 % 14 = 7 and kind 511 % 3 = 1. Kind 1 has no word in the text form, so it
// has to pass through as a number.
Bytes many_blocks(int count) {
  LevelFile level;
  for (int i = 0; i < count; ++i) level.blocks.push_back(Block{.x = i, .y = -i, .image = i % 14, .kind = i % 3, .w = 1, .h = 2});
  return encode(level);
}

// Takes the file by value, so the bytes of the caller stay as they were.
Bytes with_trailing(Bytes file, std::initializer_list<uint8_t> extra) {
  file.insert(file.end(), extra);
  return file;
}

// The odd cases hold values that the text could easily drop or normalise: a cycle of 8..11 on an
// object that is not animated, an animated flag of 1 that is neither yes (-1) nor no (0), and a
// kind that is neither solid nor scenery. The 512 cases sit exactly on the limit, where a file is
// still well-formed.
INSTANTIATE_TEST_SUITE_P(
    Files, LevelFileRoundTrip,
    ::testing::Values(
        RoundTripCase{"empty", values({0, 0, 0, 0})},
        RoundTripCase{"one_of_each", encode(one_of_each())},
        RoundTripCase{"fixed_object_with_a_cycle", values({1, 2, 0, 1, 4, 5, 6, 16, 16, 0, 8, 11})},
        RoundTripCase{"odd_animated_flag", values({1, 2, 0, 1, 4, 5, 6, 16, 16, 1, 0, 0})},
        RoundTripCase{"odd_kind", values({1, 2, 1, 3, 4, 5, 6, 7, 1, 0})},
        RoundTripCase{"blocks_512", many_blocks(512)},
        RoundTripCase{"objects_512",
                      [] {
                        LevelFile level;
                        // The fields not named here keep their defaults.
                        level.objects.resize(512, LevelObject{.x = -3, .image = 12, .animated = -1, .lastimage = 15});
                        return encode(level);
                      }()},
        RoundTripCase{"negative_coordinates", values({-50, -1, 1, 0, -640, -480, 640, 480, 0, 1, 1, -16, -16, -1, -2, -1, -1, -8})},
        RoundTripCase{"extreme_values", values({INT32_MIN, INT32_MAX, 1, INT32_MAX, INT32_MIN, -1, INT32_MAX, INT32_MIN,
                                                INT32_MIN, 1, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN,
                                                INT32_MAX, INT32_MIN, INT32_MAX})},
        RoundTripCase{"trailing_bytes", with_trailing(values({5, 6, 0, 0}), {0x00, 0xff, 0x7f})}),
    [](const auto& info) { return std::string(info.param.name); });

struct ScanCase {
  const char* name;
  Bytes file;
  // Compared as a whole, so both the number of findings and their order count.
  std::vector<Problem> problems;
  std::string message_part;  // in the first finding
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class LevelFileScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(LevelFileScan, ReportsTheShapeOfTheFile) {
  const ScanCase& c = GetParam();
  const Scan result = scan(c.file);
  std::vector<Problem> problems;
  // Reduces the findings to their kinds, since the messages are checked only for the first of
  // them.
  for (const Finding& f : result.findings) problems.push_back(f.problem);
  EXPECT_EQ(problems, c.problems);
  // Has to stop the test, as the next line reads the first finding.
  ASSERT_FALSE(result.findings.empty());
  EXPECT_NE(result.findings.front().message.find(c.message_part), std::string::npos) << result.findings.front().message;
  // Holds for each case in the list, including the one with trailing bytes: there it is the
  // negative count that spoils the file, because trailing bytes alone leave it well-formed.
  EXPECT_FALSE(result.well_formed());
}

// Meant for lengths within the file; a larger one would make resize append zeros instead of
// cutting.
Bytes cut(Bytes file, size_t length) {
  file.resize(length);
  return file;
}

// 18 values, 72 bytes. The block begins at byte 12 with its image, so its h takes bytes 28..31 and
// a cut at 30 leaves 2 of the 4. The object begins at byte 40 and its first takes bytes 64..67, so
// a cut at 64 ends just before that field.
const Bytes one_block_one_object = values({40, 380, 1, 7, 10, 20, 30, 40, 2, 1, 9, 100, 200, 16, 17, -1, 8, 11});

// One file may give several findings. A count of 2147483647 is reported as above the limit first,
// and then the data runs out as well. A negative block count does not end the scan: the reader
// goes on with the next value as the object count.
INSTANTIATE_TEST_SUITE_P(
    Files, LevelFileScan,
    ::testing::Values(
        ScanCase{"nothing", {}, {Problem::cut_short}, "ends at byte 0, in the start x"},
        ScanCase{"header_without_object_count", values({50, 60, 0}), {Problem::cut_short}, "in the object count"},
        ScanCase{"inside_a_block", cut(one_block_one_object, 30), {Problem::cut_short},
                 "ends at byte 30, in field h of block 0 (of 1), 2 of its 4 bytes present"},
        ScanCase{"inside_an_object", cut(one_block_one_object, 64), {Problem::cut_short},
                 "in field first of object 0 (of 1);"},
        ScanCase{"huge_count", values({0, 0, INT32_MAX, 1, 2, 3}), {Problem::count_above_limit, Problem::cut_short},
                 "block count 2147483647 is above 512"},
        ScanCase{"negative_block_count", values({0, 0, -1, 0}), {Problem::negative_count},
                 "takes the next value as the object count"},
        ScanCase{"negative_object_count", values({0, 0, 0, INT32_MIN}), {Problem::negative_count},
                 "object count -2147483648 is negative"},
        ScanCase{"objects_513", [] {
                   LevelFile level;
                   // One object over the limit, so the skipped range in the message, 512..512, is
                   // a single index.
                   level.objects.resize(513);
                   return encode(level);
                 }(),
                 {Problem::count_above_limit}, "skips objects 512..512"},
        ScanCase{"trailing_after_a_cut_count", with_trailing(values({0, 0, -2, 0}), {1, 2}),
                 {Problem::negative_count, Problem::trailing_bytes}, "is negative"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LevelFileScan, NegativeBlockCountReadsTheNextValueAsObjectCount) {
  // The -5 gives no blocks and the 1 after it is the object count. The remaining eight values fill
  // that object: image 1, x 2, y 3, w 4, h 5, then three zeros. Nothing is left over as trailing
  // bytes.
  const Scan result = scan(values({0, 0, -5, 1, 1, 2, 3, 4, 5, 0, 0, 0}));
  EXPECT_TRUE(result.level.blocks.empty());
  ASSERT_EQ(result.level.objects.size(), 1u);
  EXPECT_EQ(result.level.objects[0].h, 5);
  EXPECT_TRUE(result.level.trailing.empty());
}

TEST(LevelFileScan, TrailingBytesAloneAreWellFormed) {
  const Scan result = scan(with_trailing(values({0, 0, 0, 0}), {9}));
  EXPECT_TRUE(result.well_formed());
  // The bytes are kept in the level, which is what lets encode write them back.
  EXPECT_EQ(result.level.trailing, Bytes{9});
}

TEST(LevelFileText, ReadableFormsAndDefaults) {
  std::vector<ParseError> errors;
  // The text mixes what the parser must accept: whole-line and end-of-line comments, a leading
  // tab, a carriage return before the line feed, a plus sign, fields in any order, and a start
  // line that comes after a block.
  const LevelFile level = parse(
      "# a comment line\n"
      "\tblock image=1 kind=solid w=320 h=48 x=0 y=432   # fields in any order\r\n"
      "start y=+380 x=40\n"
      "block image=0 x=0 y=0 w=640 h=480 kind=scenery\n"
      "object image=4 x=1 y=2 w=16 h=16\n"
      "object image=8 x=1 y=2 w=16 h=16 animated=yes first=8 last=11\n"
      "object image=18 x=1 y=2 w=16 h=16 animated=no first=3\n",
      errors);
  ASSERT_TRUE(errors.empty()) << errors.front().message;
  EXPECT_EQ(level.start_x, 40);
  EXPECT_EQ(level.start_y, 380);
  ASSERT_EQ(level.blocks.size(), 2u);
  // Blocks keep the order of the text, so the solid one is block 0 although it stands before the
  // start line.
  EXPECT_EQ(level.blocks[0].kind, 2);
  EXPECT_EQ(level.blocks[0].y, 432);
  EXPECT_EQ(level.blocks[1].kind, 0);
  ASSERT_EQ(level.objects.size(), 3u);
  // An object that names no animation gets zeros for all three fields.
  EXPECT_EQ((std::vector<int>{level.objects[0].animated, level.objects[0].firstimage, level.objects[0].lastimage}),
            (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(level.objects[1].animated, -1);
  // A first without a last is accepted here because the object is not animated. With animated=-1
  // the same omission is an error, as a case below shows.
  EXPECT_EQ(level.objects[2].firstimage, 3);
}

struct ParseErrorCase {
  const char* name;
  std::string text;
  // Counted from 1, with blank and comment lines included. It is 0 when the problem belongs to no
  // line, as with a text that has no start line.
  int line;
  std::string message_part;
};

void PrintTo(const ParseErrorCase& c, std::ostream* os) { *os << c.name; }

class LevelFileParseError : public ::testing::TestWithParam<ParseErrorCase> {};

TEST_P(LevelFileParseError, NamesTheLineAndTheProblem) {
  const ParseErrorCase& c = GetParam();
  std::vector<ParseError> errors;
  (void)parse(c.text, errors);
  // One mistake must give one error, without others that merely follow from it.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].line, c.line);
  EXPECT_NE(errors[0].message.find(c.message_part), std::string::npos) << errors[0].message;
}

const std::string start_line = "start x=1 y=2\n";
const std::string sky = "block image=0 x=0 y=0 w=640 h=480 kind=0\n";

std::string repeated(const std::string& line, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line;
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LevelFileParseError,
    ::testing::Values(
        ParseErrorCase{"unknown_keyword", start_line + "\n# ok\nplatform x=1\n", 4, "unknown line 'platform'"},
        ParseErrorCase{"unknown_field", start_line + "block image=0 x=0 y=0 w=1 h=1 kind=0 colour=3\n", 2,
                       "block has no field 'colour'"},
        ParseErrorCase{"missing_fields", start_line + "block image=0 x=0 w=1 kind=0\n", 2, "block: missing y, h"},
        ParseErrorCase{"not_a_number", start_line + "object image=1 x=0 y=0x10 w=16 h=16\n", 2,
                       "object y: '0x10' is not a number"},
        ParseErrorCase{"empty_value", "start x= y=2\n", 1, "start x: '' is not a number"},
        ParseErrorCase{"above_int32", start_line + sky + "block image=0 x=2147483648 y=0 w=1 h=1 kind=0\n", 3,
                       "'2147483648' is out of the int32 range"},
        ParseErrorCase{"below_int32", "start x=-2147483649 y=0\n", 1, "out of the int32 range"},
        ParseErrorCase{"far_beyond_int64", "start x=1 y=99999999999999999999999\n", 1, "out of the int32 range"},
        ParseErrorCase{"not_name_value", "start x=1 y 2\n", 1, "'y' is not a field"},
        ParseErrorCase{"field_twice", "start x=1 x=1 y=2\n", 1, "field 'x' is given twice"},
        ParseErrorCase{"unknown_kind_word", start_line + "block image=0 x=0 y=0 w=1 h=1 kind=hard\n", 2,
                       "'hard' is not a number (kind takes a number or one of: solid, scenery)"},
        ParseErrorCase{"unknown_animated_word",
                       start_line + "object image=8 x=0 y=0 w=16 h=16 animated=maybe first=8 last=11\n", 2,
                       "'maybe' is not a number (animated takes a number or one of: yes, no)"},
        ParseErrorCase{"animated_without_cycle", start_line + "object image=8 x=0 y=0 w=16 h=16 animated=-1 first=8\n",
                       2, "needs first and last"},
        ParseErrorCase{"second_start", start_line + sky + "start x=3 y=4\n", 3, "the first is line 1"},
        ParseErrorCase{"no_start", sky, 0, "no start line"},
        ParseErrorCase{"block_513", start_line + repeated(sky, 513), 514, "block 513 is one too many"},
        ParseErrorCase{"bad_hex", start_line + "trailing bytes=0ag0\n", 2, "'g0' is not a hex byte"},
        ParseErrorCase{"odd_hex", start_line + "trailing bytes=abc\n", 2, "odd number"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each of the three lines lacks required fields. The parser must go on after an error, so that an
// author sees all bad lines in one run.
TEST(LevelFileParseError, EveryBadLineIsReported) {
  std::vector<ParseError> errors;
  (void)parse("start x=1\nblock\nobject image=1\n", errors);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].line, 1);
  EXPECT_EQ(errors[1].line, 2);
  EXPECT_EQ(errors[2].line, 3);
}

struct FormCase {
  // Only printed on failure and not used as a test name, so it may hold spaces and punctuation.
  const char* what;
  std::string bytes;
  Form form;
};

// The rule that tells the forms apart, at its edges: a binary level the game
// can use always has a zero byte; a text level is printable and begins with
// a comment or a line's keyword.
TEST(LevelFileForm, TextIsPrintableAndBeginsWithACommentOrAKeyword) {
  // Encodes the values as a level file does and copies the bytes by iterator, so the zero bytes
  // stay in the string.
  const auto binary = [](std::initializer_list<int64_t> list) {
    const Bytes b = values(list);
    return std::string(b.begin(), b.end());
  };
  // A start x of 35 is stored as the bytes 23 00 00 00, which begin like a comment; the zeros
  // decide for binary. Three bytes are binary even when they look like a comment. The keyword has
  // to be a whole word, so "starting" does not pass for "start". The text with a zero byte gives
  // its length of 20, as the string would otherwise end at that zero.
  for (const FormCase& c : {
           FormCase{"empty", "", Form::binary},
           FormCase{"comment first", "# mine\nstart x=1 y=2\n", Form::text},
           FormCase{"blank lines, then a keyword", "\r\n\n  \tstart x=1 y=2\n", Form::text},
           FormCase{"each keyword", "trailing bytes=00\n", Form::text},
           FormCase{"byte-order mark and UTF-8 in a comment", "\xEF\xBB\xBF# gr\xC3\xBCn\nstart x=1 y=2", Form::text},
           FormCase{"a keyword's prefix is not one", "starting x=1\n", Form::binary},
           FormCase{"an unknown first word", "blok x=1\n", Form::binary},
           FormCase{"a zero byte in a text", std::string("# a\0b\nstart x=1 y=2\n", 20), Form::binary},
           FormCase{"a control byte in a text", "# \x1b[0m\nstart x=1 y=2\n", Form::binary},
           FormCase{"start x 35 is '#' and zeros", binary({35, 400, 0, 0}), Form::binary},
           FormCase{"shorter than one value", "#ab", Form::binary},
           FormCase{"the shipped level's shape", binary({36, 402, 1, 0, 0, 0, 640, 480, 0, 0}), Form::binary},
       }) {
    EXPECT_EQ(form_of({reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()}), c.form) << c.what;
  }
}

}  // namespace
}  // namespace nightrun::levelfile
