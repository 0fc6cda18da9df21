// The gauges drawn into a real offscreen GL context with marker images, read back pixel by pixel.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image_writer.h"
#include "platform/clock.h"
#include "platform/gl.h"
#include "platform/process.h"
#include "render/gauges.h"
#include "render/panelframe.h"
#include "render/textures.h"
#include "shell/KOVEXFuel.h"
#include "shell/lighting.h"
#include "shell/shellstate.h"
#include "simlink/panelvariables.h"
#include "tests/shell/shell_fixture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
const Rgb kBlack{0, 0, 0};
const Rgb kWhite{255, 255, 255};

struct Pixel {
    int r, g, b;
};

// One frame of the FSUIPC road from a given sample, with the commands the shell holds.
void DrawFromSample(const FlightSample& sample) {
    DrawPanelFrame(ComposePanelPicture(sample, TakePanelCommands(), plat::TickCount(), false));
}

class GaugeTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        WriteSettings("[WINSIZE]\r\nWIDTH=1104\r\nHEIGHT=400\r\n[WINBORDER]\r\nACTIVE=N\r\n");
        SetLampLevel(1.0f);  // a dimmed frame of an earlier case sets it for every later drawing
    }

    // Marker images: dark blue dial faces, dark green read-out panels, a red needle pointing up
    // from the centre, top rings that change nothing, an LCD sheet whose cells carry their index.
    void WriteMarkerImages() {
        WriteSolidBmp("fuel.txr", {0, 0, 100});
        WriteSolidBmp("oil.txr", {0, 0, 100});
        WriteSolidBmp("fuel_disp.txr", {0, 100, 0});
        WriteSolidBmp("setpos.txr", kWhite);
        WriteSolidBmp("setsize.txr", kWhite);
        auto needle = [](int x, int y) { return x >= 28 && x < 36 && y >= 32 && y < 62; };
        WriteBmp("ago2_mask.txr", 64, 64, [&](int x, int y) { return needle(x, y) ? kBlack : kWhite; });
        WriteBmp("ago2.txr", 64, 64, [&](int x, int y) { return needle(x, y) ? Rgb{255, 0, 0} : kBlack; });
        for (const char* name : {"fuel_top_mask.txr", "oil_top_mask.txr"}) WriteSolidBmp(name, kWhite);
        for (const char* name : {"fuel_top.txr", "oil_top.txr"}) WriteSolidBmp(name, kBlack);
        // Cell (column k, row r from the top) is coloured (16k + 8, 16r + 8, 200).
        WriteBmp("lcd.bmp", 256, 256, [](int x, int y) {
            const int k = x / 16, r = 15 - y / 16;
            return Rgb{static_cast<std::uint8_t>(16 * k + 8), static_cast<std::uint8_t>(16 * r + 8), 200};
        });
    }

    // Window pixel of a point given in eye coordinates (identity model-view).
    static void Project(double x, double y, double z, int& px, int& py) {
        GLdouble model[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        GLdouble projection[16];
        GLint viewport[4];
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glGetIntegerv(GL_VIEWPORT, viewport);
        GLdouble wx, wy, wz;
        gluProject(x, y, z, model, projection, viewport, &wx, &wy, &wz);
        px = static_cast<int>(std::lround(wx));
        py = static_cast<int>(std::lround(wy));
    }

    // The whole window's colour channels, bottom row first.
    static std::vector<unsigned char> WindowBytes() {
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        std::vector<unsigned char> rgba(static_cast<std::size_t>(viewport[2]) * viewport[3] * 4);
        glReadPixels(0, 0, viewport[2], viewport[3], GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }

    static Pixel At(double x, double y, double z) {
        int px, py;
        Project(x, y, z, px, py);
        unsigned char rgba[4] = {};
        glReadPixels(px, py, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2]};
    }

    // Red where the needle of the dial at (cx, cy) should point for `angle`, none elsewhere.
    static void ExpectNeedle(double cx, double cy, double angle) {
        const double a = angle * kPi / 180.0;
        for (double r : {0.3, 0.6}) {
            const Pixel on = At(cx + r * std::sin(a), cy + r * std::cos(a), -3.5);
            EXPECT_GT(on.r, 200) << "no needle at r=" << r << " for angle " << angle;
            const Pixel off = At(cx - r * std::sin(a), cy - r * std::cos(a), -3.5);
            EXPECT_LT(off.r, 50) << "needle drawn backwards for angle " << angle;
            const Pixel side = At(cx + r * std::cos(a), cy - r * std::sin(a), -3.5);
            EXPECT_LT(side.r, 50) << "needle a quarter turn off for angle " << angle;
        }
    }
};

// The panel's picture as whole quads, drawn with the same calls the drawing routines make but
// without limiting any quad to the part of its picture that changes the window.
void WholePlate(TextureSlot slot, float x, float y, float depth, float r, float g, float b) {
    glLoadIdentity();
    glTranslatef(x, y, depth);
    glColor3f(r, g, b);
    glBindTexture(GL_TEXTURE_2D, panelTextures[slot]);
    DrawSquare(1.0f);
}

void WholeLayer(TextureSlot mask, TextureSlot colour, float x, float y, float angle, float level) {
    glLoadIdentity();
    glTranslatef(x, y, -3.5f);
    if (angle != 0.0f) glRotatef(-angle, 0.0f, 0.0f, 1.0f);
    glBlendFunc(GL_DST_COLOR, GL_ZERO);
    glColor3f(1.0f, 1.0f, 1.0f);
    glBindTexture(GL_TEXTURE_2D, panelTextures[mask]);
    DrawSquare(0.95f);
    glBlendFunc(GL_ONE, GL_ONE);
    glColor3f(level, level, level);
    glBindTexture(GL_TEXTURE_2D, panelTextures[colour]);
    DrawSquare(0.95f);
}

void WholeQuadsPicture(const PanelPicture& p, float level) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (int side = 0; side < 2; ++side) {
        const float x = side == 0 ? -1.0f : 1.0f;
        WholePlate(texFuel, x, 0.3f, -3.5f, level, level, level);
        WholeLayer(texAgo2Mask, texAgo2, x, 0.3f, side == 0 ? p.fuelFlowAngle1 : p.fuelFlowAngle2, level);
        WholeLayer(texFuelTopMask, texFuelTop, x, 0.3f, 0.0f, level);
    }
    WholePlate(texFuelDisp, -1.0f, -1.5f, -3.5f, level, level, level);
    WholePlate(texFuelDisp, 1.0f, -1.5f, -3.5f, level, level, level);
    for (int side = 0; side < 2; ++side) {
        WholePlate(texOil, side == 0 ? -3.0f : 3.0f, -0.1f, -3.5f, level, level, level);
        WholeLayer(texAgo2Mask, texAgo2, side == 0 ? -3.0f : 3.0f, -0.04f, side == 0 ? p.oilPressAngle1 : p.oilPressAngle2,
                   level);
    }
    for (int side = 0; side < 2; ++side) {
        WholeLayer(texAgo2Mask, texAgo2, side == 0 ? -3.0f : 3.0f, -0.04f, side == 0 ? p.oilTempAngle1 : p.oilTempAngle2,
                   level);
        WholeLayer(texOilTopMask, texOilTop, side == 0 ? -3.0f : 3.0f, -0.04f, 0.0f, level);
    }
    if (p.positionBanner) WholePlate(texSetPos, 0.0f, 0.0f, -4.5f, 0.0f, level, 0.0f);
    if (p.sizeBanner) WholePlate(texSetSize, 0.0f, 0.0f, -4.5f, 0.0f, level, 0.0f);
    glColor3f(level, level, level);
    if (p.showReadOut1) DrawLcdText(p.readOut1, -2.8f, -1.73f);
    if (p.showReadOut2) DrawLcdText(p.readOut2, 1.2f, -1.73f);
}

}  // namespace

// Catches a quad limited to less than the part of its picture that shows: the panel's own pictures,
// needles at every kind of slant (the window rectangle of a turned needle is the hard case), banners,
// read-outs and a dimmed lamp, each frame the same to the byte as the whole quads draw it.
TEST_F(GaugeTest, FramesDrawnOnlyWhereLayersChangeThePictureEqualWholeQuads) {
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(KOVEX_SOURCE_DIR) / "assets")) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".txr" || ext == ".bmp")
            std::filesystem::copy_file(entry.path(), dir_ / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
    }
    StartWindow();
    ASSERT_NE(panelTextures[texAgo2Mask], 0u);
    DrawFuelFlowGauges(0.0f, 0.0f);  // past the first plate of a new context, which replaces
    int frame = 0;
    for (float angle : {0.0f, 17.0f, 45.0f, 90.0f, 133.5f, 180.0f, 222.0f, 271.0f, 315.0f, 359.9f, -30.0f, 700.0f}) {
        PanelPicture p;
        p.fuelFlowAngle1 = angle;
        p.fuelFlowAngle2 = angle + 90.0f;
        p.oilPressAngle1 = angle + 45.0f;
        p.oilPressAngle2 = 180.0f - angle;
        p.oilTempAngle1 = angle * 2.0f;
        p.oilTempAngle2 = angle + 200.0f;
        p.positionBanner = frame % 3 == 1;
        p.sizeBanner = frame % 3 == 2;
        p.showReadOut1 = p.showReadOut2 = frame % 2 == 0;
        p.readOut1 = "0123";
        p.readOut2 = "4567";
        const float level = frame % 2 == 0 ? 1.0f : 0.6f;
        DrawPanelFrame(p, level);
        const std::vector<unsigned char> panel = WindowBytes();
        WholeQuadsPicture(p, level);
        const std::vector<unsigned char> whole = WindowBytes();
        ASSERT_EQ(panel.size(), whole.size());
        int differing = 0, lit = 0;  // lit: bytes of the picture itself, so an empty window cannot pass
        for (std::size_t i = 0; i < whole.size(); ++i) {
            if (i % 4 == 3) continue;  // alpha: the window does not show it
            if (whole[i] > 40) ++lit;
            if (panel[i] != whole[i] && ++differing <= 3)
                ADD_FAILURE() << "angle " << angle << ": byte " << i << " reads " << int{panel[i]} << ", whole quads "
                              << int{whole[i]};
        }
        EXPECT_EQ(differing, 0) << "angle " << angle;
        EXPECT_GT(lit, 50000) << "the panel's pictures did not show";
        ++frame;
    }
}

// Catches a needle turned the wrong way, by the wrong amount, or about the wrong pivot.
TEST_F(GaugeTest, NeedlesPointWhereTheirAnglesSay) {
    WriteMarkerImages();
    StartWindow();
    for (float angle : {0.0f, 90.0f, 450.0f, 310.0f}) {
        DrawFuelFlowGauges(angle, angle + 180.0f);
        ExpectNeedle(-1.0, 0.3, angle);
        ExpectNeedle(1.0, 0.3, angle + 180.0);
    }
    // Oil dials: pressure and temperature needles share the pivot 0.06 above the plate centre.
    DrawFuelFlowGauges(0, 0);
    DrawOilGauges(0.0f, 45.0f, 135.0f, 270.0f);
    ExpectNeedle(-3.0, -0.04, 45.0);
    ExpectNeedle(-3.0, -0.04, 0.0);
    ExpectNeedle(3.0, -0.04, 270.0);
    ExpectNeedle(3.0, -0.04, 135.0);
}

// Catches plates that replace instead of add once the first masked layer has run.
TEST_F(GaugeTest, FirstLayerTurnsOnAdditiveBlendingForTheRestOfTheContext) {
    WriteMarkerImages();
    StartWindow();
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    DrawFuelFlowGauges(0, 0);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    GLint src = 0, dst = 0;
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    EXPECT_EQ(src, GL_ONE);
    EXPECT_EQ(dst, GL_ONE);
    // The read-out panel overlaps the lowest 0.2 of the dial face: there the colours add.
    const Pixel overlap = At(-1.5, -0.6, -3.5);
    EXPECT_NEAR(overlap.g, 100, 3);
    EXPECT_NEAR(overlap.b, 100, 3);
    const Pixel dialOnly = At(-1.5, 0.0, -3.5);
    EXPECT_NEAR(dialOnly.g, 0, 3);
    EXPECT_NEAR(dialOnly.b, 100, 3);
    // A second frame shows the same picture: the cleared buffer is black under the additive plates.
    DrawFuelFlowGauges(0, 0);
    const Pixel again = At(-1.5, 0.0, -3.5);
    EXPECT_NEAR(again.b, 100, 3);
}

// Catches characters placed at the wrong pen position or taken from the wrong cell.
TEST_F(GaugeTest, LcdCharactersLandInTheirPlacesAndCells) {
    WriteMarkerImages();
    StartWindow();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor3f(1, 1, 1);
    DrawLcdText("0123", -2.8f, -1.73f);
    for (int i = 0; i < 4; ++i) {
        const Pixel p = At(-2.8 + 0.32 * i + 0.26, -1.73 + 0.26, -7.0);
        EXPECT_NEAR(p.r, 16 * i + 8, 4) << "character " << i;
        EXPECT_NEAR(p.g, 16 * 1 + 8, 4) << "character " << i;
        EXPECT_NEAR(p.b, 200, 4);
    }
    // A control byte draws nothing and does not move the pen; 255 is column 15 of row 13.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    DrawLcdText(std::string("\n") + static_cast<char>(255), -2.8f, -1.73f);
    const Pixel first = At(-2.8 + 0.26, -1.73 + 0.26, -7.0);
    EXPECT_NEAR(first.r, 16 * 15 + 8, 4);
    EXPECT_NEAR(first.g, 16 * 13 + 8, 4);
    const Pixel second = At(-2.8 + 0.32 + 0.4, -1.73 + 0.26, -7.0);
    EXPECT_EQ(second.b, 0) << "the control byte moved the pen";
}

// Catches a missing dial image that stops the program instead of drawing plain quads.
TEST_F(GaugeTest, MissingFuelImageDrawsUntexturedAndKeepsRunning) {
    WriteMarkerImages();
    std::remove("fuel.txr");
    StartWindow();
    for (std::uint32_t name : panelTextures) EXPECT_EQ(name, 0u);
    EXPECT_EQ(texLcd, 0u);
    FlightSample sample{};
    DrawFromSample(sample);
    const Pixel plate = At(-1.0, 0.9, -3.5);
    EXPECT_GT(plate.r + plate.g + plate.b, 600) << "an untextured plate shows the current colour";
}

// Catches a picture turned upside down or with red and blue swapped on either road to the texture: a
// file whose rows go to GL as they lie (24 bits, bottom-up) and one that is decoded first (the same
// picture stored top-down), each red above and blue below.
TEST_F(GaugeTest, PicturesTakenAsTheyLieAndDecodedOnesShowAlike) {
    WriteMarkerImages();
    const Rgb red{200, 0, 0}, blue{0, 0, 200};
    WriteBmp("fuel.txr", 16, 16, [&](int, int y) { return y >= 8 ? red : blue; });
    WriteBmp("oil.txr", 16, 16, [&](int, int y) { return y >= 8 ? red : blue; });
    {
        // oil.txr again, stored top-down: a negative height and the rows in the other order.
        std::ifstream in("oil.txr", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t row = 16 * 3;
        std::string flipped = bytes.substr(0, 54);
        for (int y = 15; y >= 0; --y) flipped += bytes.substr(54 + y * row, row);
        const std::int32_t height = -16;
        for (int i = 0; i < 4; ++i) flipped[22 + i] = static_cast<char>(static_cast<std::uint32_t>(height) >> (8 * i));
        std::ofstream("oil.txr", std::ios::binary) << flipped;
    }
    StartWindow();
    DrawFuelFlowGauges(0, 0);
    DrawOilGauges(0, 0, 0, 0);
    for (double x : {-1.0, -3.0}) {
        const Pixel top = At(x - 0.5, x < -2 ? 0.5 : 0.9, -3.5), bottom = At(x - 0.5, x < -2 ? -0.7 : -0.3, -3.5);
        EXPECT_NEAR(top.r, 200, 3) << "dial at " << x;
        EXPECT_NEAR(top.b, 0, 3) << "dial at " << x;
        EXPECT_NEAR(bottom.b, 200, 3) << "dial at " << x;
        EXPECT_NEAR(bottom.r, 0, 3) << "dial at " << x;
    }
}

TEST_F(GaugeTest, MissingImageBesideFuelLeavesOnlyItsSlotEmpty) {
    WriteMarkerImages();
    std::remove("setsize.txr");
    StartWindow();
    EXPECT_NE(panelTextures[texFuel], 0u);
    EXPECT_EQ(panelTextures[texSetSize], 0u);
    EXPECT_NE(panelTextures[texOilTop], 0u);
    EXPECT_NE(texLcd, 0u);
}

// Catches banners shown in the wrong mode or left tinting what follows them.
TEST_F(GaugeTest, BannerShowsGreenWhileItsModeIsOn) {
    WriteMarkerImages();
    StartWindow();
    FlightSample sample{};
    positionMode = true;
    DrawFromSample(sample);
    const Pixel banner = At(0.0, 0.0, -4.5);
    EXPECT_GT(banner.g, 200);
    EXPECT_LT(banner.r, 50);
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 1.0f);
    positionMode = false;
    DrawFromSample(sample);
    EXPECT_LT(At(0.0, 0.0, -4.5).g, 50);
}

// Catches read-outs drawn for engines that are not running, and resets that lose to a step.
TEST_F(GaugeTest, ReadOutsShowOnlyForRunningEnginesAndResetsWin) {
    WriteMarkerImages();
    StartWindow();
    FlightSample sample{};
    sample.combustion1 = 1;
    sample.combustion2 = 2;
    sample.fuelFlowPph1 = 1000.0;
    panelValues.fuelUsed1 = 50.0;
    panelValues.fuelUsed2 = 7.0;
    resetFuelUsed1 = true;
    fuelTimerStart -= 5000;  // a step is due in this frame
    DrawFromSample(sample);
    EXPECT_EQ(panelValues.fuelUsed1, 0.0);
    EXPECT_FALSE(resetFuelUsed1);
    EXPECT_EQ(panelValues.fuelUsedShown2, 7.0);
    // Engine 1's read-out shows character '0' (cell 0 of row 1); engine 2's panel stays empty.
    const Pixel one = At(-2.8 + 0.26, -1.73 + 0.26, -7.0);
    EXPECT_GT(one.b, 150);
    const Pixel two = At(1.2 + 0.26, -1.73 + 0.26, -7.0);
    EXPECT_LT(two.b, 50);
}

// Catches a dimmer that leaves some layer (a needle, a face, the read-out panels) at full brightness
// or darkens one twice, page keys that act only while held, and a level that does not outlive the panel.
TEST_F(GaugeTest, PageDownDimsTheWholePanelAndTheLevelIsKeptForTheNextStart) {
    constexpr std::uint32_t kPageUp = 33, kPageDown = 34, kEsc = 27;
    // A rendezvous folder of this test's own: no stand-in running elsewhere feeds the needles.
    struct OwnRendezvous {
        std::string previous;
        explicit OwnRendezvous(const std::string& dir) {
            const char* value = std::getenv("KOVEX_IPC_DIR");
            previous = value ? value : "";
            plat::SetEnvironmentVariable("KOVEX_IPC_DIR", dir.c_str());
        }
        ~OwnRendezvous() { plat::SetEnvironmentVariable("KOVEX_IPC_DIR", previous.c_str()); }
    } ownRendezvous((dir_ / "ipc").string());
    WriteMarkerImages();
    ASSERT_TRUE(paneldriver::StartPanel());
    ASSERT_EQ(RunIdleTurn("t"), TurnResult::Continue);
    const std::vector<unsigned char> full = WindowBytes();
    const float needleAngle = panelValues.fuelFlowAngle1;
    const double a = needleAngle * kPi / 180.0;
    const Pixel fullNeedle = At(-1.0 + 0.6 * std::sin(a), 0.3 + 0.6 * std::cos(a), -3.5);
    ASSERT_GT(fullNeedle.r, 200) << "the needle is not where the test looks";
    ASSERT_NEAR(At(-1.5, 0.0, -3.5).b, 100, 3) << "no fuel-flow face where the test looks";
    ASSERT_NEAR(At(-3.5, -0.1, -3.5).b, 100, 3) << "no oil face where the test looks";

    // Every channel of the window at `percent` of its value in `reference`, within 3 % of it (and 1 for
    // rounding). A channel at the ceiling in the reference may be a clipped sum of added layers, which
    // no dimming keeps in proportion: those are looked at one by one where they matter.
    auto expectWindowAt = [](int percent, const std::vector<unsigned char>& reference, const char* when) {
        const std::vector<unsigned char> dimmed = WindowBytes();
        ASSERT_EQ(dimmed.size(), reference.size());
        int wrong = 0;
        for (std::size_t i = 0; i < reference.size(); ++i) {
            if (i % 4 == 3 || reference[i] == 255) continue;  // alpha: the window does not show it
            const double expected = reference[i] * percent / 100.0;
            if (std::abs(dimmed[i] - expected) > 0.03 * reference[i] + 1.0 && ++wrong <= 5)
                ADD_FAILURE() << when << ": byte " << i << " reads " << int{dimmed[i]} << " of " << int{reference[i]};
        }
        EXPECT_EQ(wrong, 0) << when;
    };
    auto expectFrameAt = [&](int percent, const char* when) { expectWindowAt(percent, full, when); };

    // Pressed and released before the turn looks, as a slow frame would see them.
    for (int press = 0; press < 2; ++press) {
        plat::DispatchMessage(plat::Message{mainWindow, plat::WM_KEYDOWN, kPageDown, 1});
        plat::DispatchMessage(plat::Message{mainWindow, plat::WM_KEYUP, kPageDown, 1});
        ASSERT_EQ(RunIdleTurn("t"), TurnResult::Continue);
    }
    EXPECT_EQ(panelValues.fuelFlowAngle1, needleAngle);
    const Pixel needle = At(-1.0 + 0.6 * std::sin(a), 0.3 + 0.6 * std::cos(a), -3.5);
    EXPECT_NEAR(needle.r, 0.6 * fullNeedle.r, 0.03 * fullNeedle.r);
    EXPECT_NEAR(At(-1.5, 0.0, -3.5).b, 60, 3) << "fuel-flow face";
    EXPECT_NEAR(At(-3.5, -0.1, -3.5).b, 60, 3) << "oil face";
    expectFrameAt(60, "after Page Down twice");

    EXPECT_EQ(paneldriver::Press(kEsc), TurnResult::Done);
    ASSERT_TRUE(ReleasePanelWindow());
    EXPECT_NE(Settings().find("[LIGHTING]\r\nLEVEL=60\r\n"), std::string::npos) << Settings();

    // The next start draws at the stored level from its first frame; the ends of the scale hold.
    lightingLevel = 100;  // a new process starts with the built-in level and no key down
    keyDown[kEsc] = false;
    ASSERT_TRUE(paneldriver::StartPanel());
    ASSERT_EQ(RunIdleTurn("t"), TurnResult::Continue);
    expectFrameAt(60, "the next start");
    // Everything the panel can show at once, at full and at the stored level: banners and read-outs too.
    FlightSample burning{};
    burning.combustion1 = burning.combustion2 = 1;
    PanelCommands positionMode;  // the two modes exclude each other: one banner at a time
    positionMode.positionBanner = true;
    const PanelPicture everything = ComposePanelPicture(burning, positionMode, plat::TickCount(), false);
    DrawPanelFrame(everything);
    const std::vector<unsigned char> allShown = WindowBytes();
    const Pixel banner = At(0.5, 0.3, -4.5), digit = At(-2.8 + 0.26, -1.73 + 0.26, -7.0);
    ASSERT_EQ(banner.g, 255) << "no banner where the test looks";
    ASSERT_NEAR(digit.r, 8, 4) << "no read-out digit where the test looks";
    ASSERT_NEAR(digit.b, 200, 4) << "no read-out digit where the test looks";
    DrawPanelFrame(everything, LightingFraction());
    expectWindowAt(60, allShown, "banners and read-outs");
    EXPECT_NEAR(At(0.5, 0.3, -4.5).g, 153, 8) << "banner";
    EXPECT_NEAR(At(-2.8 + 0.26, -1.73 + 0.26, -7.0).b, 120, 6) << "read-out digit";
    for (int press = 0; press < 6; ++press) paneldriver::Press(kPageDown);
    expectFrameAt(12, "at the darkest step");
    EXPECT_EQ(ReadSettingText("LIGHTING", "LEVEL", "?"), "12");
    for (int press = 0; press < 8; ++press) paneldriver::Press(kPageUp);
    EXPECT_EQ(ReadSettingText("LIGHTING", "LEVEL", "?"), "100");
    EXPECT_TRUE(WindowBytes() == full) << "full brightness draws the picture unchanged";
}
