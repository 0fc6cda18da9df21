// Win32 backend of the sound seam: waveOut on the default device, one prepared buffer at a time.
#include "platform/sound.h"

#include "platform/win32/win32_common.h"

#include <mmsystem.h>

namespace plat {
namespace {

HWAVEOUT device = nullptr;
WAVEHDR header{};
bool queued = false;                 // header is prepared and written
std::vector<std::int16_t> playing;  // what header points into, kept until it is unprepared

std::string ErrorText(MMRESULT result) {
    char text[MAXERRORLENGTH] = {};
    if (waveOutGetErrorTextA(result, text, sizeof text) != MMSYSERR_NOERROR) return "waveOut error " + std::to_string(result);
    return text;
}

}  // namespace

bool OpenSoundOutput(int rate, std::string& why) {
    if (device) return true;
    if (waveOutGetNumDevs() == 0) {
        why = "the system has no sound device";
        return false;
    }
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    const MMRESULT result = waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
    if (result != MMSYSERR_NOERROR) {
        device = nullptr;
        why = ErrorText(result);
        return false;
    }
    return true;
}

void StopSamples() {
    if (!device || !queued) return;
    // Reset hands the buffer back at once, so it can be unprepared and its samples let go.
    waveOutReset(device);
    waveOutUnprepareHeader(device, &header, sizeof header);
    queued = false;
}

bool PlaySamples(const std::vector<std::int16_t>& samples) {
    if (!device) return false;
    StopSamples();
    if (samples.empty()) return true;
    playing = samples;
    header = WAVEHDR{};
    header.lpData = reinterpret_cast<LPSTR>(playing.data());
    header.dwBufferLength = static_cast<DWORD>(playing.size() * sizeof playing[0]);
    if (waveOutPrepareHeader(device, &header, sizeof header) != MMSYSERR_NOERROR) return false;
    if (waveOutWrite(device, &header, sizeof header) != MMSYSERR_NOERROR) {
        waveOutUnprepareHeader(device, &header, sizeof header);
        return false;
    }
    queued = true;
    return true;
}

void CloseSoundOutput() {
    if (!device) return;
    StopSamples();
    waveOutClose(device);
    device = nullptr;
}

}  // namespace plat
