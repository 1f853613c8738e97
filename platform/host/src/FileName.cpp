/*
 * Turns a requested texture name into the path of a file that exists, as judged by the caller's
 * predicate. The name is normalised, then checked for refusal, and only an accepted one is
 * expanded into an ordered candidate list. The first candidate the predicate accepts is the
 * answer. Both public overloads share one template body, so they differ only in predicate type.
 */
#include "RenderAPI/FileName.h"

#include <string_view>

#include "ko/log.h"
#include "ko/string.h"

namespace render {

namespace {

constexpr std::string_view kTextureFolder = "textures/";
constexpr std::string_view kRootedTextureFolder = "/textures/";
constexpr std::string_view kDdsExtension = ".dds";

bool hasDotDotSegment(std::string_view path) {
    // The bound is inclusive so that the segment after the last slash is tested too. "a/.."
    // matches at start 2, while "a/..b" does not, since whole segments are compared.
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

// Why a normalised name is refused, or null when it may be resolved.
const char* refusal(std::string_view name) {
    // Must stay first: front() and back() below are undefined on an empty view.
    if (name.empty()) return "empty name";
    if (name.find(':') != std::string_view::npos) return "drive or stream designator";
    if (hasDotDotSegment(name)) return "climbs out of the texture folders";
    if (name.front() == '/' && !ko::hasPrefix(name, kRootedTextureFolder)) return "absolute path";
    if (name.back() == '/') return "names a folder";
    return nullptr;
}

// The name with ".dds" in place of its extension (appended when it has none); empty when it
// already ends in ".dds".
ko::basic_string<char> ddsVariant(std::string_view name) {
    if (ko::hasSuffix(name, kDdsExtension, true)) return {};
    std::size_t slash = name.rfind('/');
    std::size_t dot = name.rfind('.');
    // The stem is the whole name unless a dot follows the last slash: "a.b/c" becomes "a.b/c.dds".
    std::size_t stem = name.size();
    // A dot that opens the file name (".hidden") is not an extension.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash + 1)) stem = dot;
    ko::basic_string<char> result(name.substr(0, stem));
    result += kDdsExtension;
    return result;
}

template <class Exists>
bool resolve(const char* name, Exists exists, ko::basic_string<char>& out) {
    if (!name || !exists) {
        ko_logf("HOST", 8, "getFileName: %s", !name ? "null name" : "null exists predicate");
        return false;
    }
    const ko::basic_string<char> normalized = ko::normalizePath(name, true);
    if (const char* reason = refusal(normalized)) {
        ko_logf("HOST", 8, "getFileName: texture name '%s' refused (%s)", name, reason);
        return false;
    }

    ko::vector<ko::basic_string<char>> candidates;
    auto addWithVariant = [&candidates](const ko::basic_string<char>& base) {
        candidates.push_back(base);
        ko::basic_string<char> dds = ddsVariant(base);
        if (!dds.empty()) candidates.push_back(std::move(dds));
    };
    addWithVariant(normalized);
    // A rooted name has already passed refusal, so it needs no prefix. The normalised name
    // "rock.png" yields "rock.png", "rock.dds", "textures/rock.png" and "textures/rock.dds", in
    // that order of preference.
    if (normalized.front() != '/' && !ko::hasPrefix(normalized, kTextureFolder)) {
        addWithVariant(ko::basic_string<char>(kTextureFolder) + normalized);
    }

    for (const ko::basic_string<char>& candidate : candidates) {
        if (exists(candidate.c_str())) {
            // Written only on a hit; every failing return leaves the caller's string untouched.
            out = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace

bool getFileName(const char* name, FileExistsFn exists, ko::basic_string<char>& out) {
    return resolve(name, exists, out);
}

bool getFileName(const char* name, FileExistsBoolFn exists, ko::basic_string<char>& out) {
    return resolve(name, exists, out);
}

}  // namespace render
