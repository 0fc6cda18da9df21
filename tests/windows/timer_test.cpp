// The window seam's request for a 1 ms system timer: held while its windows exist, given back with
// the last, however it goes. Wine shows nothing of the timer itself, so the seam's own count is read.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/window.h"

namespace {

const char* const kClass = "KovexTimerPeriodTest";

plat::LResult Proc(plat::WindowHandle window, std::uint32_t message, plat::WParam wParam, plat::LParam lParam) {
    return plat::DefWindowProc(window, message, wParam, lParam);
}

plat::WindowHandle Make() { return plat::CreateWindowExA(0, kClass, "timer", plat::WS_POPUP, 0, 0, 64, 64); }

class TimerPeriodTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(plat::RegisterWindowClass(kClass, plat::CS_OWNDC, Proc, nullptr)); }
    void TearDown() override { plat::UnregisterWindowClass(kClass); }
};

}  // namespace

// Catches a request taken at the first wait and never given back, or taken once a window.
TEST_F(TimerPeriodTest, HeldOnceWhileWindowsExistAndGivenBackWithTheLast) {
    ASSERT_EQ(plat::TimerPeriodsHeld(), 0) << "nothing held before any window";
    const plat::WindowHandle first = Make();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(plat::TimerPeriodsHeld(), 1);
    const plat::WindowHandle second = Make();
    ASSERT_NE(second, nullptr);
    plat::WaitForMessage(2000);  // the frame pacing's wait
    EXPECT_EQ(plat::TimerPeriodsHeld(), 1) << "one request for any number of windows and waits";
    EXPECT_TRUE(plat::DestroyWindow(first));
    EXPECT_EQ(plat::TimerPeriodsHeld(), 1) << "given back while a window still paces";
    EXPECT_TRUE(plat::DestroyWindow(second));
    EXPECT_EQ(plat::TimerPeriodsHeld(), 0) << "kept after the last window";
    plat::WaitForMessage(2000);
    EXPECT_EQ(plat::TimerPeriodsHeld(), 0) << "a wait without a window asks for it again";
}

// Catches a request given back only by the seam's own destroy call: a window the desktop destroys
// (closed, and the close left to the default procedure) gives it back too.
TEST_F(TimerPeriodTest, GivenBackWhenTheDesktopDestroysTheWindow) {
    const plat::WindowHandle window = Make();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(plat::TimerPeriodsHeld(), 1);
    ASSERT_TRUE(plat::PostMessage(window, plat::WM_CLOSE, 0, 0));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (plat::TimerPeriodsHeld() != 0 && std::chrono::steady_clock::now() < end) {
        plat::Message message;
        if (plat::PeekMessage(message)) plat::DispatchMessage(message);
        else plat::WaitForMessage(10000);
    }
    EXPECT_EQ(plat::TimerPeriodsHeld(), 0);
}
