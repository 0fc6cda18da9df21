// The folder is listed whole and sorted before anything is read, so which files are read never depends
// on the order the file system lists them in.
#include "config/aircraftfolder.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

std::string Upper(std::string s) {
    // Each byte goes through unsigned char because std::toupper is undefined for negative values
    // other than EOF; the mapping follows the current C locale.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// The test ignores case, so ".ini", ".Ini" and ".INI" all count.
bool IsProfileName(const std::string& ext) { return Upper(ext) == ".INI"; }

// Only File entries get a size and change time; for Folder, Dangling and Other both stay 0.
struct Entry {
    enum Kind { File, Folder, Dangling, Other };
    std::string name;
    std::string path;
    Kind kind = File;
    std::uintmax_t size = 0;
    long long changed = 0;  // the file's time of change, in the file system's own ticks
};

struct Listing {
    std::vector<Entry> entries;  // by name
    bool cut = false;            // more than kMostAircraftFolderEntries entries
};

Listing List(const std::string& dir) {
    Listing out;
    std::error_code ec;
    std::size_t seen = 0;
    // Every entry counts toward the cap, profile or not, in the file system's own order; an error
    // opening or stepping the iterator simply ends the listing.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (++seen > kMostAircraftFolderEntries) {
            out.cut = true;
            break;
        }
        try {
            const fs::path& path = it->path();
            if (!IsProfileName(path.extension().string())) continue;
            Entry e;
            e.name = path.filename().string();
            e.path = path.string();
            std::error_code sec;
            // status follows links, so a link to a missing target reports not_found, and
            // symlink_status tells that apart from an entry removed after it was listed.
            const fs::file_type type = fs::status(path, sec).type();
            if (type == fs::file_type::not_found) {
                if (fs::symlink_status(path, sec).type() != fs::file_type::symlink) continue;  // gone meanwhile
                e.kind = Entry::Dangling;
            } else if (type == fs::file_type::directory) {
                e.kind = Entry::Folder;
            } else if (type != fs::file_type::regular) {
                e.kind = Entry::Other;
            } else {
                e.size = fs::file_size(path, sec);
                e.changed = static_cast<long long>(fs::last_write_time(path, sec).time_since_epoch().count());
            }
            out.entries.push_back(std::move(e));
        } catch (const std::exception&) {
            // a name the narrow encoding cannot hold (Windows) is no profile's
        }
    }
    // Names compare byte by byte, so "B.ini" sorts before "a.ini".
    std::sort(out.entries.begin(), out.entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return out;
}

// The names of profiles read before, so that one never used for a name is said: a later file's MODEL
// equal to an earlier one's never wins, nor a TITLE containing an earlier one's.
class Claims {
public:
    // What of the profile an earlier one takes ("MODEL KVXT taken first by a.ini"); claims the rest.
    std::vector<std::string> Taken(const AircraftProfile& p, const std::string& file) {
        std::vector<std::string> taken;
        for (const std::string& m : p.models) {
            // emplace leaves an existing claim untouched, so claim->second is always the first
            // file naming the model; a model repeated within one file is not reported.
            const auto claim = models_.emplace(Upper(m), file).first;
            if (claim->second != file) taken.push_back("MODEL " + m + " taken first by " + claim->second);
        }
        for (const std::string& t : p.titles) {
            const std::string upper = Upper(t);
            // A title is taken when it contains, ignoring case, a title claimed by another file:
            // with "Boeing 737" claimed, a later "BOEING 737-800" is taken, but a shorter later
            // "737" is not.
            const auto claim = std::find_if(titles_.begin(), titles_.end(), [&](const Title& c) {
                return c.file != file && upper.find(c.upper) != std::string::npos;
            });
            if (claim == titles_.end()) {
                // Only titles that were not taken are claimed, so a taken title never blocks a
                // later file.
                titles_.push_back(Title{upper, t, file});
            } else {
                taken.push_back("TITLE " + t + " taken first by " + claim->file +
                                (claim->upper == upper ? "" : "'s TITLE " + claim->text));
            }
        }
        return taken;
    }

private:
    struct Title {
        std::string upper, text, file;
    };
    std::map<std::string, std::string> models_;  // upper case: the file first naming it
    std::vector<Title> titles_;
};

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    // Parts are joined with ", ", and an empty list gives an empty string.
    for (const std::string& p : parts) text += (text.empty() ? "" : ", ") + p;
    return text;
}

// Why the file was not read, or nothing; the file read into text otherwise.
std::string ReadProfileFile(const Entry& e, std::string& text) {
    // Kinds other than File are turned down from the listing alone, before any read.
    switch (e.kind) {
        case Entry::Folder: return "a folder";
        case Entry::Dangling: return "a link to nothing";
        case Entry::Other: return "not a regular file";
        case Entry::File: break;
    }
    switch (plat::ReadWholeFile(e.path, text, kMaxAircraftProfileBytes)) {
        case plat::ReadStatus::Read: return "";
        case plat::ReadStatus::Missing: return "gone while the folder was read";
        case plat::ReadStatus::NotRegular: return "not a regular file";
        case plat::ReadStatus::TooLarge: return "larger than " + std::to_string(kMaxAircraftProfileBytes / 1024) + " KiB";
        // Failed drops out of the switch to the general message below.
        case plat::ReadStatus::Failed: break;
    }
    return "cannot be read";
}

}  // namespace

AircraftFolder ReadAircraftFolder(const std::string& dir) {
    AircraftFolder out;
    const Listing listing = List(dir);
    // The cap note comes first, ahead of any per-file note.
    if (listing.cut)
        out.notes.push_back("profiles in " + dir + ": more than " + std::to_string(kMostAircraftFolderEntries) +
                            " entries; those past them, in the folder's own order, are not looked at");
    Claims claims;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        const Entry& e = listing.entries[i];
        // The budget counts bytes actually read; files over the per-file limit skip this test and
        // get their note from the read instead. The stop note counts every remaining entry, so
        // stopping at b.ini among a.ini, b.ini and c.ini reports 2 files.
        if (e.kind == Entry::File && e.size <= kMaxAircraftProfileBytes && bytes + e.size > kMostAircraftFolderBytes) {
            out.notes.push_back("profiles in " + dir + ": " + std::to_string(listing.entries.size() - i) + " files from " +
                                e.name + " on, in the order of the names, not read: past the first " +
                                std::to_string(kMostAircraftFolderBytes / 1024) + " KiB of profiles");
            break;
        }
        std::string text;
        const std::string unread = ReadProfileFile(e, text);
        bytes += text.size();
        if (!unread.empty()) {
            out.notes.push_back("profile " + e.path + ": " + unread + ": not used");
            continue;
        }
        AircraftProfile profile;
        std::string why;
        if (!ParseAircraftProfile(text, e.path, profile, why)) {
            out.notes.push_back("profile " + why + ": not used");
            continue;
        }
        // Claims are keyed by file name, not by full path.
        const std::vector<std::string> taken = claims.Taken(profile, e.name);
        if (!taken.empty()) {
            // The ending depends on how much was taken: all models and titles give "not used",
            // exactly one gives "not used for it", and more give "not used for them"; the profile
            // is added to the list in every case.
            const bool all = taken.size() == profile.models.size() + profile.titles.size();
            out.notes.push_back("profile " + e.path + ": " + Joined(taken) +
                                (all ? ": not used" : taken.size() == 1 ? ": not used for it" : ": not used for them"));
        }
        out.profiles.push_back(std::move(profile));
    }
    return out;
}

std::string AircraftFolderListing(const std::string& dir) {
    const Listing listing = List(dir);
    // Each line holds the name, a NUL byte, the kind as its enum number, the size and the change
    // time, with "cut" first when the listing was capped; no file name can hold NUL, so it marks
    // where the name ends.
    std::string text = listing.cut ? "cut\n" : "";
    for (const Entry& e : listing.entries)
        text += e.name + '\0' + std::to_string(e.kind) + ' ' + std::to_string(e.size) + ' ' + std::to_string(e.changed) + '\n';
    return text;
}
