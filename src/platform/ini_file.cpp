/*
 * Reads a file's bytes, decodes them to UTF-16 and answers queries on INI text without building
 * any table. IniLookup, IniHasSection and IniSet each split the text into lines again and scan it
 * once. SectionOf classifies a line first, and EntryOf only sees lines that are no header, so
 * "[a]=b" counts as a header. The helpers return views into the caller's text; IniLookup copies
 * the value out before it returns.
 */
#include "platform/ini_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/utf.h"

namespace brevant {
namespace {

// CR is stripped as well because SplitLines splits only at LF, so the lines of CRLF text still end
// in CR.
std::u16string_view Trim(std::u16string_view s) {
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && AsciiLower(a) == AsciiLower(b);
}

// The loop runs one past the end so the last piece is pushed even without a final LF: "a\nb\n"
// gives "a", "b" and an empty last piece, and empty text gives one empty line.
std::vector<std::u16string_view> SplitLines(std::u16string_view text) {
    std::vector<std::u16string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'\n') {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

// Returns the section name when the line is a section header.
std::optional<std::u16string_view> SectionOf(std::u16string_view line) {
    line = Trim(line);
    if (line.size() < 2 || line.front() != u'[') return std::nullopt;
    const size_t close = line.find(u']');
    if (close == std::u16string_view::npos) return std::nullopt;
    // The name ends at the first ']' and anything after it is ignored, so "[Main] ; note" names
    // Main and "[]" names the empty section.
    return Trim(line.substr(1, close - 1));
}

struct Entry {
    std::u16string_view key;
    std::u16string_view value;
};

std::optional<Entry> EntryOf(std::u16string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() == u';' || line.front() == u'#') return std::nullopt;
    const size_t eq = line.find(u'=');
    if (eq == std::u16string_view::npos) return std::nullopt;
    Entry e{Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))};
    // Only a matching pair at both ends goes, after trimming: "x" in double quotes gives x, while
    // a value opened with a double quote and closed with a single one stays as it is.
    if (e.value.size() >= 2 && ((e.value.front() == u'"' && e.value.back() == u'"') ||
                                (e.value.front() == u'\'' && e.value.back() == u'\''))) {
        e.value = e.value.substr(1, e.value.size() - 2);
    }
    return e;
}

}  // namespace

std::u16string DecodeTextFile(std::string_view bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string out;
        out.reserve(bytes.size() / 2);
        // Bytes are paired little-endian from after the mark, and an odd last byte is left out, so
        // 5 bytes give one character.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        }
        return out;
    }
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return Utf8ToUtf16(bytes);
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

std::optional<std::u16string> IniLookup(std::u16string_view text, std::u16string_view section,
                                        std::u16string_view key) {
    bool inSection = false;
    // Every header resets inSection, so a section that appears twice is searched in both places,
    // and the first matching entry in file order wins.
    for (auto line : SplitLines(text)) {
        if (auto name = SectionOf(line)) {
            inSection = EqualsNoCase(*name, section);
            continue;
        }
        if (!inSection) continue;
        if (auto entry = EntryOf(line); entry && EqualsNoCase(entry->key, key)) {
            return std::u16string(entry->value);
        }
    }
    return std::nullopt;
}

bool IniHasSection(std::u16string_view text, std::u16string_view section) {
    for (auto line : SplitLines(text)) {
        if (auto name = SectionOf(line); name && EqualsNoCase(*name, section)) return true;
    }
    return false;
}

std::u16string IniSet(std::u16string_view text, std::u16string_view section,
                      std::u16string_view key, std::u16string_view value) {
    const std::u16string newEntry = std::u16string(key) + u"=" + std::u16string(value);
    std::u16string out;
    bool inSection = false, sectionSeen = false, written = false;
    auto lines = SplitLines(text);
    // The empty piece after a final LF is dropped so the text gains no blank line per call:
    // "[s]\na=1\n" becomes "[s]" and "a=1" and is rebuilt with the same final LF.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    for (auto line : lines) {
        if (auto name = SectionOf(line)) {
            // Leaving the matching section without having met the key puts the entry just before
            // the next header, after any blank or comment lines of the section.
            if (inSection && !written) {
                out += newEntry + u"\n";
                written = true;
            }
            inSection = EqualsNoCase(*name, section);
            sectionSeen = sectionSeen || inSection;
        } else if (inSection && !written) {
            if (auto entry = EntryOf(line); entry && EqualsNoCase(entry->key, key)) {
                out += newEntry + u"\n";
                written = true;
                continue;
            }
        }
        out += std::u16string(line);
        out += u"\n";
    }
    // An unwritten entry means the section ran to the end of the text, so the entry is appended
    // there, or was never seen, so its header comes first.
    if (!written) {
        if (!sectionSeen) out += u"[" + std::u16string(section) + u"]\n";
        out += newEntry + u"\n";
    }
    return out;
}

}  // namespace brevant
