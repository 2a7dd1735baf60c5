#include "SolveJob/SolveRecord.h"

#include "Foundation/Text/Strings.h"

namespace CFDSolveJob {

using namespace EntityModel;

void forEachFinding(const std::vector<EntityError>& findings,
                    const std::function<void(Severity, const std::string&)>& visit)
{
    for (const EntityError& finding : findings) {
        if (finding.getSeverity() != Severity::None)
            visit(finding.getSeverity(), finding.getErrorsOfType(finding.getType()));
        else
            forEachFinding(finding.getErrors(), visit);
    }
}

std::string criticalFindingsText(const std::vector<EntityError>& findings)
{
    std::string text;
    forEachFinding(findings, [&](Severity severity, const std::string& line) {
        if (severity == Severity::Critical)
            text += line + '\n';
    });
    return text;
}

void appendFindings(Attribute& text, const std::vector<EntityError>& findings)
{
    std::vector<std::pair<Severity, std::string>> lines;
    forEachFinding(findings, [&](Severity severity, const std::string& line) { lines.emplace_back(severity, line); });
    appendFindingLines(text, lines);
}

void appendFindingLines(Attribute& text, const std::vector<std::pair<Severity, std::string>>& findings)
{
    std::string lines = text.toString();
    for (const auto& [severity, line] : findings) {
        const char* label = severity == Severity::Critical ? "Critical"
                            : severity == Severity::Error  ? "Error"
                                                           : "Warning";
        lines += '\n' + (label + (": " + line));
    }
    if (!findings.empty())
        text.setValue(Utilities::trim(lines));
}

} // namespace CFDSolveJob
