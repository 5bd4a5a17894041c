/*
 * On systems other than Windows, sends a multipart form through libcurl, pulling its bytes from a
 * Body that joins a head held in memory, the file on disk and a tail held in memory. perform
 * builds the Body, fixes the total length before sending, then runs curl_easy_perform with three
 * static callbacks that reach the object through curl's user pointer: one feeds the form, one
 * keeps the answer up to a cap, and one reports the bytes sent. Every callback checks the
 * cancelled flag. Once perform has returned, the status, announced length and failure flag are
 * set, and read hands the kept answer out from the start.
 */
#include "service/StreamedUpload.h"

#if ! JUCE_WINDOWS

    #include <curl/curl.h>

namespace kalo
{
    namespace
    {
        // Four times libcurl's default: fewer calls per megabyte; much larger measured slower on loopback.
        constexpr long uploadBufferBytes = 256 * 1024;

        // Two random 64-bit values in hex make a boundary that is very unlikely to turn up inside
        // the file's bytes.
        juce::String makeBoundary()
        {
            auto& random = juce::Random::getSystemRandom();
            return "KALO" + juce::String::toHexString (random.nextInt64())
                   + juce::String::toHexString (random.nextInt64());
        }

        /** A text fit for a quoted header parameter: no quote or line break can end it early. */
        juce::String quotable (const juce::String& text) { return text.replaceCharacters ("\"\r\n", "___"); }
    } // namespace

    /** The form's bytes in order: the fields and the file part's header from memory, the file from disk,
        the closing boundary from memory. */
    class StreamedUpload::Body final
    {
    public:
        // The file is opened here. If it can't be opened, fileSize stays -1 and isReady() fails.
        Body (const Request& form, const juce::String& boundary)
            : file (form.file)
        {
            const auto names = form.url.getParameterNames();
            const auto values = form.url.getParameterValues();

            // One form-data part per address parameter, in order. Names are made quotable, and
            // values are written as they are.
            for (int i = 0; i < names.size(); ++i)
                head << "--" << boundary << "\r\nContent-Disposition: form-data; name=\"" << quotable (names[i])
                     << "\"\r\n\r\n"
                     << values[i] << "\r\n";

            head << "--" << boundary << "\r\nContent-Disposition: form-data; name=\"" << quotable (form.fieldName)
                 << "\"; filename=\"" << quotable (form.file.getFileName()) << "\"\r\nContent-Type: " << form.mimeType
                 << "\r\nContent-Transfer-Encoding: binary\r\n\r\n";
            // The tail starts with CRLF, which ends the file's bytes before the closing boundary.
            tail << "\r\n--" << boundary << "--\r\n";

            // The length is taken once. The announced form length rests on it, so read fails
            // rather than send more or fewer bytes.
            fileSize = file.openedOk() ? file.getTotalLength() : -1;
        }

        bool isReady() const { return fileSize >= 0; }

        juce::int64 length() const
        {
            // For example, a 300-byte head, a 1,000,000-byte file and a 48-byte tail give
            // 1,000,348, the size curl is told before sending.
            return (juce::int64) head.getDataSize() + fileSize + (juce::int64) tail.getDataSize();
        }

        /** The next bytes of the form; -1 when the file can't be read to the length it had. */
        juce::int64 read (char* out, size_t room)
        {
            // position walks through three regions: head, file, tail. Each pass fills from
            // whichever region holds it, so one call can run from the head into the file, or from
            // the file into the tail.
            size_t written = 0;

            while (written < room)
            {
                const auto headSize = (juce::int64) head.getDataSize();
                const auto tailStart = headSize + fileSize;

                if (position < headSize)
                {
                    written += copy (head, position, out + written, room - written);
                }
                else if (position < tailStart)
                {
                    // The count is clamped to the end of the file region, so no tail bytes are
                    // taken from the file. It is also clamped to int, which is what
                    // FileInputStream::read takes.
                    const auto wanted = (int) juce::jmin ((juce::int64) (room - written), tailStart - position,
                                                          (juce::int64) std::numeric_limits<int>::max());
                    const auto n = file.read (out + written, wanted);

                    // The recording shrank or can't be read: the form would lie about its length.
                    if (n <= 0)
                        return -1;

                    written += (size_t) n;
                    position += n;
                }
                else if (position < tailStart + (juce::int64) tail.getDataSize())
                {
                    written += copy (tail, position - tailStart, out + written, room - written);
                }
                else
                {
                    // Everything has gone out. A call at this point returns 0, which curl takes as
                    // the end of the body.
                    break;
                }
            }

            return (juce::int64) written;
        }

    private:
        size_t copy (const juce::MemoryOutputStream& from, juce::int64 offset, char* out, size_t room)
        {
            // Callers pass an offset inside the block, so the subtraction cannot wrap. copy
            // advances position itself.
            const auto n = juce::jmin (room, from.getDataSize() - (size_t) offset);
            std::memcpy (out, static_cast<const char*> (from.getData()) + offset, n);
            position += (juce::int64) n;
            return n;
        }

        juce::MemoryOutputStream head, tail;
        juce::FileInputStream file;
        juce::int64 fileSize = -1;
        juce::int64 position = 0;
    };

    //==============================================================================
    StreamedUpload::StreamedUpload (Request r)
        : request (std::move (r))
    {
    }

    StreamedUpload::~StreamedUpload() = default;

    // Each call makes a new boundary and a new Body, reopening the file.
    bool StreamedUpload::perform()
    {
        const auto boundary = makeBoundary();
        body = std::make_unique<Body> (request, boundary);

        // The file can't be opened: nothing is sent, and the status stays 0.
        if (! body->isReady())
            return false;

        bodyLength = body->length();

        // curl takes plain function pointers, so the callbacks are static and find this object
        // through the user pointer given with each option.
        struct Callbacks
        {
            static size_t read (char* out, size_t size, size_t count, void* user)
            {
                auto& self = *static_cast<StreamedUpload*> (user);

                // Aborting from the read callback makes curl end the transfer with an error.
                if (self.cancelled.load())
                    return CURL_READFUNC_ABORT;

                const auto n = self.body->read (out, size * count);
                return n < 0 ? CURL_READFUNC_ABORT : (size_t) n;
            }

            static size_t write (char* data, size_t size, size_t count, void* user)
            {
                auto& self = *static_cast<StreamedUpload*> (user);
                const auto n = size * count;
                // room is what is left up to the limit plus one byte. With a limit of 1000 and 990
                // bytes kept, room is 11; at 1001 kept it is 0. The jmin keeps the unsigned
                // subtraction from wrapping.
                const auto room = self.request.maxAnswerBytes + 1
                                  - juce::jmin (self.request.maxAnswerBytes + 1, self.answer.getSize());

                // Keeps one byte past the limit, so a reader sees the answer is too long, and no more.
                self.answer.append (data, juce::jmin (n, room));
                // Reporting every byte as taken lets the transfer finish past the cap. Returning 0
                // when cancelled makes curl stop with a write error.
                return self.cancelled.load() ? 0 : n;
            }

            // The last argument is the number of bytes uploaded so far. A non-zero return aborts
            // the transfer.
            static int progress (void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent)
            {
                auto& self = *static_cast<StreamedUpload*> (user);

                if (self.cancelled.load())
                    return 1;

                // curl calls this often with the same count, so only growth is reported.
                if (self.request.onProgress != nullptr && sent > self.lastReported)
                {
                    self.lastReported = sent;
                    self.request.onProgress ((juce::int64) sent, self.bodyLength);
                }

                return 0;
            }
        };

        auto* curl = curl_easy_init();

        if (curl == nullptr)
            return false;

        curl_slist* headerList = nullptr;

        // fromLines splits on line breaks, so each header line goes to curl without its CRLF, and
        // blank lines are skipped.
        for (const auto& line : juce::StringArray::fromLines (request.headers))
            if (line.isNotEmpty())
                headerList = curl_slist_append (headerList, line.toRawUTF8());

        const auto contentType = "Content-Type: multipart/form-data; boundary=" + boundary;
        headerList = curl_slist_append (headerList, contentType.toRawUTF8());
        // The service answers a refusal at once; waiting for "100 Continue" would only add a round trip.
        headerList = curl_slist_append (headerList, "Expect:");

        // Passing true keeps the parameters in the address, so they travel in the query as well as
        // in the form.
        const auto address = request.url.toString (true);
        // Milliseconds are rounded up to whole seconds, at least 1: 2500 gives 3, and 1 gives 1.
        const auto timeoutSeconds = (long) juce::jmax (1, (request.connectionTimeoutMs + 999) / 1000);

        curl_easy_setopt (curl, CURLOPT_URL, address.toRawUTF8());
        // Keeps libcurl from using signals for its time-outs, as it requires when it runs on
        // threads other than the main one.
        curl_easy_setopt (curl, CURLOPT_NOSIGNAL, 1L);
        // Redirects are not followed, so the header lines, bearer token included, go only to this
        // address.
        curl_easy_setopt (curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt (curl, CURLOPT_HTTPHEADER, headerList);
        curl_easy_setopt (curl, CURLOPT_POST, 1L);
        // The size is known up front, so curl sends a Content-Length and doesn't chunk the body.
        curl_easy_setopt (curl, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) bodyLength);
        curl_easy_setopt (curl, CURLOPT_READFUNCTION, &Callbacks::read);
        curl_easy_setopt (curl, CURLOPT_READDATA, this);
        curl_easy_setopt (curl, CURLOPT_WRITEFUNCTION, &Callbacks::write);
        curl_easy_setopt (curl, CURLOPT_WRITEDATA, this);
        // curl calls no progress function unless NOPROGRESS is turned off.
        curl_easy_setopt (curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt (curl, CURLOPT_XFERINFOFUNCTION, &Callbacks::progress);
        curl_easy_setopt (curl, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt (curl, CURLOPT_UPLOAD_BUFFERSIZE, uploadBufferBytes);

        if (request.connectionTimeoutMs > 0)
        {
            // As the framework's own streams: a connection time-out, and a transfer that stalls for as long ends.
            curl_easy_setopt (curl, CURLOPT_CONNECTTIMEOUT_MS, (long) request.connectionTimeoutMs);
            // A transfer slower than 100 bytes a second for timeoutSeconds is ended.
            curl_easy_setopt (curl, CURLOPT_LOW_SPEED_LIMIT, 100L);
            curl_easy_setopt (curl, CURLOPT_LOW_SPEED_TIME, timeoutSeconds);
        }

        // Blocks until the answer is complete, the transfer fails, or a callback aborts it.
        const auto outcome = curl_easy_perform (curl);

        long code = 0;
        curl_easy_getinfo (curl, CURLINFO_RESPONSE_CODE, &code);
        curl_off_t length = -1;
        // length stays -1 when the answer gave no Content-Length.
        curl_easy_getinfo (curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);

        curl_easy_cleanup (curl);
        curl_slist_free_all (headerList);
        // Destroying the Body closes the file before perform returns.
        body.reset();

        status = (int) code;
        announcedLength = (juce::int64) length;
        // A refusal may come while the form is still going out; the answer is whole all the same.
        const auto wholeAnswer = announcedLength >= 0 && (juce::int64) answer.getSize() == announcedLength;
        // A refusal such as a 413 that arrives in full while the form is still going out counts as
        // an answer, even though curl reports an error. A cancelled exchange is always failed.
        failed = cancelled.load() || (outcome != CURLE_OK && ! (status >= 400 && wholeAnswer));
        // True whenever any status arrived, failed or not.
        return status > 0;
    }

    int StreamedUpload::read (void* buffer, int bytesToRead)
    {
        // A negative request counts as 0. A request larger than what is left of the answer is cut
        // to what is left.
        const auto n = (int) juce::jmin ((size_t) juce::jmax (0, bytesToRead), answer.getSize() - answerRead);

        // An empty answer has no data at all to copy from.
        if (n == 0)
            return 0;

        std::memcpy (buffer, static_cast<const char*> (answer.getData()) + answerRead, (size_t) n);
        answerRead += (size_t) n;
        return n;
    }
} // namespace kalo

#endif
