// How the routes read what a request carries: JSON bodies that must name something, forms, header lines.

#include "LocalServiceFixture.h"

#include "kalo/local/Text.h"

namespace kalo::local::test
{
    using RequestBodyTest = LocalServiceTest;

    // Every route is tried with every body, 4 × 7 = 28 posts, and each must fail with 400.
    // Field-level faults must name the route's own field, while a body that is not a JSON object
    // gets the same message on any route.
    TEST_F (RequestBodyTest, EveryRouteThatNeedsATextFieldSaysWhichAndWhy)
    {
        // Each route's field, and the message expected when that field is missing or is not usable
        // text.
        const struct
        {
            std::string path;
            const char* field;
            const char* problem;
        } routes[] = {
            { "/api/desktop/link", "name", "\"name\" must be a text naming this device." },
            { "/api/desktop/poll", "poll", "\"poll\" must be the text from the link answer." },
            { lyricsPath (demo::nightDriveId, "rewrite"), "sectionId",
              "\"sectionId\" must be the id of a saved section." },
            { "/api/audio", "songId", "\"songId\" must name one of your songs." },
        };

        // A null error means the route's own problem message is expected. A non-null error is a
        // whole-body failure whose message does not depend on the route.
        const struct
        {
            const char* what;
            std::string body; // "@" stands for the field's name
            const char* error;
        } bodies[] = {
            { "the field left out", R"({"other":"x"})", nullptr },
            { "an empty text", R"({"@":""})", nullptr },
            { "a number", R"({"@":7})", nullptr },
            { "null", R"({"@":null})", nullptr },
            { "a list of texts", R"({"@":["x"]})", nullptr },
            { "a list, not an object", R"(["@"])", "The request body must be a JSON object." },
            { "not JSON", R"({"@":)", "The request body is not valid JSON." },
        };

        for (const auto& route : routes)
        {
            for (const auto& b : bodies)
            {
                SCOPED_TRACE (route.path + ", " + b.what);
                auto body = b.body;

                // Only the first "@" is replaced. For /api/audio, {"@":7} becomes {"songId":7};
                // the "field left out" body has no "@" and is sent as it is.
                if (auto at = body.find ('@'); at != std::string::npos)
                    body.replace (at, 1, route.field);

                auto r = post (route.path, body);
                ASSERT_TRUE (r);
                EXPECT_EQ (r->status, 400);
                EXPECT_EQ (errorOf (r), b.error != nullptr ? b.error : route.problem);
            }
        }
    }

    // With n separators there are n + 1 pieces, so empty text gives one empty piece and separators
    // at the ends give empty pieces. The separator matches only as a whole: a lone "\n" or "\r" is
    // not split on "\r\n", and "%2F" stays inside its piece.
    TEST (SplitAt, KeepsEveryPieceBetweenSeparators)
    {
        const struct
        {
            const char* text;
            const char* separator;
            std::vector<std::string> pieces;
        } cases[] = {
            { "", "&", { "" } },
            { "a", "&", { "a" } },
            { "a=1&b=2", "&", { "a=1", "b=2" } },
            { "&a&&", "&", { "", "a", "", "" } },
            { "Name: x\r\nType: y", "\r\n", { "Name: x", "Type: y" } },
            { "x\ny\r\n\r\n", "\r\n", { "x\ny", "", "" } },
            { "\r", "\r\n", { "\r" } },
            { "/api/desktop/songs/a%2Fb", "/", { "", "api", "desktop", "songs", "a%2Fb" } },
        };

        for (const auto& c : cases)
            EXPECT_EQ (splitAt (c.text, c.separator), c.pieces) << c.text;
    }
} // namespace kalo::local::test
