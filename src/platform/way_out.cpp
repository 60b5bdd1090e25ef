/*
 * Swapping the pointer for null in one atomic step lets only one of several concurrent callers run
 * it.
 */
#include "platform/way_out.h"

#include <atomic>

namespace nightrun::platform {

namespace {
std::atomic<LastWords> last_words{nullptr};
}  // namespace

void set_last_words(LastWords words) { last_words.store(words); }

void say_last_words() {
  if (const LastWords words = last_words.exchange(nullptr)) words();
}

}  // namespace nightrun::platform
