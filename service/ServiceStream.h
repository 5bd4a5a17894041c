#pragma once

#include "service/InFlightStreams.h"
#include "service/StreamedUpload.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kalo
{
    /** What one exchange with the service sends. */
    struct Exchange
    {
        juce::String path;                                             // starts with "/", may carry a query
        std::vector<std::pair<juce::String, juce::String>> parameters; // added to the query, in order
        juce::String method;                                           // empty: GET, or POST with a body
        juce::String jsonBody;                                         // sent as application/json when not empty
        juce::File upload;                                             // sent as the multipart part "file" when set
        int timeoutMs = 0;
        bool bearerWhenSignedOut = false;          // send "Bearer " with nothing after it rather than no line at all
        std::function<void (double)> sendProgress; // the share of the body sent so far, 0 to 1, on the sending thread
    };

    /** One exchange with the service, opened by KaloApi::open: the status of the answer and guarded reads
        of its body.

        Redirects are never followed, so the bearer token cannot be carried to another host. The time-out
        covers the whole exchange: the stream is broken off when the answer is not complete in time, and
        while a body is being sent the time-out starts again with every step of progress.
    */
    class ServiceStream final : private juce::WebInputStream::Listener
    {
    public:
        enum class State
        {
            refused,     // nothing was sent: the address may not carry the token
            unreachable, // no answer
            answered     // a status and the start of a body arrived
        };

        /** Sends the request at once and waits for the answer to start. An untrusted address sends nothing.

            With an `upload` file the request is a multipart POST of the address's parameters and the file as
            the part "file", streamed from disk; its whole answer has arrived when this returns.
        */
        ServiceStream (InFlightStreams& inFlight, const juce::URL& url, const juce::String& headers,
                       const juce::String& method, int timeoutMs, bool trustedAddress, juce::String sentToken,
                       std::function<void (double)> sendProgress = {}, const juce::File& upload = {});
        ~ServiceStream() override;

        State getState() const noexcept { return state; }

        /** The answer's status; 0 when none arrived. */
        int getStatus() const noexcept { return status; }

        /** The bearer token this exchange carried (empty when none). */
        const juce::String& getSentToken() const noexcept { return sentToken; }

        /** Reads the whole body and parses it as JSON (void when it is not JSON).

            Returns nothing when the body is over maxBytes (refused from its announced length before any of
            it is held, else as soon as the count passes it), when it broke off, came short of its announced
            length or ran past the deadline, or when it nests too deep to parse safely.
        */
        std::optional<juce::var> readAnswer (size_t maxBytes);

        /** The body's length as the answer announced it; -1 when it gave none or there is no answer. */
        juce::int64 getAnnouncedLength() const;

        /** Reads raw body bytes, for a file; see endedEarly(). */
        int read (void* buffer, int bytesToRead);

        /** True when the body broke off, was cancelled or timed out, or came short of its announced length. */
        bool endedEarly (juce::int64 bytesReceived) const;

        /** Lets the body take as long as it keeps coming (a large file on a slow line); the network's own
            stall detection still ends a transfer that stops. */
        void dropDeadline();

    private:
        bool postDataSendProgress (juce::WebInputStream&, int, int) override;
        void sent (juce::int64 bytesSent, juce::int64 totalBytes);

        bool isError() const;

        // One of the two carries the exchange: the framework's stream, or a form streamed from a file.
        std::unique_ptr<juce::WebInputStream> stream;
        std::unique_ptr<StreamedUpload> upload;

        // Declared after the stream, so it is unregistered before the stream goes and nobody can cancel
        // a stream that no longer exists.
        std::unique_ptr<InFlightStreams::Registration> registration;
        std::function<void (double)> sendProgress;
        State state = State::refused;
        int status = 0;
        juce::String sentToken;

        JUCE_DECLARE_NON_COPYABLE (ServiceStream)
    };
} // namespace kalo
