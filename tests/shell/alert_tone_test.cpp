// The panel window calling its pilot, heard through SDL's disk audio driver: fed by the stand-in an
// aircraft whose profile (beside the settings) puts its cruise in red, it writes the warning's tone again
// and again while the warning counts, and after the acknowledging key only silence.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"
#include "shell/KOVEXFuel.h"
#include "shell/keys.h"
#include "shell/panelalerts.h"
#include "shell_fixture.h"
#include "simlink/FPCuser.h"
#include "simlink/fsuipcroad.h"
#include "tests/faults/panel_driver.h"
#include "tests/simlink/standin.h"

namespace {

constexpr std::size_t kWindow = kToneRate / 50;  // 20 ms of samples

std::vector<std::int16_t> Samples(const std::filesystem::path& file) {
    const std::string bytes = testutil::ReadFile(file);
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                               static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    return samples;
}

// Whether the window of samples at `at` is loud and most of its power is at hz.
bool ToneAt(const std::vector<std::int16_t>& s, std::size_t at, double hz) {
    double re = 0, im = 0, all = 0;
    for (std::size_t i = 0; i < kWindow; ++i) {
        const double phase = 2 * 3.14159265358979323846 * hz * static_cast<double>(i) / kToneRate;
        re += s[at + i] * std::cos(phase);
        im += s[at + i] * std::sin(phase);
        all += static_cast<double>(s[at + i]) * s[at + i];
    }
    const bool loud = all / kWindow > 1000.0 * 1000.0;  // a root mean square above 1000 of 32767
    return loud && 2 * (re * re + im * im) / (kWindow * all) > 0.5;
}

// The first sample, from `from` on, of a window holding the warning's tone; npos for none.
std::size_t FindTone(const std::vector<std::int16_t>& s, std::size_t from) {
    for (std::size_t at = from; at + kWindow <= s.size(); at += kWindow / 2)
        if (ToneAt(s, at, kWarningToneHz)) return at;
    return std::string::npos;
}

}  // namespace

// Catches a panel that never sounds, sounds once and forgets, or goes on sounding after the pilot
// acknowledged; and a profile beside the settings that the panel's FSUIPC road never applies.
TEST_F(ShellTest, WarningToneSoundsUntilAcknowledged) {
    const std::filesystem::path raw = dir_ / "tone.raw";
    plat::SetEnvironmentVariable("SDL_AUDIODRIVER", "disk");
    plat::SetEnvironmentVariable("SDL_DISKAUDIOFILE", raw.string().c_str());
    PrivateIpcDir ipc;
    SimLinkClose();
    std::filesystem::create_directories(dir_ / "aircraft");
    std::ofstream(dir_ / "aircraft" / "kvxt.ini")
        << "[AIRCRAFT]\nMODEL = KVXT\n[OIL_TEMPERATURE]\nGREEN = 40-60\nCAUTION_HIGH = 60-70\nWARNING_HIGH = 70-140\n";
    WriteSettings("[WINSIZE]\r\nWIDTH=64\r\nHEIGHT=64\r\n[ALERTS]\r\nSOUND=Y\r\n");
    // Cruise, held still: the oil near 88 degrees C, green on the dials, red by the profile.
    StandIn sim({"--start-at", "520", "--time-scale", "0"});
    ASSERT_TRUE(sim.ready());
    StartWindow(kTitleFsuipc);

    // Turns the loop, a few milliseconds apart, until done holds or ms pass.
    auto turnUntil = [](std::uint32_t ms, auto done) {
        for (const std::uint32_t start = plat::TickCount(); !done(); plat::SleepMs(2)) {
            if (plat::TickCount() - start > ms) return false;
            if (RunIdleTurn(kTitleFsuipc) != TurnResult::Continue) return false;
        }
        return true;
    };
    ASSERT_TRUE(turnUntil(30000, [] { return Alerts().Calling(); })) << "no warning within 30 s";
    EXPECT_EQ(Alerts().Limits().origin[static_cast<int>(Quantity::OilTemperature)], LimitsOrigin::Profile);

    std::size_t first = std::string::npos, again = std::string::npos;
    ASSERT_TRUE(turnUntil(20000, [&] { return (first = FindTone(Samples(raw), 0)) != std::string::npos; }))
        << "no tone at " << kWarningToneHz << " Hz in " << Samples(raw).size() << " samples";
    // The next call comes 2 s later; the first call's three beeps lie within 0.65 s.
    const std::size_t later = first + kToneRate;
    ASSERT_TRUE(turnUntil(20000, [&] { return (again = FindTone(Samples(raw), later)) != std::string::npos; }))
        << "the tone was not repeated";
    EXPECT_NEAR(static_cast<double>(again - first) / kToneRate, PilotCall::kRepeatSeconds, 0.5);

    ASSERT_EQ(paneldriver::Press(kVkSpace), TurnResult::Continue);
    const std::size_t acknowledged = Samples(raw).size();
    EXPECT_FALSE(Alerts().Calling());
    EXPECT_FALSE(Alerts().Active().empty()) << "the warning still counts: only its call is quiet";
    // Three seconds of sound after the key, past the time the next call would have come. What SDL had
    // taken from its queue before the key may still play: a tenth of a second is allowed for it.
    const std::size_t settled = acknowledged + kToneRate / 10;
    ASSERT_TRUE(turnUntil(30000, [&] { return Samples(raw).size() >= settled + 3 * kToneRate; }))
        << "the sound output stopped writing";
    const std::vector<std::int16_t> after = Samples(raw);
    EXPECT_EQ(FindTone(after, settled), std::string::npos) << "the tone went on after the key";
    int loudest = 0;
    for (std::size_t i = settled; i < after.size(); ++i) loudest = std::max(loudest, std::abs(static_cast<int>(after[i])));
    EXPECT_LT(loudest, 100) << "not silence after the key";
    EXPECT_FALSE(Alerts().Active().empty());
    DestroyPanelWindow();
    SimLinkClose();
}
