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

// The canonical form: a name already in it passes every hop as it is, whatever its length; an escape is
// never split nor doubled; escapes standing for a character become it; spaces left at a cut go.
TEST(AircraftTextOnce, LeavesACanonicalNameAsItIsAndMakesAnyOtherOne) {
    const std::string latin1 = std::string(53, 'x') + "\\xBB livery";  // 64 bytes, as a Latin-1 title gives it
    EXPECT_EQ(AircraftText(std::string(53, 'x') + "\xBB livery pack"), latin1);
    EXPECT_EQ(AircraftTextOnce(latin1), latin1);
    const std::string backslashes = std::string(60, 'y') + "\\\\\\\\";
    EXPECT_EQ(AircraftTextOnce(backslashes), backslashes);
    EXPECT_EQ(AircraftTextOnce("\\\\xBB"), "\\\\xBB");    // an escaped backslash before "xBB" stays one
    EXPECT_EQ(AircraftTextOnce("\\xc3("), "\\xC3(");      // a lower-case escape, written in capitals
    EXPECT_EQ(AircraftTextOnce("\\xC3\\xB6l"), "\xC3\xB6l");  // escapes that make a character become it
    EXPECT_EQ(AircraftTextOnce("a\\x"), "a\\\\x");         // a backslash that starts no escape is escaped
    EXPECT_EQ(AircraftTextOnce(std::string(63, 'z') + "\\x41"), std::string(63, 'z') + "A");
    EXPECT_EQ(AircraftText(std::string(62, 'w') + " \x01"), std::string(62, 'w'));  // the space at the cut goes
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
