// Strings of the picture files on their way into web pages and JSON.

#include <gtest/gtest.h>

#include "text.h"

namespace {

using catalogue::append_windows1252;

std::string utf8_of(const std::string& bytes) {
    std::string out;
    append_windows1252(out, bytes.data(), bytes.size());
    return out;
}

TEST(Windows1252, ToUtf8) {
    struct Case {
        std::string bytes, utf8;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"\x80", "\xE2\x82\xAC"},          // euro sign
        {"\x85", "\xE2\x80\xA6"},          // ellipsis
        {"\x93quoted\x94", "\xE2\x80\x9Cquoted\xE2\x80\x9D"},
        {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},  // undefined: the same numbers
        {"\x9F", "\xC5\xB8"},              // Y with diaeresis
        {"\xA0\xE9\xFF", "\xC2\xA0\xC3\xA9\xC3\xBF"},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_of(c.bytes), c.utf8) << c.bytes;
}

TEST(Escaping, HtmlAndJson) {
    EXPECT_EQ(catalogue::escape_html("<a href=\"x\">Tom & Jerry's</a>"),
              "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;");
    EXPECT_EQ(catalogue::escape_json("say \"hi\"\\\n\t\x01"), "say \\\"hi\\\"\\\\\\u000a\\u0009\\u0001");
    EXPECT_EQ(catalogue::escape_json(utf8_of("\x80<&\xFF")), "\xE2\x82\xAC<&\xC3\xBF");
}

// Each piece that is no UTF-8 character becomes one U+FFFD: the longest
// start of a character there, or a single byte (as browsers and Python's
// "replace" read them).
TEST(Utf8, OnlyValidCharactersPass) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes, valid;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
        {"\xC0\xAF", r + r},                      // overlong '/'
        {"\xC1\xBF", r + r},                      // overlong
        {"\xE0\x80\xAF", r + r + r},                // overlong, three bytes
        {"\xF0\x80\x80\xAF", r + r + r + r},          // overlong, four bytes
        {"\xED\xA0\x80", r + r + r},                // a surrogate
        {"\xED\x9F\xBF", "\xED\x9F\xBF"},           // the last before them
        {"\xF4\x90\x80\x80", r + r + r + r},          // above U+10FFFF
        {"\xF5\x80\x80\x80", r + r + r + r},          // a lead of nothing
        {"\xF7\xBF\xBF\xBF", r + r + r + r},
        {"\xFF", r},
        {"a\xE2\x82", "a" + r},                    // cut short: one
        {"\xE2\x82x", r + "x"},
        {"\xF0\x9F\x98", r},
        {"\x80\xBF", r + r},                      // continuations alone
        {"ok \xC3\xA9 \xFF\xC3", "ok \xC3\xA9 " + r + r},
    };
    for (const Case& c : cases) EXPECT_EQ(catalogue::valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Base64, InPiecesAsWhole) {
    const std::string text = "any carnal pleasure.";
    for (std::size_t piece : {1u, 2u, 3u, 7u, 100u}) {
        catalogue::Base64 b64;
        std::string out;
        for (std::size_t i = 0; i < text.size(); i += piece)
            b64.add(reinterpret_cast<const unsigned char*>(text.data()) + i, std::min(piece, text.size() - i), out);
        b64.finish(out);
        EXPECT_EQ(out, "YW55IGNhcm5hbCBwbGVhc3VyZS4=") << piece;
    }
    catalogue::Base64 two;
    std::string out;
    two.add(reinterpret_cast<const unsigned char*>("ab"), 2, out);
    two.finish(out);
    EXPECT_EQ(out, "YWI=");
}

}  // namespace
