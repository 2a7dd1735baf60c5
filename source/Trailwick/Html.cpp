#include "Trailwick/Html.h"

#include <regex>

#include <QDateTime>

namespace Trailwick {

namespace {

constexpr std::string_view styleSheet = R"(<style>
button.accordion { background-color: #eee; color: #444; cursor: pointer; padding: 18px; width: 100%; border: none;
  text-align: left; outline: none; font-size: 15px; transition: 0.4s; }
button.accordion.active, button.accordion:hover { background-color: #ccc; }
div.panel { padding: 0 18px; background-color: white; max-height: 0; overflow: hidden;
  transition: max-height 0.2s ease-out; }
.hidden { display: none; }
.vertical-menu { width: 500px; }
.vertical-menu li { background-color: #eee; color: black; display: block; padding: 12px; text-decoration: none; }
table { font-family: sans-serif; border-collapse: collapse; width: 100%; }
td, th { border: 1px solid #dddddd; text-align: left; padding: 8px; }
tr:nth-child(even) { background-color: #dddddd; }
</style>
)";

constexpr std::string_view script = R"(<script>
var acc = document.getElementsByClassName("accordion");
for (var i = 0; i < acc.length; i++) {
  acc[i].onclick = function() {
    this.classList.toggle("active");
    var panel = this.nextElementSibling;
    if (panel.style.maxHeight) {
      panel.style.maxHeight = null;
    } else {
      panel.style.maxHeight = panel.scrollHeight + "px";
    }
  }
}
</script>
)";

std::string now()
{
    const QDateTime time = QDateTime::currentDateTime();
    return time.toString("dd/MM/yyyy").toStdString() + " at " + time.toString("HH:mm:ss").toStdString();
}

} // namespace

std::string escapeHtml(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string sanitiseStatusHtml(std::string_view html)
{
    static const std::regex bareTag(
        "&lt;(/?)(p|br|b|i|em|strong|u|table|thead|tbody|tr|td|th|h[1-6]|ul|ol|li|pre|code|div|span|hr)\\s*/?&gt;",
        std::regex::icase);
    return std::regex_replace(escapeHtml(html), bareTag, "<$1$2>");
}

std::string htmlElement(std::string_view content, HtmlElementKind kind, std::string_view id, std::string_view cssClass)
{
    static constexpr const char* tags[] = {"h1", "h2", "h3", "h4", "div", "button"};
    const std::string tag = tags[static_cast<int>(kind)];
    if (kind == HtmlElementKind::Panel)
        cssClass = "panel";
    else if (kind == HtmlElementKind::AccordionButton)
        cssClass = "accordion";
    std::string out = "<" + tag;
    if (!id.empty())
        out += " id=\"" + escapeHtml(id) + "\"";
    if (!cssClass.empty())
        out += " class=\"" + std::string(cssClass) + "\"";
    return out + ">" + std::string(content) + "</" + tag + ">\n";
}

std::string hiddenHeading(std::string_view title)
{
    return htmlElement(escapeHtml(title), HtmlElementKind::Heading2, {}, "hidden");
}

std::string htmlTable(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows)
{
    std::string out = "<table>\n\t<tr>\n";
    for (const std::string& header : headers)
        out += "\t\t<th>" + header + "</th>\n";
    out += "\t</tr>\n";
    for (const auto& row : rows) {
        out += "\t<tr>\n";
        for (const std::string& cell : row)
            out += "\t\t<td>" + cell + "</td>\n";
        out += "\t</tr>\n";
    }
    return out + "</table>\n";
}

std::string htmlPageHead()
{
    return "<html>\n<head>\n<title>Orvix Diagnostics Report</title>\n"
           "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/>\n" +
           std::string(styleSheet) + "</head>\n<body>\n";
}

std::string htmlTitleBlock(std::string_view buildIdentification)
{
    return htmlElement("Orvix Diagnostics Report", HtmlElementKind::Heading1) +
           "Diagnostics Tool Build ID: " + escapeHtml(buildIdentification) + "<br>\n" + "Report Started on " + now() +
           "<br>\n";
}

std::string htmlMenuBlock()
{
    return "<div class=\"vertical-menu\"><ul>\n</ul>\n</div>\n";
}

std::string htmlPageFooter()
{
    return "Report Completed on " + now() + "<br>\n" + std::string(script) + "</body>\n</html>\n";
}

} // namespace Trailwick
