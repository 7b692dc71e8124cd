#pragma once
// A small, strict JSON reader for the job files of the command-line tool:
// RFC 8259 values only (no comments, no trailing commas, no NaN), numbers as
// double, strings as UTF-8 with \u escapes (surrogate pairs joined), nesting
// limited to 64 levels. Errors throw JsonError with the 1-based line and
// column.

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct JsonError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct JsonMember;

class JsonValue {
public:
    enum class Kind { Null, Bool, Number, String, Array, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<JsonValue> items;                // Array
    std::vector<JsonMember> members;             // Object, in file order

    bool IsNull() const { return kind == Kind::Null; }
    // The member `key` of an object, or null when absent. Duplicate keys are
    // refused while parsing.
    const JsonValue* Find(const std::string& key) const;
    static const char* KindName(Kind kind);
};

struct JsonMember {
    std::string key;
    JsonValue value;
};

JsonValue ParseJson(const std::string& text);
