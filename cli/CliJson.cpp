#include "CliJson.h"


#include <cstring>
#include <sys/stat.h>

namespace {

// The length of the valid UTF-8 sequence at text[i] (a lead byte of 0x80 or above), or 0
// when it is not one: overlong forms, surrogates and code points past U+10FFFF included.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = at(i);
    const std::size_t n = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((at(i + k) & 0xc0) != 0x80) return 0;
    const unsigned char second = at(i + 1);
    if ((c == 0xe0 && second < 0xa0) || (c == 0xed && second > 0x9f) || (c == 0xf0 && second < 0x90) ||
        (c == 0xf4 && second > 0x8f))
        return 0;
    return n;
}

// U+FFFD REPLACEMENT CHARACTER, in UTF-8.
constexpr std::string_view kReplacement = "\xef\xbf\xbd";

bool IsValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) < 0x80) continue;
        const std::size_t n = Utf8Length(text, i);
        if (n == 0) return false;
        i += n - 1;
    }
    return true;
}

// The "document" member of a record, and where the path is not valid UTF-8 (so that
// "document" cannot tell it from another) "document_bytes": the path with a backslash as
// "\\" and every byte that is not printable ASCII as "\x" and two hex digits.
std::string DocumentMembers(const std::string& document) {
    std::string members = "\"document\":";
    members += JsonString(document);
    if (IsValidUtf8(document)) return members;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string bytes;
    for (const char ch : document) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') bytes += "\\\\";
        else if (c >= 0x20 && c < 0x7f) bytes += ch;
        else bytes += {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
    }
    members += ",\"document_bytes\":";
    members += JsonString(bytes);
    return members;
}

void AppendU(std::string& out, unsigned value) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u00";
    out += kHex[(value >> 4) & 15];
    out += kHex[value & 15];
}

}  // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        default: break;
        }
        if (c < 0x20 || c == 0x7f) {
            AppendU(out, c);
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        const std::size_t n = Utf8Length(text, i);
        // A C1 control (U+0080..U+009F, 0xc2 then 0x80..0x9f) acts on some terminals.
        if (n == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) {
            AppendU(out, static_cast<unsigned char>(text[++i]));
        } else if (n == 0) {
            out += kReplacement;
        } else {
            out.append(text.substr(i, n));
            i += n - 1;
        }
    }
    return out + "\"";
}

const char* StateToken(tessera::Picture::State state) {
    using State = tessera::Picture::State;
    switch (state) {
    case State::Present: return "present";
    case State::Missing: return "missing";
    case State::NotRegular: return "not_regular";
    case State::Damaged: return "damaged";
    }
    return "unknown";
}

std::string JsonDocument(const std::string& document, const std::vector<tessera::Picture>& pictures) {
    std::string out = "{";
    out += DocumentMembers(document) + ",\"pictures\":[";
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const tessera::Picture& p = pictures[i];
        const bool image = p.kind == tessera::Picture::Kind::Image;
        out += i ? ",{" : "{";
        out += "\"kind\":" + JsonString(image ? "image" : "binary") + ",\"name\":" + JsonString(p.name);
        out += ",\"size\":" + (p.size ? std::to_string(*p.size) : std::string("null"));
        out += ",\"state\":" + JsonString(StateToken(p.state));
        out += ",\"type\":" + JsonString(tessera::TypeName(p.type));
        if (p.width && p.height)
            out += ",\"width\":" + std::to_string(p.width) + ",\"height\":" + std::to_string(p.height);
        out += "}";
    }
    return out + "]}";
}

std::string JsonFailedDocument(const std::string& document, const std::string& error, const std::string& reason) {
    std::string out = "{";
    out += DocumentMembers(document) + ",\"error\":" + JsonString(error) + ",\"reason\":" + JsonString(reason) + "}";
    return out;
}

std::string JsonUnopenedDocument(const std::string& document, const tessera::Error& error) {
    if (error.error != 0) {
        const char* name = strerrorname_np(error.error);
        return JsonFailedDocument(document, name ? name : "errno " + std::to_string(error.error),
                                  std::strerror(error.error));
    }
    if (error.status != 0) return JsonFailedDocument(document, "service_failed", error.message);
    // No errno is behind a folder, a FIFO or a device standing at the path, nor behind
    // a file that the parser refused.
    struct stat st;
    const bool regular = ::stat(document.c_str(), &st) != 0 || S_ISREG(st.st_mode);
    return JsonFailedDocument(document, regular ? "not_xml" : "not_regular", error.detail);
}
