// Modes set through std::filesystem right after each is made, before anything is written into it.
#include "server/record/privatefiles.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr fs::perms kFolder = fs::perms::owner_all;
constexpr fs::perms kFile = fs::perms::owner_read | fs::perms::owner_write;
// Used only by KeepPrivate, to test for and strip any group or other permission bits.
constexpr fs::perms kOthers = fs::perms::group_all | fs::perms::others_all;

}  // namespace

bool MakePrivateFolder(const std::string& dir, std::string& error) {
    std::error_code code;
    // create_directories reports false for a folder that already exists, so only a folder made
    // here is set to 0700, and an existing one keeps its mode.
    const bool made = fs::create_directories(dir, code);
    if (!code && made) fs::permissions(dir, kFolder, code);
    if (code) {
        error = "cannot make the folder: " + code.message();
        return false;
    }
    return true;
}

bool MakePrivateFile(const std::string& path, std::string& error) {
    std::error_code code;
    if (fs::exists(path, code)) return true;
    // Cleared so that a failed open which sets no errno is reported as EIO, not as a stale error.
    errno = 0;
    // Append mode creates a missing file without truncating one that appears meanwhile.
    std::ofstream file(path, std::ios::app);
    if (!file) {
        error = "cannot make " + path + ": " + std::generic_category().message(errno ? errno : EIO);
        return false;
    }
    file.close();
    fs::permissions(path, kFile, code);
    if (code) {
        error = "cannot keep " + path + " private: " + code.message();
        return false;
    }
    return true;
}

void KeepPrivate(const std::string& path) {
    std::error_code code;
    const fs::file_status status = fs::status(path, code);
    if (code || !fs::exists(status)) return;
    // perm_options::remove clears only the group and other bits and leaves the owner's as they
    // are.
    if ((status.permissions() & kOthers) != fs::perms::none)
        fs::permissions(path, kOthers, fs::perm_options::remove, code);
}
