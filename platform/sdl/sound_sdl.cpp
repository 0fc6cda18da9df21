// SDL2 backend of the sound seam: one audio device, fed through SDL's queue so that no callback of
// ours runs on SDL's audio thread.
#include "platform/sound.h"

#include <SDL.h>

namespace plat {
namespace {

SDL_AudioDeviceID device = 0;
bool audioReady = false;

}  // namespace

bool OpenSoundOutput(int rate, std::string& why) {
    if (device != 0) return true;
    if (!audioReady) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            why = SDL_GetError();
            return false;
        }
        audioReady = true;
    }
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;  // about 46 ms at 22050 Hz: an acknowledged tone stops within that
    // No changes allowed: SDL converts to what the device plays, so the queue always takes our samples.
    device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device == 0) {
        why = SDL_GetError();
        return false;
    }
    // Running from now on: an empty queue plays silence.
    SDL_PauseAudioDevice(device, 0);
    return true;
}

bool PlaySamples(const std::vector<std::int16_t>& samples) {
    if (device == 0) return false;
    SDL_ClearQueuedAudio(device);
    if (samples.empty()) return true;
    return SDL_QueueAudio(device, samples.data(), static_cast<Uint32>(samples.size() * sizeof samples[0])) == 0;
}

void StopSamples() {
    if (device != 0) SDL_ClearQueuedAudio(device);
}

void CloseSoundOutput() {
    if (device != 0) SDL_CloseAudioDevice(device);
    device = 0;
    if (audioReady) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audioReady = false;
}

}  // namespace plat
