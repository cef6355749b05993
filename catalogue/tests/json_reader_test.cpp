// The catalogue's pieces: SHA-256 against the standard's vectors, and the
// JSON reader's rules and bounds.

#include <gtest/gtest.h>

#include <string>

#include "json_reader.h"
#include "sha256.h"

namespace {

// Hashes the text in pieces, the last one cut to what is left. A piece must be above 0, or the
// loop would not advance; an empty text makes no call of add at all.
std::string sha256(const std::string& text, std::size_t piece) {
    picfmt::Sha256 sha;
    for (std::size_t i = 0; i < text.size(); i += piece)
        sha.add(reinterpret_cast<const unsigned char*>(text.data()) + i, std::min(piece, text.size() - i));
    return sha.hex();
}

TEST(Sha256, KnownVectors) {
    const struct {
        std::string text;
        const char* digest;
    } vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // SHA-256 works on blocks of 64 bytes: pieces of 63 and 64 end just before and on a block's
    // edge, 1000 spans several blocks, and 1 << 20 takes even the million letters in one call.
    for (const auto& v : vectors)
        for (std::size_t piece : {std::size_t(1), std::size_t(63), std::size_t(64), std::size_t(1000), std::size_t(1) << 20})
            EXPECT_EQ(sha256(v.text, piece), v.digest) << v.text.substr(0, 16) << " in pieces of " << piece;
}

using catalogue::json::Value;

TEST(CatalogueJson, ReadsWhatItShould) {
    Value v;
    std::string error;
    ASSERT_TRUE(catalogue::json::parse(" {\"a\":[1,-2.5e3,true,false,null,\"\\u00e9\\ud83d\\ude00\\n\\/\"],\"b\":{}}\n", v, error))
        << error;
    ASSERT_EQ(v.kind, Value::object);
    const Value* a = v.find("a");
    ASSERT_TRUE(a && a->kind == Value::array && a->items.size() == 6);
    // The two escapes d83d and de00 are one surrogate pair: 10000 + (3D << 10) + 200 is U+1F600,
    // four bytes in UTF-8.
    EXPECT_EQ(a->items[5].text, "\xC3\xA9\xF0\x9F\x98\x80\n/");
    std::uint64_t n = 0;
    EXPECT_TRUE(catalogue::json::whole_number(a->items[0], 1, n));
    EXPECT_EQ(n, 1u);
    EXPECT_FALSE(catalogue::json::whole_number(a->items[0], 0, n)) << "above its maximum";
    EXPECT_FALSE(catalogue::json::whole_number(a->items[1], UINT64_MAX, n)) << "no whole number";
    // Thirty digits are more than 64 bits hold, yet the document parses, since a number is kept as
    // written; only whole_number has to refuse it.
    Value big;
    ASSERT_TRUE(catalogue::json::parse("123456789012345678901234567890", big, error));
    EXPECT_FALSE(catalogue::json::whole_number(big, UINT64_MAX, n));
}

TEST(CatalogueJson, RefusesWhatItShould) {
    // Broken structure, numbers and escapes, then a raw line break, bytes that are no UTF-8, a
    // second value after the first, a repeated key and a string without its end.
    const char* bad[] = {
        "", "{", "[1,]", "{\"a\":1,}", "{\"a\" 1}", "{1:2}", "01", "1.", "1e", "-", "tru", "\"\\x\"", "\"\\ud800\"",
        "\"\\udc00\"", "\"a\nb\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xE2\x82\"", "{} {}",
        "{\"a\":1,\"a\":2}", "\"no end",
    };
    for (const char* text : bad) {
        Value v;
        std::string error;
        EXPECT_FALSE(catalogue::json::parse(text, v, error)) << text;
        EXPECT_NE(error.find(" at line "), std::string::npos) << text << ": " << error;
    }
    Value v;
    std::string error;
    // The 64 here is max_depth written out, as is the one in the message below; a change of the
    // bound has to change these too.
    EXPECT_TRUE(catalogue::json::parse(std::string(64, '[') + std::string(64, ']'), v, error)) << error;
    EXPECT_FALSE(catalogue::json::parse(std::string(65, '[') + std::string(65, ']'), v, error));
    EXPECT_NE(error.find("deeper than 64"), std::string::npos) << error;
    EXPECT_FALSE(catalogue::json::parse(std::string(1000000, '['), v, error)) << "deep nesting ends early, on any stack";
    std::string many = "[";
    // max_values zeros, each with a comma, and one more after the loop: the items alone pass the
    // bound by one, whether or not the array itself is counted.
    for (std::uint64_t i = 0; i < catalogue::json::max_values; ++i) many += "0,";
    many += "0]";
    EXPECT_FALSE(catalogue::json::parse(many, v, error));
    EXPECT_NE(error.find("more than"), std::string::npos) << error;
}

}  // namespace
