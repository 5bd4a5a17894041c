/*
 * Tests SongRecord, a view over one song's JSON, together with the take and file views it hands
 * out. The fixture loads the service's song list once and wraps songs looked up by id, while the
 * standalone tests build records from JSON text through songFrom. They check that only the exact
 * access words give own or read-only access, and that missing or wrongly typed fields read as
 * empty text, zero or invalid views. They also check that tempo, number and key follow their own
 * conversion rules, and that search skips fields that are not text.
 */
#include "client/ClientFixture.h"

#include "plugin/songs/SongRecord.h"
#include "plugin/songs/SongSearch.h"

using namespace kalo::test;
namespace demo = kalo::local::demo;
using kalo::SongAccess;
using kalo::SongRecord;

namespace
{
    class SongRecordTest : public ClientTest
    {
    protected:
        // The list is fetched on the first call only. Later calls in the same test reuse the songs
        // member.
        SongRecord demoSong (const juce::String& id)
        {
            if (songs.isVoid())
            {
                signIn();
                const auto result = await ([&] (auto cb) { client().songs (cb); });
                EXPECT_TRUE (result.succeeded()) << result.error;
                songs = result.json;
            }

            return SongRecord (findSong (songs, id));
        }

        // Stays void until the first demoSong call signs in and loads.
        juce::var songs;
    };

    // Text that does not parse still yields a record, and all its views must read as empty.
    SongRecord songFrom (const char* json) { return SongRecord (juce::JSON::parse (juce::String::fromUTF8 (json))); }
} // namespace

TEST_F (SongRecordTest, TheServicesSongListReadsThroughTheViews)
{
    const auto nightDrive = demoSong (demo::nightDriveId);
    ASSERT_TRUE (nightDrive.isValid());
    EXPECT_EQ (nightDrive.id(), demo::nightDriveId);
    EXPECT_EQ (nightDrive.title(), demo::nightDriveTitle);
    EXPECT_FALSE (nightDrive.genre().isEmpty());
    EXPECT_EQ (nightDrive.access(), SongAccess::own);
    EXPECT_FALSE (nightDrive.isShared());
    EXPECT_FALSE (nightDrive.isReadOnly());
    ASSERT_EQ (nightDrive.numTakes(), 2);

    const auto first = nightDrive.findTake (demo::nightDriveTake1);
    ASSERT_TRUE (first.isValid());
    EXPECT_EQ (first.id(), demo::nightDriveTake1);
    EXPECT_EQ (first.number(), "1");
    // EXPECT_DOUBLE_EQ allows the rounding that a decimal tempo picks up on its way through JSON.
    EXPECT_DOUBLE_EQ (first.bpm(), 92.4);
    EXPECT_EQ (first.key(), "A minor");
    ASSERT_EQ (first.numFiles(), 5);
    ASSERT_EQ (first.files().size(), 5u);

    // The first file of the take is the mix; the others are not.
    const auto mix = first.files()[0];
    EXPECT_EQ (mix.key(), demo::nightDriveMix);
    EXPECT_TRUE (mix.isMix());
    EXPECT_FALSE (first.file (1).isMix());
    EXPECT_EQ (first.file (1).key(), demo::nightDriveVocals);
    EXPECT_EQ (first.file (1).name(), "Vocals");

    // The second take has neither tempo nor key.
    const auto second = nightDrive.take (1);
    EXPECT_EQ (second.id(), demo::nightDriveTake2);
    EXPECT_EQ (second.bpm(), 0.0);
    EXPECT_EQ (second.key(), "");

    const auto summerRain = demoSong (demo::summerRainId);
    // A read-only song also counts as shared, in line with isShared below.
    EXPECT_TRUE (summerRain.isReadOnly());
    EXPECT_TRUE (summerRain.isShared());

    const auto openRoad = demoSong (demo::openRoadId);
    // Shared but editable: shared access does not imply read-only.
    EXPECT_FALSE (openRoad.isReadOnly());
    EXPECT_TRUE (openRoad.isShared());

    const auto blankPage = demoSong (demo::blankPageId);
    EXPECT_EQ (blankPage.numTakes(), 0);
    EXPECT_TRUE (blankPage.takes().empty());

    EXPECT_EQ (demoSong (demo::bSideId).id(), demo::bSideId);
}

TEST_F (SongRecordTest, TheLyricsAnswerSaysItsAccessInTheSameWords)
{
    signIn();

    const struct
    {
        const char* songId;
        SongAccess access;
    } cases[] = {
        { demo::nightDriveId, SongAccess::own },
        { demo::summerRainId, SongAccess::readOnly },
        { demo::openRoadId, SongAccess::shared },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.songId);
        const auto lyrics = await ([&] (auto cb) { client().loadLyrics (c.songId, cb); });
        ASSERT_TRUE (lyrics.succeeded()) << lyrics.error;
        // The lyrics answer and the song list's record must both map to the same access.
        EXPECT_EQ (kalo::accessOf (lyrics.json), c.access);
        EXPECT_EQ (demoSong (c.songId).access(), c.access);
    }
}

TEST (SongRecordAccess, OnlyTheExactWordsGiveOwnOrReadOnly)
{
    const struct
    {
        const char* json;
        SongAccess access;
    } cases[] = {
        { R"({"access":"owner"})", SongAccess::own },
        { R"({"access":"view"})", SongAccess::readOnly },
        { R"({"access":"edit"})", SongAccess::shared },
        { R"({"access":"Owner"})", SongAccess::shared },
        { R"({"access":"VIEW"})", SongAccess::shared },
        { R"({"access":" owner"})", SongAccess::shared },
        { R"({"access":""})", SongAccess::shared },
        { R"({"access":null})", SongAccess::shared },
        { R"({"access":["owner"]})", SongAccess::shared },
        { R"({"access":{"owner":true}})", SongAccess::shared },
        { R"({"title":"no access at all"})", SongAccess::shared },
        { R"(["owner"])", SongAccess::shared },
        { R"("owner")", SongAccess::shared },
        { "", SongAccess::shared },
    };

    for (const auto& c : cases)
    {
        const auto song = songFrom (c.json);
        EXPECT_EQ (song.access(), c.access) << c.json;
        // isReadOnly holds only for readOnly, while isShared holds for every access except own.
        EXPECT_EQ (song.isReadOnly(), c.access == SongAccess::readOnly) << c.json;
        EXPECT_EQ (song.isShared(), c.access != SongAccess::own) << c.json;
    }
}

TEST (SongRecordFields, HostileOrMissingFieldsReadAsNothing)
{
    const struct
    {
        const char* what;
        const char* json;
        const char* id;
        const char* title;
        // How many takes the record must report for that JSON.
        int takes;
    } cases[] = {
        { "not JSON", "{\"id\":", "", "", 0 },
        { "a list, not a record", R"([{"id":"a"}])", "", "", 0 },
        { "a bare text", R"("night-drive")", "", "", 0 },
        { "nothing in it", "{}", "", "", 0 },
        { "fields that are records", R"({"id":{"x":1},"title":{"t":"T"},"takes":{"0":{}}})", "", "", 0 },
        { "fields that are lists", R"({"id":["a"],"title":["T"],"takes":"many"})", "", "", 0 },
        { "fields that are true or null", R"({"id":true,"title":null,"takes":null})", "", "", 0 },
        { "a number for an id", R"({"id":42,"title":"T","takes":[]})", "42", "T", 0 },
        { "takes that are not records", R"({"id":"s","takes":[1,"two",null,[],true]})", "s", "", 5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto song = songFrom (c.json);
        EXPECT_EQ (song.id(), c.id);
        EXPECT_EQ (song.title(), c.title);
        EXPECT_EQ (song.genre(), "");
        EXPECT_EQ (song.numTakes(), c.takes);
        EXPECT_EQ ((int) song.takes().size(), c.takes);

        // Every take read out of it, and every index outside the list, is an empty view.
        for (int i = -1; i <= c.takes; ++i)
        {
            const auto take = song.take (i);
            EXPECT_FALSE (take.isValid()) << i;
            EXPECT_EQ (take.id(), "");
            EXPECT_EQ (take.number(), "");
            EXPECT_EQ (take.bpm(), 0.0);
            EXPECT_EQ (take.key(), "");
            EXPECT_EQ (take.numFiles(), 0);
            EXPECT_FALSE (take.file (0).isValid());
            EXPECT_EQ (take.file (0).name(), "");
            EXPECT_EQ (take.file (0).key(), "");
            EXPECT_FALSE (take.file (0).isMix());
        }
    }
}

TEST (SongRecordFields, TakesAndFilesReadWhatMakesSense)
{
    const auto song = songFrom (R"({"id":"s","takes":[
        {"id":"t1","number":3,"bpm":92.4,"key":"A minor","files":[{"name":"Mix","kind":"mix","file":"k1"},
                                                                   {"name":"Vocals","kind":"channel","file":"k2"},
                                                                   {"name":7,"kind":["mix"],"file":{"k":1}},
                                                                   "not a file"]},
        {"id":"t2","number":"3b","bpm":"120","key":5},
        {"id":"t3","bpm":-90,"files":"none"},
        {"id":"t4","bpm":1e400},
        {"id":"t5","bpm":{"value":90},"key":{"name":"C"},"number":[1]},
        {"id":"t6","bpm":true},
        {"number":9},
        {"id":"","number":10}]})");

    // All eight entries count as takes, including the last two, which have no usable id.
    ASSERT_EQ (song.numTakes(), 8);

    const struct
    {
        const char* id;
        const char* number;
        double bpm;
        const char* key;
        int files;
    } takes[] = {
        { "t1", "3", 92.4, "A minor", 4 }, //
        { "t2", "3b", 120.0, "5", 0 },     // a tempo sent as text has always counted
        { "t3", "", 0.0, "", 0 },          // a tempo below nothing is no tempo
        { "t4", "", 0.0, "", 0 },          // nor is an endless one
        { "t5", "", 0.0, "", 0 },          //
        { "t6", "", 0.0, "", 0 },          //
        { "", "9", 0.0, "", 0 },           //
        { "", "10", 0.0, "", 0 },          //
    };

    for (int i = 0; i < song.numTakes(); ++i)
    {
        SCOPED_TRACE (i);
        const auto take = song.take (i);
        EXPECT_TRUE (take.isValid());
        EXPECT_EQ (take.id(), takes[i].id);
        EXPECT_EQ (take.number(), takes[i].number);
        EXPECT_DOUBLE_EQ (take.bpm(), takes[i].bpm);
        EXPECT_EQ (take.key(), takes[i].key);
        EXPECT_EQ (take.numFiles(), takes[i].files);
    }

    const auto files = song.take (0).files();
    ASSERT_EQ (files.size(), 4u);
    EXPECT_EQ (files[0].name(), "Mix");
    EXPECT_TRUE (files[0].isMix());
    EXPECT_EQ (files[1].key(), "k2");
    EXPECT_FALSE (files[1].isMix());
    // A numeric name reads as its text, a kind given as a list is not a mix, and a file given as a
    // record gives an empty key.
    EXPECT_EQ (files[2].name(), "7");
    EXPECT_FALSE (files[2].isMix());
    EXPECT_EQ (files[2].key(), "");
    // The string entry is counted, but it reads as an invalid, nameless file.
    EXPECT_FALSE (files[3].isValid());
    EXPECT_EQ (files[3].name(), "");

    // Takes without an id can't be asked for by one.
    EXPECT_EQ (song.findTake ("t2").number(), "3b");
    // An empty id matches none of the takes, not even those whose id reads empty.
    EXPECT_FALSE (song.findTake ("").isValid());
    EXPECT_FALSE (song.findTake ("t9").isValid());
}

TEST (SongRecordFields, ASearchFindsNothingInFieldsThatAreNotText)
{
    // A title sent as a record used to be searched as the framework's description of one.
    const auto list = juce::JSON::parse (R"([{"id":"a","title":{"x":1},"genre":["object"]},
                                             {"id":"b","title":"Object lesson"}])");
    // The query is expected to match only index 1. The first song's title is a record and its
    // genre a list, so neither is searched.
    const kalo::SearchableSongs songs (list);

    EXPECT_EQ (kalo::SongQuery::parse ("object").filter (songs), juce::Array<int> { 1 });
}
