// The reference in docs/model-format.md is made from the definitions. With UPDATE_DOCS=1 this test rewrites it.

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace EntityModel;

namespace {

constexpr std::string_view marker =
    "<!-- All below is made from config/*DataDefinition.xml: see docs/architecture.md. -->\n";

std::string code(TypeRef name)
{
    return '`' + name.getElementName() + '`';
}

std::string linkTo(TypeRef type)
{
    std::string anchor = type.getElementName();
    std::ranges::transform(anchor, anchor.begin(), [](unsigned char c) { return std::tolower(c); });
    return fmt::format("[{}](#{})", type.getElementName(), anchor);
}

std::string joined(const std::vector<TypeRef>& names, std::string (*format)(TypeRef))
{
    std::string text;
    for (const TypeRef name : names)
        text += (text.empty() ? "" : ", ") + format(name);
    return text;
}

std::string unitOf(const Unit* unit)
{
    return unit && !unit->symbol.empty() ? std::string(unit->symbol) : "";
}

std::string rangeOf(const Definition& number)
{
    const auto shown = [&](double limit) { return number.unit ? number.unit->fromSI(limit) : limit; };
    std::string text;
    if (std::isfinite(number.minimum))
        text += fmt::format(", {} {:.9g}", number.excludesMinimum ? "above" : "from", shown(number.minimum));
    if (std::isfinite(number.maximum))
        text += fmt::format(", up to {:.9g}", shown(number.maximum));
    return text;
}

std::string valuesOf(const Definition& value)
{
    if (value.kind == Kind::Choice)
        return formatOptions(value);
    if (value.kind == Kind::YesNo)
        return "Yes, No";
    if (value.isReferring())
        return (value.holdsOneEntity() ? "id of " : "ids of ") + joined(value.options, linkTo);
    if (value.kind == Kind::Counted)
        return "any number of " + code(value.members.front().type);
    return std::string(kindName(value.kind)) + rangeOf(value);
}

/// The section of one entity type.
class Section {
public:
    explicit Section(const Definition& entity) : entity_(entity) { collect(entity, "", 0); }

    const std::vector<TypeRef>& children() const { return children_; }

    std::string text() const
    {
        std::string text = fmt::format("\n### {}\n\n{}\n", entity_.type.getElementName(), entity_.description);
        if (!children_.empty())
            text += "\nIt may hold: " + joined(children_, linkTo) + ".\n";
        if (!settings_.empty())
            text +=
                "\n| attribute | group | values | unit | default | meaning |\n|---|---|---|---|---|---|\n" + settings_;
        if (!results_.empty())
            text += "\n| result | group | unit | meaning |\n|---|---|---|---|\n" + results_;
        return text;
    }

private:
    void collect(const Definition& group, const std::string& path, Flags flags)
    {
        for (const Definition& member : group.members) {
            const Flags all = flags | member.flags;
            if (all & Hidden)
                continue;
            if (member.isOwning())
                std::ranges::copy(member.options, std::back_inserter(children_));
            else if (member.kind != Kind::Group && !isHistory(group, member))
                addRow(member, path, all);
            else if (!member.description.empty() && !all)
                settings_ += fmt::format("| | {} | | | | {} |\n", member.type.getElementName(), member.description);
            if (member.isComposite())
                collect(member, (path.empty() ? "" : path + '.') + member.type.getElementName(), all);
        }
    }

    /// The curve over time that each result has.
    static bool isHistory(const Definition& group, const Definition& member)
    {
        return group.type == Simulation_Results_t && std::ranges::any_of(group.members, [&](const Definition& result) {
                   return member.type.getName() == result.type.getName() + " Curve";
               });
    }

    void addRow(const Definition& value, const std::string& path, Flags flags)
    {
        const std::string unit =
            value.kind == Kind::Curve ? unitOf(value.xUnit) + ", " + unitOf(value.unit) : unitOf(value.unit);
        if (flags & (ReadOnly | Derived))
            results_ += fmt::format("| {} | {} | {} | {} |\n", code(value.type), path, unit, value.description);
        else
            settings_ += fmt::format("| {} | {} | {} | {} | {} | {} |\n", code(value.type), path, valuesOf(value), unit,
                                     formatValue(value, {value.defaultValue}), value.description);
    }

    const Definition& entity_;
    std::vector<TypeRef> children_;
    std::string settings_, results_;
};

/// Of every type that a model can hold.
std::string reference(const DataFactory& factory)
{
    std::vector<TypeRef> types{Room_Project_t, Cabinet_Project_t, Quorvane_Solver_Project_t};
    std::map<std::string, std::string> sections;
    for (std::size_t i = 0; i < types.size(); ++i) {
        const Section section(*factory.findDefinition(types[i]));
        sections[types[i].getName()] = section.text();
        for (const TypeRef child : section.children())
            if (std::ranges::find(types, child) == types.end())
                types.push_back(child);
    }
    std::string text;
    for (const auto& [name, section] : sections)
        text += section;
    return text;
}

} // namespace

TEST(ModelFormat, DocumentListsTheDefinitionsAsTheyAre)
{
    const std::string path = Support::sourcePath("docs/model-format.md"), document = Support::readFile(path);
    const std::size_t start = document.find(marker);
    ASSERT_NE(start, std::string::npos);
    const std::string current = document.substr(0, start + marker.size()) + reference(modelDataFactory());
    if (std::getenv("UPDATE_DOCS"))
        Support::writeFile(path, current);
    EXPECT_TRUE(Support::readFile(path) == current)
        << "Run this test with UPDATE_DOCS=1 to bring " << path << " up to date";
}
