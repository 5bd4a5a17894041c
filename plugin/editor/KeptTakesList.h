#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/recording/KeptTakes.h"

#include <functional>

/** The selected song's kept takes in the record panel: takes that are not in KALO yet, one line each
    (take number, where it starts, its length and when it was sung), with "Send again" and "Show in folder". */
class KeptTakesList final : public juce::Component
{
public:
    /** Height of one line. */
    static constexpr int rowHeight = 28;

    KeptTakesList();
    ~KeptTakesList() override;

    /** What the buttons do; set once by the owner. */
    std::function<void (const kalo::KeptTake&)> onSendAgain;
    std::function<void (const juce::File&)> onShowInFolder;

    /** Shows these takes; sending tells which of them are being sent. */
    void setTakes (const juce::Array<kalo::KeptTake>& takes, const std::function<bool (const juce::File&)>& sending);

    int getNumRows() const noexcept { return rows.size(); }

    /** A line as it reads: "Take 3  ·  from 12.50 s  ·  42.7 s  ·  14 Mar 18:05"; where there is no room for
        it, its two halves go on two lines. */
    static juce::String describe (const kalo::KeptTake&);
    static juce::String whereText (const kalo::KeptTake&);
    static juce::String whatText (const kalo::KeptTake&);

    /** How many takes the list holds, as the record panel's heading row says: "3 takes not in KALO yet". */
    static juce::String countText (int numTakes);

    /** A line's text and its buttons, for assistive tools and tests. */
    juce::String getRowText (int row) const;
    juce::Button* getSendButton (int row) const;
    juce::Button* getShowButton (int row) const;

    void resized() override;

private:
    class Row;
    juce::OwnedArray<Row> rows;

    JUCE_DECLARE_NON_COPYABLE (KeptTakesList)
};
