// The replay tool's video, decoded with FFmpeg's libraries as a player
// would: its pictures against the tool's own pictures of the same frames,
// its frame count and rate, and its sound against the game's mix made here
// from the module player and the effect samples.
#include <allegro.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "objects/score.h"
#include "platform/modplayer.h"
#include "shell/frame.h"
#include "shell/game_over.h"
#include "shell/gamedata.h"
#include "support/test_files.h"

namespace nightrun::testing {
namespace {

constexpr int rate = 44100;
constexpr int frame_sound = rate * 3 / 100;  // 30 ms of sound a frame

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

struct Video {
  std::string video_codec, audio_codec;
  AVRational frame_rate{0, 1};
  int width = 0, height = 0, pixel_format = -1;
  std::vector<double> times;  // each picture's time in seconds
  std::vector<Picture> pictures;
  int sound_rate = 0, channels = 0;
  double sound_length = 0;  // seconds, as the file says
  std::vector<float> left, right;
};

// Decodes every picture (to RGB, with the colours the file is tagged with)
// and all the sound of `path`.
Video decode(const std::string& path) {
  Video video;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << path << ": cannot open";
    return video;
  }
  avformat_find_stream_info(format, nullptr);
  AVCodecContext* codecs[2] = {nullptr, nullptr};
  const int streams[2] = {av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0),
                          av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)};
  for (int i = 0; i < 2; ++i) {
    if (streams[i] < 0) continue;
    const AVCodecParameters* parameters = format->streams[streams[i]]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    codecs[i] = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(codecs[i], parameters);
    avcodec_open2(codecs[i], codec, nullptr);
    (i == 0 ? video.video_codec : video.audio_codec) = codec->name;
  }
  if (streams[0] >= 0) {
    video.frame_rate = format->streams[streams[0]]->avg_frame_rate;
    video.width = codecs[0]->width;
    video.height = codecs[0]->height;
    video.pixel_format = codecs[0]->pix_fmt;
  }
  if (streams[1] >= 0) {
    video.sound_rate = codecs[1]->sample_rate;
    video.channels = codecs[1]->ch_layout.nb_channels;
    const AVStream* sound = format->streams[streams[1]];
    video.sound_length = static_cast<double>(sound->duration) * av_q2d(sound->time_base);
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* to_rgb = nullptr;
  auto take = [&](int which) {
    while (avcodec_receive_frame(codecs[which], frame) >= 0) {
      if (which == 0) {
        const AVRational base = format->streams[streams[0]]->time_base;
        video.times.push_back(static_cast<double>(frame->best_effort_timestamp) * av_q2d(base));
        Picture picture{frame->width, frame->height, std::vector<uint8_t>(3u * frame->width * frame->height)};
        to_rgb = sws_getCachedContext(to_rgb, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                      frame->width, frame->height, AV_PIX_FMT_RGB24,
                                      SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                                      nullptr);
        const int* coefficients = sws_getCoefficients(frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709
                                                                                           : SWS_CS_ITU601);
        sws_setColorspaceDetails(to_rgb, coefficients, frame->color_range == AVCOL_RANGE_JPEG, coefficients, 1, 0,
                                 1 << 16, 1 << 16);
        uint8_t* planes[1] = {picture.rgb.data()};
        const int strides[1] = {3 * frame->width};
        sws_scale(to_rgb, frame->data, frame->linesize, 0, frame->height, planes, strides);
        video.pictures.push_back(std::move(picture));
      } else {
        const auto* l = reinterpret_cast<const float*>(frame->data[0]);
        const auto* r = reinterpret_cast<const float*>(frame->data[frame->ch_layout.nb_channels > 1 ? 1 : 0]);
        video.left.insert(video.left.end(), l, l + frame->nb_samples);
        video.right.insert(video.right.end(), r, r + frame->nb_samples);
      }
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    for (int i = 0; i < 2; ++i) {
      if (packet->stream_index != streams[i] || codecs[i] == nullptr) continue;
      avcodec_send_packet(codecs[i], packet);
      take(i);
    }
    av_packet_unref(packet);
  }
  for (int i = 0; i < 2; ++i) {
    if (codecs[i] == nullptr) continue;
    avcodec_send_packet(codecs[i], nullptr);
    take(i);
    avcodec_free_context(&codecs[i]);
  }
  sws_freeContext(to_rgb);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&format);
  return video;
}

Picture read_png(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Picture picture;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
  image.format = PNG_FORMAT_RGB;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) picture = {};
  return picture;
}

struct Difference {
  double mean_abs[3] = {0, 0, 0};  // per channel, 0 to 255
  double psnr = 0;                 // dB over all channels
};

// `video` against `shot` shown at `scale`, each game pixel a square.
Difference compare(const Picture& video, const Picture& shot, int scale) {
  Difference d;
  double squares = 0;
  const auto count = static_cast<double>(video.width) * video.height;
  for (int y = 0; y < video.height; ++y) {
    for (int x = 0; x < video.width; ++x) {
      const uint8_t* a = &video.rgb[3u * (static_cast<unsigned>(y) * video.width + x)];
      const uint8_t* b = &shot.rgb[3u * (static_cast<unsigned>(y / scale) * shot.width + x / scale)];
      for (int c = 0; c < 3; ++c) {
        const double e = std::abs(static_cast<int>(a[c]) - static_cast<int>(b[c]));
        d.mean_abs[c] += e / count;
        squares += e * e;
      }
    }
  }
  const double mse = squares / (3 * count);
  d.psnr = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
  return d;
}

// The trace's state lines by frame, and its last line.
struct Trace {
  std::vector<std::vector<std::string>> states;  // states[n - 1] is frame n
  std::string ending;
};

Trace trace_of(const std::string& out) {
  Trace trace;
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::vector<std::string> fields;
    for (std::string f; in >> f;) fields.push_back(f);
    if (fields.size() > 2)
      trace.states.push_back(fields);
    else
      trace.ending = line;
  }
  return trace;
}

// Where in the sound each pickup of the trace starts: with the frame whose
// score grew (the 16th column).
std::vector<std::size_t> pickups(const Trace& trace) {
  std::vector<std::size_t> at;
  for (std::size_t n = 1; n <= trace.states.size(); ++n) {
    const int before = n == 1 ? 0 : std::stoi(trace.states[n - 2][15]);
    if (std::stoi(trace.states[n - 1][15]) != before) at.push_back((n - 1) * frame_sound);
  }
  return at;
}

// An Allegro sample (unsigned) as heard at `to` frames a second, one channel,
// by linear interpolation.
std::vector<float> heard(const SAMPLE& sample, int to) {
  std::vector<float> out;
  const double step = static_cast<double>(sample.freq) / to;
  for (double at = 0; at + 1 < static_cast<double>(sample.len); at += step) {
    const auto i = static_cast<std::size_t>(at);
    auto value = [&](std::size_t k) {
      return sample.bits == 8 ? (static_cast<const uint8_t*>(sample.data)[k] - 128.0) / 128.0
                              : (static_cast<const uint16_t*>(sample.data)[k] - 32768.0) / 32768.0;
    };
    out.push_back(static_cast<float>(value(i) + (value(i + 1) - value(i)) * (at - static_cast<double>(i))));
  }
  return out;
}

// Pearson correlation of a and b[lag...], over `count` values from `from`.
double correlation(const std::vector<float>& a, const std::vector<float>& b, std::size_t from, std::size_t count,
                   long lag = 0) {
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    const double x = a[i], y = b[static_cast<std::size_t>(static_cast<long>(i) + lag)];
    sa += x, sb += y, saa += x * x, sbb += y * y, sab += x * y;
  }
  const double n = static_cast<double>(count);
  const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
  return va <= 0 || vb <= 0 ? 0 : (sab - sa * sb / n) / std::sqrt(va * vb);
}

class VideoTest : public ::testing::Test {
protected:
  // The game's data, read as the game reads it, for the reference sound.
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(shell::start_headless(error)) << error;
  }

  // The music as the game's module player renders it, from its start, at
  // the game's volume, on the music's voice at the centre.
  static void music(std::vector<float>& left, std::vector<float>& right, std::size_t frames) {
    platform::Module* module = platform::load_mod(shell::music_file);
    ASSERT_NE(module, nullptr) << platform::mod_error();
    platform::set_mod_volume(shell::music_volume);
    platform::play_mod(module, 1);
    std::vector<int16_t> stereo(2 * frames);
    platform::render_mod(stereo);
    platform::stop_mod();
    left.resize(frames);
    right.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
      left[i] = static_cast<float>(stereo[2 * i] / 32768.0 * 127 / 255);
      right[i] = static_cast<float>(stereo[2 * i + 1] / 32768.0 * 128 / 255);
    }
  }

  // Adds `sample` at `volume`, centred, from frame `at` on.
  static void add(std::vector<float>& left, std::vector<float>& right, int sound, int volume, std::size_t at) {
    const SAMPLE* sample = shell::sfx.sample(sound);
    ASSERT_NE(sample, nullptr);
    const std::vector<float> mono = heard(*sample, rate);
    for (std::size_t i = 0; i < mono.size() && at + i < left.size(); ++i) {
      left[at + i] += mono[i] * volume / 255.0f * 127 / 255;
      right[at + i] += mono[i] * volume / 255.0f * 128 / 255;
    }
  }
};

const std::string night_collect = std::string(NIGHTRUN_SOURCE_DIR) + "/data/levels/night-collect.replay";

TEST_F(VideoTest, EveryFrameIsTheReplaysPictureAtTheGamesRateWithTheGamesSound) {
  const std::string video_path = scratch("night.mp4");
  const std::vector<int> shots{1, 13, 62, 122};
  std::string arguments = "night.lvl " + night_collect + " --video " + video_path;
  for (int n : shots) arguments += " --shot " + std::to_string(n) + ":" + scratch(std::to_string(n) + ".png");
  const ToolRun run = run_tool("nightrun-replay", arguments);
  ASSERT_EQ(run.status, 0) << run.err;
  const Trace trace = trace_of(run.out);
  ASSERT_EQ(trace.ending, "end 122");

  const Video video = decode(video_path);
  EXPECT_EQ(video.video_codec, "h264");
  EXPECT_EQ(video.audio_codec, "aac");
  EXPECT_EQ(video.pixel_format, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(video.width, 1280);
  EXPECT_EQ(video.height, 960);
  EXPECT_EQ(av_cmp_q(video.frame_rate, AVRational{100, 3}), 0);
  ASSERT_EQ(video.pictures.size(), 122u);
  for (std::size_t i = 0; i < video.times.size(); ++i) EXPECT_NEAR(video.times[i], 0.03 * static_cast<double>(i), 1e-6);

  // Within the loss of H.264 at the tool's quality and of the colour
  // conversion there and back (measured: about 0.8, 0.2 and 0.8 per channel
  // and 47 to 50 dB), each chroma sample shown over the 2 by 2 pixels it covers.
  for (int n : shots) {
    const Picture shot = read_png(scratch(std::to_string(n) + ".png"));
    ASSERT_EQ(shot.width, 640);
    const Difference d = compare(video.pictures[static_cast<std::size_t>(n - 1)], shot, 2);
    for (double channel : d.mean_abs) EXPECT_LT(channel, 1.5) << "frame " << n;
    EXPECT_GT(d.psnr, 44.0) << "frame " << n;
  }
  // A frame's picture is that frame's, not its neighbour's: the figure walks.
  const Picture shot62 = read_png(scratch("62.png"));
  EXPECT_LT(compare(video.pictures[62], shot62, 2).psnr, compare(video.pictures[61], shot62, 2).psnr - 3);

  // The sound: 30 ms a frame, the music with each pickup sound from the
  // frame it was taken in.
  EXPECT_EQ(video.sound_rate, rate);
  EXPECT_EQ(video.channels, 2);
  const std::size_t length = 122u * frame_sound;
  EXPECT_NEAR(video.sound_length, 122 * 0.03, 1.0 / rate);
  // The decoder gives whole AAC frames of 1024; the file's length ends the last.
  ASSERT_NEAR(static_cast<double>(video.left.size()), static_cast<double>(length), 1024);
  std::vector<float> left, right;
  music(left, right, length + 4096);
  std::vector<float> music_left = left;
  const std::vector<std::size_t> taken = pickups(trace);
  for (std::size_t at : taken) add(left, right, shell::pickup_sound, objects::pickup_volume, at);
  ASSERT_EQ(taken.size(), 7u);
  const std::size_t whole = std::min(video.left.size(), length) - 2048;
  EXPECT_GT(correlation(video.left, left, 0, whole), 0.98);
  EXPECT_GT(correlation(video.right, right, 0, whole), 0.98);
  // Each pickup sound starts with its frame: the 100 ms after it match the
  // reference best with no shift, and the music alone matches far worse.
  for (std::size_t at : taken) {
    if (at + rate / 10 > whole) continue;
    const double here = correlation(video.left, left, at, rate / 10);
    EXPECT_GT(here, 0.97) << "pickup at " << at;
    EXPECT_GT(here, correlation(video.left, left, at, rate / 10, frame_sound) + 0.1) << "pickup at " << at;
    EXPECT_GT(here, correlation(video.left, music_left, at, rate / 10) + 0.1) << "pickup at " << at;
  }
}

TEST_F(VideoTest, EscAndADeadlyContactStopTheMusicAndTheEndSoundPlaysOutOverTheLastFrame) {
  struct Case {
    const char* script;
    const char* ending;
    std::size_t pictures;  // the frames completed
  };
  for (const Case& c : {Case{"9 -\n1 esc\n5 -\n", "esc 10", 10},
                        Case{"20 right\n1 right ctrl\n15 right\n20 left\n", "game-over 43", 42}}) {
    const std::string video_path = scratch("end.mp4");
    const ToolRun run = run_tool("nightrun-replay", "night.lvl " + write_file(scratch("end.txt"), c.script) +
                                                        " --video " + video_path + " --scale 1");
    ASSERT_EQ(run.status, 0) << run.err;
    const Trace trace = trace_of(run.out);
    ASSERT_EQ(trace.ending, c.ending);
    const Video video = decode(video_path);
    EXPECT_EQ(video.width, 640);
    EXPECT_EQ(video.height, 480);
    ASSERT_EQ(video.pictures.size(), c.pictures) << c.ending;
    const SAMPLE* end = shell::sfx.sample(shell::end_sound);
    ASSERT_NE(end, nullptr);
    const std::size_t music_part = c.pictures * frame_sound;
    const auto end_length = static_cast<std::size_t>(static_cast<double>(end->len) * rate / end->freq);
    EXPECT_NEAR(video.sound_length * rate, static_cast<double>(music_part + end_length), rate / 1000) << c.ending;
    std::vector<float> left, right;
    music(left, right, music_part);
    left.resize(music_part + end_length + 4096);
    right.resize(left.size());
    for (std::size_t at : pickups(trace)) add(left, right, shell::pickup_sound, objects::pickup_volume, at);
    add(left, right, shell::end_sound, shell::end_volume, music_part);
    EXPECT_GT(correlation(video.left, left, 0, music_part + end_length - 2048), 0.98) << c.ending;
  }
}

TEST_F(VideoTest, AFailedRunLeavesTheOldFileAndNoOtherFile) {
  const std::filesystem::path dir = scratch("videos");
  std::filesystem::create_directory(dir);
  const std::string video_path = write_file((dir / "run.mp4").string(), "the old video");
  // The run fails at frame 2, when its picture cannot be written.
  const ToolRun failed = run_tool("nightrun-replay", "night.lvl " + night_collect + " --video " + video_path +
                                                         " --shot 2:" + (dir / "no" / "such.png").string());
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(read_file(video_path), "the old video");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);

  // Where the video cannot be written at all: one line naming it.
  const std::string nowhere = (dir / "no" / "run.mp4").string();
  const ToolRun refused = run_tool("nightrun-replay", "night.lvl " + night_collect + " --video " + nowhere);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "nightrun-replay: " + nowhere + ": cannot write: No such file or directory\n");

  // A run with no frame has no video.
  const std::string empty = (dir / "empty.mp4").string();
  const ToolRun none = run_tool("nightrun-replay", "night.lvl " + write_file(scratch("none.txt"), "# nothing\n") +
                                                       " --video " + empty);
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "nightrun-replay: " + empty + ": cannot write the video: the run ended before its first frame\n");
  EXPECT_FALSE(std::filesystem::exists(empty));

  // Stopped while it writes: the old file stays, the unfinished one goes.
  std::string long_script;
  for (int i = 0; i < 40; ++i) long_script += "20 right\n20 left\n1 f1\n";
  const std::string script = write_file(scratch("long.txt"), long_script);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execl((std::string(NIGHTRUN_TOOL_DIR) + "/nightrun-replay").c_str(), "nightrun-replay", "night.lvl",
          script.c_str(), "--video", video_path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 500 && std::distance(std::filesystem::directory_iterator(dir),
                                           std::filesystem::directory_iterator()) < 2; ++i)
    usleep(10000);
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(read_file(video_path), "the old video");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);

  for (const char* scale : {"0", "9", "2x", ""}) {
    const ToolRun bad = run_tool("nightrun-replay", "night.lvl " + night_collect + " --video " + video_path +
                                                        " --scale '" + scale + "'");
    EXPECT_EQ(bad.status, 2) << scale;
  }
  EXPECT_EQ(read_file(video_path), "the old video");
}

}  // namespace
}  // namespace nightrun::testing
