// Step order, arrow targets and the preset-submenu test of the preset menu model.
#include "appkit/PresetMenu.h"

#include <algorithm>

namespace marrowind::appkit::presetmenu
{
std::vector<Step> stepOrder (const Model& model)
{
    std::vector<Step> order{ { Step::Default, -1 } };

    for (int c = 0; c < model.categories.size(); ++c)
        for (size_t i = 0; i < model.factory.size(); ++i)
            if (model.factory[i].category == c)
                order.push_back ({ Step::Factory, (int)i });

    for (int i = 0; i < model.user.size(); ++i)
        order.push_back ({ Step::User, i });

    return order;
}

Step stepTarget (const Model& model, bool forward)
{
    const auto order = stepOrder (model);
    const auto n = (int)order.size();

    const auto matches = [&model] (const Step& s)
    {
        if (s.kind != model.currentKind)
            return false;

        // By position: two presets may share a name, and a file's name need not be the preset's.
        if (s.kind == Step::Factory || s.kind == Step::User)
            return s.index == model.currentIndex;

        return true;
    };

    const auto found = std::find_if (order.begin(), order.end(), matches);

    if (found == order.end())
        return order.front();

    const auto b = (int)(found - order.begin());
    return order[(size_t)(forward ? (b + 1) % n : (b - 1 + n) % n)];
}

bool isPresetSubmenu (const Item& item)
{
    if (item.kind != Item::Submenu || item.children.empty())
        return false;

    return std::all_of (item.children.begin(), item.children.end(),
                        [] (const Item& c) { return c.kind == Item::Entry && c.id >= 100 && c.id <= 99999; });
}
} // namespace marrowind::appkit::presetmenu
