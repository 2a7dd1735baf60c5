#include "NestrelProgram.h"
#include "Support/ModelUnderTest.h"

#include <cstring>

namespace {

using namespace Support;

/// The model check speaks of the model as its file does: its elements, its attributes and the objects' names, with the
/// cause first and no text of the program's inside.
TEST_F(NestrelProgram, TheModelCheckSaysWhatIsWrongInTheModelsOwnTerms)
{
    struct Case {
        const char* name;
        const char* text;
        const char* replacement;
        const char* firstError;
    };
    const Case cases[] = {
        {"no solution control", "<Solution_Control/>", "",
         "Error: The model has no Solution_Control, which says how to solve it: add one, such as <Solution_Control/>, "
         "to its Room_Project."},
        {"a cabinet turned by 45 degrees", R"(<Cabinet Name="A01" X_Location="3.0" Z_Location="3")",
         R"(<Cabinet Name="A01" X_Location="3.0" Z_Location="3" Angle="45")",
         R"(Error: Cabinet "A01": it can only be turned in steps of 90 degrees.)"},
        {"a cabinet whose front lies outside the room",
         R"(<Cabinet Name="B06" X_Location="6.0" Z_Location="5.4" Angle="180")",
         R"(<Cabinet Name="B06" X_Location="6.0" Z_Location="8.9" Angle="0")",
         R"(Error: Cabinet "B06": its front lies outside Room "Hall", so no air can pass it: move it in.)"},
        {"a room without sizes", R"(<Room Name="Hall" Width="12 m" Height="3 m" Depth="9.6 m">)",
         R"(<Room Name="Hall">)", R"(Error: Room "Hall": it has no shape: give all its sizes.)"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        std::string hall = exampleText("data-hall.xml");
        ASSERT_NE(hall.find(entry.text), std::string::npos);
        writeFile(path("hall.xml"), hall.replace(hall.find(entry.text), std::strlen(entry.text), entry.replacement));
        const std::string output = expectExit(113, {"-model", path("hall.xml"), "-verifyModel"});
        const std::size_t first = output.find("Error: ");
        ASSERT_NE(first, std::string::npos) << output;
        EXPECT_EQ(output.substr(first, output.find('\n', first) - first), entry.firstError);
        for (const char* internal : {"->", "::", "overlaps", "Raised Floor", "_Floor-"})
            EXPECT_THAT(output, Not(HasSubstr(internal)));
    }
}

} // namespace
