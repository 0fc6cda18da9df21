// Start-up and memory figures: time to the panel's first frame and its resident memory, or the same
// for a bare GL window, one per process so each resident set is its own. With --loop, the panel's turns
// back to back beside the simulator stand-in for some seconds: the processor time it takes per frame
// shown without pacing. With --paced, the program's own main loop (paced by the display's refresh
// period) for some seconds, ended by an Esc posted to it; --minimised the same with the window
// minimised first.
// --bare-images is the bare window that also reads, uploads and draws the panel's twelve images once;
// --bare-recreation times releasing and making that window again (median of 30); --bare-loop is that
// window's frames back to back beside the stand-in, each with the panel's exchange, as --loop runs the
// panel's.
// Usage: kovex-bench-startup --panel|--bare|--bare-images|--bare-recreation [assets folder]
//        (SDL_VIDEODRIVER=offscreen: no display)
//        kovex-bench-startup --loop|--bare-loop|--paced|--minimised SECONDS [assets folder]
// Prints "first frame ms N" and "resident KiB N"; with --loop "frames per s N", "cpu ms per frame N",
// "wall ms per frame N" and "swap interval accepted yes|no"; with --paced and --minimised "frames per
// s N", "cpu ms per s N", "turns per s N" and "refresh Hz N"; with --bare-recreation "bare re-creation
// ms N".
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/gl.h"
#include "platform/ipc.h"
#include "platform/process.h"
#include "platform/window.h"
#include "render/panelframe.h"
#include "shell/KOVEXFuel.h"
#include "shell/framepacing.h"
#include "shell/glwindow.h"
#include "shell/panelsettings.h"
#include "config/settings.h"
#include "shell/shellstate.h"
#include "simlink/fsuipcroad.h"
#include "simlink/panelvariables.h"

namespace {

using Clock = std::chrono::steady_clock;

// The resident set as the system reports it; -1 where it cannot be read.
long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
    return -1;
}

plat::LResult BareProc(plat::WindowHandle window, std::uint32_t message, plat::WParam w, plat::LParam l) {
    return plat::DefWindowProc(window, message, w, l);
}

// The panel's twelve images, read whole from their files and uploaded as they lie (no checks, no
// conversion): the floor of any program that shows them.
const char* const kImageFiles[] = {"fuel.txr", "ago2_mask.txr", "ago2.txr", "fuel_top_mask.txr",
                                   "fuel_top.txr", "setpos.txr", "setsize.txr", "oil.txr",
                                   "oil_top_mask.txr", "oil_top.txr", "fuel_disp.txr", "lcd.bmp"};

std::uint32_t LittleEndian32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

GLuint imageNames[std::size(kImageFiles)];

bool UploadImagesBare(const std::filesystem::path& folder) {
    GLuint* names = imageNames;
    glGenTextures(static_cast<GLsizei>(std::size(kImageFiles)), names);
    for (std::size_t i = 0; i < std::size(kImageFiles); ++i) {
        std::ifstream in(folder / kImageFiles[i], std::ios::binary | std::ios::ate);
        std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
        in.seekg(0);
        if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())) || bytes.size() < 54) return false;
        const std::uint32_t offset = LittleEndian32(bytes, 10), width = LittleEndian32(bytes, 18),
                            height = LittleEndian32(bytes, 22);
        // 24-bit rows padded to 4 bytes, as GL's default unpacking reads them.
        if (width > 8192 || height > 8192 || offset + std::uint64_t{(width * 3 + 3) / 4 * 4} * height > bytes.size())
            return false;
        glBindTexture(GL_TEXTURE_2D, names[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, 3, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGB,
                     GL_UNSIGNED_BYTE, bytes.data() + offset);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
    return true;
}

// Each image once in a strip of the window, masks multiplied in and pictures added as the panel
// blends them: the driver's first textured, blended drawing (llvmpipe compiles its code for it then).
void DrawImagesBare() {
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    const float strip = 2.0f / static_cast<float>(std::size(kImageFiles));
    for (std::size_t i = 0; i < std::size(kImageFiles); ++i) {
        const float left = -1.0f + strip * static_cast<float>(i), right = left + strip;
        glBlendFunc(i % 2 ? GL_DST_COLOR : GL_ONE, i % 2 ? GL_ZERO : GL_ONE);
        glBindTexture(GL_TEXTURE_2D, imageNames[i]);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0); glVertex2f(left, -1);
        glTexCoord2f(1, 0); glVertex2f(right, -1);
        glTexCoord2f(1, 1); glVertex2f(right, 1);
        glTexCoord2f(0, 1); glVertex2f(left, 1);
        glEnd();
    }
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

struct BareWindow {
    plat::WindowHandle window = nullptr;
    plat::DeviceContext dc = nullptr;
    plat::RenderContext rc = nullptr;
};

bool MakeBareWindow(BareWindow& bare) {
    const plat::PixelFormatRequest request;
    bare.window = plat::CreateWindowExA(0, "KovexBare", "bare", plat::WS_POPUP, 0, 0, 1104, 400);
    if (!bare.window) return false;
    bare.dc = plat::GetDC(bare.window);
    const int format = plat::ChoosePixelFormat(bare.dc, request);
    if (!format || !plat::SetPixelFormat(bare.dc, format, request)) return false;
    bare.rc = plat::CreateGLContext(bare.dc);
    return bare.rc && plat::MakeCurrent(bare.dc, bare.rc);
}

void ReleaseBareWindow(BareWindow& bare) {
    plat::MakeCurrent(bare.dc, nullptr);
    plat::DeleteGLContext(bare.rc);
    plat::ReleaseDC(bare.window, bare.dc);
    plat::DestroyWindow(bare.window);
    bare = BareWindow{};
}

// A window with a GL context and one cleared, shown frame: what any GL program pays; with `images`,
// also what any program pays that shows the panel's images.
bool BareFirstFrame(const std::filesystem::path* images) {
    if (!plat::RegisterWindowClass("KovexBare", plat::CS_OWNDC, BareProc, nullptr)) return false;
    BareWindow bare;
    if (!MakeBareWindow(bare)) return false;
    if (images && !UploadImagesBare(*images)) return false;
    plat::DeviceContext dc = bare.dc;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (images) DrawImagesBare();
    plat::SwapBuffers(dc);
    glFinish();
    return true;
}

// The panel's own start: settings, window, context, every texture, one drawn and shown frame.
bool PanelFirstFrame() {
    LoadSettings();
    SelectPanelRoad();
    recreatingWindow = true;
    if (!CreateWindowWithScene("bench", windowWidth, windowHeight)) return false;
    recreatingWindow = false;
    FlightSample sample{};
    sample.fuelFlowPph1 = sample.fuelFlowPph2 = 500.0;
    sample.oilPressRaw1 = sample.oilPressRaw2 = 20000;
    sample.oilTempRaw1 = sample.oilTempRaw2 = 4000;
    DrawPanelFrame(ComposePanelPicture(sample, {}, plat::TickCount(), false));
    plat::SwapBuffers(deviceContext);
    glFinish();
    return true;
}

enum class LoopKind { BackToBack, Paced, Minimised };

// The program's own main loop for `seconds` of its running state, measured from another thread and
// ended by an Esc posted to the window, as a user's key would end it.
int MainLoopFor(double seconds, bool minimised) {
    LoadSettings();
    SelectPanelRoad();
    recreatingWindow = true;
    std::atomic<bool> ended{false};
    std::uint64_t frames = 0, turns = 0;
    std::clock_t cpu = 0;
    double wallMs = 0;
    int refreshHz = 0;
    std::thread user([&] {
        while (!ended && shownFrames == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (ended) return;
        const plat::WindowHandle window = mainWindow;  // set before the first frame, unchanged until Esc
        if (minimised) {
            plat::PostMessage(window, plat::WM_ACTIVATE, plat::WA_INACTIVE | (1u << 16), 0);
            plat::PostMessage(window, plat::WM_SIZE, plat::SIZE_MINIMIZED, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // past the first frames' warm-up
        }
        const std::uint64_t frames0 = shownFrames, turns0 = idleTurns;
        const std::clock_t cpu0 = std::clock();
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        frames = shownFrames - frames0;
        turns = idleTurns - turns0;
        cpu = std::clock() - cpu0;
        wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        plat::PostMessage(window, plat::WM_KEYDOWN, 27, 1);
    });
    const ExitCode code = RunMainLoop();
    ended = true;
    user.join();
    if (code != kExitUserEnded || wallMs <= 0) return 1;
    // The rate the loop paced by, read from a window of its own once the loop is over.
    if (CreatePanelWindow("bench", windowWidth, windowHeight, borderless, InitScene)) {
        refreshHz = UsableRefreshHz(plat::DisplayRefreshHz(mainWindow));
        DestroyPanelWindow();
    }
    std::printf("frames per s %.1f\n", frames * 1000.0 / wallMs);
    std::printf("cpu ms per s %.2f\n", 1000.0 * static_cast<double>(cpu) / CLOCKS_PER_SEC * 1000.0 / wallMs);
    std::printf("turns per s %.1f\n", turns * 1000.0 / wallMs);
    std::printf("refresh Hz %d\n", refreshHz);
    return 0;
}

// The simulator stand-in in the current folder's rendezvous, with its engines running; 0 (said why) when
// it did not come.
plat::ChildProcess StartStandIn() {
    const std::string rendezvous = (std::filesystem::current_path() / "ipc").string();
    std::filesystem::create_directories(rendezvous);
    plat::SetEnvironmentVariable("KOVEX_IPC_DIR", rendezvous.c_str());
    const plat::ChildProcess sim = plat::StartChildProcess(
        {KOVEX_BIN_DIR "/kovex-simulator", "--exit-with-parent", "--start-at", "520", "--lifetime", "600"});
    const std::uint32_t waitStart = plat::TickCount();
    while (sim && !plat::IpcFindWindow("UIPCMAIN") && plat::TickCount() - waitStart < 10000) plat::SleepMs(5);
    if (!sim || !plat::IpcFindWindow("UIPCMAIN")) {
        std::fprintf(stderr, "kovex-bench-startup: the simulator stand-in did not start\n");
        if (sim) plat::StopChildProcess(sim, 3000);
        return 0;
    }
    return sim;
}

void PrintLoopFigures(long frames, std::clock_t cpuStart, Clock::time_point start, bool paced) {
    const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("frames per s %.1f\n", frames * 1000.0 / wallMs);
    std::printf("cpu ms per frame %.3f\n", cpuMs / frames);
    std::printf("wall ms per frame %.3f\n", wallMs / frames);
    std::printf("swap interval accepted %s\n", paced ? "yes" : "no");
}

// The floor of the panel's frame loop: the bare window with the twelve images, each frame the same
// exchange with the stand-in as the panel's (one read of the road), then a clear, the twelve images
// drawn once each, textured and blended as the panel draws (DrawImagesBare), and the swap.
int BareLoop(double seconds, const std::filesystem::path& images) {
    const plat::ChildProcess sim = StartStandIn();
    if (!sim) return 1;
    TFsuipcRoad road;
    road.Open();
    BareWindow bare;
    if (!plat::RegisterWindowClass("KovexBare", plat::CS_OWNDC, BareProc, nullptr) || !MakeBareWindow(bare) ||
        !UploadImagesBare(images)) {
        std::fprintf(stderr, "kovex-bench-startup: the bare window could not be made\n");
        plat::StopChildProcess(sim, 3000);
        return 1;
    }
    const bool paced = plat::SetSwapInterval(bare.dc, 1);
    plat::ShowAndFocus(bare.window);
    glViewport(0, 0, 1104, 400);
    glClearColor(0, 0, 0, 1);
    long frames = 0;
    const std::clock_t cpuStart = std::clock();
    const auto start = Clock::now();
    FlightSample sample{};
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        plat::Message msg;
        if (plat::PeekMessage(msg)) continue;  // nothing to act on: the panel's keys are not read here
        road.ReadSample(sample);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        DrawImagesBare();
        plat::SwapBuffers(bare.dc);
        ++frames;
    }
    glFinish();
    if (frames > 0) PrintLoopFigures(frames, cpuStart, start, paced);
    ReleaseBareWindow(bare);
    plat::StopChildProcess(sim, 3000);
    return frames > 0 && sample.fuelFlowPph1 > 0.0 ? 0 : 1;
}

// The panel's turns back to back beside a running stand-in for `seconds` (kind BackToBack): prints its
// frame rate and the processor time of the whole process (drawing threads of the GL driver included)
// per frame shown; or the program's own paced main loop there (Paced, Minimised).
int PanelLoop(double seconds, LoopKind kind) {
    const plat::ChildProcess sim = StartStandIn();
    if (!sim) return 1;
    if (kind != LoopKind::BackToBack) {
        const int result = MainLoopFor(seconds, kind == LoopKind::Minimised);
        plat::StopChildProcess(sim, 3000);
        return result;
    }
    LoadSettings();
    SelectPanelRoad();
    recreatingWindow = true;
    if (!CreatePanelWindow(kTitleFsuipc, windowWidth, windowHeight, borderless, InitScene)) return 1;
    recreatingWindow = false;
    const bool paced = plat::SetSwapInterval(deviceContext, 1);

    long frames = 0;
    const std::clock_t cpuStart = std::clock();
    const auto start = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        plat::Message msg;
        if (plat::PeekMessage(msg)) {
            if (msg.message != plat::WM_QUIT) plat::DispatchMessage(msg);
            continue;
        }
        if (RunIdleTurn(kTitleFsuipc) != TurnResult::Continue) break;
        ++frames;
    }
    glFinish();
    if (frames > 0) PrintLoopFigures(frames, cpuStart, start, paced);
    DestroyPanelWindow();
    plat::StopChildProcess(sim, 3000);
    return frames > 0 ? 0 : 1;
}

// The floor of a window re-creation: a bare window released and made again with the twelve images
// read and uploaded, median of 30, timed as kovex-bench-render times the panel's (no frame drawn).
int BareRecreation(const std::filesystem::path& images) {
    if (!plat::RegisterWindowClass("KovexBare", plat::CS_OWNDC, BareProc, nullptr)) return 1;
    BareWindow bare;
    if (!MakeBareWindow(bare) || !UploadImagesBare(images)) return 1;
    std::vector<double> times;
    for (int i = 0; i < 30; ++i) {
        const auto start = Clock::now();
        ReleaseBareWindow(bare);
        if (!MakeBareWindow(bare) || !UploadImagesBare(images)) return 1;
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    ReleaseBareWindow(bare);
    std::nth_element(times.begin(), times.begin() + 15, times.end());
    std::printf("bare re-creation ms %.2f\n", times[15]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool panel = argc > 1 && std::strcmp(argv[1], "--panel") == 0;
    const bool withImages = argc > 1 && std::strcmp(argv[1], "--bare-images") == 0;
    if (argc > 1 && std::strcmp(argv[1], "--bare-recreation") == 0)
        return BareRecreation(argc > 2 ? argv[2] : KOVEX_SOURCE_DIR "/assets");
    const bool bareLoop = argc > 2 && std::strcmp(argv[1], "--bare-loop") == 0;
    const bool paced = argc > 2 && std::strcmp(argv[1], "--paced") == 0;
    const bool minimised = argc > 2 && std::strcmp(argv[1], "--minimised") == 0;
    const bool loop = (argc > 2 && std::strcmp(argv[1], "--loop") == 0) || paced || minimised || bareLoop;
    if (argc < 2 || (!panel && !loop && !withImages && std::strcmp(argv[1], "--bare") != 0)) {
        std::printf("usage: kovex-bench-startup --panel|--bare|--bare-images|--bare-recreation [assets folder]\n"
                    "       kovex-bench-startup --loop|--bare-loop|--paced|--minimised SECONDS [assets folder]\n");
        return 2;
    }
    const LoopKind kind = paced ? LoopKind::Paced : minimised ? LoopKind::Minimised : LoopKind::BackToBack;
    const int assetsArg = loop ? 3 : 2;
    const std::filesystem::path assets = argc > assetsArg ? argv[assetsArg] : KOVEX_SOURCE_DIR "/assets";
    const auto work = std::filesystem::temp_directory_path() /
                      ("kovex-bench-startup-" + std::to_string(plat::CurrentProcessId()));
    if (panel || loop) {
        // The panel reads its images, settings and aircraft profiles from its own folder; copying them is not timed.
        std::filesystem::remove_all(work);
        std::filesystem::create_directories(work);
        std::filesystem::copy(assets, work, std::filesystem::copy_options::recursive);
        std::filesystem::current_path(work);
        std::FILE* ini = std::fopen("KOVEXFuel.INI", "wb");
        if (!ini) return 1;
        std::fputs("[WINSIZE]\r\nWIDTH=1104\r\nHEIGHT=400\r\n[WINBORDER]\r\nACTIVE=N\r\n", ini);
        std::fclose(ini);
    }
    if (loop) {
        const int result = bareLoop ? BareLoop(std::atof(argv[2]), assets) : PanelLoop(std::atof(argv[2]), kind);
        std::filesystem::current_path(std::filesystem::temp_directory_path());
        std::filesystem::remove_all(work);
        return result;
    }
    const auto start = Clock::now();
    const bool ok = panel ? PanelFirstFrame() : BareFirstFrame(withImages ? &assets : nullptr);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!ok) {
        std::fprintf(stderr, "kovex-bench-startup: the window could not be made\n");
        return 1;
    }
    std::printf("first frame ms %.2f\n", ms);
    std::printf("resident KiB %ld\n", ResidentKiB());
    if (panel) {
        DestroyPanelWindow();
        std::filesystem::current_path(std::filesystem::temp_directory_path());
        std::filesystem::remove_all(work);
    }
    return 0;
}
