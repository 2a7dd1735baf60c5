#include "Trailwick/Html.h"

#include <gtest/gtest.h>

namespace {

using Trailwick::HtmlElementKind;

TEST(ReportHtml, ElementsAndTablesCarryTheirTagsClassesAndCellsAsGiven)
{
    using Trailwick::htmlElement;
    EXPECT_EQ(htmlElement("", HtmlElementKind::Heading3), "<h3></h3>\n");
    EXPECT_EQ(htmlElement("T", HtmlElementKind::Heading2, {}, "hidden"), "<h2 class=\"hidden\">T</h2>\n");
    EXPECT_EQ(htmlElement("<b>x</b>", HtmlElementKind::Heading4, "a1", "c"), "<h4 id=\"a1\" class=\"c\"><b>x</b></h4>\n");
    EXPECT_EQ(htmlElement("body", HtmlElementKind::Panel), "<div class=\"panel\">body</div>\n");
    EXPECT_EQ(htmlElement("Title", HtmlElementKind::AccordionButton), "<button class=\"accordion\">Title</button>\n");

    using Trailwick::htmlTable;
    EXPECT_EQ(htmlTable({}, {}), "<table>\n\t<tr>\n\t</tr>\n</table>\n");
    EXPECT_EQ(htmlTable({"Name", "Size"}, {{"a", "1"}, {"<i>b</i>"}}),
              "<table>\n\t<tr>\n\t\t<th>Name</th>\n\t\t<th>Size</th>\n\t</tr>\n"
              "\t<tr>\n\t\t<td>a</td>\n\t\t<td>1</td>\n\t</tr>\n\t<tr>\n\t\t<td><i>b</i></td>\n\t</tr>\n</table>\n");
}

TEST(ReportHtml, ThePageOpensWithItsStyleAndClosesWithItsScript)
{
    const std::string head = Trailwick::htmlPageHead();
    EXPECT_EQ(head.substr(0, head.find("<style>")),
              "<html>\n<head>\n<title>Orvix Diagnostics Report</title>\n"
              "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/>\n");
    EXPECT_TRUE(head.ends_with("</style>\n</head>\n<body>\n"));
    EXPECT_EQ(Trailwick::htmlMenuBlock(), "<div class=\"vertical-menu\"><ul>\n</ul>\n</div>\n");
    const std::string footer = Trailwick::htmlPageFooter();
    EXPECT_TRUE(footer.starts_with("Report Completed on ")) << footer;
    EXPECT_NE(footer.find(" at "), std::string::npos);
    EXPECT_TRUE(footer.ends_with("</script>\n</body>\n</html>\n"));
    EXPECT_TRUE(Trailwick::htmlTitleBlock("B 7").starts_with(
        "<h1>Orvix Diagnostics Report</h1>\nDiagnostics Tool Build ID: B 7<br>\nReport Started on "));
}

} // namespace
