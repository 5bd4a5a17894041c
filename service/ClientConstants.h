#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace kalo
{
    /** The files in the client's data folder. */
    namespace clientFiles
    {
        inline constexpr const char* server = "server.txt";  // optional override of the service address
        inline constexpr const char* token = "plugin.token"; // the bearer token while signed in
    }                                                        // namespace clientFiles

    /** The files in the client's cache folder. */
    namespace cacheFiles
    {
        // The last song list of a sign-in: this prefix, a key made from the sign-in, and this extension.
        inline constexpr const char* songListPrefix = "songs-";
        inline constexpr const char* songListExtension = ".json";
    } // namespace cacheFiles

    /** How long each kind of exchange may take, in milliseconds, from sending the request until the whole
        answer is in. */
    namespace timeouts
    {
        inline constexpr int request = 20000; // account, songs, lyrics, each sign-in request
        inline constexpr int newTake = 300000;
        inline constexpr int score = 180000;   // the service reads the whole song before it answers
        inline constexpr int rewrite = 180000; // the service writes several versions before it answers
        inline constexpr int download = 60000; // until the answer starts; the file itself may take longer
        inline constexpr int upload = 120000;  // after the last byte of the recording has gone out
        inline constexpr int signInPollPause = 2500;

        // How long closing a plug-in instance waits for lyrics saves still on their way: long enough for a
        // save to a service that answers, short enough that closing a project never seems to hang.
        inline constexpr int savesOnClose = 2000;

        // How long closing a client waits for its own jobs, once their network calls have been cut off.
        inline constexpr int jobsOnClose = 20000;

        // While KALO can't be reached, the window asks again after a pause that doubles from the first to
        // the longest.
        inline constexpr int reconnectFirst = 2000;
        inline constexpr int reconnectLongest = 60000;
    } // namespace timeouts

    /** What an answer may be, before it is parsed. */
    namespace answerLimits
    {
        inline constexpr int maxDepth = 64;

        // The song list of a 5,000-song library with 3 takes of 5 files each is about 6 MB.
        inline constexpr size_t songListBytes = (size_t) 64 << 20;
        inline constexpr size_t otherBytes = (size_t) 4 << 20;
    } // namespace answerLimits

    /** The sentences the client reports. Requests, downloads and uploads word some failures differently. */
    namespace sentences
    {
        inline const juce::String unreachable ("Can't reach KALO. Check your internet connection.");
        inline const juce::String unreachableShort ("Can't reach KALO."); // downloads and uploads
        inline const juce::String needsHttps ("KALO's address must start with https://.");
        inline const juce::String downloadFailed ("Download failed.");
        inline const juce::String uploadFailed ("Upload failed.");
        inline const juce::String cantSave ("Couldn't save the file in Music/KALO.");
        inline const juce::String codeExpired ("The code expired. Try again.");

        // What asks KALO for something while the window shows the songs it kept: said at once, nothing is sent.
        inline const juce::String needsKalo ("You're offline: this needs KALO.");

        /** "KALO answered " + the status: for an answer that is neither a success nor explains itself. */
        inline juce::String answered (int status) { return "KALO answered " + juce::String (status); }
    } // namespace sentences
} // namespace kalo
