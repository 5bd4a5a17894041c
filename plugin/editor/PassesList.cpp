/*
 * Builds the record panel's list of passes, with one Row component per pass. Each row's play, send
 * and delete buttons hand a copy of its pass to the list's onPlay, onSend or onDelete handlers.
 * setPasses rebuilds every row from the recorder's passes, using the sending test to disable rows
 * and the playing test to label play buttons; showPlaying relabels them later without a rebuild.
 * The list is as tall as its lines times rowHeight. The "delete the others" button, while shown,
 * takes the first line and pushes every row down one line.
 */
#include "plugin/editor/PassesList.h"

#include "plugin/editor/ListLine.h"
#include "plugin/text/TextMarks.h"

namespace
{
    // showPlaying compares the play button's text with these two, so a row's label is always
    // exactly one of them.
    const char* const playText = "Play";
    const char* const stopText = "Stop";

    // Pixel widths of the buttons; deleteOthersWidth is cut to the list's width when the list is
    // narrower.
    constexpr int playWidth = 54;
    constexpr int sendPassWidth = 58;
    constexpr int deleteWidth = 64;
    constexpr int deleteOthersWidth = 176;

    using kalo::listLine::buttonGap;
    using kalo::listLine::buttonHeight;
} // namespace

/** One pass: its line of text and its three buttons. */
class PassesList::Row final : public juce::Component
{
public:
    Row (PassesList& owner, const kalo::KeptTake& p, bool isSending)
        : pass (p)
        , text (describe (p))
        , where (whereText (p))
        , length (lengthText (p))
    {
        playButton.setComponentID ("playPassButton");
        sendButton.setComponentID ("sendPassButton");
        deleteButton.setComponentID ("deletePassButton");
        playButton.setTitle ("Play " + where);
        playButton.setDescription ("Plays this pass from its start, or in time with your DAW while playing along");
        sendButton.setDescription ("Sends this pass to KALO, at the place it was sung for");
        deleteButton.setDescription ("Deletes this pass from your computer");

        // A pass on its way to KALO can still be played, but not sent again or deleted.
        if (isSending)
        {
            sendButton.setButtonText (kalo::listLine::sendingText());
            sendButton.setEnabled (false);
            deleteButton.setEnabled (false);
        }

        // The handlers are read at click time, so the owner may set onPlay, onSend and onDelete
        // after rows exist.
        playButton.onClick = [&owner, this] { tell (owner.onPlay); };
        sendButton.onClick = [&owner, this] { tell (owner.onSend); };
        deleteButton.onClick = [&owner, this] { tell (owner.onDelete); };

        setTitle (text);
        addAndMakeVisible (playButton);
        addAndMakeVisible (sendButton);
        addAndMakeVisible (deleteButton);
    }

    void focusOfChildComponentChanged (FocusChangeType) override { keepFocusedLineInView (*this); }

    void resized() override
    {
        auto area = getLocalBounds();

        // Buttons are cut from the right edge in this order, so on screen they read play, send,
        // delete from left to right, with buttonGap after each.
        for (auto [button, width] : { std::pair { &deleteButton, deleteWidth },
                                      std::pair { &sendButton, sendPassWidth }, std::pair { &playButton, playWidth } })
        {
            button->setBounds (area.removeFromRight (width).withSizeKeepingCentre (width, buttonHeight));
            area.removeFromRight (buttonGap);
        }

        // Whatever width the buttons leave, less 4 pixels, is where the text is painted.
        area.removeFromRight (4);
        textArea = area;
    }

    // Too narrow for one line: which pass and where on one, how long under it.
    void paint (juce::Graphics& g) override { kalo::listLine::paint (g, *this, textArea, text, where, length); }

    void showPlaying (bool playing)
    {
        // The text is set only when it differs, so a refresh with nothing changed doesn't touch
        // the button.
        const auto wanted = juce::String (playing ? stopText : playText);

        if (playButton.getButtonText() != wanted)
            playButton.setButtonText (wanted);
    }

    kalo::KeptTake pass;
    juce::String text, where, length;
    juce::TextButton playButton { playText };
    juce::TextButton sendButton { "Send" };
    juce::TextButton deleteButton { "Delete" };
    juce::Rectangle<int> textArea;

private:
    // The list is built again when the recorder tells of a change: the handler may replace this row.
    void tell (const std::function<void (const kalo::KeptTake&)>& handler)
    {
        // The copy stays valid even if the row, and with it pass, is deleted while the handler
        // runs.
        if (handler)
            handler (kalo::KeptTake (pass));
    }
};

//==============================================================================
PassesList::PassesList()
{
    deleteOthersButton.setComponentID ("deleteOtherPassesButton");
    deleteOthersButton.setDescription ("Deletes every pass of this song still listed from your computer");
    deleteOthersButton.onClick = [this]
    {
        if (onDeleteOthers)
            onDeleteOthers();
    };

    addChildComponent (deleteOthersButton);
}

PassesList::~PassesList() = default;

juce::String PassesList::describe (const kalo::KeptTake& p) { return whereText (p) + kalo::separator + lengthText (p); }

juce::String PassesList::whereText (const kalo::KeptTake& p)
{
    // A pass with no number or offset shows 0. An offset of 12500 ms reads "from 12.50 s".
    return "Pass " + juce::String (p.record.pass.value_or (0)) + kalo::separator + "from "
           + juce::String (p.record.offsetMs.value_or (0) / 1000.0, 2) + " s";
}

juce::String PassesList::lengthText (const kalo::KeptTake& p) { return juce::String (p.seconds, 1) + " s"; }

juce::String PassesList::countText (int numPasses)
{
    // Only exactly one pass is singular, so 0 gives "0 passes to choose from".
    return juce::String (numPasses) + (numPasses == 1 ? " pass" : " passes") + " to choose from";
}

void PassesList::setPasses (const juce::Array<kalo::KeptTake>& passes, const FileTest& sending, const FileTest& playing)
{
    // The old rows are deleted here, so no earlier Row pointer survives a call.
    passRows.clear();

    for (const auto& p : passes)
        addAndMakeVisible (passRows.add (new Row (*this, p, sending (p.file))));

    showPlaying (playing);
    // resized() is called even when the height is unchanged, because setSize with the same size
    // does not lay the new rows out.
    setSize (getWidth(), getNumRows() * rowHeight);
    resized();
}

void PassesList::showPlaying (const FileTest& playing)
{
    for (auto* row : passRows)
        row->showPlaying (playing (row->pass.file));
}

void PassesList::offerToDeleteOthers (bool offer)
{
    // Showing or hiding the offer again changes nothing, so the size is not touched.
    if (offer == isOfferingToDeleteOthers())
        return;

    deleteOthersButton.setVisible (offer);
    setSize (getWidth(), getNumRows() * rowHeight);
    resized();
}

int PassesList::countOtherThan (const juce::File& file) const
{
    // Counts the rows listed; when the file is in none of them, every row counts.
    return (int) std::count_if (passRows.begin(), passRows.end(),
                                [&] (const Row* row) { return row->pass.file != file; });
}

juce::String PassesList::getRowText (int row) const
{
    // OwnedArray gives nullptr for an index out of range, so any row number yields empty text or
    // no button.
    auto* r = passRows[row];
    return r != nullptr ? r->text : juce::String();
}

juce::Button* PassesList::getPlayButton (int row) const
{
    auto* r = passRows[row];
    return r != nullptr ? &r->playButton : nullptr;
}

juce::Button* PassesList::getSendButton (int row) const
{
    auto* r = passRows[row];
    return r != nullptr ? &r->sendButton : nullptr;
}

juce::Button* PassesList::getDeleteButton (int row) const
{
    auto* r = passRows[row];
    return r != nullptr ? &r->deleteButton : nullptr;
}

void PassesList::resized()
{
    // The offer comes first, on a line of its own, where it is seen right after the pass is sent.
    const auto top = isOfferingToDeleteOthers() ? rowHeight : 0;
    // The offer button always sits centred in the first line; while it is hidden, rows start at
    // the top and cover that line.
    deleteOthersButton.setBounds (0, (rowHeight - buttonHeight) / 2, juce::jmin (deleteOthersWidth, getWidth()),
                                  buttonHeight);

    for (int i = 0; i < passRows.size(); ++i)
        passRows[i]->setBounds (0, top + i * rowHeight, getWidth(), rowHeight);
}
