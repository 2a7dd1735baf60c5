#include "CFDGenerator/Translator.h"

#include "CFDGenerator/Translators/Families.h"

#include <unordered_map>

namespace CFDGenerator {

namespace {

void collect(const Part& part, std::vector<const Part*>& parts)
{
    parts.push_back(&part);
    const bool isLumped = part.getType() == Component_t && part.getEntity().choice(Modelling_Level_t) != Detailed_t;
    for (const auto& child : part.getChildren())
        if (!isLumped || child->getType() != Subcomponent_Group_t)
            collect(*child, parts);
}

} // namespace

const Translators& translators()
{
    static const Translators all = [] {
        Translators list;
        for (const auto family : families)
            for (const Translator& translator : family())
                list.push_back(translator);
        return list;
    }();
    return all;
}

std::vector<const Part*> modelledParts(const Part& model)
{
    std::vector<const Part*> parts;
    collect(model, parts);
    return parts;
}

void forEachTranslation(const Part& model, const std::function<void(const Translator&, const Part&)>& visit)
{
    std::unordered_map<TypeRef, std::vector<const Part*>> partsOfType;
    for (const Part* part : modelledParts(model))
        partsOfType[part->getType()].push_back(part);
    for (const Translator& translator : translators())
        for (const Part* part : partsOfType[translator.type])
            visit(translator, *part);
}

} // namespace CFDGenerator
