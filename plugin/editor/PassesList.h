#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/recording/KeptTakes.h"

#include <functional>

/** The selected song's passes in the record panel, newest first: one line each (its number, where it starts and
    how long it is), with a play button, "Send" and "Delete"; after a pass is sent, a line above them that offers
    to delete the others. */
class PassesList final : public juce::Component
{
public:
    /** Height of one line. */
    static constexpr int rowHeight = 28;

    PassesList();
    ~PassesList() override;

    /** What the buttons do; set once by the owner. */
    std::function<void (const kalo::KeptTake&)> onPlay, onSend, onDelete;
    std::function<void()> onDeleteOthers;

    using FileTest = std::function<bool (const juce::File&)>;

    /** Shows these passes; sending tells which of them are on their way to KALO, playing which one is heard. */
    void setPasses (const juce::Array<kalo::KeptTake>& passes, const FileTest& sending, const FileTest& playing);

    /** The play buttons follow the preview: the one heard reads "Stop". */
    void showPlaying (const FileTest& playing);

    /** Shows or hides the line offering "Delete the other passes". */
    void offerToDeleteOthers (bool offer);
    bool isOfferingToDeleteOthers() const noexcept { return deleteOthersButton.isVisible(); }

    /** Lines shown: one a pass, and one for the offer while it stands. */
    int getNumRows() const noexcept { return passRows.size() + (isOfferingToDeleteOthers() ? 1 : 0); }
    int getNumPasses() const noexcept { return passRows.size(); }

    /** The passes listed other than the one in this file. */
    int countOtherThan (const juce::File&) const;

    /** A line as it reads: "Pass 3  ·  from 12.50 s  ·  8.2 s"; where there is no room for it, its two halves go
        on two lines. */
    static juce::String describe (const kalo::KeptTake&);
    static juce::String whereText (const kalo::KeptTake&);
    static juce::String lengthText (const kalo::KeptTake&);

    /** How many passes the list holds, as the record panel's heading row says: "3 passes to choose from". */
    static juce::String countText (int numPasses);

    /** A line's text and its buttons, for assistive tools and tests. */
    juce::String getRowText (int row) const;
    juce::Button* getPlayButton (int row) const;
    juce::Button* getSendButton (int row) const;
    juce::Button* getDeleteButton (int row) const;

    juce::TextButton deleteOthersButton { "Delete the other passes" };

    void resized() override;

private:
    class Row;
    juce::OwnedArray<Row> passRows;

    JUCE_DECLARE_NON_COPYABLE (PassesList)
};
