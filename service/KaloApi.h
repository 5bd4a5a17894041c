#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

/** The plug-in's only link to the KALO service.

    It keeps the service address and the bearer token, runs every blocking network job on its own
    worker pool and delivers each result on the message thread, but only while it is alive.
    One client lives inside each plug-in instance, so it outlives any number of editor windows.
*/
class KaloApi
{
public:
    /** The outcome of one service call. It is a success when status is 200 to 299 and error is empty. */
    struct Result
    {
        int status = 0;     // HTTP status, 0 when no answer arrived
        juce::var json;     // the answer body parsed as JSON, void when it is not JSON
        juce::String error; // the sentence to show the user; empty on success

        bool succeeded() const noexcept { return status >= 200 && status <= 299 && error.isEmpty(); }
    };

    KaloApi();
    ~KaloApi();

    /** The client's data folder, created (owner-only) on every call:
        macOS ~/Library/Application Support/KALO, Linux $XDG_CONFIG_HOME/KALO (else ~/.config/KALO),
        Windows %APPDATA%/KALO.
    */
    static juce::File appDir();

    /** Stores the token in memory and in "plugin.token"; an empty token signs out and removes the file. */
    void setToken (const juce::String& newToken);

    /** True while a token is held; the service is not asked. */
    bool isSignedIn() const;

    juce::String base;

private:
    juce::CriticalSection lock;
    juce::String token;
    juce::ThreadPool pool;

public:
    std::atomic<bool> linking { false };

private:
    std::shared_ptr<std::atomic<bool>> alive;

    static juce::String readTrimmed (const juce::File& file);

    JUCE_DECLARE_NON_COPYABLE (KaloApi)
};
