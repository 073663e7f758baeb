/*
 * Resolves Windows paths by their text alone. AbsolutePath sorts a path by its form (complete, on
 * a drive's current folder, from the root, or plain relative), joins the last three to the
 * matching part of base, and lets Normalised clean up the result. A path that cannot be resolved
 * against base comes back unchanged.
 */
#include "tool/paths.h"

#include <vector>

namespace talvin::tool {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDrive(const std::string& p) {
    return p.size() >= 2 && p[1] == ':' &&
           ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

bool IsUnc(const std::string& p) { return p.size() >= 2 && IsSeparator(p[0]) && IsSeparator(p[1]); }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// How much of an absolute path is its root: "C:\" (3), "\\server\share\".
size_t RootLength(const std::string& p) {
    // "C:" alone is a root of 2 characters; the separator belongs to the root only when it is
    // there.
    if (HasDrive(p)) return p.size() >= 3 && IsSeparator(p[2]) ? 3 : 2;
    if (IsUnc(p)) {
        size_t k = 2;
        // One round each for the server and the share, with the separator after it:
        // "\\server\share\x" has a root of 15 characters. A shorter path ends the loop early.
        for (int part = 0; part < 2 && k < p.size(); ++part) {
            while (k < p.size() && !IsSeparator(p[k])) ++k;
            if (k < p.size()) ++k;
        }
        return k;
    }
    return 0;
}

// The root as it was written, then the segments with "." and ".." taken
// out; ".." never climbs above the root.
std::string Normalised(const std::string& p) {
    const size_t root = RootLength(p);
    std::vector<std::string> parts;
    std::string segment;
    // Empty segments, as doubled separators leave them, are dropped along with ".".
    auto flush = [&] {
        if (segment == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!segment.empty() && segment != ".") {
            parts.push_back(segment);
        }
        segment.clear();
    };
    for (size_t k = root; k < p.size(); ++k) {
        if (IsSeparator(p[k])) {
            flush();
        } else {
            segment += p[k];
        }
    }
    // The last segment has no separator behind it to trigger this.
    flush();
    std::string out = p.substr(0, root);
    if (!out.empty() && !IsSeparator(out.back())) out += '\\';
    for (size_t k = 0; k < parts.size(); ++k) out += (k ? "\\" : "") + parts[k];
    return out;
}

}  // namespace

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return IsSeparator(dir.back()) ? dir + name : dir + "\\" + name;
}

std::string AbsolutePath(const std::string& path, const std::string& base) {
    if (path.empty() || base.empty()) return path;
    if (IsUnc(path) || (HasDrive(path) && path.size() >= 3 && IsSeparator(path[2]))) return path;
    if (HasDrive(path)) {
        // Drive letters are compared without regard to case, so "c:x" resolves against "C:\host"
        // to "C:\host\x".
        if (!HasDrive(base) || Upper(base[0]) != Upper(path[0])) return path;
        return Normalised(JoinPath(base, path.substr(2)));
    }
    // A double separator was returned above as a UNC path, so this is a single leading one.
    if (IsSeparator(path[0])) {
        const size_t root = RootLength(base);
        if (root == 0) return path;
        // The root gives up its trailing separator because path brings its own: "C:\" and "\x"
        // make "C:\x".
        std::string r = base.substr(0, root);
        while (!r.empty() && IsSeparator(r.back())) r.pop_back();
        return Normalised(r + path);
    }
    return Normalised(JoinPath(base, path));
}

}  // namespace talvin::tool
