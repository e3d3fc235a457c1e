// Plays one wave file through the program's player and ALSA's default device, then exits: the sound tests run
// it with a HOME of their own, so ALSA reads their configuration afresh.
#include <chrono>

#include "platform/core/SoundPlayer.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  tv::SoundPlayer player;
  player.Play(argv[1]);
  return player.WaitIdle(std::chrono::seconds(20)) ? 0 : 1;
}
