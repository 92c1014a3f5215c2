#include "platform/desktop_entry.h"

#include <optional>

#include "platform/ini_file.h"

namespace brevant {
namespace {

using Command = Result<std::vector<std::string>>;

// The string-level escapes of a desktop entry value: \s \n \t \r \\.
std::string Unescape(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char c = value[++i];
        switch (c) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                out += '\\';
                out += c;  // kept for the quoting rules of Exec (\" \` \$ \\)
                break;
        }
    }
    return out;
}

}  // namespace

bool IsDesktopEntryPath(std::string_view path) {
    constexpr std::string_view kSuffix = ".desktop";
    return path.size() > kSuffix.size() && path.substr(path.size() - kSuffix.size()) == kSuffix;
}

Command ParseDesktopExec(std::string_view exec) {
    std::vector<std::string> args;
    std::string current;
    bool in_arg = false, quoted = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size() &&
                       std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
                current += exec[++i];
            } else {
                current += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            if (in_arg) args.push_back(current);
            current.clear();
            in_arg = false;
            continue;
        }
        in_arg = true;
        if (c == '"') {
            quoted = true;
        } else if (c == '\\' && i + 1 < exec.size()) {
            current += exec[++i];
        } else if (c == '%' && i + 1 < exec.size()) {
            const char code = exec[++i];
            if (code == '%') current += '%';
            // Every other field code stands for files, addresses, the icon, the name or the
            // entry's location, none of which a key press gives: it is left out.
        } else {
            current += c;
        }
    }
    if (quoted) return Command::Fail("the command has an unterminated quote");
    if (in_arg) args.push_back(current);
    // An argument that was only a field code is gone, not left empty.
    std::vector<std::string> kept;
    for (auto& a : args) {
        if (!a.empty()) kept.push_back(std::move(a));
    }
    if (kept.empty()) return Command::Fail("the command is empty");
    return kept;
}

namespace {

// The raw value of a key of the [Desktop Entry] group (quotes are part of Exec's syntax, so the
// value is taken as written); nullopt when the key is missing, and `group` tells whether the
// group was there.
std::optional<std::string> EntryValue(const std::string& text, std::string_view key, bool& group) {
    group = false;
    bool inGroup = false;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            inGroup = line == "[Desktop Entry]";
            group = group || inGroup;
            continue;
        }
        if (!inGroup) continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view name = line.substr(0, eq);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        if (name != key) continue;
        std::string_view value = line.substr(eq + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        return std::string(value);
    }
    return std::nullopt;
}

}  // namespace

Command DesktopEntryCommand(const std::string& path) {
    const auto bytes = ReadFileBytes(path);
    if (!bytes) return Command::Fail("the file " + path + " cannot be read");
    bool group = false;
    const auto type = EntryValue(*bytes, "Type", group);
    if (!group || (type && *type != "Application")) {
        return Command::Fail(path + " is no application's desktop entry");
    }
    const auto exec = EntryValue(*bytes, "Exec", group);
    if (!exec || exec->empty()) return Command::Fail(path + " names no program to start (Exec)");
    auto command = ParseDesktopExec(Unescape(*exec));
    if (!command) return Command::Fail(command.status().WithContext(path));
    return command;
}

}  // namespace brevant
