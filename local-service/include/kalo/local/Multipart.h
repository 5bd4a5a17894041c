#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalo::local
{
    /** The boundary named by a multipart/form-data Content-Type, or nothing when it is not one. */
    std::optional<std::string> multipartBoundary (const std::string& contentType);

    /** A part of a form read as it arrived: a field's text is kept in memory, a file part's bytes went to a
        file of its own. */
    struct ReceivedPart
    {
        std::string name;
        std::string filename;
        bool hasFilename = false;
        std::string contentType;
        std::string text;                 // a field's content
        std::filesystem::path file;       // a file part's content
        unsigned long long fileBytes = 0; // its length
    };

    /** Splits a multipart/form-data body while it arrives, a piece at a time, so that a form of any size costs
        the same small memory: fields are kept (each up to a small limit), file parts are written straight to
        files made by `makeFile`. The files belong to the caller, kept or not, once the reader goes. */
    class MultipartReader
    {
    public:
        /** Makes a new file for a file part and says where; an empty path refuses the form. */
        using MakeFile = std::function<std::filesystem::path()>;

        MultipartReader (std::string boundary, MakeFile makeFile);
        ~MultipartReader();

        /** Takes the next bytes of the body; false once the form is known to be broken or a file can't be written. */
        bool feed (const char* data, std::size_t size);

        /** True when the closing boundary arrived and every part was whole. */
        bool finish();

        const std::vector<ReceivedPart>& parts() const { return received; }

        /** True when a file part's file could not be made or written: the disk's fault, not the form's. */
        bool hasStorageFailed() const { return storageFailed; }

    private:
        bool step();
        bool startPart (const std::string& headerBlock);
        bool emit (const char* data, std::size_t size);
        bool endPart();

        enum class State
        {
            preamble,
            afterDelimiter,
            headers,
            content,
            done,
            broken
        };

        std::string delimiter; // "--" + boundary
        MakeFile makeFile;
        State state = State::preamble;
        std::string pending;
        std::vector<ReceivedPart> received;
        std::FILE* out = nullptr;
        bool storageFailed = false;
    };
} // namespace kalo::local
