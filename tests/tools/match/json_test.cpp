/*
 * Checks the JSON reader and its quoting on texts held in memory: a document whose tree is walked,
 * a string that must survive quoting and reading, and broken texts that must be refused with an
 * error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/match/json.h"

using namespace Halvane::Match;

TEST(Json, ReadsTheTreeOfADocument) {
    Json::Value v;
    std::string error;
    ASSERT_TRUE(Json::parse(
        R"( {"a": [1, -2.5e3, true, null], "b": {"c": "x\"\\\n\u00e9\ud83d\ude00"}} )", v, error))
        << error;
    ASSERT_EQ(v.type, Json::Value::Type::Object);
    const Json::Value* a = v.find("a");
    ASSERT_TRUE(a && a->items.size() == 4);
    // Numbers keep the text they were written with, so the exponent is still there and no digits
    // are lost.
    EXPECT_EQ(a->items[0].text, "1");
    EXPECT_EQ(a->items[1].text, "-2.5e3");
    EXPECT_TRUE(a->items[2].boolean);
    EXPECT_EQ(a->items[3].type, Json::Value::Type::Null);
    EXPECT_EQ(v.find("b")->find("c")->text, "x\"\\\n\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(v.find("none"), nullptr);
    // Looking up a name in an array gives null.
    EXPECT_EQ(a->find("a"), nullptr);
}

TEST(Json, QuotedTextReadsBackAsItWas) {
    // The zero byte is added as a char, since a literal would end there.
    const std::string odd = std::string("say \"hi\"\\ \t\x01 end\x7f") + '\0' + "after";
    Json::Value v;
    std::string error;
    ASSERT_TRUE(Json::parse(Json::quote(odd), v, error)) << error;
    EXPECT_EQ(v.text, odd);
}

TEST(Json, RefusesWhatIsNotJson) {
    // The brackets balance, so only the depth is wrong.
    const std::string deep = std::string(100, '[') + std::string(100, ']');
    const std::vector<std::string> refused = {"",
                                              "{",
                                              "[1,]",
                                              "{\"a\" 1}",
                                              "{1: 2}",
                                              "\"open",
                                              "tru",
                                              "-",
                                              "[1] 2",
                                              "\"\\x\"",
                                              "\"\\u12\"",
                                              "\"\\ud800\\u0041\"",
                                              std::string("\"a\nb\""),
                                              std::string("[1,\0 2]", 7),
                                              deep};
    for (const std::string& bad : refused) {
        Json::Value v;
        std::string error;
        EXPECT_FALSE(Json::parse(bad, v, error)) << bad;
        // Every refusal has to say where in the text it happened.
        EXPECT_NE(error.find("offset"), std::string::npos) << error;
    }
}
