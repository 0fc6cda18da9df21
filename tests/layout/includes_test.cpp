// The product's files and folders and what they include: no file, and no folder, reaches itself through
// its includes; every room stands on the rooms below it only; no program's folder is used by another.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Graph = std::map<std::string, std::set<std::string>>;

constexpr const char* kProductFolders[] = {"base",    "platform", "engine", "simlink", "net",  "render",
                                           "config",  "sources",  "server", "shell",   "tools"};

// The rooms from the bottom up: each may include only rooms before it. A room inside another is its own:
// the platform's seam is below its back ends, a program stands on its sinks.
constexpr const char* kRoomsBottomUp[] = {
    "base",          "platform",      "platform/posix", "platform/sdl",  "platform/win32", "platform/avahi",
    "engine",        "simlink",       "net",            "render",        "config",         "sources",
    "server/mqtt",   "server/record", "server/web",     "server",        "shell",          "tools/artgen",
    "tools/find",    "tools/simulator"};

// The programs' folders: none of them is used from outside itself.
constexpr const char* kProgramFolders[] = {"shell", "server", "tools/artgen", "tools/find", "tools/simulator"};

bool Within(const std::string& path, const std::string& folder) {
    return path == folder || path.compare(0, folder.size() + 1, folder + "/") == 0;
}

// The project path a line includes ("server/record/watch.h"), or "" for none or a system header.
std::string IncludedPath(const std::string& line) {
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') return {};
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) return {};
    const std::size_t open = line.find('"', at + 7);
    const std::size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close == std::string::npos) return {};
    const std::string path = line.substr(open + 1, close - open - 1);
    return path.find('/') == std::string::npos ? std::string() : path;
}

// Without the extension: a header and its source are one piece ("shell/settings").
std::string PieceOf(const std::string& path) { return path.substr(0, path.rfind('.')); }
std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

struct Include {
    std::string file;      // "server/web/webroutes.cpp"
    std::string included;  // "server/record/watch.h"
};

// The includes between pieces and between folders, over every product file; each include in files.
void ReadIncludes(Graph& pieces, Graph& folders, std::vector<Include>* files = nullptr) {
    const fs::path root(KOVEX_SOURCE_DIR);
    for (const char* top : kProductFolders) {
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".h" && ext != ".cpp") continue;
            const std::string path = entry.path().lexically_relative(root).generic_string();
            const std::string piece = PieceOf(path);
            pieces[piece];
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);) {
                const std::string included = IncludedPath(line);
                if (included.empty() || !fs::exists(root / included)) continue;
                if (files) files->push_back({path, included});
                if (PieceOf(included) != piece) pieces[piece].insert(PieceOf(included));
                if (FolderOf(included) != FolderOf(path)) folders[FolderOf(path)].insert(FolderOf(included));
            }
        }
    }
}

// The first circle found from node, as "a -> b -> a"; empty when there is none.
std::string CircleFrom(const Graph& graph, const std::string& node, std::vector<std::string>& path,
                       std::set<std::string>& done) {
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != node) continue;
        std::string circle;
        for (std::size_t j = i; j < path.size(); ++j) circle += path[j] + " -> ";
        return circle + node;
    }
    if (done.count(node)) return {};
    path.push_back(node);
    const auto found = graph.find(node);
    if (found != graph.end()) {
        for (const std::string& next : found->second) {
            const std::string circle = CircleFrom(graph, next, path, done);
            if (!circle.empty()) return circle;
        }
    }
    path.pop_back();
    done.insert(node);
    return {};
}

void ExpectNoCircle(const Graph& graph) {
    std::set<std::string> done;
    for (const auto& [node, uses] : graph) {
        std::vector<std::string> path;
        EXPECT_EQ(CircleFrom(graph, node, path, done), "");
    }
}

}  // namespace

// Catches two pieces that use each other (settings and lighting once did), directly or round a longer
// circle, and two folders that use each other (the recorder and the web view once did).
TEST(Includes, NoPieceAndNoFolderReachesItself) {
    Graph pieces, folders;
    ReadIncludes(pieces, folders);
    ASSERT_GT(pieces.size(), 100u) << "the product's files were not found under " << KOVEX_SOURCE_DIR;
    ASSERT_GT(folders.size(), 10u);
    ExpectNoCircle(pieces);
    ExpectNoCircle(folders);
}

// A room that includes one above it (the replay reading the export's header once did), or a folder no
// one has placed yet.
TEST(Includes, EveryRoomStandsOnRoomsBelowIt) {
    Graph pieces, folders;
    ReadIncludes(pieces, folders);
    std::map<std::string, std::size_t> rank;
    for (const char* room : kRoomsBottomUp) rank[room] = rank.size();
    for (const auto& [folder, uses] : folders) {
        const auto from = rank.find(folder);
        ASSERT_NE(from, rank.end()) << folder << " has no place among the rooms: add it to kRoomsBottomUp";
        for (const std::string& used : uses) {
            const auto to = rank.find(used);
            ASSERT_NE(to, rank.end()) << used << " has no place among the rooms: add it to kRoomsBottomUp";
            EXPECT_LT(to->second, from->second) << folder << " includes " << used << ", a room above it";
        }
    }
}

// The server once took the aircraft folder, and kovex-find the settings reader, from the panel's folder.
TEST(Includes, NoProgramUsesAnotherProgramsFolder) {
    Graph pieces, folders;
    std::vector<Include> files;
    ReadIncludes(pieces, folders, &files);
    for (const Include& include : files) {
        for (const char* program : kProgramFolders) {
            if (Within(include.included, program) && !Within(include.file, program))
                ADD_FAILURE() << include.file << " includes " << include.included << " from the program " << program;
        }
    }
}

TEST(Includes, LinesAreReadAsTheCompilerReadsThem) {
    EXPECT_EQ(IncludedPath("#include \"server/record/watch.h\""), "server/record/watch.h");
    EXPECT_EQ(IncludedPath("  #  include \"engine/limits.h\"  // why"), "engine/limits.h");
    EXPECT_EQ(IncludedPath("#include <vector>"), "");
    EXPECT_EQ(IncludedPath("#include \"local.h\""), "");
    EXPECT_EQ(IncludedPath("// #include is how"), "");
}
