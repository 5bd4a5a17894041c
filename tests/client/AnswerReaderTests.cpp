/*
 * Checks that kalo::answerReader::parse refuses a body nested deeper than 64 levels or longer than
 * the byte limit it is given, and otherwise returns what juce's JSON parsing would. A table pairs
 * each body with whether parse must return a value. The cases show that brackets inside quoted
 * strings, and brackets after an escaped quote, do not count toward the depth, while brackets
 * after a minus sign do. The helpers build bracket runs and call parse with the default limit.
 */
#include "service/AnswerReader.h"
#include "service/ClientConstants.h"

#include <gtest/gtest.h>

namespace
{
    // Appends depth openers and then depth closers, so nested (3) gives "[[[]]]" and a longer
    // opener such as "{\"b\":" builds nested objects.
    std::string nested (int depth, const std::string& open = "[", const std::string& close = "]")
    {
        std::string text;

        for (int i = 0; i < depth; ++i)
            text += open;

        for (int i = 0; i < depth; ++i)
            text += close;

        return text;
    }

    // Takes a std::string and defaults the limit to otherBytes, so that most cases need only give
    // the body.
    std::optional<juce::var> parse (const std::string& body, size_t maxBytes = kalo::answerLimits::otherBytes)
    {
        return kalo::answerReader::parse (body.data(), body.size(), maxBytes);
    }
} // namespace

TEST (AnswerReader, RefusesNestingDeeperThanTheLimitAndOnlyThat)
{
    struct Case
    {
        const char* what;
        std::string body;
        bool accepted;
    };

    // Two hundred brackets are far past 64, so a case that holds them is accepted only if they are
    // read as the content of a string.
    const auto brackets = std::string (200, '[');

    // Depths as built: "mixed at the limit" is one outer object around 63 inner ones, 64 in all,
    // and "objects one past" is 1 + 64 = 65. In "an escaped backslash does end it", the string
    // holds one backslash, so the 65 brackets after it count.
    const Case cases[] = {
        { "arrays at the limit", nested (64), true },
        { "arrays one past the limit", nested (65), false },
        { "objects one past the limit", "{\"a\":" + nested (64) + "}", false },
        { "mixed at the limit", "{\"a\":" + nested (63, "{\"b\":", "}") + "}", true },
        { "unclosed brackets past the limit", std::string (100000, '['), false },
        { "brackets inside a string", "[\"" + brackets + "\"]", true },
        { "brackets inside a single-quoted string", "['" + brackets + "']", true },
        { "an escaped quote does not end the string", "[\"\\\"" + brackets + "\"]", true },
        { "an escaped backslash does end it", "[\"\\\\\"," + std::string (65, '[') + "]", false },
        { "a single quote inside a double-quoted string", "[\"'\"," + std::string (65, '[') + "]", false },
        { "closing brackets do not go below zero", std::string (10, ']') + nested (65), false },
        { "whatever follows a complete value is never parsed", "[]" + std::string (100, '['), true },
        { "empty", "", true },
        { "nothing but a byte-order mark", "\xef\xbb\xbf", true },
        { "a minus sign at the end, which the parser would read past", "[1,-", false },
        { "the same with white space after it", "{\"a\":- \n", false },
        { "a negative number", "[-1, - 2]", true },
        { "a minus sign in a string", "[\"-\"]", true },
        { "the quote after a minus sign opens no string", "[-\"," + std::string (65, '[') + "]", false },
        { "the bracket after a minus sign closes nothing", "[-]" + std::string (65, '['), false },
        { "a web page", "<html><body>[[[</body></html>", true },
    };

    // The case's description is streamed into the failure message, which names the row that
    // failed.
    for (const auto& c : cases)
        EXPECT_EQ (parse (c.body).has_value(), c.accepted) << c.what;
}

TEST (AnswerReader, ParsesWhatItAcceptsAsTheParserWould)
{
    const auto object = parse (R"({"name":"Demo","tracksLeft":12,"list":[1,"two",{"x":null}]})");
    ASSERT_TRUE (object.has_value());
    EXPECT_EQ ((*object)["name"].toString(), "Demo");
    EXPECT_EQ ((int) (*object)["tracksLeft"], 12);
    EXPECT_EQ ((*object)["list"].size(), 3);

    // Not JSON is not refused: it reads as void, as an error page does.
    const auto page = parse ("<html>Bad gateway</html>");
    ASSERT_TRUE (page.has_value());
    EXPECT_TRUE (page->isVoid());

    // UTF-16 with its byte-order mark reads like the same text in UTF-8.
    const char utf16[] = { '\xff', '\xfe', '[', 0, '1', 0, ']', 0 };
    // The limit is given directly here: 100 bytes is well above the 8 bytes of the UTF-16 body.
    const auto wide = kalo::answerReader::parse (utf16, sizeof (utf16), 100);
    ASSERT_TRUE (wide.has_value());
    EXPECT_EQ (wide->size(), 1);
}

TEST (AnswerReader, RefusesBodiesOverTheSizeGiven)
{
    // The body is 2 quotes, 2 brackets and 998 letters, 1002 bytes in all. A limit equal to the
    // size is accepted and one byte less is refused.
    const std::string body = "[\"" + std::string (998, 'x') + "\"]";
    ASSERT_EQ (body.size(), 1002u);

    EXPECT_TRUE (parse (body, 1002).has_value());
    EXPECT_FALSE (parse (body, 1001).has_value());
}
