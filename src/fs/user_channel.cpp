/*
 * Keeps the process's current channel, null until setUserChannel stores one.
 */
#include "fs/user_channel.h"

namespace zoq {

static UserChannel* currentChannel = nullptr;

UserChannel* userChannel() {
  return currentChannel;
}
void setUserChannel(UserChannel* channel) {
  currentChannel = channel;
}

}  // namespace zoq
