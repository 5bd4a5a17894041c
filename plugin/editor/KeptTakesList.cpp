#include "plugin/editor/KeptTakesList.h"

#include "plugin/text/TextMarks.h"
#include "plugin/editor/Palette.h"

namespace
{
    const juce::String sendingText ("Sending" + kalo::ellipsis);

    constexpr int sendWidth = 86;
    constexpr int showWidth = 104;
    constexpr int buttonGap = 6;
    constexpr int buttonHeight = 24;

    /** When a take was sung: the time alone for today, else the day and the time. */
    juce::String whenText (juce::Time when)
    {
        const auto now = juce::Time::getCurrentTime();
        const auto sameDay = when.getYear() == now.getYear() && when.getDayOfYear() == now.getDayOfYear();
        return when.formatted (sameDay ? "today %H:%M" : "%d %b %H:%M");
    }

    /** A line of a list: its rule, and its text on one line where it fits, else in two halves on two. */
    void paintLine (juce::Graphics& g, const juce::Component& line, juce::Rectangle<int> area, const juce::String& text,
                    const juce::String& first, const juce::String& second)
    {
        g.setColour (kalo::line);
        g.fillRect (0, line.getHeight() - 1, line.getWidth(), 1);

        const juce::Font font (12.0f, juce::Font::plain);
        g.setFont (font);
        g.setColour (kalo::paper);

        if (font.getStringWidthFloat (text) <= (float) area.getWidth())
        {
            g.drawText (text, area, juce::Justification::centredLeft, true);
            return;
        }

        auto lines = area.withSizeKeepingCentre (area.getWidth(), 28);
        g.drawText (first, lines.removeFromTop (14), juce::Justification::centredLeft, true);
        g.setColour (kalo::dust);
        g.drawText (second, lines, juce::Justification::centredLeft, true);
    }
} // namespace

/** One kept take: its line of text and its two buttons. */
class KeptTakesList::Row final : public juce::Component
{
public:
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

        if (isSending)
        {
            sendButton.setButtonText (sendingText);
            sendButton.setEnabled (false);
        }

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

    void focusOfChildComponentChanged (FocusChangeType) override { keepFocusedLineInView (*this); }

    void resized() override
    {
        auto area = getLocalBounds();
        showButton.setBounds (area.removeFromRight (showWidth).withSizeKeepingCentre (showWidth, buttonHeight));
        area.removeFromRight (buttonGap);
        sendButton.setBounds (area.removeFromRight (sendWidth).withSizeKeepingCentre (sendWidth, buttonHeight));
        area.removeFromRight (buttonGap + 4);
        textArea = area;
    }

    // Too narrow for one line: which take and where on one, how long and when under it.
    void paint (juce::Graphics& g) override { paintLine (g, *this, textArea, text, where, what); }

    kalo::KeptTake take;
    juce::String text, where, what;
    juce::TextButton sendButton { "Send again" };
    juce::TextButton showButton { "Show in folder" };
    juce::Rectangle<int> textArea;
};

//==============================================================================
void keepFocusedLineInView (juce::Component& line)
{
    auto* viewport = line.findParentComponentOfClass<juce::Viewport>();

    if (viewport == nullptr || ! line.hasKeyboardFocus (true))
        return;

    // The line's place in what the viewport shows: the list may sit below others in it.
    const auto top = viewport->getViewedComponent()->getLocalPoint (&line, juce::Point<int>()).y;
    const auto bottom = top + line.getHeight();
    const auto y = juce::jmax (viewport->getViewPositionY(), bottom - viewport->getViewHeight());
    viewport->setViewPosition (0, juce::jmin (y, top));
}

//==============================================================================
KeptTakesList::KeptTakesList() = default;

KeptTakesList::~KeptTakesList() = default;

juce::String KeptTakesList::describe (const kalo::KeptTake& t)
{
    return whereText (t) + kalo::separator + whatText (t);
}

juce::String KeptTakesList::whereText (const kalo::KeptTake& t)
{
    return "Take " + juce::String (t.record.takeNumber) + kalo::separator + "from "
           + juce::String (t.record.offsetMs.value_or (0) / 1000.0, 2) + " s";
}

juce::String KeptTakesList::whatText (const kalo::KeptTake& t)
{
    return juce::String (t.seconds, 1) + " s" + kalo::separator + whenText (t.record.recordedAt);
}

juce::String KeptTakesList::countText (int numTakes)
{
    return juce::String (numTakes) + (numTakes == 1 ? " take" : " takes") + " not in KALO yet";
}

void KeptTakesList::setTakes (const juce::Array<kalo::KeptTake>& takes,
                              const std::function<bool (const juce::File&)>& sending)
{
    rows.clear();

    for (const auto& t : takes)
        addAndMakeVisible (rows.add (new Row (*this, t, sending (t.file))));

    setSize (getWidth(), rows.size() * rowHeight);
    resized();
}

juce::String KeptTakesList::getRowText (int row) const
{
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
    for (int i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (0, i * rowHeight, getWidth(), rowHeight);
}

//==============================================================================

namespace
{
    const char* const playText = "Play";
    const char* const stopText = "Stop";

    constexpr int playWidth = 54;
    constexpr int sendPassWidth = 58;
    constexpr int deleteWidth = 64;
    constexpr int deleteOthersWidth = 176;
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

        if (isSending)
        {
            sendButton.setButtonText (sendingText);
            sendButton.setEnabled (false);
            deleteButton.setEnabled (false);
        }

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

        for (auto [button, width] : { std::pair { &deleteButton, deleteWidth },
                                      std::pair { &sendButton, sendPassWidth }, std::pair { &playButton, playWidth } })
        {
            button->setBounds (area.removeFromRight (width).withSizeKeepingCentre (width, buttonHeight));
            area.removeFromRight (buttonGap);
        }

        area.removeFromRight (4);
        textArea = area;
    }

    // Too narrow for one line: which pass and where on one, how long under it.
    void paint (juce::Graphics& g) override { paintLine (g, *this, textArea, text, where, length); }

    void showPlaying (bool playing)
    {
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
    return "Pass " + juce::String (p.record.pass.value_or (0)) + kalo::separator + "from "
           + juce::String (p.record.offsetMs.value_or (0) / 1000.0, 2) + " s";
}

juce::String PassesList::lengthText (const kalo::KeptTake& p) { return juce::String (p.seconds, 1) + " s"; }

juce::String PassesList::countText (int numPasses)
{
    return juce::String (numPasses) + (numPasses == 1 ? " pass" : " passes") + " to choose from";
}

void PassesList::setPasses (const juce::Array<kalo::KeptTake>& passes, const FileTest& sending, const FileTest& playing)
{
    passRows.clear();

    for (const auto& p : passes)
        addAndMakeVisible (passRows.add (new Row (*this, p, sending (p.file))));

    showPlaying (playing);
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
    if (offer == isOfferingToDeleteOthers())
        return;

    deleteOthersButton.setVisible (offer);
    setSize (getWidth(), getNumRows() * rowHeight);
    resized();
}

int PassesList::countOtherThan (const juce::File& file) const
{
    return (int) std::count_if (passRows.begin(), passRows.end(),
                                [&] (const Row* row) { return row->pass.file != file; });
}

juce::String PassesList::getRowText (int row) const
{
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
    deleteOthersButton.setBounds (0, (rowHeight - buttonHeight) / 2, juce::jmin (deleteOthersWidth, getWidth()),
                                  buttonHeight);

    for (int i = 0; i < passRows.size(); ++i)
        passRows[i]->setBounds (0, top + i * rowHeight, getWidth(), rowHeight);
}
