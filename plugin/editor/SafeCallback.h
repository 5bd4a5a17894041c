#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

namespace kalo
{
    /** Wraps a callback handed to the client, a timer or a menu so that it runs only while the component that
        asked still exists, with that component as its first argument. Answers may arrive after a window has
        closed. */
    template<typename ComponentType, typename Callback>
    auto whileAlive (ComponentType& component, Callback callback)
    {
        return [safe = juce::Component::SafePointer<ComponentType> (&component),
                callback = std::move (callback)] (auto&&... args)
        {
            if (auto* alive = safe.getComponent())
                callback (*alive, std::forward<decltype (args)> (args)...);
        };
    }

    /** As whileAlive, and only while the component still shows the song the request was made for: an answer
        for a song the user has left behind has nothing left to change. */
    template<typename ComponentType, typename Callback>
    auto whileSameSong (ComponentType& component, juce::String songId, Callback callback)
    {
        return whileAlive (
            component,
            [songId = std::move (songId), callback = std::move (callback)] (ComponentType& alive, auto&&... args)
            {
                if (alive.getSongId() == songId)
                    callback (alive, std::forward<decltype (args)> (args)...);
            });
    }
} // namespace kalo
