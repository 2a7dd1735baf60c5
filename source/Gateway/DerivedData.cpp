#include "Gateway/DerivedData.h"

#include "EntityModel/Attribute.h"
#include "Gateway/GatewayTypes.h"

namespace Gateway {

using namespace ExpressionBuilder;
using EntityModel::Attribute;
using EntityModel::CompositeAttribute;
using String = std::unique_ptr<Element<std::string>>;

namespace {

String constant(std::string text)
{
    return std::make_unique<ElementConstant<std::string>>(std::move(text));
}

String variable(std::string name)
{
    return std::make_unique<ElementVariable<std::string>>(std::move(name));
}

bool textIs(const CompositeAttribute& group, const EntityModel::AttributePath& path, TypeRef type)
{
    return group.text(path) == type.getName();
}

/// The items of a counted group, or null when it is missing or of another kind.
const CompositeAttribute* countedList(const CompositeAttribute& definition, const EntityModel::AttributePath& path)
{
    const Attribute* list = definition.findAttribute(path);
    return list && list->getKind() == EntityModel::Kind::Counted ? list->getComposite() : nullptr;
}

String buildSplit(const CompositeAttribute& definition)
{
    const std::string column = definition.text(Column_t);
    const int element = static_cast<int>(definition.integer(Split_Options_t / Element_Number_t));
    auto number = std::make_unique<ElementConstant<int>>(element);
    if (textIs(definition, Split_Options_t / Type_t, Expression_t))
        return std::make_unique<ElementFunctional<RegularExpressionSplitOperator, std::string, std::string, int>>(
            constant(definition.text(Split_Options_t / Expression_t)), variable(column), std::move(number));
    return std::make_unique<ElementFunctional<SplitOperator, std::string, std::string, int>>(
        constant(definition.text(Split_Options_t / Text_t)), variable(column), std::move(number));
}

String buildConcatenate(const CompositeAttribute& definition)
{
    const CompositeAttribute* items = countedList(definition, Concatenate_Options_t / Concatenate_Items_t);
    if (!items)
        return nullptr;
    String result;
    for (const auto& entry : items->attributes()) {
        const CompositeAttribute* item = entry ? entry->getComposite() : nullptr;
        if (!item)
            continue;
        String part;
        if (textIs(*item, Type_t, Column_t))
            part = variable(item->text(Column_t));
        else if (textIs(*item, Type_t, Text_t))
            part = constant(item->text(Text_t));
        else
            throw std::runtime_error("Invalid options");
        result = result ? std::make_unique<ElementFunctional<std::plus<void>, std::string, std::string>>(
                              std::move(result), std::move(part))
                        : std::move(part);
    }
    return result;
}

String buildMap(const CompositeAttribute& definition)
{
    const std::string column = definition.text(Column_t);
    const CompositeAttribute* items = countedList(definition, Map_Options_t / Map_Items_t);
    if (!items)
        return nullptr;
    // Built from the last item to the first, so that the first item whose condition matches decides.
    String chain = variable(column);
    for (auto entry = items->attributes().rbegin(); entry != items->attributes().rend(); ++entry) {
        const CompositeAttribute* item = *entry ? (*entry)->getComposite() : nullptr;
        if (!item)
            continue;
        const std::string condition = item->text(Condition_t);
        auto matches = std::make_unique<ElementFunctional<RegularExpressionMatchOperator, std::string, std::string>>(
            constant(condition), variable(column));
        String result;
        if (textIs(*item, Type_t, Expression_t))
            result = std::make_unique<
                ElementFunctional<RegularExpressionModifyOperator, std::string, std::string, std::string>>(
                constant(condition), constant(item->text(Expression_t)), variable(column));
        else
            result = constant(item->text(Text_t));
        chain =
            std::make_unique<ElementConditional<std::string>>(std::move(matches), std::move(result), std::move(chain));
    }
    return chain;
}

} // namespace

std::unique_ptr<ElementAbstract> buildDerivedDataVariables(const CompositeAttribute* definition)
{
    if (!definition)
        return nullptr;
    const CompositeAttribute& options = *definition;
    if (textIs(options, Operation_t, Extract_t))
        return std::make_unique<ElementFunctional<RegularExpressionOperator, std::string, std::string>>(
            constant(options.text(Extract_Options_t / Expression_t)), variable(options.text(Column_t)));
    if (textIs(options, Operation_t, Split_t))
        return buildSplit(options);
    if (textIs(options, Operation_t, Concatenate_t))
        return buildConcatenate(options);
    if (textIs(options, Operation_t, Map_t))
        return buildMap(options);
    return nullptr;
}

} // namespace Gateway
