#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Shows a lyrics score in the lyrics pane: the hit potential with its band, the hook line, five metrics
    as bars, the strengths and the tips. It has no interaction of its own and lives in a scrolling viewport,
    so its height follows its content.
*/
class ScorePanel final : public juce::Component
{
public:
    ScorePanel() = default;

    /** Lays the content out at this width and returns the height it needs; draws it too when g is given.
        Measuring and drawing go through the same steps, so the height is the height drawn. */
    int render (juce::Graphics* g, int width);

    /** Sizes the panel for its viewport: the viewport's width less its scroll bar, at least 160, and at least
        the viewport's height, more when the content needs it. The position stays. */
    void fitInto (const juce::Viewport&);

    void paint (juce::Graphics&) override;

    /** The hit potential of a score as text: as the service wrote it, so 66.6 reads "66.6" and not as the
        nearest binary fraction. */
    static juce::String hitText (const juce::var& score);

    juce::var score;    // the score object shown; void when there is none
    bool stale = false; // the lyrics changed since the score was made
    bool busy = false;  // a score request is running: the highlights are dimmed

    static constexpr int minimumWidth = 160;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScorePanel)
};
