// The service's pages as a person meets them: in a real browser (headless Chromium), clicked and typed into, with
// the media they play loaded by the browser itself. Each test also leaves screenshots at two widths in
// KALO_PAGE_SHOTS_DIR (or $KALO_PAGE_SHOTS), to be looked at.

#include "HeadlessBrowser.h"
#include "LocalServiceFixture.h"
#include "VocalUpload.h"

#include <cmath>
#include <cstdlib>

namespace kalo::local::test
{
    namespace
    {
        const std::string deviceName = "KALO plug-in on Studio-Mac";

        std::string shotsFolder()
        {
            const auto* chosen = std::getenv ("KALO_PAGE_SHOTS");
            return chosen != nullptr && *chosen != 0 ? chosen : KALO_PAGE_SHOTS_DIR;
        }

        struct Width
        {
            const char* name;
            int width, height;
        };

        // A laptop's browser window and a narrow one (a window beside the DAW, or a phone).
        const Width widths[] = { { "wide", 1280, 800 }, { "narrow", 390, 800 } };
    } // namespace

    class BrowserPageTest : public LocalServiceTest
    {
    protected:
        void SetUp() override
        {
            LocalServiceTest::SetUp();

            if (HasFatalFailure())
                return;

            // A developer's machine may lack the browser; CI installs it (scripts/setup.sh) and must run this.
            if (HeadlessBrowser::program().empty() && std::getenv ("CI") == nullptr)
                GTEST_SKIP() << "Chromium isn't installed: install Debian's chromium to run the browser tests";

            browser = std::make_unique<HeadlessBrowser>();
            ASSERT_EQ (browser->problem(), "");
        }

        /** Starts a sign-in as the plug-in does and returns the link answer; the plug-in is left waiting. */
        nlohmann::json startSignIn()
        {
            const nlohmann::json request { { "name", deviceName },
                                           { "machine", "0123456789abcdef0123456789abcdef" },
                                           { "kind", "plugin" } };
            auto r = client->Post ("/api/desktop/link", request.dump(), "application/json");
            EXPECT_TRUE (r && r->status == 200);
            auto answer = r ? json (r) : nlohmann::json();
            EXPECT_EQ (pollStatus (answer.value ("poll", "")), 202) << "nobody approved it yet";
            return answer;
        }

        httplib::Result poll (const std::string& handle)
        {
            return client->Post ("/api/desktop/poll", nlohmann::json ({ { "poll", handle } }).dump(),
                                 "application/json");
        }

        int pollStatus (const std::string& handle)
        {
            auto r = poll (handle);
            return r ? r->status : 0;
        }

        /** The waiting plug-in's next poll collects a token that works. */
        void expectSignedIn (const std::string& handle)
        {
            auto approved = poll (handle);
            ASSERT_TRUE (approved);
            ASSERT_EQ (approved->status, 200) << approved->body;
            const auto newToken = json (approved).value ("token", "");
            ASSERT_FALSE (newToken.empty());

            auto me = client->Get ("/api/desktop/me", { { "Authorization", "Bearer " + newToken } });
            ASSERT_TRUE (me);
            EXPECT_EQ (me->status, 200);
        }

        std::string text (const std::string& selector)
        {
            auto value =
                browser->evaluate ("(() => { const e = document.querySelector(" + nlohmann::json (selector).dump()
                                   + "); return e ? e.innerText : null; })()");
            return value.is_string() ? value.get<std::string>() : "<nothing at " + selector + ">";
        }

        /** Screenshots of the page at each width, the wide one last so that the page is left as it was. */
        void shoot (const std::string& name)
        {
            for (auto i = std::size (widths); i-- > 0;)
            {
                const auto& w = widths[i];
                browser->setViewport (w.width, w.height);
                EXPECT_TRUE (browser->screenshot (shotsFolder() + "/" + name + "-" + w.name + ".png")) << name;
            }
        }

        std::unique_ptr<HeadlessBrowser> browser;
    };

    TEST_F (BrowserPageTest, ApprovalButtonClickedInTheBrowserSignsTheWaitingPlugInIn)
    {
        auto link = startSignIn();
        const auto code = link.value ("code", "");

        ASSERT_TRUE (browser->open (service->baseUrl() + link.value ("path", ""))) << browser->problem();
        EXPECT_EQ (text ("h1"), "Connect the app");
        EXPECT_EQ (text (".code"), code);
        EXPECT_NE (text ("main").find ("Studio-Mac"), std::string::npos);
        shoot ("approval");

        ASSERT_TRUE (browser->clickAndWaitForLoad ("form button")) << "no button to press";
        EXPECT_EQ (text ("h1"), "Connected");
        EXPECT_NE (text ("main").find ("Studio-Mac is now connected"), std::string::npos) << text ("main");
        shoot ("approved");

        expectSignedIn (link.value ("poll", ""));

        // Reloading the page afterwards (or the browser restoring it) still says it worked.
        ASSERT_TRUE (browser->reload());
        EXPECT_EQ (text ("h1"), "Connected") << text ("main");
        EXPECT_EQ (browser->evaluate ("location.pathname"), link.value ("path", ""));
    }

    TEST_F (BrowserPageTest, NewUserFillsInTheRegistrationFormThenApproves)
    {
        auto link = startSignIn();
        const auto path = link.value ("path", "");

        ASSERT_TRUE (
            browser->open (service->baseUrl() + "/register?next=" + httplib::detail::encode_query_param (path)));
        EXPECT_EQ (text ("h1"), "Create your account");

        // Pressed before filling anything in: the browser keeps the person on the form and sends nothing.
        ASSERT_TRUE (browser->click ("form button"));
        EXPECT_EQ (browser->evaluate ("document.querySelector('input[name=name]').validity.valueMissing"), true);

        // A browser that doesn't check the fields sends the half-filled form: it comes back saying what is missing,
        // with what was typed still there.
        ASSERT_TRUE (browser->typeInto ("input[name=name]", "Ada Singer"));
        browser->evaluate ("document.querySelector('form').noValidate = true");
        ASSERT_TRUE (browser->clickAndWaitForLoad ("form button"));
        EXPECT_NE (text ("main").find ("Fill in your name and email."), std::string::npos) << text ("main");
        EXPECT_EQ (browser->evaluate ("document.querySelector('input[name=name]').value"), "Ada Singer");
        shoot ("register-incomplete");

        ASSERT_TRUE (browser->typeInto ("input[name=email]", "ada@example.com"));
        shoot ("register");

        ASSERT_TRUE (browser->clickAndWaitForLoad ("form button"));
        EXPECT_EQ (browser->evaluate ("location.pathname"), path) << "registering leads on to the approval page";
        EXPECT_EQ (pollStatus (link.value ("poll", "")), 202) << "registering alone approves nothing";

        std::vector<std::string> registrations;

        for (const auto& r : service->requests())
            if (r.method == "POST" && r.path == "/register")
                registrations.push_back (r.body);

        ASSERT_EQ (registrations.size(), 2u) << "only the half-filled and the filled form were sent";
        EXPECT_NE (registrations[1].find ("name=Ada+Singer&email=ada%40example.com"), std::string::npos)
            << registrations[1];

        ASSERT_TRUE (browser->clickAndWaitForLoad ("form button"));
        EXPECT_EQ (text ("h1"), "Connected");
        expectSignedIn (link.value ("poll", ""));
    }

    TEST_F (BrowserPageTest, SongPageListsAReceivedVocalWhosePlayerLoadsAndPlays)
    {
        // A minute of a quiet tone, sent as the plug-in sends a recording: long enough that the browser reads
        // the part it seeks to from the middle of the file.
        std::vector<float> tone (48000 * 60);

        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.2f * (float) std::sin (2.0 * M_PI * 220.0 * (double) i / 48000.0);

        Upload upload;
        upload.fileBytes = encodeWav24 (tone, 1, 48000);
        auto sent = upload.send (*client, auth());
        ASSERT_TRUE (sent);
        ASSERT_EQ (sent->status, 200) << sent->body;

        ASSERT_TRUE (browser->open (service->baseUrl() + "/song/" + demo::nightDriveId)) << browser->problem();
        EXPECT_EQ (browser->evaluate ("document.querySelectorAll('ul.vocals li').length"), 1);
        EXPECT_EQ (text ("ul.vocals .name"), upload.filename);
        EXPECT_NE (text ("ul.vocals .meta").find ("starts 0.250 s before the take"), std::string::npos)
            << text ("ul.vocals .meta");

        // The player as the browser sees it once it has read the file's head: its length, or the media error.
        auto player = browser->evaluate (R"((async () => {
            const a = document.querySelector('ul.vocals audio');
            if (!a) return {missing: true};
            if (a.readyState < 1 && !a.error)
                await new Promise(done => { a.addEventListener('loadedmetadata', done, {once: true});
                                            a.addEventListener('error', done, {once: true}); a.load(); });
            return {readyState: a.readyState, duration: a.duration, error: a.error ? a.error.code : 0,
                    message: a.error ? a.error.message : ''};
        })())");
        ASSERT_TRUE (player.is_object());
        ASSERT_FALSE (player.contains ("missing")) << "no player under the vocal";
        EXPECT_EQ (player["error"], 0) << player.dump();
        EXPECT_GE (player["readyState"].get<int>(), 1) << player.dump();
        EXPECT_NEAR (player.value ("duration", 0.0), 60.0, 0.05) << player.dump();

        // Seeking near the end reads the file from there (a range request), then it plays on.
        auto played = browser->evaluate (R"((async () => {
            const a = document.querySelector('ul.vocals audio');
            const failed = new Promise(done => a.addEventListener('error', () => done('error ' + a.error.code),
                                                                  {once: true}));
            const seeked = new Promise(done => a.addEventListener('seeked', () => done('seeked'), {once: true}));
            a.currentTime = 55.0;
            const s = await Promise.race([seeked, failed]);
            if (s !== 'seeked') return s;
            const moved = new Promise(done => a.addEventListener('timeupdate', function check() {
                if (a.currentTime > 55.0) { a.removeEventListener('timeupdate', check); done('played'); } }));
            await a.play();
            return await Promise.race([moved, failed]);
        })())");
        EXPECT_EQ (played, "played");

        auto readFromTheMiddle = false;

        for (const auto& r : service->requests())
            if (r.path.rfind ("/vocals/", 0) == 0 && r.header ("Range").rfind ("bytes=", 0) == 0)
                readFromTheMiddle = readFromTheMiddle || std::atoll (r.header ("Range").c_str() + 6) > 0;

        EXPECT_TRUE (readFromTheMiddle) << "the seek was played from what the browser had already";
        browser->evaluate ("document.querySelector('ul.vocals audio').pause()");

        shoot ("song");
    }

    TEST_F (BrowserPageTest, SongPageWithoutVocalsSaysSo)
    {
        ASSERT_TRUE (browser->open (service->baseUrl() + "/song/" + demo::nightDriveId)) << browser->problem();
        EXPECT_EQ (browser->evaluate ("document.querySelectorAll('audio').length"), 0);
        EXPECT_NE (text ("main").find ("No vocals sent to this take yet."), std::string::npos);
        shoot ("song-empty");
    }
} // namespace kalo::local::test
