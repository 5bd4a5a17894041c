#include "service/ServiceStream.h"

#include "service/AnswerReader.h"

namespace kalo
{
    namespace
    {
        constexpr int answerBlockSize = 64 * 1024;
    }

    ServiceStream::ServiceStream (InFlightStreams& inFlight, const juce::URL& url, const juce::String& headers,
                                  const juce::String& method, int timeoutMs, bool trustedAddress, juce::String token,
                                  std::function<void (double)> onSendProgress)
        : sendProgress (std::move (onSendProgress))
        , sentToken (std::move (token))
    {
        if (! trustedAddress)
            return;

        // Parameters stay in the address; a body goes as request data (or the multipart form of an upload).
        stream = std::make_unique<juce::WebInputStream> (url, false);
        stream->withExtraHeaders (headers).withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (0);

        if (method.isNotEmpty())
            stream->withCustomRequestCommand (method);

        registration = std::make_unique<InFlightStreams::Registration> (inFlight, *stream, timeoutMs);

        const auto connected = stream->connect (this);
        status = juce::jmax (0, stream->getStatusCode());
        state = connected && ! stream->isError() ? State::answered : State::unreachable;
    }

    ServiceStream::~ServiceStream() = default;

    bool ServiceStream::postDataSendProgress (juce::WebInputStream&, int bytesSent, int totalBytes)
    {
        registration->restartDeadline();

        if (sendProgress != nullptr && totalBytes > 0)
            sendProgress (juce::jlimit (0.0, 1.0, (double) bytesSent / (double) totalBytes));

        return true;
    }

    std::optional<juce::var> ServiceStream::readAnswer (size_t maxBytes)
    {
        if (state != State::answered)
            return std::nullopt;

        const auto announced = stream->getTotalLength();

        if (announced > (juce::int64) maxBytes)
            return std::nullopt;

        juce::MemoryOutputStream body;
        body.preallocate (announced > 0 ? (size_t) announced : 0);
        juce::HeapBlock<char> buffer (answerBlockSize);

        for (;;)
        {
            const auto n = stream->read (buffer.get(), answerBlockSize);

            if (n <= 0)
                break;

            if (body.getDataSize() + (size_t) n > maxBytes)
                return std::nullopt;

            body.write (buffer.get(), (size_t) n);
        }

        if (endedEarly ((juce::int64) body.getDataSize()))
            return std::nullopt;

        return answerReader::parse (body.getData(), body.getDataSize(), maxBytes);
    }

    juce::int64 ServiceStream::getAnnouncedLength() const
    {
        return state == State::answered ? stream->getTotalLength() : -1;
    }

    int ServiceStream::read (void* buffer, int bytesToRead)
    {
        return state == State::answered ? stream->read (buffer, bytesToRead) : 0;
    }

    bool ServiceStream::endedEarly (juce::int64 bytesReceived) const
    {
        if (state != State::answered)
            return true;

        const auto announced = getAnnouncedLength();
        return stream->isError() || registration->hasTimedOut() || (announced >= 0 && bytesReceived != announced);
    }

    void ServiceStream::dropDeadline()
    {
        if (registration != nullptr)
            registration->dropDeadline();
    }
} // namespace kalo
