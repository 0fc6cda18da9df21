// kovex-find --road (what the launcher asks) against the road the panel itself takes, on real files
// whose reading once differed between the two.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "base/errors.h"
#include "base/printable.h"
#include "net/networkroad.h"
#include "shell/KOVEXFuel.h"
#include "shell/panelsettings.h"
#include "config/settings.h"
#include "shell/shellstate.h"
#include "test_support.h"

namespace {

struct Answer {
    int status = -1;
    std::string out;
};

Answer FindRoad(const std::string& settings) {
    Answer answer;
    const std::string command = std::string(KOVEX_BIN_DIR "/kovex-find --road --settings '") + settings + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return answer;
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) answer.out.append(buffer, n);
    const int status = pclose(pipe);
    answer.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return answer;
}

// The panel's own choice, in the form --road prints it; empty when the panel refuses the file.
std::string PanelRoad(const fs::path& folder) {
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    std::string road;
    try {
        LoadSettings();
        auto* network = dynamic_cast<TNetworkRoad*>(&SelectPanelRoad());
        road = network ? "network\t" + PrintableBytes(serverAddress) + "\t" + PrintableBytes(serverPort) + "\n"
                       : "fsuipc\n";
    } catch (const KovexError&) {
    }
    fs::current_path(previous);
    return road;
}

std::string Utf16(const std::string& ascii, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return bytes;
}

}  // namespace

// Catches the launcher's reading of the settings parting from the panel's: a comment after a section
// name, a second [LAN] section, quotes and blanks, UTF-16 files, a value with a tab, no file, and a
// file the panel refuses.
TEST(RoadChoiceTest, KovexFindRoadIsThePanelsRoad) {
    const std::string lan = "USELAN=Y\r\nKOVEXSERVER=10.0.0.7\r\nKOVEXPORT=8765\r\n";
    const struct {
        const char* what;
        std::string content;
        std::string road;
    } cases[] = {
        {"a commented section name", "[LAN] ; the sim PC\r\n" + lan, "network\t10.0.0.7\t8765\n"},
        {"the server in a second [LAN]", "[LAN]\r\nUSELAN=Y\r\n[WINDOW]\r\nX=3\r\n[LAN]\r\nKOVEXSERVER=10.0.0.7\r\nKOVEXPORT=8765\r\n",
         "fsuipc\n"},
        {"the first of two [LAN]", "[LAN]\r\n" + lan + "[lan]\r\nUSELAN=N\r\n", "network\t10.0.0.7\t8765\n"},
        {"quotes and blanks", " [ lan ]x\nuselan = \"Y\"\nKovexServer= 'sim pc.local' \nKOVEXPORT=\"8765\"\n",
         "network\tsim pc.local\t8765\n"},
        {"quoted N", "[LAN]\nUSELAN='N'\nKOVEXSERVER=10.0.0.7\nKOVEXPORT=8765\n", "fsuipc\n"},
        {"UTF-16 little-endian", Utf16("[LAN]\r\n" + lan, false), "network\t10.0.0.7\t8765\n"},
        {"UTF-16 big-endian", Utf16("[LAN]\r\n" + lan, true), "network\t10.0.0.7\t8765\n"},
        {"a tab in the server", "[LAN]\nUSELAN=Y\nKOVEXSERVER=a\tb\nKOVEXPORT=1\n", "network\ta\\tb\t1\n"},
        {"no file", "", "fsuipc\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string settings = dir.file(kSettingsFileName);
        if (!c.content.empty()) WriteBytes(settings, c.content);
        const Answer found = FindRoad(settings);
        EXPECT_EQ(found.status, 0) << c.what << ": " << found.out;
        EXPECT_EQ(found.out, c.road) << c.what;
        EXPECT_EQ(PanelRoad(dir.path()), c.road) << c.what;
    }

    TempDir dir;
    fs::create_directory(dir.file(kSettingsFileName));
    const Answer found = FindRoad(dir.file(kSettingsFileName));
    EXPECT_EQ(found.status, 1) << found.out;
    EXPECT_NE(found.out.find("it is not a regular file"), std::string::npos) << found.out;
    EXPECT_EQ(PanelRoad(dir.path()), "") << "the panel took a folder as its settings file";
}
