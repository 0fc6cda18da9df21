// A recorded flight's CSV cells as a spreadsheet reads them: text that would start a formula is written
// with a leading "'", numbers stay numbers, and a replay reads back the text as it was.
#include <gtest/gtest.h>

#include <string>

#include "engine/flightcsv.h"

namespace {

TEST(SpreadsheetCell, TextThatWouldStartAFormulaGetsALeadingQuote) {
    for (const std::string text : {"=1+2", "+A1", "-2+3", "@SUM(A1)", "\t=1", "\r=1", "-", "+", "-x", "'quoted",
                                   "-3.5e", "--1", "+.", "=HYPERLINK(\"x\")"}) {
        EXPECT_EQ(SpreadsheetCell(text), "'" + text) << text;
        EXPECT_EQ(SpreadsheetCellText(SpreadsheetCell(text)), text) << text;
    }
}

TEST(SpreadsheetCell, NumbersAndPlainTextStayAsTheyAre) {
    for (const std::string text : {"-3.5", "+2", "1e5", "-.5", "-1.25E-3", "7.", "BE58", "", "Baron =1", "1+1", " =1",
                                   "\xC3\xB6l"}) {
        EXPECT_EQ(SpreadsheetCell(text), text) << text;
        EXPECT_EQ(SpreadsheetCellText(text), text) << text;
    }
}

}  // namespace
