#include "Foundation/Streams/ElementText.h"

#include "Foundation/Factories/Factory.h"

#include <gmock/gmock.h>

using namespace StreamUtilities;

namespace {

struct Shape {
    bool operator==(const Shape&) const = default;
};

template <int corners>
struct Polygon : Shape {
    double side = 1;

    static std::string getID() { return corners == 3 ? "Plain Triangle" : "Other"; }
    bool operator==(const Polygon&) const = default;
    void write(std::ostream& stream) const { ElementWriter(stream).value("Side Length", side); }
    void read(std::istream& stream) { ElementReader(stream).value("Side Length", side); }
};

using Shapes = Factories::Family<Shape, Polygon<3>, Polygon<4>>;

struct CornerCounter : Shapes::ConstVisitor {
    int corners = 0;
    void visit(const Polygon<3>&) override { corners += 3; }
    void visit(const Polygon<4>&) override { corners += 4; }
};

Shapes::Storage readShape(const std::string& text)
{
    std::istringstream stream(text);
    ElementReader record(stream);
    Shapes::Storage shape;
    record.group("A Shape", [&] {
        int colour = 0;
        EXPECT_FALSE(record.optionalValue("Colour", colour));
        record.product<Shapes>("Type", shape);
    });
    return shape;
}

} // namespace

TEST(ElementText, StoresAProductUnderItsIdentifier)
{
    const Shapes::Storage triangle = Shapes::make(Polygon<3>{{}, 2.5});
    std::ostringstream stream;
    ElementWriter record(stream);
    record.group("A Shape", [&] { record.product<Shapes>("Type", triangle); });
    EXPECT_EQ(stream.str(), "<A Shape>\n<Type> Plain Triangle </Type>\n<Side Length> 2.5 </Side Length>\n</A Shape>\n");
    EXPECT_EQ(readShape(stream.str()), triangle);
    std::ostringstream bare;
    ElementWriter untagged(bare);
    untagged.group("", [&] { untagged.value("", 2.5); });
    EXPECT_EQ(bare.str(), "2.5 ") << "an empty name writes no tags";
    EXPECT_FALSE(readShape("<A   Shape> <Type> </Type> </A\nShape>"));

    EXPECT_THAT([] { readShape("<A Shape> <Type> plain triangle </Type>"); },
                testing::ThrowsMessage<std::runtime_error>("Factory unable to create object of type plain triangle!\n"));
    EXPECT_THROW(readShape("<A Shape> <Type> Other </Type> <Side Length> x </Side Length>"), std::invalid_argument);
    EXPECT_THAT([] { readShape("<A Shape> <Type> </Type> </A Form>"); },
                testing::ThrowsMessage<ParsingError>(
                    "Error reading \nUnable to match phrase: expected </A Shape> but found </A Form>\n"));
}

TEST(Factories, HoldersCopyCompareAndVisitByType)
{
    const Shapes::Storage square = Shapes::make(Polygon<4>());
    Shapes::Storage copy = square;
    EXPECT_EQ(copy, square);
    Shapes::get<Polygon<4>>(copy)->side = 2;
    EXPECT_NE(copy, square);
    EXPECT_NE(Shapes::make(Polygon<3>()), square);

    CornerCounter counter;
    square->accept(counter);
    EXPECT_EQ(counter.corners, 4);
    Factories::VisitorAbstract stranger;
    EXPECT_THAT([&] { copy->accept(stranger); }, testing::ThrowsMessage<std::logic_error>("Invalid visitorAbstract"));
    Factories::ConstVisitorAbstract constStranger;
    EXPECT_THAT([&] { square->accept(constStranger); },
                testing::ThrowsMessage<std::logic_error>("Invalid constVisitorAbstract"));
    using Clashing = Factories::Family<Shape, Polygon<4>, Polygon<5>>;
    EXPECT_THAT([] { Clashing::Factory::instance(); },
                testing::ThrowsMessage<std::logic_error>("Product ID already exists in factory : 'Other'."));
}
