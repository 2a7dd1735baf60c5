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
    std::string lines = text.toString();
    forEachFinding(findings, [&](Severity severity, const std::string& line) {
        const char* label = severity == Severity::Critical ? "Critical"
                            : severity == Severity::Error  ? "Error"
                                                           : "Warning";
        lines += '\n' + (label + (": " + line));
    });
    if (!findings.empty())
        text.setValue(Utilities::trim(lines));
}

} // namespace CFDSolveJob
