// What a web page, a hostile device name or a guessing attacker can and cannot do to the service.

#include "LocalServiceFixture.h"
#include "RawHttp.h"
#include "VocalUpload.h"

#include "kalo/local/Console.h"

#include <cstdint>
#include <mutex>
#include <set>

namespace kalo::local::test
{
    namespace
    {
        // A well-formed link request; the machine value is 32 hex characters.
        const std::string linkBody =
            R"({"name":"KALO plug-in on Studio-Mac","machine":"0123456789abcdef0123456789abcdef","kind":"plugin"})";

        /** The length of the shortest linear recurrence that produces the bits (Berlekamp-Massey over GF(2)).
            A random sequence needs about half its length; the output of a linear generator such as a Mersenne
            twister, however well seeded, needs no more than the size of its state. */
        std::size_t linearComplexity (const std::vector<bool>& bits)
        {
            const auto n = bits.size();
            // Two extra words leave room for the bit windows that reach past the last bit.
            const auto words = n / 64 + 2;

            // Stored back to front, the bits s[N], s[N-1], ... s[N-L] lie side by side from position n-1-N.
            std::vector<std::uint64_t> reversed (words + 1, 0);

            // Bit j of `reversed` holds bits[n-1-j]. So s[N-i] sits at position n-1-N+i, and a
            // window starting at n-1-N lines up s[N], s[N-1], … with the coefficients c0, c1, … of
            // the connection polynomial.
            for (std::size_t j = 0; j < n; ++j)
                if (bits[n - 1 - j])
                    reversed[j / 64] |= std::uint64_t (1) << (j % 64);

            std::vector<std::uint64_t> c (words, 0), b (words, 0);
            // c is the current connection polynomial and b is the one in use before the last
            // length change; both start as 1.
            c[0] = b[0] = 1;
            std::size_t length = 0, lastChange = 0;
            bool changed = false;

            for (std::size_t N = 0; N < n; ++N)
            {
                std::uint64_t sum = 0;

                // Only the words that cover the current length are read, since c has no bits above
                // it.
                for (std::size_t k = 0; k < words && k * 64 <= length; ++k)
                {
                    const auto bit = n - 1 - N + k * 64;
                    const auto word = bit / 64, shift = bit % 64;
                    auto window = reversed[word] >> shift;

                    if (shift != 0 && word + 1 < reversed.size())
                        window |= reversed[word + 1] << (64 - shift);

                    sum ^= c[k] & window;
                }

                // The parity of the ANDed bits is the discrepancy. Zero means the current
                // recurrence already predicts s[N].
                if (__builtin_parityll (sum) == 0)
                    continue;

                const auto before = c;
                // Before the first length change, the last change is taken as position -1, so the
                // distance is N + 1. c is then XORed with b shifted up by that distance.
                const auto distance = changed ? N - lastChange : N + 1;
                const auto wordShift = distance / 64, bitShift = distance % 64;

                for (std::size_t k = words; k-- > wordShift;)
                {
                    // The shift spans words: the low part comes from word k - wordShift, and the
                    // bits carried over come from the word below it.
                    auto moved = b[k - wordShift] << bitShift;

                    if (bitShift != 0 && k - wordShift >= 1)
                        moved |= b[k - wordShift - 1] >> (64 - bitShift);

                    c[k] ^= moved;
                }

                // The length grows only when 2·length ≤ N: it becomes N + 1 − length, and the old
                // c becomes b.
                if (2 * length <= N)
                {
                    length = N + 1 - length;
                    lastChange = N;
                    changed = true;
                    b = before;
                }
            }

            return length;
        }

        /** Lowest bit of every hex digit of many freshly issued tokens, in the order they were made. */
        std::vector<bool> tokenBits (LocalService& service, std::size_t count)
        {
            std::vector<bool> bits;

            // Each token gives one bit per hex digit after the first "_", read as lowercase hex:
            // '7' gives 1 and 'a' (10) gives 0. Tokens are drawn until enough bits exist, then the
            // extra bits are cut off.
            while (bits.size() < count)
            {
                const auto token = service.issueToken();

                for (auto c : token.substr (token.find ('_') + 1))
                    bits.push_back (((c >= 'a' ? c - 'a' + 10 : c - '0') & 1) != 0);
            }

            bits.resize (count);
            return bits;
        }
    } // namespace

    using SafetyTest = LocalServiceTest;

    // Only loopback names with this service's own port are answered, with the name matched in any
    // case. Every other Host, a Host with no port, or no Host line at all gets 421 and no account
    // data.
    TEST_F (SafetyTest, OnlyRequestsAddressedToTheServiceItselfAreAnswered)
    {
        const auto port = std::to_string (service->port());
        // The port after the service's own, wrapping 65535 to 1 so the value stays a valid port.
        const auto otherPort = std::to_string (service->port() == 65535 ? 1 : service->port() + 1);

        const std::vector<std::pair<std::string, int>> cases {
            { "127.0.0.1:" + port, 200 },
            { "localhost:" + port, 200 },
            { "LocalHost:" + port, 200 },
            { "[::1]:" + port, 200 },
            { "evil.example:" + port, 421 }, // a page whose name was rebound to 127.0.0.1
            { "127.0.0.1.evil.example:" + port, 421 },
            { "127.0.0.1:" + otherPort, 421 },
            { "127.0.0.1", 421 },
            { "", 421 }, // no Host line at all
        };

        for (const auto& [host, status] : cases)
        {
            SCOPED_TRACE ("Host: " + host);
            auto answer =
                rawExchange (service->port(), "GET /api/desktop/me HTTP/1.1\r\n"
                                                  + (host.empty() ? std::string() : "Host: " + host + "\r\n")
                                                  + "Authorization: Bearer " + token + "\r\nConnection: close\r\n\r\n");
            ASSERT_TRUE (answer.connected);
            EXPECT_EQ (answer.status(), status);

            if (status == 200)
                EXPECT_EQ (nlohmann::json::parse (answer.body, nullptr, false)["name"], demo::accountName);
            else
                EXPECT_EQ (answer.body.find (demo::accountName), std::string::npos);
        }
    }

    TEST_F (SafetyTest, APageUnderAnotherNameCannotStartASignIn)
    {
        const auto before = service->lastLinkCode();
        // A foreign Host with a text/plain body, a request a web page can send without a
        // preflight, must be refused before any sign-in code is made.
        auto answer =
            rawExchange (service->port(), "POST /api/desktop/link HTTP/1.1\r\nHost: attacker.example:"
                                              + std::to_string (service->port()) + "\r\nContent-Type: text/plain\r\n"
                                              + "Content-Length: " + std::to_string (linkBody.size())
                                              + "\r\nConnection: close\r\n\r\n" + linkBody);
        EXPECT_EQ (answer.status(), 421);
        EXPECT_EQ (answer.body.find ("\"code\""), std::string::npos);
        EXPECT_EQ (service->lastLinkCode(), before) << "no code was made";
    }

    // An approval is accepted with no Origin or with the service's own scheme, name and port. Any
    // other Origin, including "null", gets 403 and leaves the code pending, so the poll answers
    // 202 instead of 200.
    TEST_F (SafetyTest, OnlyTheServicesOwnPageCanApproveACode)
    {
        const auto port = std::to_string (service->port());

        const std::vector<std::tuple<const char*, std::string, bool>> cases {
            { "no Origin (an older browser, a script on this computer)", "", true },
            { "this page", "http://127.0.0.1:" + port, true },
            { "this page by name", "http://localhost:" + port, true },
            { "a cross-site form", "https://attacker.example", false },
            { "a sandboxed frame", "null", false },
            { "another port on this computer", "http://127.0.0.1:1", false },
            { "another scheme", "https://127.0.0.1:" + port, false },
        };

        for (const auto& [name, origin, approves] : cases)
        {
            SCOPED_TRACE (name);
            // A fresh code is made for each case, so one approval cannot affect the next case.
            auto link = json (client->Post ("/api/desktop/link", linkBody, "application/json"));
            const auto code = link["code"].get<std::string>();

            httplib::Headers headers;

            if (! origin.empty())
                headers.emplace ("Origin", origin);

            auto pressed = client->Post (("/link/" + code).c_str(), headers, "", "application/x-www-form-urlencoded");
            ASSERT_TRUE (pressed);
            EXPECT_EQ (pressed->status, approves ? 303 : 403);

            auto poll = client->Post ("/api/desktop/poll", nlohmann::json ({ { "poll", link["poll"] } }).dump(),
                                      "application/json");
            ASSERT_TRUE (poll);
            EXPECT_EQ (poll->status, approves ? 200 : 202) << "a refused approval leaves the code waiting";
        }
    }

    TEST (ConsoleText, OutsideTextCannotBreakOrSteerAConsoleLine)
    {
        const std::vector<std::tuple<const char*, std::string, std::string>> cases {
            { "plain", "Studio-Mac", "Studio-Mac" },
            { "letters of other scripts", "Stüdio ✓ 日本", "Stüdio ✓ 日本" },
            { "line breaks", "a\nKALO token: x\r\n", "a\\nKALO token: x\\r\\n" },
            { "escape sequence", "\x1b[2K\x1b]0;title\x07", "\\x1b[2K\\x1b]0;title\\x07" },
            { "C1 control (CSI)",
              "a\xc2\x9b"
              "2Kb",
              "a\\u009b2Kb" },
            { "direction override",
              "abc\xe2\x80\xae"
              "fed",
              "abc\\u202efed" },
            { "line separator",
              "a\xe2\x80\xa8"
              "b",
              "a\\u2028b" },
            { "bytes that are not UTF-8", "a\xff\xc3", "a\\xff\\xc3" },
            { "overlong encoding of a slash", "\xc0\xaf", "\\xc0\\xaf" },
        };

        for (const auto& [name, text, expected] : cases)
        {
            SCOPED_TRACE (name);
            EXPECT_EQ (printable (text), expected);
        }

        // quoted wraps the text in quotes and escapes quotes, backslashes and control characters.
        EXPECT_EQ (quoted ("say \"hi\" \\ bye\n"), "\"say \\\"hi\\\" \\\\ bye\\n\"");
    }

    // Collects every event line the service reports. The callback can run on other threads, so the
    // list is guarded, and events() returns a copy taken under the lock.
    class EventLineTest : public LocalServiceTest
    {
    protected:
        EventLineTest()
            : LocalServiceTest (withEvents())
        {
        }

        Options withEvents()
        {
            auto o = quickOptions();
            o.onEvent = [this] (const std::string& line)
            {
                std::lock_guard<std::mutex> guard (linesLock);
                lines.push_back (line);
            };
            return o;
        }

        std::vector<std::string> events()
        {
            std::lock_guard<std::mutex> guard (linesLock);
            return lines;
        }

        std::mutex linesLock;
        std::vector<std::string> lines;
    };

    // The link and the upload must each give exactly one event line. No line may hold a byte below
    // 0x20 or 0x7f, and the hostile name and file name must appear escaped and quoted.
    TEST_F (EventLineTest, ADeviceNameCannotForgeALineOfItsOwn)
    {
        const std::string forged = "Mac\n\rKALO token: kalo_forged\x1b[2K";
        auto body = nlohmann::json (
            { { "name", forged }, { "machine", "0123456789abcdef0123456789abcdef" }, { "kind", "plugin" } });
        ASSERT_EQ (client->Post ("/api/desktop/link", body.dump(), "application/json")->status, 200);

        Upload upload;
        upload.filename = "take\nVocal \"x\" received.wav";
        ASSERT_EQ (upload.send (*client, auth())->status, 200);

        const auto lines = events();
        ASSERT_EQ (lines.size(), 2u);

        for (const auto& line : lines)
        {
            SCOPED_TRACE (line);

            for (auto c : line)
                EXPECT_FALSE (static_cast<unsigned char> (c) < 0x20 || c == 0x7f) << "a control character";
        }

        EXPECT_NE (lines[0].find ("\"Mac\\n\\rKALO token: kalo_forged\\x1b[2K\""), std::string::npos)
            << "the name is kept, escaped and quoted";
        EXPECT_NE (lines[1].find ("\"take\\nVocal \\\"x\\\" received.wav\""), std::string::npos);
    }

    TEST_F (SafetyTest, TokensComeFromARandomSourceNotALinearGenerator)
    {
        // The check itself: a linear recurrence of degree 5 is found as such; random bits are not.
        std::vector<bool> lfsr { true, false, false, true, true };

        // s[i] = s[i−5] XOR s[i−2], a recurrence of degree 5, so the checker must report exactly
        // 5.
        while (lfsr.size() < 4000)
            lfsr.push_back (lfsr[lfsr.size() - 5] != lfsr[lfsr.size() - 2]);

        EXPECT_EQ (linearComplexity (lfsr), 5u);

        // 48,000 bits: a Mersenne twister's bits need at most 19,937; random ones about 24,000.
        const auto bits = tokenBits (*service, 48000);
        // 22,000 lies between the 19,937 bound for a Mersenne twister and the roughly 24,000
        // expected from random bits.
        EXPECT_GT (linearComplexity (bits), 22000u);
    }

    TEST_F (SafetyTest, SignInCodesAndHandlesDoNotRepeat)
    {
        std::set<std::string> codes, handles;

        // A repeated code or poll handle makes the set insert return false. Each handle must be at
        // least 32 characters long.
        for (int i = 0; i < 200; ++i)
        {
            auto link = json (client->Post ("/api/desktop/link", linkBody, "application/json"));
            EXPECT_TRUE (codes.insert (link["code"].get<std::string>()).second);
            EXPECT_TRUE (handles.insert (link["poll"].get<std::string>()).second);
            EXPECT_GE (link["poll"].get<std::string>().size(), 32u);
        }
    }

    class UploadCapTest : public LocalServiceTest
    {
    protected:
        // Turning off request recording keeps a second copy of the large take out of memory.
        static Options withoutLog()
        {
            auto o = quickOptions();
            o.recordRequests = false; // the log would hold a second copy of the take
            return o;
        }

        UploadCapTest()
            : LocalServiceTest (withoutLog())
        {
        }
    };

    // 10 × 60 × 48,000 = 28,800,000 frames, stored as 2 channels × 3 bytes each, gives 172,800,000
    // data bytes.
    TEST_F (UploadCapTest, ATenMinuteTakeFitsAndAnythingOverTheCapIsRefusedUnread)
    {
        // 10 minutes at 48 kHz, stereo, 24-bit.
        const std::size_t frames = 10 * 60 * 48000;
        auto wav = encodeWav24 ({ 0.0f, 0.0f }, 2, 48000);
        // One stereo frame encodes to 6 data bytes; dropping them leaves only the header, which is
        // followed by the zero samples.
        const auto header = wav.substr (0, wav.size() - 6);
        std::string take = header + std::string (frames * 2 * 3, '\0');
        const auto dataBytes = (std::uint32_t) (frames * 6);

        for (int i = 0; i < 4; ++i)
        {
            // Both sizes are written little-endian: the data size at offset 40, and the data size
            // plus 36 at offset 4.
            take[40 + (std::size_t) i] = (char) ((dataBytes >> (8 * i)) & 0xff);
            take[4 + (std::size_t) i] = (char) (((dataBytes + 36) >> (8 * i)) & 0xff);
        }

        Upload upload;
        upload.fileBytes = std::move (take);
        auto stored = upload.send (*client, auth());
        ASSERT_TRUE (stored);
        ASSERT_EQ (stored->status, 200) << stored->body;

        const auto vocals = service->storedVocals();
        ASSERT_EQ (vocals.size(), 1u);
        // 28,800,000 frames ÷ 48,000 per second = 600 seconds.
        EXPECT_NEAR (vocals[0].seconds, 600.0, 0.001);
        EXPECT_EQ (vocals[0].sizeBytes, (long long) upload.fileBytes.size());

        // A body one byte over the cap is refused without being taken in.
        auto refused = rawExchange (service->port(),
                                    "POST " + upload.path() + " HTTP/1.1\r\n" + hostLine (service->port())
                                        + "Authorization: Bearer " + token + "\r\nContent-Type: " + upload.contentType()
                                        + "\r\nContent-Length: " + std::to_string (maxUploadBytes + 1) + "\r\n\r\n",
                                    maxUploadBytes + 1);
        // The body is really streamed as maxUploadBytes + 1 zero bytes. It must still be refused
        // with 413, and no second vocal may be stored.
        EXPECT_EQ (refused.status(), 413);
        EXPECT_EQ (service->storedVocals().size(), 1u);
    }
} // namespace kalo::local::test
