// Sound seam: tones the program makes itself, played on the system's default sound output.
// Backends:
// - sdl: SDL's audio, whose driver SDL_AUDIODRIVER may choose (pulseaudio, alsa, ..., and disk, which
//   writes the raw samples to the file SDL_DISKAUDIOFILE names); the samples are queued on one device
//   and converted by SDL where the device plays another format.
// - win32: waveOut on the default device, one buffer of samples playing at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Opens the default output for mono signed 16-bit samples, rate a second. False with why where the
// system has no output to give (no device, no sound server); nothing is played then.
bool OpenSoundOutput(int rate, std::string& why);
// Plays the samples from now on, cutting off whatever still plays; silence follows them. False when no
// output is open.
bool PlaySamples(const std::vector<std::int16_t>& samples);
// Whatever plays stops now.
void StopSamples();
void CloseSoundOutput();

}  // namespace plat
