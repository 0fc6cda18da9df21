// Aircraft names as simulators send them: what a page shows and the database keeps is valid UTF-8 with
// nothing a terminal or a page would act on, cut without splitting a character.
#include <gtest/gtest.h>

#include <string>

#include "engine/aircraft.h"

namespace {

TEST(AircraftText, KeepsPrintableAndUtf8NamesAndEndsAtTheFirstNul) {
    EXPECT_EQ(AircraftText(std::string("BE58\0garbage", 12)), "BE58");
    EXPECT_EQ(AircraftText("Bo 105 B\xC3\xB6lkow   "), "Bo 105 B\xC3\xB6lkow");
    EXPECT_EQ(AircraftText("\xE2\x9C\x88 \xF0\x9F\x9B\xA9"), "\xE2\x9C\x88 \xF0\x9F\x9B\xA9");
    EXPECT_EQ(AircraftText(""), "");
}

TEST(AircraftText, EscapesControlBytesBackslashesAndBrokenUtf8) {
    EXPECT_EQ(AircraftText("A\x1b[2J\\"), "A\\x1B[2J\\\\");
    EXPECT_EQ(AircraftText("\xC3("), "\\xC3(");                   // a lead byte without its follower
    EXPECT_EQ(AircraftText("\xC0\xAF"), "\\xC0\\xAF");             // an overlong '/'
    EXPECT_EQ(AircraftText("\xED\xA0\x80"), "\\xED\\xA0\\x80");    // a surrogate
    EXPECT_EQ(AircraftText("\xC2\x9B"), "\\xC2\\x9B");             // a C1 control
    EXPECT_EQ(AircraftText("\xF0\x9F\x9B"), "\\xF0\\x9F\\x9B");    // cut short
}

TEST(AircraftText, CutsAt64BytesBetweenCharactersAndEscapes) {
    const std::string many(100, 'x');
    EXPECT_EQ(AircraftText(many), std::string(kAircraftNameBytes, 'x'));
    const std::string wide = std::string(63, 'x') + "\xC3\xB6";
    EXPECT_EQ(AircraftText(wide), std::string(63, 'x'));
    const std::string escaped = std::string(62, 'x') + "\x01";
    EXPECT_EQ(AircraftText(escaped), std::string(62, 'x'));
}

// A name made safe by one program and passed on by the next keeps its escapes single.
TEST(AircraftTextOnce, MakesSafeOnceAndLeavesWhatIsSafeAsItIs) {
    const std::string once = AircraftTextOnce("A\x07" "B");
    EXPECT_EQ(once, "A\\x07B");
    EXPECT_EQ(AircraftTextOnce(once), once);
    EXPECT_EQ(AircraftTextOnce("<b>x</b> \xC3"), "<b>x</b> \\xC3");
}

TEST(AircraftLabel, TheTypeDesignatorElseTheTitle) {
    AircraftName name;
    EXPECT_EQ(AircraftLabel(name), "");
    EXPECT_TRUE(name.Empty());
    name.title = "Cessna 172P Skyhawk";
    EXPECT_EQ(AircraftLabel(name), "Cessna 172P Skyhawk");
    name.model = "C172";
    EXPECT_EQ(AircraftLabel(name), "C172");
    EXPECT_NE(name, AircraftName{});
}

}  // namespace
