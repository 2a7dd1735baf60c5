#include "Gateway/ExpressionBuilder.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

#include <map>
#include <sstream>

using namespace ExpressionBuilder;

namespace {

using String = std::unique_ptr<Element<std::string>>;

String text(std::string value)
{
    return std::make_unique<ElementConstant<std::string>>(std::move(value));
}

String variable(std::string name)
{
    return std::make_unique<ElementVariable<std::string>>(std::move(name));
}

String joined(String left, String right)
{
    return std::make_unique<ElementFunctional<std::plus<void>, std::string, std::string>>(std::move(left),
                                                                                          std::move(right));
}

std::unique_ptr<Element<bool>> matches(std::string pattern, String subject)
{
    return std::make_unique<ElementFunctional<RegularExpressionMatchOperator, std::string, std::string>>(
        text(std::move(pattern)), std::move(subject));
}

/// Variables that are trees of their own.
class Variables final : public VariableCollectionAbstract {
public:
    const ElementAbstract* getVariable(const std::string& name) const override
    {
        const auto found = trees.find(name);
        return found == trees.end() ? nullptr : found->second.get();
    }
    std::unique_ptr<VariableCollectionAbstract> clone() const override { return nullptr; }

    std::map<std::string, std::unique_ptr<ElementAbstract>> trees;
};

struct OperatorCase {
    std::string operation; // extract, match, modify, split (by pattern), literal (split by separator)
    std::string pattern;
    std::string replacement;
    std::string subject;
    int piece;
};

std::string apply(const OperatorCase& c)
{
    if (c.operation == "extract")
        return RegularExpressionOperator{}(c.pattern, c.subject);
    if (c.operation == "match")
        return RegularExpressionMatchOperator{}(c.pattern, c.subject) ? "1" : "0";
    if (c.operation == "modify")
        return RegularExpressionModifyOperator{}(c.pattern, c.replacement, c.subject);
    if (c.operation == "split")
        return RegularExpressionSplitOperator{}(c.pattern, c.subject, c.piece);
    return SplitOperator{}(c.pattern, c.subject, c.piece);
}

TEST(ExpressionOperators, ExtractSplitMatchAndReplaceAsPerlDoes)
{
    const OperatorCase cases[] = {
        {"extract", "R[0-9]+", "", "Hall A/R12/U5", 0},
        {"extract", "R[0-9]+", "", "none", 0},
        {"extract", "(", "", "a(b", 0},
        {"extract", "\\d+(?=\\s*kW)", "", "Load 12.5 kW, 40 kW", 0},
        {"extract", "é/(\\w+)", "", "Salle é/R2", 0},
        {"extract", "^$", "", "", 0},
        {"match", "^CRAC", "", "CRAC07", 0},
        {"match", "^CRAC", "", "crac07", 0},
        {"match", "^$", "", "", 0},
        {"match", "[", "", "[", 0},
        {"modify", "^CRAC(\\d+)", "Cooler \\1", "CRAC07", 0},
        {"modify", "0", "x", "1000", 0},
        {"modify", "(\\w)(\\d)", "\\2\\1", "a1 b2 c3", 0},
        {"modify", "(", "x", "a(b", 0},
        {"modify", "^PDU", "Power", "UPS", 0},
    };
    std::vector<OperatorCase> all(std::begin(cases), std::end(cases));
    for (const auto& subject : {"Hall A/R12/U5", "a,,b", "1.5", "", "/lead/trail/", "x"})
        for (const auto& [operation, pattern] : {std::pair{"literal", "/"},
                                                 {"literal", ","},
                                                 {"literal", "."},
                                                 {"split", "."},
                                                 {"split", "[/ ]"},
                                                 {"split", ",+"},
                                                 {"split", "("}})
            for (int piece = -1; piece <= 4; ++piece)
                all.push_back({operation, pattern, "", subject, piece});

    Support::TempDir folder;
    std::ostringstream input;
    for (const auto& c : all)
        input << c.operation << '\t' << c.pattern << '\t' << c.replacement << '\t' << c.subject << '\t' << c.piece
              << '\n';
    Support::writeFile(folder / "cases", input.str());
    const auto judge = Support::run(
        {"perl", Support::sourcePath("tests/Gateway/regex-judge.pl"), folder / "cases", folder / "expected"});
    ASSERT_EQ(judge.exitCode, 0) << judge.output;
    std::istringstream expected(Support::readFile(folder / "expected"));
    for (const auto& c : all) {
        std::string line;
        ASSERT_TRUE(std::getline(expected, line));
        EXPECT_EQ(apply(c), line) << c.operation << " /" << c.pattern << "/ on '" << c.subject << "' piece " << c.piece;
    }
}

TEST(ExpressionElements, VariablesResolveThroughOtherTreesAndCirclesAreNamed)
{
    Variables variables;
    variables.trees["Name"] = text("CRAC07");
    variables.trees["Label"] = joined(variable("Name"), text(" unit"));
    variables.trees["Self"] = variable("Self");
    variables.trees["A"] = variable("B");
    variables.trees["B"] = joined(text("x"), variable("A"));
    variables.trees["Flag"] = matches(".", text("y"));

    const auto label = variable("Label");
    label->validate(variables);
    EXPECT_EQ(label->get(variables), "CRAC07 unit");
    EXPECT_FALSE(label->isConstant());

    const auto nameOfCircle = [&](const std::string& start) {
        try {
            variables.trees.at(start)->validate(variables);
        } catch (const CircularDependency& circle) {
            EXPECT_STREQ(circle.what(), "Circular Dependency");
            return circle.name;
        }
        return std::string("(no circle)");
    };
    EXPECT_EQ(nameOfCircle("Self"), "Self");
    EXPECT_EQ(nameOfCircle("A"), "B");
    EXPECT_EQ(nameOfCircle("B"), "A");
    EXPECT_EQ(nameOfCircle("Label"), "(no circle)");

    try {
        joined(text("a"), variable("Nowhere"))->validate(variables);
        ADD_FAILURE() << "validated";
    } catch (const MissingVariable& missing) {
        EXPECT_STREQ(missing.what(), "Missing Variable");
        EXPECT_EQ(missing.name, "Nowhere");
    }
    EXPECT_THROW(
        {
            try {
                variable("Flag")->validate(variables);
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "Variable has invalid Return Type");
                throw;
            }
        },
        std::runtime_error);
    try {
        variable("Flag")->get(variables);
        ADD_FAILURE() << "evaluated";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Variable is of wrong type");
    }
}

TEST(ExpressionElements, AConstantConditionValidatesOnlyTheBranchThatItTakes)
{
    const Variables variables;
    const auto conditional = [](bool constant, String whenTrue, String whenFalse) {
        return std::make_unique<ElementConditional<std::string>>(
            matches("^a", constant ? text("abc") : variable("Nowhere")), std::move(whenTrue), std::move(whenFalse));
    };
    const auto taken = conditional(true, text("yes"), variable("Nowhere"));
    EXPECT_NO_THROW(taken->validate(variables));
    EXPECT_TRUE(taken->isConstant());
    EXPECT_EQ(taken->get(variables), "yes");

    EXPECT_THROW(conditional(false, text("yes"), variable("Nowhere"))->validate(variables), MissingVariable);
    EXPECT_FALSE(conditional(true, variable("Nowhere"), text("no"))->isConstant());
    try {
        conditional(true, nullptr, text("no"))->validate(variables);
        ADD_FAILURE() << "validated";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "No Element in container");
    }
    EXPECT_THROW(joined(text("a"), nullptr)->validate(variables), std::runtime_error);
    EXPECT_FALSE(joined(text("a"), nullptr)->isConstant());
}

TEST(ExpressionElements, ClonesAreDeepAndEqualOnlyToLikeTrees)
{
    const auto build = [](std::string constant) {
        return std::make_unique<ElementConditional<std::string>>(
            matches("^CRAC", variable("Name")),
            std::make_unique<ElementFunctional<RegularExpressionModifyOperator, std::string, std::string, std::string>>(
                text("^CRAC"), text(std::move(constant)), variable("Name")),
            std::make_unique<ElementFunctional<SplitOperator, std::string, std::string, int>>(
                text("/"), variable("Name"), std::make_unique<ElementConstant<int>>(2)));
    };
    const auto tree = build("Cooler ");
    const auto copy = tree->cloneElement();
    EXPECT_EQ(copy->getElementType(), ElementType::Conditional);
    EXPECT_EQ(copy->getReturnType(), ReturnType::String);
    EXPECT_TRUE(copy->isEqual(*tree));
    EXPECT_TRUE(tree->isEqual(*copy));
    EXPECT_FALSE(build("Cooler")->isEqual(*tree));
    EXPECT_FALSE(text("a")->isEqual(*variable("a")));
    EXPECT_FALSE(joined(text("a"), nullptr)->isEqual(*joined(text("a"), nullptr)));

    Variables variables;
    variables.trees["Name"] = text("CRAC07");
    EXPECT_EQ(static_cast<const Element<std::string>&>(*copy).get(variables), "Cooler 07");
    variables.trees["Name"] = text("Hall A/R12/U5");
    EXPECT_EQ(static_cast<const Element<std::string>&>(*copy).get(variables), "U5");
}

} // namespace
