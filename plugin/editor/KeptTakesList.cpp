/*
 * Lists the kept takes as fixed-height rows stacked in order, each showing two lines of text with
 * "Send again" and "Show in folder" buttons on the right. setTakes() throws away every row and
 * builds new ones, sizing the list to fit them. The row buttons call back through the owner's
 * onSendAgain and onShowInFolder. The static text helpers build each row's text and the heading
 * count.
 */
#include "plugin/editor/KeptTakesList.h"

#include "plugin/editor/ListLine.h"
#include "plugin/text/TextMarks.h"

namespace
{
    // Button widths in pixels.
    constexpr int sendWidth = 86;
    constexpr int showWidth = 104;

    using kalo::listLine::buttonGap;
    using kalo::listLine::buttonHeight;

    /** When a take was sung: the time alone for today, else the day and the time. */
    juce::String whenText (juce::Time when)
    {
        const auto now = juce::Time::getCurrentTime();
        // Only the year and day of year are compared, so a take from exactly one year ago shows
        // the date.
        const auto sameDay = when.getYear() == now.getYear() && when.getDayOfYear() == now.getDayOfYear();
        return when.formatted (sameDay ? "today %H:%M" : "%d %b %H:%M");
    }
} // namespace

/** One kept take: its line of text and its two buttons. */
class KeptTakesList::Row final : public juce::Component
{
public:
    // The row keeps its own copy of the take, and its button callbacks pass that copy.
    Row (KeptTakesList& owner, const kalo::KeptTake& t, bool isSending)
        : take (t)
        , text (describe (t))
        , where (whereText (t))
        , what (whatText (t))
    {
        sendButton.setComponentID ("sendAgainButton");
        showButton.setComponentID ("showInFolderButton");
        sendButton.setDescription ("Sends this take to KALO again, at the place it was recorded for");
        showButton.setDescription ("Shows the take's file in your file browser");

        // A take being sent shows the sending text on a disabled button, so it can't be sent
        // twice.
        if (isSending)
        {
            sendButton.setButtonText (kalo::listLine::sendingText());
            sendButton.setEnabled (false);
        }

        // Safe to capture owner by reference: the list owns its rows, so it outlives them. An
        // unset callback does nothing.
        sendButton.onClick = [&owner, this]
        {
            if (owner.onSendAgain)
                owner.onSendAgain (take);
        };

        showButton.onClick = [&owner, this]
        {
            if (owner.onShowInFolder)
                owner.onShowInFolder (take.file);
        };

        setTitle (text);
        addAndMakeVisible (sendButton);
        addAndMakeVisible (showButton);
    }

    // Each time focus moves within the row, the row is passed to keepFocusedLineInView.
    void focusOfChildComponentChanged (FocusChangeType) override { keepFocusedLineInView (*this); }

    void resized() override
    {
        // Laid out from the right: Show, a gap, Send, a wider gap, and whatever is left goes to
        // the text.
        auto area = getLocalBounds();
        showButton.setBounds (area.removeFromRight (showWidth).withSizeKeepingCentre (showWidth, buttonHeight));
        area.removeFromRight (buttonGap);
        sendButton.setBounds (area.removeFromRight (sendWidth).withSizeKeepingCentre (sendWidth, buttonHeight));
        area.removeFromRight (buttonGap + 4);
        textArea = area;
    }

    // Too narrow for one line: which take and where on one, how long and when under it.
    void paint (juce::Graphics& g) override { kalo::listLine::paint (g, *this, textArea, text, where, what); }

    kalo::KeptTake take;
    juce::String text, where, what;
    juce::TextButton sendButton { "Send again" };
    juce::TextButton showButton { "Show in folder" };
    juce::Rectangle<int> textArea;
};

//==============================================================================
KeptTakesList::KeptTakesList() = default;

KeptTakesList::~KeptTakesList() = default;

juce::String KeptTakesList::describe (const kalo::KeptTake& t)
{
    return whereText (t) + kalo::separator + whatText (t);
}

juce::String KeptTakesList::whereText (const kalo::KeptTake& t)
{
    // A missing offset reads as 0. Milliseconds are shown as seconds to two decimals, so 12500
    // becomes "12.50 s".
    return "Take " + juce::String (t.record.takeNumber) + kalo::separator + "from "
           + juce::String (t.record.offsetMs.value_or (0) / 1000.0, 2) + " s";
}

juce::String KeptTakesList::whatText (const kalo::KeptTake& t)
{
    return juce::String (t.seconds, 1) + " s" + kalo::separator + whenText (t.record.recordedAt);
}

juce::String KeptTakesList::countText (int numTakes)
{
    // Only exactly 1 is singular, so 0 reads "0 takes".
    return juce::String (numTakes) + (numTakes == 1 ? " take" : " takes") + " not in KALO yet";
}

void KeptTakesList::setTakes (const juce::Array<kalo::KeptTake>& takes,
                              const std::function<bool (const juce::File&)>& sending)
{
    // Every call deletes all old rows and their buttons, so pointers from getSendButton or
    // getShowButton don't survive it.
    rows.clear();

    for (const auto& t : takes)
        addAndMakeVisible (rows.add (new Row (*this, t, sending (t.file))));

    // The height follows the row count (3 takes give 84 px) and the width stays. resized() is
    // called directly because setSize() triggers nothing when the size is unchanged.
    setSize (getWidth(), rows.size() * rowHeight);
    resized();
}

juce::String KeptTakesList::getRowText (int row) const
{
    // An out-of-range index gives null here, and so an empty string.
    auto* r = rows[row];
    return r != nullptr ? r->text : juce::String();
}

juce::Button* KeptTakesList::getSendButton (int row) const
{
    auto* r = rows[row];
    return r != nullptr ? &r->sendButton : nullptr;
}

juce::Button* KeptTakesList::getShowButton (int row) const
{
    auto* r = rows[row];
    return r != nullptr ? &r->showButton : nullptr;
}

void KeptTakesList::resized()
{
    // Rows are stacked top to bottom at full width, in the order of the takes passed in.
    for (int i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (0, i * rowHeight, getWidth(), rowHeight);
}
