/*
 * Keeps the takes that recording leaves behind: each take's JSON record is checked field by field
 * when read and written whole, and a take and its record are moved together into a song's Unsent
 * vocals or Passes folder under a free name. Those folders are then listed back for sending.
 * recoverLeftoverTakes walks the recordings folder for files a stopped host left, removes what
 * cannot be used and hands the rest to keepTake, on the thread that LeftoverTakeRecovery starts
 * from its constructor. A record always sits beside its WAV under the same name, which is how
 * every step here finds one from the other.
 */
#include "plugin/recording/KeptTakes.h"

#include "plugin/audio/AudioFiles.h"
#include "service/AnswerReader.h"
#include "service/FileNames.h"
#include "service/OwnerOnlyFile.h"

#include <cmath>

namespace kalo
{
    namespace
    {
        // Hours, minutes and seconds are joined by dots because these times become parts of file
        // names, and a colon cannot stand in a file name on every system.
        const char* const timeFormat = "%Y-%m-%d %H.%M.%S";
        // recordingStem names a take's file with this prefix, and recovery only treats files named
        // so as takes or their records.
        const char* const recordingPrefix = "KALO vocal ";

        // A record is a few hundred bytes; anything much larger is not one.
        constexpr size_t maxRecordBytes = 16 * 1024;
        constexpr int maxIdLength = 200;
        // With 1000 attempts the names tried run from the plain stem through "stem (2)" up to
        // "stem (1000)".
        constexpr int maxNameAttempts = 1000;

        namespace keys
        {
            const juce::Identifier songId ("songId");
            const juce::Identifier takeId ("takeId");
            const juce::Identifier takeNumber ("takeNumber");
            const juce::Identifier offsetMs ("offsetMs");
            const juce::Identifier sampleRate ("sampleRate");
            const juce::Identifier channels ("channels");
            const juce::Identifier recordedAt ("recordedAt");
            const juce::Identifier songFolder ("songFolder");
            const juce::Identifier pass ("pass");
        } // namespace keys

        /** A whole number within the range, or nothing. */
        std::optional<juce::int64> wholeNumber (const juce::var& v, juce::int64 lowest, juce::int64 highest)
        {
            // Only numbers are accepted: a string such as "44100" or a bool reads as nothing, so a
            // number written as text does not count.
            if (! (v.isInt() || v.isInt64() || v.isDouble()))
                return {};

            const auto d = (double) v;

            // The value must be finite, whole and inside the range: 44100.0 passes as 44100, while
            // 44100.5, NaN or infinity give nothing.
            if (! std::isfinite (d) || d != std::floor (d) || d < (double) lowest || d > (double) highest)
                return {};

            return (juce::int64) d;
        }

        std::optional<juce::String> id (const juce::var& v)
        {
            // An id is a non-empty string of at most maxIdLength (200) characters; anything else
            // reads as missing.
            if (! v.isString() || v.toString().isEmpty() || v.toString().length() > maxIdLength)
                return {};

            return v.toString();
        }

        /** One plain folder name, nothing that reaches elsewhere. */
        bool isFolderName (const juce::String& name)
        {
            // Rejects the path separators of the common systems, the current and parent folder
            // names, NUL characters and names past the byte limit, so getChildFile with it can
            // only name a direct child.
            return name.isNotEmpty() && name != "." && name != ".." && ! name.containsAnyOf ("/\\:")
                   && name.getNumBytesAsUTF8() <= (size_t) maxNameBytes && ! name.containsChar (0);
        }

        // Two decimal places: 12340 ms divided by 1000 becomes "12.34".
        juce::String secondsText (double seconds) { return juce::String (seconds, 2); }

        juce::String keptStem (const std::optional<TakeRecord>& record, const juce::File& file)
        {
            if (! record.has_value())
                return file.getFileNameWithoutExtension();

            // With a record the name tells what the take is: pass 2 of take 3 at 12340 ms gives
            // "Pass 2 of take 3 from 12.34 s - " and then the recording time; without a record the
            // file keeps its own name.
            auto stem = record->pass.has_value() ? "Pass " + juce::String (*record->pass) + " of take " : "Take ";
            stem << record->takeNumber;

            if (record->offsetMs.has_value())
                stem << " from " << secondsText (*record->offsetMs / 1000.0) << " s";

            return stem + " - " + record->recordedAt.formatted (timeFormat);
        }

        bool isRecordingName (const juce::String& name, const char* extension)
        {
            return name.startsWith (recordingPrefix) && name.endsWith (extension);
        }
    } // namespace

    //==============================================================================
    juce::File TakeRecord::fileFor (const juce::File& takeFile) { return takeFile.withFileExtension ("json"); }

    std::optional<TakeRecord> TakeRecord::read (const juce::File& recordFile)
    {
        // The size is checked before loading, so an oversized file is never read into memory.
        if (! recordFile.existsAsFile() || recordFile.getSize() > (juce::int64) maxRecordBytes)
            return {};

        juce::MemoryBlock bytes;

        if (! recordFile.loadFileAsData (bytes))
            return {};

        // The parser gets the same byte limit as its own bound.
        const auto parsed = answerReader::parse (bytes.getData(), bytes.getSize(), maxRecordBytes);

        if (! parsed.has_value() || ! parsed->isObject())
            return {};

        const auto& json = *parsed;
        const auto song = id (json[keys::songId]);
        const auto take = id (json[keys::takeId]);
        const auto number = wholeNumber (json[keys::takeNumber], 0, 1000000);
        const auto rate = wholeNumber (json[keys::sampleRate], 1000, 1000000);
        const auto channels = wholeNumber (json[keys::channels], 1, 64);
        // recordedAt is milliseconds since the epoch, as write stores it through toMilliseconds;
        // the bound of 2^50 lies far past any real time.
        const auto recordedAt = wholeNumber (json[keys::recordedAt], 0, (juce::int64) 1 << 50);
        const auto folder = json[keys::songFolder];

        // Every field but the offset and the pass is required; one missing or out of range makes
        // the whole file read as no record.
        if (! song || ! take || ! number || ! rate || ! channels || ! recordedAt || ! folder.isString())
            return {};

        TakeRecord record;
        record.songId = *song;
        record.takeId = *take;
        record.takeNumber = (int) *number;
        record.sampleRate = (double) *rate;
        record.channels = (int) *channels;
        record.recordedAt = juce::Time (*recordedAt);
        // A folder name that could reach outside its parent does not void the record: it is
        // blanked, and keepTake then falls back to the music folder itself.
        record.songFolder = isFolderName (folder.toString()) ? folder.toString() : juce::String();

        // The offset may be absent, leaving the record incomplete, but when present a bad value
        // rejects the whole record rather than dropping the field; the pass below is treated the
        // same way.
        if (json.hasProperty (keys::offsetMs))
        {
            const auto offset = wholeNumber (json[keys::offsetMs], -2000000000, 2000000000);

            if (! offset)
                return {};

            record.offsetMs = (int) *offset;
        }

        if (json.hasProperty (keys::pass))
        {
            const auto pass = wholeNumber (json[keys::pass], 1, 1000000);

            if (! pass)
                return {};

            record.pass = (int) *pass;
        }

        return record;
    }

    bool TakeRecord::write (const juce::File& recordFile) const
    {
        // The var made from this object below holds it by reference count and deletes it when
        // done.
        auto* object = new juce::DynamicObject();
        object->setProperty (keys::songId, songId);
        object->setProperty (keys::takeId, takeId);
        object->setProperty (keys::takeNumber, takeNumber);

        if (offsetMs.has_value())
            object->setProperty (keys::offsetMs, *offsetMs);

        // The rate is stored rounded to a whole number because read accepts only whole numbers;
        // 48000.0 is written as 48000.
        object->setProperty (keys::sampleRate, juce::roundToInt (sampleRate));
        object->setProperty (keys::channels, channels);
        object->setProperty (keys::recordedAt, recordedAt.toMilliseconds());
        object->setProperty (keys::songFolder, songFolder);

        if (pass.has_value())
            object->setProperty (keys::pass, *pass);

        // Not forced to the disk: what it guards against is a host that crashes, which leaves the system's
        // cache alone, and waiting for the disk here would hold up the window while a take is written.
        return replaceWithOwnerOnlyText (recordFile, juce::JSON::toString (juce::var (object)), false);
    }

    //==============================================================================
    juce::String recordingStem (juce::Time armedAt) { return recordingPrefix + armedAt.formatted (timeFormat); }

    juce::File keepTake (TakeFile& take, const std::optional<TakeRecord>& record, const juce::File& musicFolder,
                         const std::function<bool()>& shouldStop)
    {
        // Taken before the move, while the take still sits in the recordings folder, so the record
        // deleted at the end is the one beside the old place.
        const auto recordHere = TakeRecord::fileFor (take.getFile());
        // No record, or a blanked folder name, puts the take in the music folder's own Unsent
        // vocals folder; a record with a pass number sends it to Passes instead.
        const auto songFolder = record.has_value() && isFolderName (record->songFolder)
                                    ? musicFolder.getChildFile (record->songFolder)
                                    : musicFolder;
        const auto folder = songFolder.getChildFile (record.has_value() && record->pass.has_value() ? passesFolderName
                                                                                                    : unsentFolderName);

        // When the folder cannot be made the take stays put and its old place is returned, which
        // callers read as not kept.
        if (! folder.createDirectory())
            return take.getFile();

        const auto stem = keptStem (record, take.getFile());

        for (int attempt = 0; attempt < maxNameAttempts; ++attempt)
        {
            const auto name = attempt == 0 ? stem : stem + " (" + juce::String (attempt + 1) + ")";
            const auto target = folder.getChildFile (name + ".wav");
            const auto targetRecord = TakeRecord::fileFor (target);

            // A name whose record is taken (by a record left without its take) is passed over too.
            if (targetRecord.exists() || targetRecord.isSymbolicLink())
                continue;

            // If the failed move left a file at the target, that name counts as taken and the next
            // is tried; any other failure, including a copy stopped by shouldStop, leaves the take
            // in place.
            if (! take.moveTo (target, shouldStop))
            {
                if (target.exists() || target.isSymbolicLink())
                    continue;

                return take.getFile();
            }

            // An incomplete record is not written beside the kept file, so findKeptTakes and
            // findPasses, which need a complete record, never list that take.
            if (record.has_value() && record->isComplete())
                record->write (targetRecord);

            // The old record goes only after the move succeeded, so a take that could not be kept
            // still has its record for the next recovery.
            recordHere.deleteFile();
            return target;
        }

        // When all maxNameAttempts names are taken, the take stays in the recordings folder.
        return take.getFile();
    }

    namespace
    {
        /** The takes in one of a song's folders that can be sent: a complete record for this song beside a WAV
            file of the record's sample rate. */
        juce::Array<KeptTake> findTakesIn (const juce::File& folder, const juce::String& songId)
        {
            juce::Array<KeptTake> found;

            // Only this folder's own WAV files are looked at, not its subfolders, and symbolic
            // links are not followed.
            for (const auto& file :
                 folder.findChildFiles (juce::File::findFiles, false, "*.wav", juce::File::FollowSymlinks::no))
            {
                const auto record = TakeRecord::read (TakeRecord::fileFor (file));

                // A WAV without a readable, complete record for this very song is left out, so a
                // file from another song is never listed with it.
                if (! record.has_value() || ! record->isComplete() || record->songId != songId)
                    continue;

                // Never sent under another rate than the one it was recorded at.
                const auto reader = openAudioFile (file);

                // The rate is compared exactly; the seconds listed are frames over rate, so 96000
                // frames at 48000 Hz list as 2 seconds.
                if (reader == nullptr || reader->sampleRate != record->sampleRate)
                    continue;

                found.add ({ file, *record, (double) reader->lengthInSamples / reader->sampleRate });
            }

            return found;
        }

        bool sungEarlier (const KeptTake& a, const KeptTake& b)
        {
            // Earlier recording time first; takes recorded in the same millisecond fall back to
            // file name order, so the listing comes out the same on every call.
            if (a.record.recordedAt != b.record.recordedAt)
                return a.record.recordedAt < b.record.recordedAt;

            return a.file.getFileName() < b.file.getFileName();
        }
    } // namespace

    juce::Array<KeptTake> findKeptTakes (const juce::File& songFolder, const juce::String& songId)
    {
        auto kept = findTakesIn (songFolder.getChildFile (unsentFolderName), songId);
        std::sort (kept.begin(), kept.end(), sungEarlier);
        return kept;
    }

    juce::Array<KeptTake> findPasses (const juce::File& songFolder, const juce::String& songId)
    {
        auto passes = findTakesIn (songFolder.getChildFile (passesFolderName), songId);
        // Files in Passes whose record has no pass number are dropped, since the sort below reads
        // every pass number.
        passes.removeIf ([] (const KeptTake& t) { return ! t.record.pass.has_value(); });
        // Highest pass number first; passes sharing a number list newest first, which is why
        // sungEarlier is called with its arguments swapped.
        std::sort (passes.begin(), passes.end(),
                   [] (const KeptTake& a, const KeptTake& b)
                   { return *a.record.pass != *b.record.pass ? *a.record.pass > *b.record.pass : sungEarlier (b, a); });
        return passes;
    }

    int nextPassNumber (const juce::File& songFolder, const juce::String& songId)
    {
        const auto passes = findPasses (songFolder, songId);
        // findPasses puts the highest number first, so passes numbered 1, 2 and 5 give 6, and none
        // gives 1.
        return passes.isEmpty() ? 1 : *passes.getFirst().record.pass + 1;
    }

    //==============================================================================
    int recoverLeftoverTakes (const juce::File& recordings, const juce::File& musicFolder,
                              const std::function<bool()>& shouldStop)
    {
        // A default File stands for no recordings folder, and nothing is done.
        if (recordings == juce::File())
            return 0;

        int keptCount = 0;
        const auto children =
            recordings.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no);

        for (const auto& file : children)
        {
            // Checked before each file, so a stop request ends the walk between files and leaves
            // the rest untouched.
            if (shouldStop())
                break;

            const auto name = file.getFileName();

            // A record whose take is gone: the take was sent or kept a moment ago, or never had audio.
            if (isRecordingName (name, ".json"))
            {
                // The record goes only when no WAV of the same name is there and the claim on it
                // succeeds.
                if (! file.withFileExtension ("wav").exists())
                    if (auto orphan = TakeFile::claim (file))
                        orphan->remove();

                continue;
            }

            // A file that never got its take name: the host stopped in the middle of starting a take.
            if (name.startsWith (".KALO take "))
            {
                if (auto unnamed = TakeFile::claim (file))
                    unnamed->remove();

                continue;
            }

            if (! isRecordingName (name, ".wav"))
                continue;

            // A file that cannot be claimed is left exactly as it is.
            auto take = TakeFile::claim (file);

            if (take == nullptr)
                continue;

            const auto recordFile = TakeRecord::fileFor (file);
            // repairHeader gives the frames, rate and channels the file holds; when it gives
            // nothing, the take is removed with its record like one too short.
            const auto audio = take->repairHeader();
            auto record = TakeRecord::read (recordFile);

            // Less than a second is never sent; a take stopped that short is discarded too.
            if (! audio.has_value() || (double) audio->frames < audio->sampleRate)
            {
                // At 48000 Hz a take of 47999 frames is removed here, while one of 48000 is kept.
                take->remove();
                recordFile.deleteFile();
                continue;
            }

            // A record that disagrees with the audio cannot place it: the take is kept without one.
            if (record.has_value() && (record->sampleRate != audio->sampleRate || record->channels != audio->channels))
                record.reset();

            // Counted only when keepTake reports a new place; a take that stayed in the recordings
            // folder is met again at the next recovery.
            if (keepTake (*take, record, musicFolder, shouldStop) != file)
                ++keptCount;
        }

        return keptCount;
    }
} // namespace kalo

namespace kalo
{
    LeftoverTakeRecovery::LeftoverTakeRecovery (juce::File musicFolder, std::function<void()> onDone)
        : juce::Thread ("KALO leftover takes")
        , music (std::move (musicFolder))
        , finished (std::move (onDone))
    {
        // The thread starts only after both members are set in the initialiser list, since run
        // reads them and may begin before the constructor returns.
        startThread (juce::Thread::Priority::low);
    }

    // Waits up to ten seconds for run to return; threadShouldExit, passed on as shouldStop, is
    // what lets a copy under way end early.
    LeftoverTakeRecovery::~LeftoverTakeRecovery() { stopThread (10000); }

    void LeftoverTakeRecovery::run()
    {
        recoverLeftoverTakes (recordingsFolder(), music, [this] { return threadShouldExit(); });
        // done is set before onDone runs, so isDone already reads true inside the callback.
        done = true;

        if (finished)
            finished();
    }
} // namespace kalo
