// The container and codecs: MP4 holding H.264 (4:2:0, High profile) and
// AAC-LC, the one combination that every browser, phone, player and sharing
// site plays without asking. Each game pixel becomes `scale` by `scale`
// pixels by plain repetition before the colour conversion, so no smoothing
// ever blurs the pixel art; at an even scale every 2x2 block that shares one
// chroma sample lies inside one game pixel, and the colours come through
// without bleeding.
//
// Time: a frame of the game is 30 ms of rest plus its drawing, so its
// nominal rate is 1000/30 frames a second; the video's time base is 3/100 s
// and frame n (from 1) is shown from (n - 1) * 30 ms exactly. The sound is
// made at the module player's rate, 30 ms of it after each frame's passes,
// and an effect a frame starts begins with that frame's picture.
#include "replay/video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "objects/score.h"
#include "platform/effects.h"
#include "platform/safe_file.h"
#include "replay/mix.h"
#include "shell/frame.h"
#include "shell/game_over.h"
#include "shell/gamedata.h"

namespace nightrun::replay::video {

namespace {

constexpr AVRational frame_time{3, 100};  // 30 ms a frame
constexpr AVRational frame_rate{100, 3};
constexpr int keyframe_every = 100;       // 3 s: a player seeks quickly
constexpr const char* video_encoder = "libx264";
constexpr const char* speed_preset = "superfast";
constexpr const char* quality = "12";     // x264's constant rate factor: near-transparent for pixel art
constexpr int audio_bit_rate = 192000;

std::string av_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

class Writer {
public:
  ~Writer() { close(); }

  bool open(const std::string& path, int scale, std::string& error) {
    path_ = path;
    width_ = shell::screen_width * scale;
    height_ = shell::screen_height * scale;
    scale_ = scale;
    if (!mix_.start(error)) return false;
    if (!make_temp(error)) return false;
    if (!open_file(error)) {
      close();
      return false;
    }
    return true;
  }

  bool add_frame(BITMAP* picture, std::string& error) {
    ++frames_;
    if (av_frame_make_writable(video_frame_) < 0) return fail("out of memory", error);
    enlarge(picture);
    video_frame_->pts = frames_ - 1;
    if (!encode(video_, video_stream_, video_frame_, error)) return false;
    // This frame's share of the sound: up to the start of the next frame.
    const int64_t through = av_rescale_q(frames_, frame_time, AVRational{1, mix_.rate()});
    return add_sound(through - mixed_, error);
  }

  bool finish(const char* how, std::string& error) {
    if (frames_ == 0) return fail("the run ended before its first frame", error);
    if (std::strcmp(how, "end") != 0) {
      mix_.stop_music();
      mix_.start_effect(shell::sfx.sample(shell::end_sound), shell::end_volume, objects::sample_pan,
                        objects::sample_pitch);
      if (!add_sound(mix_.effects_left(), error)) return false;
    }
    if (av_audio_fifo_size(fifo_) > 0 && !encode_sound(av_audio_fifo_size(fifo_), error)) return false;
    if (!encode(video_, video_stream_, nullptr, error) || !encode(audio_, audio_stream_, nullptr, error))
      return false;
    int code = av_write_trailer(format_);
    if (code >= 0) code = avio_closep(&format_->pb);
    if (code < 0) return fail(av_text(code), error);
    // FFmpeg has written the temporary file through a descriptor of its own.
    const bool committed = file_.commit(error);
    close();
    return committed;
  }

  // Frees everything and removes an unfinished file.
  void close() {
    if (format_ != nullptr) {
      if (format_->pb != nullptr) avio_closep(&format_->pb);
      avformat_free_context(format_);
      format_ = nullptr;
    }
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    av_frame_free(&video_frame_);
    av_frame_free(&audio_frame_);
    av_packet_free(&packet_);
    if (fifo_ != nullptr) av_audio_fifo_free(fifo_);
    fifo_ = nullptr;
    file_.rollback();
  }

  Mix& mix() { return mix_; }

private:
  bool fail(const std::string& reason, std::string& error) {
    error = path_ + ": cannot write the video: " + reason;
    close();
    return false;
  }

  // A file beside the video's, renamed into place only when whole.
  bool make_temp(std::string& error) { return file_.open(path_, error); }

  bool open_file(std::string& error) {
    const AVCodec* h264 = avcodec_find_encoder_by_name(video_encoder);
    if (h264 == nullptr) return fail("this FFmpeg has no H.264 encoder (libx264)", error);
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (aac == nullptr) return fail("this FFmpeg has no AAC encoder", error);
    int code = avformat_alloc_output_context2(&format_, nullptr, "mp4", nullptr);
    if (code < 0) return fail(av_text(code), error);
    // Only the file itself: a name is never taken for another protocol.
    format_->protocol_whitelist = av_strdup("file");
    const std::string url = "file:" + file_.temp_path();
    format_->url = av_strdup(url.c_str());
    if (format_->protocol_whitelist == nullptr || format_->url == nullptr) return fail("out of memory", error);

    video_ = avcodec_alloc_context3(h264);
    audio_ = avcodec_alloc_context3(aac);
    video_frame_ = av_frame_alloc();
    audio_frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (video_ == nullptr || audio_ == nullptr || video_frame_ == nullptr || audio_frame_ == nullptr ||
        packet_ == nullptr)
      return fail("out of memory", error);

    video_->width = width_;
    video_->height = height_;
    video_->time_base = frame_time;
    video_->framerate = frame_rate;
    video_->pix_fmt = AV_PIX_FMT_YUV420P;
    video_->gop_size = keyframe_every;
    video_->color_range = AVCOL_RANGE_MPEG;
    video_->colorspace = AVCOL_SPC_BT709;
    video_->color_primaries = AVCOL_PRI_BT709;
    video_->color_trc = AVCOL_TRC_IEC61966_2_1;  // the game's colours are sRGB
    video_->thread_count = 0;                     // every core
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(video_->priv_data, "preset", speed_preset, 0);
    av_opt_set(video_->priv_data, "crf", quality, 0);
    if ((code = avcodec_open2(video_, h264, nullptr)) < 0) return fail("H.264 encoder: " + av_text(code), error);

    audio_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    audio_->sample_rate = mix_.rate();
    audio_->time_base = AVRational{1, mix_.rate()};
    audio_->bit_rate = audio_bit_rate;
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (av_channel_layout_copy(&audio_->ch_layout, &stereo) < 0) return fail("out of memory", error);
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((code = avcodec_open2(audio_, aac, nullptr)) < 0) return fail("AAC encoder: " + av_text(code), error);

    video_stream_ = avformat_new_stream(format_, nullptr);
    audio_stream_ = avformat_new_stream(format_, nullptr);
    if (video_stream_ == nullptr || audio_stream_ == nullptr) return fail("out of memory", error);
    if (avcodec_parameters_from_context(video_stream_->codecpar, video_) < 0 ||
        avcodec_parameters_from_context(audio_stream_->codecpar, audio_) < 0)
      return fail("out of memory", error);
    video_stream_->time_base = frame_time;
    video_stream_->avg_frame_rate = frame_rate;
    audio_stream_->time_base = audio_->time_base;

    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    code = avio_open2(&format_->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &options);
    av_dict_free(&options);
    if (code < 0) return fail(av_text(code), error);
    // The index at the front, so that a video starts playing while it downloads.
    av_dict_set(&options, "movflags", "+faststart", 0);
    code = avformat_write_header(format_, &options);
    av_dict_free(&options);
    if (code < 0) return fail(av_text(code), error);

    video_frame_->format = video_->pix_fmt;
    video_frame_->width = width_;
    video_frame_->height = height_;
    audio_frame_->format = audio_->sample_fmt;
    audio_frame_->sample_rate = audio_->sample_rate;
    audio_frame_->nb_samples = audio_->frame_size;
    if (av_channel_layout_copy(&audio_frame_->ch_layout, &audio_->ch_layout) < 0 ||
        av_frame_get_buffer(video_frame_, 0) < 0 || av_frame_get_buffer(audio_frame_, 0) < 0)
      return fail("out of memory", error);
    fifo_ = av_audio_fifo_alloc(audio_->sample_fmt, 2, 4 * audio_->frame_size);
    if (fifo_ == nullptr) return fail("out of memory", error);
    if (!convert_palette()) return fail("cannot convert the palette's colours", error);
    // The game columns under each chroma sample's two luma columns.
    for (int cx = 0; cx < width_ / 2; ++cx) {
      chroma_left_.push_back(2 * cx / scale_);
      chroma_right_.push_back((2 * cx + 1) / scale_);
    }
    const auto most = static_cast<std::size_t>(av_rescale_q(1, frame_time, AVRational{1, mix_.rate()}) + 1);
    left_.resize(most);
    right_.resize(most);
    return true;
  }

  // The game's colours as the video's: swscale converts the 256 colours of
  // the palette once, each to its own Y, Cb and Cr.
  bool convert_palette() {
    std::array<uint8_t, 3 * PAL_SIZE> rgb{};
    const RGB* palette = shell::plyrgfx.palette(shell::palette_object);
    for (std::size_t i = 0; palette != nullptr && i < PAL_SIZE; ++i) {
      rgb[3 * i] = static_cast<uint8_t>(_rgb_scale_6[palette[i].r]);  // as the PNG pictures have them
      rgb[3 * i + 1] = static_cast<uint8_t>(_rgb_scale_6[palette[i].g]);
      rgb[3 * i + 2] = static_cast<uint8_t>(_rgb_scale_6[palette[i].b]);
    }
    SwsContext* converter = sws_getContext(PAL_SIZE, 1, AV_PIX_FMT_RGB24, PAL_SIZE, 1, AV_PIX_FMT_YUV444P,
                                           SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (converter == nullptr) return false;
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(converter, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    const uint8_t* source[1] = {rgb.data()};
    const int source_stride[1] = {3 * PAL_SIZE};
    uint8_t* planes[3] = {luma_.data(), blue_.data(), red_.data()};
    const int strides[3] = {PAL_SIZE, PAL_SIZE, PAL_SIZE};
    const int rows = sws_scale(converter, source, source_stride, 0, 1, planes, strides);
    sws_freeContext(converter);
    return rows == 1;
  }

  // Every game pixel as a square of scale_ by scale_ luma samples. Each
  // chroma sample covers 2 by 2 of them: at an even scale they lie in one
  // game pixel, whose colour it takes; at an odd scale it is the mean of
  // the game pixels under it.
  void enlarge(BITMAP* picture) {
    uint8_t* const* plane = video_frame_->data;
    const int* stride = video_frame_->linesize;
    for (int y = 0; y < shell::screen_height; ++y) {
      const uint8_t* source = picture->line[y];
      uint8_t* row = plane[0] + static_cast<std::ptrdiff_t>(y) * scale_ * stride[0];
      repeat(source, luma_, scale_, row);
      for (int copy = 1; copy < scale_; ++copy)
        std::memcpy(row + static_cast<std::ptrdiff_t>(copy) * stride[0], row, static_cast<std::size_t>(width_));
    }
    if (scale_ % 2 == 0) {
      const int half = scale_ / 2;
      for (int y = 0; y < shell::screen_height; ++y) {
        for (int p = 1; p <= 2; ++p) {
          uint8_t* row = plane[p] + static_cast<std::ptrdiff_t>(y) * half * stride[p];
          repeat(picture->line[y], p == 1 ? blue_ : red_, half, row);
          for (int copy = 1; copy < half; ++copy)
            std::memcpy(row + static_cast<std::ptrdiff_t>(copy) * stride[p], row, static_cast<std::size_t>(width_ / 2));
        }
      }
      return;
    }
    for (int cy = 0; cy < height_ / 2; ++cy) {
      const uint8_t* top = picture->line[2 * cy / scale_];
      const uint8_t* bottom = picture->line[(2 * cy + 1) / scale_];
      uint8_t* blue = plane[1] + static_cast<std::ptrdiff_t>(cy) * stride[1];
      uint8_t* red = plane[2] + static_cast<std::ptrdiff_t>(cy) * stride[2];
      for (int cx = 0; cx < width_ / 2; ++cx) {
        const int left = chroma_left_[static_cast<std::size_t>(cx)], right = chroma_right_[static_cast<std::size_t>(cx)];
        const uint8_t a = top[left], b = top[right], c = bottom[left], d = bottom[right];
        blue[cx] = static_cast<uint8_t>((blue_[a] + blue_[b] + blue_[c] + blue_[d] + 2) / 4);
        red[cx] = static_cast<uint8_t>((red_[a] + red_[b] + red_[c] + red_[d] + 2) / 4);
      }
    }
  }

  // One row of game pixels through `table`, each value `times` over.
  static void repeat(const uint8_t* source, const std::array<uint8_t, PAL_SIZE>& table, int times, uint8_t* out) {
    if (times == 1) {
      for (int x = 0; x < shell::screen_width; ++x) out[x] = table[source[x]];
    } else if (times == 2) {
      for (int x = 0; x < shell::screen_width; ++x) out[2 * x] = out[2 * x + 1] = table[source[x]];
    } else {
      for (int x = 0; x < shell::screen_width; ++x, out += times) std::memset(out, table[source[x]], static_cast<std::size_t>(times));
    }
  }

  // `frames` more of the mix into the sound, in stretches of at most a game frame.
  bool add_sound(int64_t frames, std::string& error) {
    while (frames > 0) {
      const auto count = static_cast<std::size_t>(std::min<int64_t>(frames, static_cast<int64_t>(left_.size())));
      mix_.render(std::span(left_.data(), count), std::span(right_.data(), count));
      void* planes[2] = {left_.data(), right_.data()};
      if (av_audio_fifo_write(fifo_, planes, static_cast<int>(count)) < static_cast<int>(count))
        return fail("out of memory", error);
      frames -= static_cast<int64_t>(count);
      mixed_ += static_cast<int64_t>(count);
      while (av_audio_fifo_size(fifo_) >= audio_->frame_size)
        if (!encode_sound(audio_->frame_size, error)) return false;
    }
    return true;
  }

  bool encode_sound(int count, std::string& error) {
    if (av_frame_make_writable(audio_frame_) < 0) return fail("out of memory", error);
    audio_frame_->nb_samples = count;
    if (av_audio_fifo_read(fifo_, reinterpret_cast<void**>(audio_frame_->data), count) < count)
      return fail("out of memory", error);
    audio_frame_->pts = encoded_sound_;
    encoded_sound_ += count;
    return encode(audio_, audio_stream_, audio_frame_, error);
  }

  // Sends a frame (nullptr: the end) and writes every packet the encoder has ready.
  bool encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string& error) {
    int code = avcodec_send_frame(codec, frame);
    if (code < 0) return fail(av_text(code), error);
    while ((code = avcodec_receive_packet(codec, packet_)) >= 0) {
      av_packet_rescale_ts(packet_, codec->time_base, stream->time_base);
      packet_->stream_index = stream->index;
      code = av_interleaved_write_frame(format_, packet_);
      if (code < 0) return fail(av_text(code), error);
    }
    if (code != AVERROR(EAGAIN) && code != AVERROR_EOF) return fail(av_text(code), error);
    return true;
  }

  std::string path_;
  platform::SafeFile file_;
  int width_ = 0, height_ = 0, scale_ = 1;
  Mix mix_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* video_ = nullptr;
  AVCodecContext* audio_ = nullptr;
  AVStream* video_stream_ = nullptr;
  AVStream* audio_stream_ = nullptr;
  AVFrame* video_frame_ = nullptr;
  AVFrame* audio_frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;
  std::array<uint8_t, PAL_SIZE> luma_{}, blue_{}, red_{};  // each colour of the palette in the video
  std::vector<int> chroma_left_, chroma_right_;
  std::vector<float> left_, right_;
  int64_t frames_ = 0;         // pictures added
  int64_t mixed_ = 0;          // sound frames made
  int64_t encoded_sound_ = 0;  // sound frames given to the encoder
};

std::unique_ptr<Writer> writer;

void hear_effect(const SAMPLE* sample, int volume, int pan, int pitch) {
  if (writer) writer->mix().start_effect(sample, volume, pan, pitch);
}

}  // namespace

bool start(const std::string& path, int scale, std::string& error) {
  av_log_set_level(AV_LOG_QUIET);  // the one line of our own says what failed
  writer = std::make_unique<Writer>();
  if (!writer->open(path, scale, error)) {
    writer.reset();
    return false;
  }
  platform::effect_listener = hear_effect;
  return true;
}

bool active() { return writer != nullptr; }

bool add_frame(BITMAP* picture, std::string& error) {
  if (writer && !writer->add_frame(picture, error)) {
    writer.reset();
    return false;
  }
  return true;
}

bool finish(const char* how, std::string& error) {
  if (!writer) return true;
  const bool done = writer->finish(how, error);
  writer.reset();
  platform::effect_listener = nullptr;
  return done;
}

void abandon() {
  writer.reset();
  platform::effect_listener = nullptr;
}

}  // namespace nightrun::replay::video
