// Aircraft profiles as a pilot writes them: read strictly, matched to the aircraft by its names.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "engine/aircraftprofile.h"

namespace {

// CRLF endings, a remark line, a trailing remark after MODEL, a lower-case section and key, blanks
// around a range's dash and a range of two negative ends ("-20--5", from -20 to -5) all have to be
// accepted.
const char* const kBaron =
    "; Beechcraft Baron 58\r\n"
    "[Aircraft]\r\n"
    "MODEL = BE58, B58     ; type designators\r\n"
    "TITLE = Baron 58\r\n"
    "\r\n"
    "[OIL_TEMPERATURE]\r\n"
    "GREEN = 38-118\r\n"
    "CAUTION_HIGH = 118 - 125\r\n"
    "WARNING_HIGH = 125-150\r\n"
    "CAUTION_LOW = -20--5\r\n"
    "[tanks]\r\n"
    "capacity_kg = 552.5\r\n";

// Expects the parse to fail and returns its reason; "BE58.ini" is the name the reasons begin with.
std::string Refusal(const std::string& text) {
    AircraftProfile p;
    std::string why;
    EXPECT_FALSE(ParseAircraftProfile(text, "BE58.ini", p, why));
    return why;
}

TEST(AircraftProfile, ReadsRangesNamesAndCapacity) {
    AircraftProfile p;
    std::string why;
    ASSERT_TRUE(ParseAircraftProfile(kBaron, "BE58.ini", p, why)) << why;
    // MODEL is a comma-separated list whose items are trimmed and whose trailing remark is
    // dropped.
    EXPECT_EQ(p.models, (std::vector<std::string>{"BE58", "B58"}));
    EXPECT_EQ(p.titles, std::vector<std::string>{"Baron 58"});
    EXPECT_EQ(p.tanksKg, 552.5);
    const int t = static_cast<int>(Quantity::OilTemperature);
    ASSERT_TRUE(p.has[t]);
    EXPECT_FALSE(p.has[static_cast<int>(Quantity::OilPressure)]);
    EXPECT_FALSE(p.has[static_cast<int>(Quantity::FuelFlow)]);
    // 110 lies in green (38-118), 120 in the high caution range (118-125) and 130 in the high
    // warning range (125-150).
    EXPECT_EQ(LevelOf(p.limits[t], 110.0), Level::None);
    EXPECT_EQ(LevelOf(p.limits[t], 120.0), Level::Caution);
    EXPECT_EQ(LevelOf(p.limits[t], 130.0), Level::Warning);
    EXPECT_EQ(LevelOf(p.limits[t], -10.0), Level::Caution);  // a profile may judge cold oil
    // 10 lies between the end of CAUTION_LOW (-5) and the start of green (38) and is judged
    // Caution, not None.
    EXPECT_EQ(LevelOf(p.limits[t], 10.0), Level::Caution);  // the gap between -5 and green is judged too
    EXPECT_EQ(LevelOf(p.limits[t], 40.0), Level::None);
}

TEST(AircraftProfile, NamesTheFileAndLineOfABadLine) {
    const std::string head = "[AIRCRAFT]\nMODEL=BE58\n[OIL_TEMPERATURE]\n";
    EXPECT_EQ(Refusal(head + "GREEN=38-11x\n"), "BE58.ini:4: GREEN needs FROM-TO, e.g. 40-100 (or nothing)");
    EXPECT_EQ(Refusal(head + "GREEN=nan-118\n").rfind("BE58.ini:4: ", 0), 0u);
    EXPECT_EQ(Refusal(head + "REDLINE=120\n").rfind("BE58.ini:4: unknown key REDLINE", 0), 0u);
    EXPECT_EQ(Refusal(head + "GREEN=38-118\nGREEN=38-118\n").rfind("BE58.ini:5: GREEN a second time", 0), 0u);
    EXPECT_EQ(Refusal("[AIRCRAFT]\nMODEL=BE58\n[ENGINE]\n").rfind("BE58.ini:3: unknown section", 0), 0u);
    EXPECT_EQ(Refusal("MODEL=BE58\n").rfind("BE58.ini:1: KEY = VALUE before any [SECTION]", 0), 0u);
    EXPECT_EQ(Refusal("[AIRCRAFT]\nthis is not a line\n").rfind("BE58.ini:2: neither", 0), 0u);
    // The explicit length 23 keeps the embedded NUL, and splitting "BE\0" "58" stops the 5 from
    // being read as part of an octal escape.
    EXPECT_EQ(Refusal(std::string("[AIRCRAFT]\nMODEL=BE\0" "58\n", 23)).rfind("BE58.ini:2: holds a NUL", 0), 0u);
    // A bad capacity is reported at its own line even though [AIRCRAFT] only comes later in the
    // file.
    EXPECT_EQ(Refusal("[TANKS]\nCAPACITY_KG=-3\n[AIRCRAFT]\nMODEL=X\n").rfind("BE58.ini:2: CAPACITY_KG", 0), 0u);
    EXPECT_EQ(Refusal("[OIL_TEMPERATURE]\nGREEN=38-118\n").rfind("BE58.ini:2: names no aircraft", 0), 0u);
    // A file over the size limit is refused with no line number in the message.
    EXPECT_EQ(Refusal(std::string(kMaxAircraftProfileBytes + 1, ';')).rfind("BE58.ini: larger than", 0), 0u);
}

TEST(AircraftProfile, RangesOutOfOrderOrOverlappingAreNamedAtTheirSection) {
    const std::string head = "[AIRCRAFT]\nMODEL=BE58\n[OIL_TEMPERATURE]\n";
    // Range-order errors name the section's header line (3), not the line of the key.
    EXPECT_EQ(Refusal(head + "GREEN=118-38\n"), "BE58.ini:3: the green range runs backwards (118 to 38)");
    EXPECT_EQ(Refusal(head + "GREEN=38-118\nCAUTION_HIGH=110-125\n").rfind("BE58.ini:3: the high caution range", 0),
              0u);
    EXPECT_EQ(Refusal(head + "CAUTION_HIGH=118-125\n"), "BE58.ini:3: no green range");
    // "-5-20" reads as -5 to 20, and a low warning range below 0 is refused for oil pressure.
    EXPECT_EQ(Refusal("[AIRCRAFT]\nMODEL=X\n[OIL_PRESSURE]\nWARNING_LOW=-5-20\nGREEN=30-80\n")
                  .rfind("BE58.ini:3: the low warning range starts below 0", 0),
              0u);
}

TEST(AircraftProfile, MatchesTypeDesignatorAtcModelOrPartOfTheTitle) {
    AircraftProfile baron;
    std::string why;
    ASSERT_TRUE(ParseAircraftProfile(kBaron, "BE58.ini", baron, why)) << why;
    AircraftProfile byTitle;
    ASSERT_TRUE(ParseAircraftProfile("[AIRCRAFT]\nTITLE=baron\n", "baron.ini", byTitle, why)) << why;
    AircraftName xplane;
    xplane.model = "be58";
    xplane.tail = "N123AB";
    // A lower-case model still matches the designator BE58 and scores 2; the tail plays no part.
    EXPECT_EQ(ProfileMatch(baron, xplane), 2);
    AircraftName fsuipc;
    fsuipc.model = "B58";  // its ATC model
    fsuipc.title = "Beechcraft Baron 58 Paint1";
    EXPECT_EQ(ProfileMatch(baron, fsuipc), 2);
    AircraftName titled;
    titled.title = "Beechcraft Baron 58 Paint1";
    // A title that only contains the profile's title "Baron 58" scores 1.
    EXPECT_EQ(ProfileMatch(baron, titled), 1);
    AircraftName other;
    other.model = "C172";
    other.title = "Cessna Skyhawk";
    EXPECT_EQ(ProfileMatch(baron, other), 0);
    EXPECT_EQ(ProfileMatch(baron, AircraftName{}), 0);
    // The type designator wins over a part of the title, whichever comes first.
    const std::vector<AircraftProfile> both{byTitle, baron};
    // BestProfile returns a pointer into the vector to the highest-scoring profile, so the model
    // match at index 1 beats the title match listed first, and no match gives nullptr.
    EXPECT_EQ(BestProfile(both, fsuipc), &both[1]);
    EXPECT_EQ(BestProfile(both, titled), &both[0]);
    EXPECT_EQ(BestProfile(both, other), nullptr);
    // A station's label: a type designator or a title.
    EXPECT_EQ(BestProfile(both, NameFromLabel("BE58")), &both[1]);
    EXPECT_EQ(BestProfile(both, NameFromLabel("Beechcraft Baron 58")), &both[0]);
}

TEST(AircraftProfile, TheShippedExampleGivesTheBuiltInAircraftItsPrintedBands) {
    // The file is read in binary mode, so its line endings reach the parser unchanged.
    std::ifstream file(KOVEX_SOURCE_DIR "/assets/aircraft/KVXT.ini", std::ios::binary);
    ASSERT_TRUE(file) << "the example profile is missing";
    std::stringstream text;
    text << file.rdbuf();
    AircraftProfile p;
    std::string why;
    ASSERT_TRUE(ParseAircraftProfile(text.str(), "KVXT.ini", p, why)) << why;
    AircraftName builtIn;
    builtIn.model = "KVXT";
    EXPECT_EQ(ProfileMatch(p, builtIn), 2);
    EXPECT_GT(p.tanksKg, 0.0);
    for (Quantity q : kQuantities) {
        const int i = static_cast<int>(q);
        ASSERT_TRUE(p.has[i]);
        // The same judgement as the dials' printed bands at every tenth of the scale and beyond it.
        const DialScale& scale = ScaleOf(q);
        // Steps of 0.1 from 20 below the dial's minimum to 20 above its maximum, so both the bands
        // and the regions outside the scale are compared.
        for (double v = scale.min - 20.0; v <= scale.max + 20.0; v += 0.1)
            EXPECT_EQ(LevelOf(p.limits[i], v), LevelOf(PrintedLimits(q), v)) << QuantityName(q) << " at " << v;
    }
}

TEST(AircraftProfile, TheDocumentedExampleIsAProfile) {
    std::ifstream file(KOVEX_SOURCE_DIR "/docs/engine-data.md", std::ios::binary);
    ASSERT_TRUE(file);
    std::string block, line;
    bool inside = false, found = false;
    // Each line starting with ``` toggles a fence; the first fenced block whose text begins with
    // "[AIRCRAFT]" is taken, with its lines rejoined by "\n".
    while (!found && std::getline(file, line)) {
        if (line.rfind("```", 0) != 0) {
            if (inside) block += line + "\n";
        } else if (inside) {
            found = block.rfind("[AIRCRAFT]", 0) == 0;
            inside = false;
        } else {
            block.clear();
            inside = true;
        }
    }
    ASSERT_TRUE(found) << "no profile example in docs/engine-data.md";
    AircraftProfile p;
    std::string why;
    ASSERT_TRUE(ParseAircraftProfile(block, "docs/engine-data.md", p, why)) << why;
    AircraftName baron;
    baron.model = "BE58";
    EXPECT_EQ(ProfileMatch(p, baron), 2);
    // The documented example must give limits for every quantity.
    for (bool has : p.has) EXPECT_TRUE(has);
}

}  // namespace
