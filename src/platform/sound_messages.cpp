#include "platform/sound_messages.h"

#include <alsa/asoundlib.h>
#include <stdlib.h>

#include <cstdlib>
#include <initializer_list>

namespace nightrun::platform {

namespace {
void drop_message(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

void quiet_sound_library() {
  snd_lib_error_set_handler(drop_message);
  // ALSA's pulse plugin brings in libpulse, which writes its own complaints
  // to stderr (one line when it cannot make ~/.config/pulse, say). They go
  // to the system log instead, unless the user asked for them somewhere.
  for (const char* asked : {"PULSE_LOG", "PULSE_LOG_SYSLOG", "PULSE_LOG_JOURNAL", "PULSE_LOG_FILE"})
    if (std::getenv(asked) != nullptr) return;
  setenv("PULSE_LOG_SYSLOG", "1", 0);
}

}  // namespace nightrun::platform
