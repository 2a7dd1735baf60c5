#include "Foundation/Progress/ToolProgress.h"

#include <algorithm>

namespace Tools {

int ToolProgress::pushSection(int start, int end)
{
    sections_.push_back({start, end, 0});
    return getSectionIndex();
}

void ToolProgress::popSection(int index)
{
    if (!sections_.empty() && (index == -1 || index == getSectionIndex()))
        sections_.pop_back();
    else
        sections_.clear();
}

void ToolProgress::setSectionSteps(int count)
{
    if (sections_.empty())
        totalProgressSteps(count);
    else
        sections_.back().count = count;
}

void ToolProgress::reportScaledProgressStep(int step, const Additional* additional)
{
    for (auto section = sections_.rbegin(); section != sections_.rend(); ++section) {
        const double start = section->start;
        const double end = section->end;
        const double fraction = section->count == 0 ? 1.0 : static_cast<double>(step) / section->count;
        step = static_cast<int>(std::max(start, std::min(end, start + (end - start) * fraction)));
    }
    progressStep(step, additional);
}

} // namespace Tools
