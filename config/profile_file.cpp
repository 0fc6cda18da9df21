// INI reader and writer with the desktop's profile-file rules, working on byte offsets so that
// writing keeps every line it does not change byte for byte.
#include "config/profile_file.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/files.h"

namespace {

// Other is a line with no '=' that is not blank, a comment or a complete section header; reads
// skip it and writes keep it.
enum class LineKind { Blank, Comment, Section, Key, Other };

struct ProfileLine {
    std::size_t begin = 0;  // first byte of the line
    std::size_t end = 0;    // first byte of its line end (or of the file's end)
    std::size_t next = 0;   // first byte after its line end
    LineKind kind = LineKind::Other;
    std::string name;              // trimmed section or key name
    std::size_t valueBegin = 0;    // trimmed value of a key line; an empty value sits right after '='
    std::size_t valueEnd = 0;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

// Only ASCII letters fold, so names that differ only in the case of a non-ASCII letter do not
// match.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

// Narrows [begin, end) to its non-blank middle.
void TrimSpan(const std::string& text, std::size_t& begin, std::size_t& end) {
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
}

std::string TrimName(const std::string& name) {
    std::size_t begin = 0;
    std::size_t end = name.size();
    TrimSpan(name, begin, end);
    return name.substr(begin, end - begin);
}

// The order of the tests sets the kind: ';a=b' is a comment, '[a=b]' is a section, and a '[' with
// no ']' after it falls through to the key test, so '[a=1' is a key named '[a'.
void Classify(const std::string& text, ProfileLine& line) {
    std::size_t begin = line.begin;
    std::size_t end = line.end;
    TrimSpan(text, begin, end);
    if (begin == end) {
        line.kind = LineKind::Blank;
        return;
    }
    if (text[begin] == ';') {
        line.kind = LineKind::Comment;
        return;
    }
    if (text[begin] == '[') {
        // The search runs back from the last non-blank byte, so the last ']' on the line closes
        // the name and anything after it is ignored: '[Fuel] ; main' names Fuel.
        std::size_t close = end - 1;
        while (close > begin && text[close] != ']') --close;
        if (close > begin) {
            std::size_t nameBegin = begin + 1;
            std::size_t nameEnd = close;
            TrimSpan(text, nameBegin, nameEnd);
            line.kind = LineKind::Section;
            line.name = text.substr(nameBegin, nameEnd - nameBegin);
            return;
        }
    }
    // The first '=' splits the line, so a value may hold '=': 'a = b=c' is key a with value b=c.
    std::size_t equals = begin;
    while (equals < end && text[equals] != '=') ++equals;
    if (equals == end) {
        line.kind = LineKind::Other;  // not a key: never matches a query
        return;
    }
    std::size_t nameEnd = equals;
    TrimSpan(text, begin, nameEnd);
    line.kind = LineKind::Key;
    line.name = text.substr(begin, nameEnd - begin);
    line.valueBegin = equals + 1;
    line.valueEnd = end;
    TrimSpan(text, line.valueBegin, line.valueEnd);
}

std::vector<ProfileLine> SplitLines(const std::string& text) {
    std::vector<ProfileLine> lines;
    std::size_t pos = 0;
    // A UTF-8 byte order mark left by an editor is not part of the first line.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    while (pos < text.size()) {
        ProfileLine line;
        line.begin = pos;
        const std::size_t brk = text.find_first_of("\r\n", pos);
        line.end = brk == std::string::npos ? text.size() : brk;
        line.next = line.end;
        if (line.next < text.size()) {
            // CRLF counts as one break, while a lone CR or LF counts as one each, so 'a\r\r\nb'
            // gives the line a, an empty line, and b. A last line with no break keeps next equal
            // to end, which ProfileSetString tests.
            line.next += (text[line.next] == '\r' && line.next + 1 < text.size() && text[line.next + 1] == '\n') ? 2 : 1;
        }
        Classify(text, line);
        lines.push_back(std::move(line));
        pos = lines.back().next;
    }
    return lines;
}

// Index of the first section header of that name, or lines.size().
std::size_t FindSection(const std::vector<ProfileLine>& lines, const std::string& section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == LineKind::Section && SameName(lines[i].name, section)) return i;
    }
    return lines.size();
}

// Index of the first key of that name inside the section starting at header, or lines.size().
std::size_t FindKey(const std::vector<ProfileLine>& lines, std::size_t header, const std::string& key) {
    // Stops at the next header, so a later section of the same name is never searched.
    for (std::size_t i = header + 1; i < lines.size() && lines[i].kind != LineKind::Section; ++i) {
        if (lines[i].kind == LineKind::Key && SameName(lines[i].name, key)) return i;
    }
    return lines.size();
}

std::string CutToBuffer(std::string text, std::size_t bufferSize) {
    const std::size_t nul = text.find('\0');  // the desktop hands out C strings
    if (nul != std::string::npos) text.resize(nul);
    // Leaves room for a C string's terminator: a bufferSize of 2048 keeps 2047 bytes, and 0 keeps
    // none.
    const std::size_t limit = bufferSize == 0 ? 0 : bufferSize - 1;
    if (text.size() > limit) text.resize(limit);
    return text;
}

std::string TrimmedDefault(const std::string& def, std::size_t bufferSize) {
    std::size_t end = def.size();
    while (end > 0 && def[end - 1] == ' ') --end;
    return CutToBuffer(def.substr(0, end), bufferSize);
}

// The length 3 puts the NUL into the set; a plain literal would end at it.
bool StorableOnOneLine(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

}  // namespace

std::string ProfileGetString(const std::string& content, const std::string& section, const std::string& key,
                             const std::string& def, std::size_t bufferSize) {
    const std::string sectionName = TrimName(section);
    const std::string keyName = TrimName(key);
    // A name made only of blanks trims to empty and gets the default without the lines being
    // split.
    if (sectionName.empty() || keyName.empty()) return TrimmedDefault(def, bufferSize);
    const std::vector<ProfileLine> lines = SplitLines(content);
    const std::size_t header = FindSection(lines, sectionName);
    if (header == lines.size()) return TrimmedDefault(def, bufferSize);
    const std::size_t at = FindKey(lines, header, keyName);
    if (at == lines.size()) return TrimmedDefault(def, bufferSize);

    std::size_t begin = lines[at].valueBegin;
    std::size_t end = lines[at].valueEnd;
    const char first = begin < end ? content[begin] : '\0';
    // Only one matching pair comes off: a value of abc in double quotes gives abc, a value opening
    // with a double quote and closing with a single one stays whole, and a lone quote is shorter
    // than two and stays.
    if (end - begin >= 2 && (first == '"' || first == '\'') && content[end - 1] == first) {
        ++begin;
        --end;
    }
    return CutToBuffer(content.substr(begin, end - begin), bufferSize);
}

bool ProfileSetString(std::string& content, const std::string& section, const std::string& key,
                      const std::string& value) {
    const std::string sectionName = TrimName(section);
    const std::string keyName = TrimName(key);
    // keyName[0] is read only after empty names are refused. Each refused key would read back
    // differently: '=' in it moves the split, ';' makes the line a comment, and '[' can make it a
    // section.
    if (sectionName.empty() || keyName.empty() || !StorableOnOneLine(sectionName) || !StorableOnOneLine(keyName) ||
        !StorableOnOneLine(value) || keyName.find('=') != std::string::npos || keyName[0] == ';' || keyName[0] == '[') {
        return false;
    }
    const std::string keyLine = keyName + "=" + value + "\r\n";
    const std::vector<ProfileLine> lines = SplitLines(content);
    const std::size_t header = FindSection(lines, sectionName);
    if (header == lines.size()) {
        // A last line with no line end gets one first, so the new header starts its own line;
        // empty content gets none.
        if (!lines.empty() && lines.back().next == lines.back().end) content += "\r\n";
        content += "[" + sectionName + "]\r\n" + keyLine;
        return true;
    }
    const std::size_t at = FindKey(lines, header, keyName);
    if (at != lines.size()) {
        // Only the value's bytes change: the stored name, the blanks around '=' and the line end
        // stay, and an empty value is replaced at its spot right after '='.
        content.replace(lines[at].valueBegin, lines[at].valueEnd - lines[at].valueBegin, value);
        return true;
    }
    // After the section's last non-blank line, so blank lines before the next header stay separators.
    std::size_t last = header;
    // Comments and Other lines count as the section's content too; with none, last stays at the
    // header. Example: in '[A]\r\nx=1\r\n\r\n[B]', a new key of A goes after the CRLF of x=1,
    // before the blank line.
    for (std::size_t i = header + 1; i < lines.size() && lines[i].kind != LineKind::Section; ++i) {
        if (lines[i].kind != LineKind::Blank) last = i;
    }
    // A last line at the file's end has no break to insert after, so one is added before the key
    // line.
    if (lines[last].next == lines[last].end) {
        content.insert(lines[last].end, "\r\n" + keyLine);
    } else {
        content.insert(lines[last].next, keyLine);
    }
    return true;
}

std::string ReadProfileString(const std::string& path, const std::string& section, const std::string& key,
                              const std::string& def, std::size_t bufferSize) {
    ProfileFileState ignored = ProfileFileState::Usable;
    // The state is dropped; a caller that must tell a missing file from an unusable one uses the
    // other overload.
    return ReadProfileString(path, section, key, def, ignored, bufferSize);
}

std::string ReadProfileString(const std::string& path, const std::string& section, const std::string& key,
                              const std::string& def, ProfileFileState& state, std::size_t bufferSize) {
    std::string content;
    switch (plat::ReadWholeFile(path, content, kMaxProfileFileBytes)) {
    case plat::ReadStatus::Read:
        state = ProfileFileState::Usable;
        // The text of a UTF-16 file is read as UTF-8; its tail plays no part in reads.
        return ProfileGetString(DecodeProfileFile(content).text, section, key, def, bufferSize);
    case plat::ReadStatus::Missing:
        // No file is not an error: the defaults apply, as for a file without the key.
        state = ProfileFileState::Usable;
        break;
    case plat::ReadStatus::NotRegular:
        state = ProfileFileState::NotRegularFile;
        break;
    case plat::ReadStatus::TooLarge:
        state = ProfileFileState::TooLarge;
        break;
    case plat::ReadStatus::Failed:
        state = ProfileFileState::Unreadable;
        break;
    }
    // Every case but Read ends here with the default, trimmed and cut like a found value.
    return TrimmedDefault(def, bufferSize);
}

bool WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value) {
    std::string unlocked;
    const bool written = plat::UpdateFileContent(
        path, kMaxProfileFileBytes,
        [&](std::string& content) {
            // The edit is made on the decoded text and encoded back into content in the file's own
            // encoding; a value that cannot be stored, or text that is not UTF-8, makes the lambda
            // return false.
            ProfileText decoded = DecodeProfileFile(content);
            return ProfileSetString(decoded.text, section, key, value) && EncodeProfileFile(decoded, content);
        },
        &unlocked);
    // Said once: a folder that refuses locks refuses them at every write.
    static bool toldUnlocked = false;
    // unlocked is non-empty when the write went on without a lock and holds the reason printed;
    // the static flag makes the note appear once in the process, whatever the path.
    if (!unlocked.empty() && !toldUnlocked) {
        toldUnlocked = true;
        std::fprintf(stderr, "KOVEXFuel: %s is written without a lock (%s): panels writing it at the same moment may lose a change\n",
                     path.c_str(), unlocked.c_str());
        // Flushed so that the note shows at once.
        std::fflush(stderr);
    }
    return written;
}
