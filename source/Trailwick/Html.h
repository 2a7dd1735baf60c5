#pragma once

#include <string>
#include <string_view>
#include <vector>

/// The texts of the diagnostics report: one HTML file with its style sheet and script, an accordion entry a section.
/// The builders insert what they are given as it is: data passes `escapeHtml` first.
namespace Trailwick {

enum class HtmlElementKind { Heading1 = 0, Heading2 = 1, Heading3 = 2, Heading4 = 3, Panel = 4, AccordionButton = 5 };

/// Text for an element's content or an attribute value: "&", "<", ">", quotes become entities.
std::string escapeHtml(std::string_view text);

/// A server's HTML status as text, but for bare formatting tags (no attributes): paragraphs, line breaks, emphasis,
/// headings, lists, tables and preformatted text. The status is another computer's text, and a script, a link or an
/// image in it would run or load in the browser of whoever reads the report; its layout still shows.
std::string sanitiseStatusHtml(std::string_view html);

std::string htmlElement(std::string_view content, HtmlElementKind kind, std::string_view id = {},
                        std::string_view cssClass = {});
/// The hidden copy of a section's title that starts its body.
std::string hiddenHeading(std::string_view title);
std::string htmlTable(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows);

std::string htmlPageHead();
std::string htmlTitleBlock(std::string_view buildIdentification);
std::string htmlMenuBlock();
std::string htmlPageFooter();

} // namespace Trailwick
