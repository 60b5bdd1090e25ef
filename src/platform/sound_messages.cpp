#include "platform/sound_messages.h"

#include <alsa/asoundlib.h>

namespace nightrun::platform {

namespace {
void drop_message(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

void quiet_sound_library() { snd_lib_error_set_handler(drop_message); }

}  // namespace nightrun::platform
