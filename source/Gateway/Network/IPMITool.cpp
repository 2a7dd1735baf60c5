#include "Gateway/Network/IPMITool.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

namespace Gateway {

namespace {

void splitLines(const QByteArray& bytes, std::string& text, std::vector<std::string>& lines)
{
    text = QString::fromUtf8(bytes).replace("\r\n", "\n").toStdString();
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

std::vector<std::string> splitFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = line.find('|', start);
        fields.push_back(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            return fields;
        start = bar + 1;
    }
}

IPMIToolOutput runIPMITool(const IPMIToolRun& run)
{
    IPMIToolOutput output;
    QProcess process;
    // The password reaches the tool in its environment ("-E"), never on its command line, which every user of the
    // computer can read; one inherited from this program's own environment is not passed on to the tool.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("IPMI_PASSWORD");
    if (!run.password.isEmpty())
        environment.insert("IPMI_PASSWORD", run.password);
    process.setProcessEnvironment(environment);
    process.start("ipmiutil", run.arguments, QIODevice::ReadWrite);
    if (!process.waitForStarted(30000)) {
        output.failure = "ipmiutil could not be started: " + process.errorString().toStdString();
        return output;
    }
    process.closeWriteChannel();
    QElapsedTimer clock;
    clock.start();
    while (!process.waitForFinished(1000) && process.state() != QProcess::NotRunning) {
        const bool stopped = run.stop && run.stop();
        const bool late = run.limit.count() > 0 && clock.elapsed() >= run.limit.count();
        if (stopped || late) {
            process.kill();
            process.waitForFinished(-1);
            if (late && !stopped)
                output.failure = "ipmiutil " + run.arguments.value(0).toStdString() + " did not end within " +
                                 std::to_string(run.limit.count() / 1000) + " s and was stopped.";
            return output;
        }
    }
    output.finished = true;
    std::string outputText;
    splitLines(process.readAllStandardError(), output.errorText, output.errorLines);
    splitLines(process.readAllStandardOutput(), outputText, output.outputLines);
    return output;
}

} // namespace Gateway
