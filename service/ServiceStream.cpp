/*
 * Makes one request to the service, connecting from the constructor and giving up at once when the
 * address is not trusted. On non-Windows systems a file upload goes through StreamedUpload;
 * everything else goes through a WebInputStream. Either way, a Registration with InFlightStreams
 * lets the request be cancelled and given a deadline. The answer methods read from whichever one
 * exists, and they act only when state is answered. readAnswer() gathers the body within a byte
 * limit and parses it.
 */
#include "service/ServiceStream.h"

#include "service/AnswerReader.h"
#include "service/ClientConstants.h"

namespace kalo
{
    namespace
    {
        constexpr int answerBlockSize = 64 * 1024;
    }

    ServiceStream::ServiceStream (InFlightStreams& inFlight, const juce::URL& url, const juce::String& headers,
                                  const juce::String& method, int timeoutMs, bool trustedAddress, juce::String token,
                                  std::function<void (double)> onSendProgress, const juce::File& file)
        : sendProgress (std::move (onSendProgress))
        , sentToken (std::move (token))
    {
        // An untrusted address returns before any connection, so state is never set to answered.
        if (! trustedAddress)
            return;

#if ! JUCE_WINDOWS
        if (file != juce::File())
        {
            StreamedUpload::Request request;
            request.url = url;
            request.headers = headers;
            request.fieldName = "file";
            request.file = file;
            request.mimeType = "audio/wav";
            request.connectionTimeoutMs = timeoutMs;
            request.maxAnswerBytes = answerLimits::otherBytes;
            request.onProgress = [this] (juce::int64 done, juce::int64 total) { sent (done, total); };

            upload = std::make_unique<StreamedUpload> (std::move (request));
            // The registration exists before perform() so a cancel can interrupt it and progress
            // reports can reach it.
            registration = std::make_unique<InFlightStreams::Registration> (
                inFlight, [u = upload.get()] { u->cancel(); }, timeoutMs);

            const auto answered = upload->perform();
            status = juce::jmax (0, upload->getStatusCode());
            state = answered ? State::answered : State::unreachable;
            return;
        }

        const auto& address = url;
#else
        // No system libcurl here: the framework's upload, which holds the form in memory.
        const auto address = file != juce::File() ? url.withFileToUpload ("file", file, "audio/wav") : url;
#endif

        // Parameters stay in the address; a body goes as request data.
        stream = std::make_unique<juce::WebInputStream> (address, false);
        // A redirect comes back as the answer instead of being followed to another address.
        stream->withExtraHeaders (headers).withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (0);

        if (method.isNotEmpty())
            stream->withCustomRequestCommand (method);

        // It is registered before connect(), for the same reasons as for an upload.
        registration = std::make_unique<InFlightStreams::Registration> (
            inFlight, [s = stream.get()] { s->cancel(); }, timeoutMs);

        const auto connected = stream->connect (this);
        // A negative status becomes 0, which stands for no answer.
        status = juce::jmax (0, stream->getStatusCode());
        // A connection that reports an error still counts as unreachable.
        state = connected && ! stream->isError() ? State::answered : State::unreachable;
    }

    ServiceStream::~ServiceStream() = default;

    bool ServiceStream::postDataSendProgress (juce::WebInputStream&, int bytesSent, int totalBytes)
    {
        sent (bytesSent, totalBytes);
        // Returning true lets the sending continue.
        return true;
    }

    void ServiceStream::sent (juce::int64 bytesSent, juce::int64 totalBytes)
    {
        // Each progress report restarts the deadline, so a long upload that keeps sending is not
        // cut off by it.
        registration->restartDeadline();

        // An unknown or zero total is skipped to avoid dividing by zero. For example, 512 of 2048
        // bytes reports 0.25, and the clamp keeps overshoots at 1.
        if (sendProgress != nullptr && totalBytes > 0)
            sendProgress (juce::jlimit (0.0, 1.0, (double) bytesSent / (double) totalBytes));
    }

    bool ServiceStream::isError() const { return upload != nullptr ? upload->isError() : stream->isError(); }

    std::optional<juce::var> ServiceStream::readAnswer (size_t maxBytes)
    {
        if (state != State::answered)
            return std::nullopt;

        const auto announced = getAnnouncedLength();

        // A length announced above the limit is rejected before anything is read. -1 means no
        // length was announced and passes this check.
        if (announced > (juce::int64) maxBytes)
            return std::nullopt;

        juce::MemoryOutputStream body;
        body.preallocate (announced > 0 ? (size_t) announced : 0);
        juce::HeapBlock<char> buffer (answerBlockSize);

        for (;;)
        {
            const auto n = read (buffer.get(), answerBlockSize);

            if (n <= 0)
                break;

            // The limit is also checked block by block, for bodies with no announced length.
            if (body.getDataSize() + (size_t) n > maxBytes)
                return std::nullopt;

            body.write (buffer.get(), (size_t) n);
        }

        // A body that is short of its announced length, or that ended with an error or a timeout,
        // gives no answer.
        if (endedEarly ((juce::int64) body.getDataSize()))
            return std::nullopt;

        return answerReader::parse (body.getData(), body.getDataSize(), maxBytes);
    }

    juce::int64 ServiceStream::getAnnouncedLength() const
    {
        if (state != State::answered)
            return -1;

        return upload != nullptr ? upload->getTotalLength() : stream->getTotalLength();
    }

    int ServiceStream::read (void* buffer, int bytesToRead)
    {
        if (state != State::answered)
            return 0;

        return upload != nullptr ? upload->read (buffer, bytesToRead) : stream->read (buffer, bytesToRead);
    }

    bool ServiceStream::endedEarly (juce::int64 bytesReceived) const
    {
        if (state != State::answered)
            return true;

        const auto announced = getAnnouncedLength();
        // For example, 900 bytes received against 1000 announced counts as ended early.
        return isError() || registration->hasTimedOut() || (announced >= 0 && bytesReceived != announced);
    }

    void ServiceStream::dropDeadline()
    {
        if (registration != nullptr)
            registration->dropDeadline();
    }
} // namespace kalo
