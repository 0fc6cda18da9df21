// The shell's files and what they include: no file reaches itself through its includes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A header and its source are one piece: "shell/settings" for both settings.h and settings.cpp.
using Graph = std::map<std::string, std::set<std::string>>;

Graph ShellIncludes() {
    Graph graph;
    const std::regex include(R"re(^\s*#\s*include\s*"(shell/[^"]+)\.(h|cpp)")re");
    for (const auto& entry : fs::directory_iterator(fs::path(KOVEX_SOURCE_DIR) / "shell")) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".cpp") continue;
        const std::string piece = "shell/" + entry.path().stem().string();
        graph[piece];
        std::ifstream in(entry.path());
        std::smatch match;
        for (std::string line; std::getline(in, line);)
            if (std::regex_search(line, match, include) && match[1] != piece) graph[piece].insert(match[1]);
    }
    return graph;
}

// The first circle found from piece, as "a -> b -> a"; empty when there is none.
std::string CircleFrom(const Graph& graph, const std::string& piece, std::vector<std::string>& path,
                       std::set<std::string>& done) {
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != piece) continue;
        std::string circle;
        for (std::size_t j = i; j < path.size(); ++j) circle += path[j] + " -> ";
        return circle + piece;
    }
    if (done.count(piece)) return {};
    path.push_back(piece);
    const auto found = graph.find(piece);
    if (found != graph.end()) {
        for (const std::string& next : found->second) {
            const std::string circle = CircleFrom(graph, next, path, done);
            if (!circle.empty()) return circle;
        }
    }
    path.pop_back();
    done.insert(piece);
    return {};
}

}  // namespace

// Catches two of the shell's pieces that use each other, directly or round a longer circle.
TEST(ShellIncludes, NoPieceReachesItselfThroughItsIncludes) {
    const Graph graph = ShellIncludes();
    ASSERT_GT(graph.size(), 5u) << "the shell's files were not found under " << KOVEX_SOURCE_DIR;
    std::set<std::string> done;
    for (const auto& [piece, uses] : graph) {
        std::vector<std::string> path;
        EXPECT_EQ(CircleFrom(graph, piece, path, done), "");
    }
}
