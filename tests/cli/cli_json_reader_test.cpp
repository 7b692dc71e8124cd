// The job files' JSON reader.
#include <gtest/gtest.h>

#include "cli/json_reader.h"

namespace {

TEST(JsonReader, ReadsValues) {
    // The input covers a nested array and object, an exponent, null, true, every escape kind
    // including a surrogate pair, an empty array and whitespace around the whole value.
    const JsonValue v = ParseJson(R"( {"a": [1, -2.5e2, 0.125], "b": {"c": null, "d": true},
                                       "s": "x\"\\\/\n\u00e4\ud83d\ude00", "e": []} )");
    ASSERT_EQ(v.kind, JsonValue::Kind::Object);
    const JsonValue* a = v.Find("a");
    ASSERT_TRUE(a);
    ASSERT_EQ(a->items.size(), 3u);
    EXPECT_EQ(a->items[1].number, -250.0);
    EXPECT_EQ(a->items[2].number, 0.125);
    EXPECT_TRUE(v.Find("b")->Find("c")->IsNull());
    EXPECT_TRUE(v.Find("b")->Find("d")->boolean);
    EXPECT_EQ(v.Find("s")->text, "x\"\\/\n\xC3\xA4\xF0\x9F\x98\x80");
    EXPECT_TRUE(v.Find("e")->items.empty());
    EXPECT_EQ(v.Find("zz"), nullptr);
}

TEST(JsonReader, RefusesWhatIsNotJson) {
    // These cover trailing commas, comments, leading zeros, malformed numbers, raw newlines in
    // strings, bad escapes, lone surrogates, duplicate keys, out-of-range numbers, truncated
    // literals, single quotes and trailing text after the value.
    const char* bad[] = {
        "", "{", "[1,]", "{\"a\":1,}", "{\"a\" 1}", "// c\n{}", "{\"a\":1} x", "01", "1.", "-", ".5", "+1",
        "\"a\nb\"", "\"\\x\"", "\"\\ud800\"", "\"\\udc00\"", "NaN", "{\"a\":1,\"a\":2}", "1e999", "tru",
        "'a'",
    };
    for (const char* text : bad) EXPECT_THROW(ParseJson(text), JsonError) << text;
    // One hundred nested arrays must exceed the reader's nesting limit, even though the brackets
    // balance.
    std::string deep(100, '[');
    EXPECT_THROW(ParseJson(deep + std::string(100, ']')), JsonError);
}

TEST(JsonReader, ErrorsNameLineAndColumn) {
    try {
        ParseJson("{\n  \"a\": [1,\n  2,,]\n}");
        FAIL();
    } catch (const JsonError& e) {
        EXPECT_NE(std::string(e.what()).find("Zeile 3, Spalte 5"), std::string::npos) << e.what();
    }
}

}  // namespace
