#include "../../src/finder-extension/file-managers/common/tamble_json.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

using PluginJson = std::unique_ptr<TambleJson, void (*)(TambleJson *)>;

PluginJson parsePluginJson(const std::string &text)
{
    return PluginJson(tamble_json_parse(text.data(), text.size()), tamble_json_free);
}

} // namespace

// What the plug-ins read of the helper's answers and prepared menus: members, lists, texts with
// their escapes, whole numbers apart from others, and the last of two members of one name.
TEST(PluginJsonReader, ReadsTheValuesTheHelperWrites)
{
    const PluginJson root = parsePluginJson(R"( {"title": "Convert \"a\" \u00e9\ud83d\ude00\n", "version": 1, "big": -9223372036854775808,
                                 "huge": 92233720368547758070, "ratio": 1.5e2, "on": true, "off": false, "none": null,
                                 "items": [{"id": "x/y"}, [], {}], "id": "first", "id": "second"} )");
    ASSERT_TRUE(root);
    EXPECT_STREQ(tamble_json_string(tamble_json_member(root.get(), "title")), "Convert \"a\" \u00e9\U0001F600\n");
    EXPECT_EQ(tamble_json_int(tamble_json_member(root.get(), "version")), 1);
    EXPECT_EQ(tamble_json_int(tamble_json_member(root.get(), "big")), INT64_MIN);
    EXPECT_TRUE(tamble_json_is(tamble_json_member(root.get(), "huge"), TAMBLE_JSON_DOUBLE));
    EXPECT_TRUE(tamble_json_is(tamble_json_member(root.get(), "ratio"), TAMBLE_JSON_DOUBLE));
    EXPECT_TRUE(tamble_json_bool(tamble_json_member(root.get(), "on")));
    EXPECT_TRUE(tamble_json_is(tamble_json_member(root.get(), "off"), TAMBLE_JSON_BOOL));
    EXPECT_FALSE(tamble_json_bool(tamble_json_member(root.get(), "off")));
    EXPECT_TRUE(tamble_json_is(tamble_json_member(root.get(), "none"), TAMBLE_JSON_NULL));
    EXPECT_EQ(tamble_json_member(root.get(), "missing"), nullptr);
    const TambleJson *items = tamble_json_member(root.get(), "items");
    ASSERT_EQ(tamble_json_length(items), 3u);
    EXPECT_STREQ(tamble_json_string(tamble_json_member(tamble_json_element(items, 0), "id")), "x/y");
    EXPECT_EQ(tamble_json_length(tamble_json_element(items, 1)), 0u);
    EXPECT_EQ(tamble_json_element(items, 3), nullptr);
    EXPECT_STREQ(tamble_json_string(tamble_json_member(root.get(), "id")), "second");
    // Asked of the wrong kind of value, or of none, each answers as for no value.
    EXPECT_EQ(tamble_json_string(tamble_json_member(root.get(), "version")), nullptr);
    EXPECT_EQ(tamble_json_member(items, "id"), nullptr);
    EXPECT_EQ(tamble_json_length(nullptr), 0u);
}

// Anything that is not one whole JSON value is no value: a file cut short, text after the value,
// broken escapes and UTF-8, a NUL, numbers JSON does not allow, and nesting past the bound.
TEST(PluginJsonReader, RefusesWhatIsNotOneValue)
{
    const std::string refused[] = {
        "",
        "   ",
        "{\"a\": [1, 2}",
        "{\"a\": 1",
        "{\"a\": 1} {}",
        "{\"a\" 1}",
        "{a: 1}",
        "[1,]",
        "[,1]",
        "\"\\x\"",
        "\"\\ud800\"",
        "\"\\udc00x\"",
        "\"\\u12\"",
        "\"\\u0000\"",
        std::string("\"a\0b\"", 5),
        "\"\xff\"",
        "\"a\nb\"",
        "01",
        "-",
        "1.",
        ".5",
        "1e",
        "+1",
        "tru",
        "nul",
        std::string(TAMBLE_JSON_MAX_DEPTH + 1, '[') + std::string(TAMBLE_JSON_MAX_DEPTH + 1, ']'),
        std::string(100000, '['),
    };
    for (const std::string &text : refused)
        EXPECT_EQ(parsePluginJson(text), nullptr) << text.substr(0, 40);
    const std::string deepest = std::string(TAMBLE_JSON_MAX_DEPTH, '[') + std::string(TAMBLE_JSON_MAX_DEPTH, ']');
    EXPECT_NE(parsePluginJson(deepest), nullptr);
    EXPECT_EQ(tamble_json_parse(nullptr, 0), nullptr);
}
