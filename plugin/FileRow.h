#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class KaloProcessor;

/** One audio file of a take in the files pane.

    Clicking the row fetches the file into the music folder; once it is on disk the row becomes a drag
    source that hands the file to the DAW.
*/
class FileRow : public juce::Component
{
public:
    FileRow (juce::var song, juce::var take, juce::var file, KaloProcessor&, std::function<void()> onChange);
    ~FileRow() override;

    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Fetches the file unless it is on disk or already being fetched. */
    void get();

    /** True when `local` names an existing file; checked afresh every time. */
    bool isOnDisk() const;

    /** True for the full mix, false for a channel. */
    bool isMix() const;

    /** The second line of the row: the error, or what a click or a drag does now. */
    juce::String statusText() const;

    juce::var song;
    juce::var take;
    juce::var file;
    KaloProcessor& processor;
    std::function<void()> onChange;
    juce::File local;
    bool getting = false;
    bool dragging = false;
    juce::String errorText;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileRow)
};
