#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace kalo
{
    /** One multipart POST whose file part is read from disk as it is sent, so that memory stays flat
        however long the recording; the answer is kept for reading afterwards.

        The framework's own upload builds the whole form in memory first (a long take costs its size in RAM,
        a very long one fails to allocate) and counts progress in 32 bits. This sends the same form: the
        address's parameters as fields, in order, then the file as the part `fieldName`, then the closing
        boundary, and counts in 64 bits.
    */
    class StreamedUpload final
    {
    public:
        struct Request
        {
            juce::URL url;               // its parameters go in the query string and, again, in the form
            juce::String headers;        // extra header lines, each ending in "\r\n"
            juce::String fieldName;      // the file part's name
            juce::File file;             // sent under its own file name
            juce::String mimeType;       // of the file part
            int connectionTimeoutMs = 0; // 0: the network's own
            size_t maxAnswerBytes = 0;   // answers longer than this are cut here (and read as cut short)
            std::function<void (juce::int64 sent, juce::int64 total)> onProgress; // on the sending thread
        };

        explicit StreamedUpload (Request);
        ~StreamedUpload();

        /** Sends the form and waits for the whole answer. False when no answer arrived at all. */
        bool perform();

        /** Breaks the exchange off from any thread; perform() then returns soon. */
        void cancel() noexcept { cancelled.store (true); }

        int getStatusCode() const noexcept { return status; }

        /** The answer's announced length, or -1. */
        juce::int64 getTotalLength() const noexcept { return announcedLength; }

        /** True when the exchange failed before the answer was complete (or was cancelled). */
        bool isError() const noexcept { return failed; }

        /** Reads the kept answer from the start, like a stream. */
        int read (void* buffer, int bytesToRead);

        /** The size of the form that perform() sends, header fields and file included. */
        juce::int64 getBodyLength() const noexcept { return bodyLength; }

    private:
        class Body;

        Request request;
        std::unique_ptr<Body> body;
        juce::MemoryBlock answer;
        size_t answerRead = 0;
        juce::int64 bodyLength = 0;
        juce::int64 announcedLength = -1;
        juce::int64 lastReported = 0;
        int status = 0;
        bool failed = true;
        std::atomic<bool> cancelled { false };

        JUCE_DECLARE_NON_COPYABLE (StreamedUpload)
    };
} // namespace kalo
