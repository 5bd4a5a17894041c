#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalo::test
{
    /** The component with this component ID anywhere below root (depth first), if it has the asked type. */
    template<typename ComponentType = juce::Component>
    ComponentType* findChild (juce::Component& root, const juce::String& id)
    {
        for (auto* child : root.getChildren())
        {
            if (child->getComponentID() == id)
                return dynamic_cast<ComponentType*> (child);

            if (auto* found = findChild<ComponentType> (*child, id))
                return found;
        }

        return nullptr;
    }
} // namespace kalo::test
