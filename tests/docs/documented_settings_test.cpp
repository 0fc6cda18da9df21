// Every settings example a user may copy (the README and docs/, the Windows read-me, the sample file) read
// through the program's own settings reader.
#include "config/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <utility>
#include <vector>

#include "../settings/test_support.h"
#include "base/errors.h"
#include "base/textconversions.h"
#include "shell/panelsettings.h"

namespace {

const std::string kSource = KOVEX_SOURCE_DIR;

// Splits on '\n' and drops one trailing '\r', so files with CRLF endings still match fence and
// header lines exactly; an empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A page's ```ini blocks.
std::vector<std::string> FencedIniBlocks(const std::string& text) {
    std::vector<std::string> blocks;
    std::string block;
    // A block is kept only when its closing ``` is seen, so an unclosed fence at the end of the
    // page is dropped; its lines are rejoined with CRLF endings.
    bool inside = false;
    for (const std::string& line : Lines(text)) {
        if (!inside && line == "```ini") {
            inside = true;
            block.clear();
        } else if (inside && line == "```") {
            inside = false;
            blocks.push_back(block);
        } else if (inside) {
            block += line + "\r\n";
        }
    }
    return blocks;
}

// The plain-text read-me's indented examples: from an indented section header to the next blank line.
std::vector<std::string> IndentedIniBlocks(const std::string& text) {
    std::vector<std::string> blocks;
    std::string block;
    bool inside = false;
    for (const std::string& line : Lines(text)) {
        const std::string trimmed = TrimBlanks(line);
        const bool header = trimmed.size() > 2 && trimmed.front() == '[' && trimmed.back() == ']';
        // Only a bracketed header with blanks trimmed from it (its indentation) opens a block: "
        // [KOVEX]" does, a flush "[KOVEX]" does not.
        if (!inside && line.size() > trimmed.size() && header) inside = true;
        // The blank line that closes a block is not added to it, since inside is false again by
        // the time of the append below.
        if (inside && trimmed.empty()) {
            inside = false;
            blocks.push_back(block);
            block.clear();
        }
        if (inside) block += trimmed + "\r\n";
    }
    // A block still open when the text ends is kept as well.
    if (inside) blocks.push_back(block);
    return blocks;
}

struct KeyLine {
    std::string section, key, value;
};

std::vector<KeyLine> KeyLines(const std::string& block) {
    std::vector<KeyLine> keys;
    std::string section;
    for (const std::string& line : Lines(block)) {
        const std::string trimmed = TrimBlanks(line);
        // Remark lines starting with ';' are skipped; a header's section is the text between '['
        // and the first ']', so "[KOVEX]" gives "KOVEX".
        if (trimmed.empty() || trimmed[0] == ';') continue;
        if (trimmed[0] == '[') {
            section = trimmed.substr(1, trimmed.find(']') - 1);
            continue;
        }
        const std::size_t equals = trimmed.find('=');
        if (equals == std::string::npos) continue;
        // The value is everything after the first '=', trimmed, so a trailing remark stays in it
        // here; the check below reads values back through the program instead.
        keys.push_back({section, TrimBlanks(trimmed.substr(0, equals)), TrimBlanks(trimmed.substr(equals + 1))});
    }
    return keys;
}

// Loads the block as the program would and checks that every value reads as what it shows, with no
// trailing remark taken into the value.
void ExpectUsable(const std::string& where, const std::string& block) {
    SCOPED_TRACE(where + ":\n" + block);
    TempDir dir;
    // Writes the block as the settings file in a fresh directory and switches the working
    // directory there for LoadSettings, restoring it at the end.
    WriteBytes(dir.file(kSettingsFileName), block);
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    // A load failure is recorded rather than thrown, so the key checks below still run and report
    // too.
    try {
        LoadSettings();
    } catch (const KovexError& error) {
        ADD_FAILURE() << "the program would not start: " << error.what();
    }
    const std::vector<KeyLine> keys = KeyLines(block);
    // A block with no KEY = VALUE line at all counts as a failure.
    EXPECT_FALSE(keys.empty());
    for (const KeyLine& line : keys) {
        const std::string value = ReadSettingText(line.section.c_str(), line.key.c_str(), "");
        // A blank, tab, ';' or angle bracket in a read value means a remark or a placeholder such
        // as <port> was taken into it.
        EXPECT_EQ(value.find_first_of(" \t;<>"), std::string::npos) << line.key << " reads as '" << value << "'";
        if (line.key == "USELAN" || line.key == "ACTIVE" || line.key == "SOUND") {
            EXPECT_TRUE(value == "Y" || value == "N") << line.key << " reads as '" << value << "'";
        }
        if (line.key == "KOVEXPORT") {
            std::int32_t port = 0;
            // The port must parse as a 32-bit integer and lie in 1..65535.
            EXPECT_NO_THROW(port = TextToInt32(value)) << value;
            EXPECT_TRUE(port > 0 && port < 65536) << value;
        }
    }
    fs::current_path(previous);
}

}  // namespace

// Catches a documented example that stops the program or silently changes a setting.
TEST(DocumentedSettings, EveryExampleIsAFileTheProgramStartsWith) {
    // The pages of features still being written (notes-*.md) are checked once folded into their pages.
    std::vector<fs::path> pages = {fs::path(kSource) / "README.md"};
    for (const auto& entry : fs::directory_iterator(fs::path(kSource) / "docs")) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 is a prefix test, skipping only pages whose names begin with
        // "notes-".
        if (entry.path().extension() == ".md" && name.rfind("notes-", 0) != 0) pages.push_back(entry.path());
    }
    std::size_t examples = 0;
    for (const fs::path& page : pages) {
        for (const std::string& block : FencedIniBlocks(ReadBytes(page.string()))) {
            // The page is named relative to the source root, e.g. "docs/x.md", in each failure
            // trace.
            ExpectUsable(page.lexically_relative(kSource).generic_string(), block);
            ++examples;
        }
    }
    // At least two fenced examples must be found across README.md and docs/.
    ASSERT_GT(examples, 1u) << "no ```ini example found in README.md and docs/";

    const std::vector<std::string> windows = IndentedIniBlocks(ReadBytes(kSource + "/packaging/windows/README.txt"));
    ASSERT_FALSE(windows.empty()) << "no settings example found in the Windows read-me";
    // Each indented example of the Windows read-me is loaded on its own.
    for (const std::string& block : windows) ExpectUsable("packaging/windows/README.txt", block);

    // The sample file is loaded whole, as a single block.
    ExpectUsable("assets/KOVEXFuel.INI", ReadBytes(kSource + "/assets/KOVEXFuel.INI"));
}
