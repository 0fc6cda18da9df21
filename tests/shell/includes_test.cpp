// The product's files and folders and what they include: no file, and no folder, reaches itself through
// its includes.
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

constexpr const char* kProductFolders[] = {"base", "engine", "platform", "simlink", "net", "render", "shell", "tools"};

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

// The includes between pieces and between folders, over every product file.
void ReadIncludes(Graph& pieces, Graph& folders) {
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

TEST(Includes, LinesAreReadAsTheCompilerReadsThem) {
    EXPECT_EQ(IncludedPath("#include \"server/record/watch.h\""), "server/record/watch.h");
    EXPECT_EQ(IncludedPath("  #  include \"engine/limits.h\"  // why"), "engine/limits.h");
    EXPECT_EQ(IncludedPath("#include <vector>"), "");
    EXPECT_EQ(IncludedPath("#include \"local.h\""), "");
    EXPECT_EQ(IncludedPath("// #include is how"), "");
}
