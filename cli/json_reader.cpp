/*
 * A strict recursive-descent JSON reader that turns a whole text into a JsonValue tree. ParseJson
 * builds a Parser over the text and calls Document, which reads one value and accepts only
 * whitespace after it. Value dispatches on the first character to objects, arrays, strings, the
 * literals true, false and null, and numbers, recursing with a depth count. All helpers share one
 * read position into the referenced text, and every error goes through Fail, which throws
 * JsonError with the line and column of that position. Objects keep members in input order and
 * reject repeated keys.
 */
#include "cli/json_reader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Value recurses once per nesting level, so this caps the recursion. The outermost value plus 64
// nested levels are allowed, and the 65th nested level fails.
constexpr int kMaxDepth = 64;

class Parser {
public:
    // Only a reference is kept, so the text must outlive the parser. ParseJson keeps it alive for
    // the call.
    explicit Parser(const std::string& text) : s_(text) {}

    JsonValue Document() {
        SkipSpace();
        JsonValue v = Value(0);
        SkipSpace();
        if (pos_ != s_.size()) Fail("unerwarteter Text nach dem Wert");
        return v;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const {
        int line = 1, column = 1;
        for (std::size_t i = 0; i < pos_ && i < s_.size(); ++i) {
            if (s_[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        throw JsonError("Zeile " + std::to_string(line) + ", Spalte " + std::to_string(column) + ": " + what);
    }

    // Skips only the four JSON whitespace characters; any other byte ends the run.
    void SkipSpace() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }

    // Advances only on an exact match. Near the end of the text, compare sees a shorter piece,
    // which never matches.
    bool Literal(const char* word) {
        const std::size_t n = std::strlen(word);
        if (s_.compare(pos_, n, word) != 0) return false;
        pos_ += n;
        return true;
    }

    JsonValue Value(int depth) {
        // Checked before any reading, so too deep input fails at the level where it exceeds the
        // cap.
        if (depth > kMaxDepth) Fail("zu tief verschachtelt");
        if (pos_ >= s_.size()) Fail("Wert erwartet");
        JsonValue v;
        const char c = s_[pos_];
        if (c == '{') {
            v.kind = JsonValue::Kind::Object;
            ++pos_;
            SkipSpace();
            // The empty object is handled before the loop, because the loop demands a key first.
            // For the same reason, {"a": 1,} fails with "key name expected" after the comma.
            if (pos_ < s_.size() && s_[pos_] == '}') {
                ++pos_;
                return v;
            }
            for (;;) {
                SkipSpace();
                if (pos_ >= s_.size() || s_[pos_] != '"') Fail("Schlüsselname erwartet");
                std::string key = String();
                // Find searches the members read so far, so the second occurrence of a key is the
                // one that fails.
                if (v.Find(key)) Fail("Schlüssel \"" + key + "\" doppelt");
                SkipSpace();
                if (pos_ >= s_.size() || s_[pos_] != ':') Fail("':' erwartet");
                ++pos_;
                SkipSpace();
                v.members.push_back(JsonMember{std::move(key), Value(depth + 1)});
                SkipSpace();
                if (pos_ < s_.size() && s_[pos_] == ',') { ++pos_; continue; }
                if (pos_ < s_.size() && s_[pos_] == '}') { ++pos_; return v; }
                Fail("',' oder '}' erwartet");
            }
        }
        if (c == '[') {
            v.kind = JsonValue::Kind::Array;
            ++pos_;
            SkipSpace();
            if (pos_ < s_.size() && s_[pos_] == ']') {
                ++pos_;
                return v;
            }
            for (;;) {
                SkipSpace();
                // After a comma a value is required, so [1,] fails with "value expected" at the
                // ']'.
                v.items.push_back(Value(depth + 1));
                SkipSpace();
                if (pos_ < s_.size() && s_[pos_] == ',') { ++pos_; continue; }
                if (pos_ < s_.size() && s_[pos_] == ']') { ++pos_; return v; }
                Fail("',' oder ']' erwartet");
            }
        }
        if (c == '"') {
            v.kind = JsonValue::Kind::String;
            v.text = String();
            return v;
        }
        // Literals match by prefix only; "trueX" reads true, and the following X is then rejected
        // by the caller.
        if (Literal("true")) { v.kind = JsonValue::Kind::Bool; v.boolean = true; return v; }
        if (Literal("false")) { v.kind = JsonValue::Kind::Bool; return v; }
        if (Literal("null")) return v;
        // Only a minus sign or a digit can start a number, so "+1" and ".5" fail as "value
        // expected".
        if (c == '-' || (c >= '0' && c <= '9')) {
            v.kind = JsonValue::Kind::Number;
            v.number = Number();
            return v;
        }
        Fail("Wert erwartet");
    }

    // Checks the JSON number grammar before converting. A lone leading zero ends the integer part,
    // so "01" reads 0 and the '1' is then rejected by the caller. Fraction and exponent each need
    // at least one digit.
    double Number() {
        const std::size_t start = pos_;
        auto digits = [&] {
            const std::size_t b = pos_;
            while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
            return pos_ - b;
        };
        if (s_[pos_] == '-') ++pos_;
        if (pos_ < s_.size() && s_[pos_] == '0') {
            ++pos_;
        } else if (digits() == 0) {
            Fail("Ziffer erwartet");
        }
        if (pos_ < s_.size() && s_[pos_] == '.') {
            ++pos_;
            if (digits() == 0) Fail("Ziffer nach '.' erwartet");
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            if (digits() == 0) Fail("Ziffer im Exponenten erwartet");
        }
        // strtod sees only the checked token, so it cannot read past the number.
        const std::string token = s_.substr(start, pos_ - start);
        errno = 0;
        const double d = std::strtod(token.c_str(), nullptr);  // the tool runs in the C locale
        // ERANGE with a result above 1 in magnitude means overflow, so 1e400 fails. Underflow such
        // as 1e-400 is accepted as a tiny value or zero.
        if (errno == ERANGE && (d > 1.0 || d < -1.0)) Fail("Zahl außerhalb des darstellbaren Bereichs");
        return d;
    }

    // Reads exactly four hex digits of either case; "00e9" gives 0xE9.
    unsigned Hex4() {
        if (pos_ + 4 > s_.size()) Fail("vier Hexadezimalziffern erwartet");
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = s_[pos_++];
            v <<= 4;
            if (h >= '0' && h <= '9') v |= unsigned(h - '0');
            else if (h >= 'a' && h <= 'f') v |= unsigned(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') v |= unsigned(h - 'A' + 10);
            else Fail("Hexadezimalziffer erwartet");
        }
        return v;
    }

    // Encodes a code point in one to four bytes. For example, 0xE9 becomes 0xC3 0xA9.
    static void AppendUtf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }

    // Called with pos_ on the opening quote and returns with pos_ just past the closing quote.
    // Bytes from 0x20 upward are copied unchanged, while raw control bytes are rejected.
    std::string String() {
        ++pos_;  // opening quote
        std::string out;
        for (;;) {
            if (pos_ >= s_.size()) Fail("Text ohne schließendes Anführungszeichen");
            const unsigned char c = static_cast<unsigned char>(s_[pos_++]);
            if (c == '"') return out;
            if (c < 0x20) Fail("Steuerzeichen im Text");
            if (c != '\\') {
                out += char(c);
                continue;
            }
            if (pos_ >= s_.size()) Fail("Text ohne schließendes Anführungszeichen");
            const char e = s_[pos_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned cp = Hex4();
                if (cp >= 0xD800 && cp < 0xDC00) {
                    if (!Literal("\\u")) Fail("zweite Hälfte eines UTF-16-Ersatzpaars erwartet");
                    const unsigned low = Hex4();
                    if (low < 0xDC00 || low > 0xDFFF) Fail("zweite Hälfte eines UTF-16-Ersatzpaars erwartet");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    Fail("zweite Hälfte eines UTF-16-Ersatzpaars ohne die erste");
                }
                AppendUtf8(out, cp);
                break;
            }
            default: Fail("unbekannte Escape-Folge");
            }
        }
    }

    const std::string& s_;
    std::size_t pos_ = 0;
};

}  // namespace

// Linear search that returns the first match. The pointer refers into members and stays valid only
// while that vector is unchanged.
const JsonValue* JsonValue::Find(const std::string& key) const {
    for (const auto& m : members)
        if (m.key == key) return &m.value;
    return nullptr;
}

// Any kind not listed falls to the default and is described as an object.
const char* JsonValue::KindName(Kind kind) {
    switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return "ein Wahrheitswert";
    case Kind::Number: return "eine Zahl";
    case Kind::String: return "ein Text";
    case Kind::Array: return "eine Liste";
    default: return "ein Objekt";
    }
}

// The temporary Parser lives only for this call, during which the caller's text stays valid.
JsonValue ParseJson(const std::string& text) { return Parser(text).Document(); }
