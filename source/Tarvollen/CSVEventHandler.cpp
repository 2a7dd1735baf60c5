#include "Tarvollen/CSVEventHandler.h"

#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/Environment.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Text/Numbers.h"
#include "Foundation/Zip/OutputFile.h"

#include <cmath>
#include <thread>

namespace SolverExchange::CSV {
namespace {

using namespace OrvixSDK::Model;
using OrvixSDK::check;
using OrvixSDK::SolverEvent;
using OrvixSDK::Tools::String;
using OrvixSDK::Tools::toString;

constexpr const char* requestFile = "solver.csv";
constexpr const char* answerFile = "client.csv";
constexpr const char* solverBeatFile = "solver.heartbeat";
constexpr const char* clientBeatFile = "client.heartbeat";
constexpr std::chrono::milliseconds pollInterval(10);

void replaceFile(const std::string& path, const std::string& contents)
{
    FileSystem::OutputFile file(path);
    file << contents;
    file.commit();
}

std::int32_t typeOf(const IAttribute& attribute)
{
    std::int32_t type = 0;
    check(attribute, attribute.getAttributeType(false, type));
    return type;
}

std::int32_t accessOf(const IAttribute& attribute)
{
    std::int32_t access = 0;
    check(attribute, attribute.getAccessType(access));
    return access;
}

std::string textOf(IAttribute& attribute)
{
    if (!AccessType::allowsReading(accessOf(attribute)))
        return {};
    if (typeOf(attribute) == AttributeTypeId::Float)
        return Utilities::toText(OrvixSDK::Value(attribute).get());
    String text;
    check(attribute, attribute.getString(text, ValueIndex::Current));
    return toString(text);
}

/// The model's own conversions would read "2,5" as 2, and "no" as Yes.
bool fitsType(const std::string& text, std::int32_t type)
{
    switch (type) {
    case AttributeTypeId::Int: return Utilities::parseNumber<int>(text).has_value();
    case AttributeTypeId::Float: return std::isfinite(Utilities::parseNumber<float>(text).value_or(NAN));
    case AttributeTypeId::Bool: return text == "Yes" || text == "No";
    default: return true;
    }
}

std::string nameOf(const IEntity& entity, bool full)
{
    String name;
    check(entity, entity.getEntityFullName(full, name));
    return toString(name);
}

/// The values of an entity, without those of the entities in it.
std::vector<IAttribute*> valuesOf(ICompositeAttribute& group)
{
    std::vector<IAttribute*> values;
    std::uint64_t count = 0;
    check(group, group.getNumberOfAttributes(false, count));
    for (std::uint64_t i = 0; i < count; ++i) {
        IAttribute* member = nullptr;
        check(group, group.getAttribute(i, false, member));
        if (typeOf(*member) <= AttributeTypeId::Float)
            values.push_back(member);
        else if (typeOf(*member) == AttributeTypeId::Composite)
            std::ranges::copy(valuesOf(*static_cast<ICompositeAttribute*>(member)), std::back_inserter(values));
    }
    return values;
}

} // namespace

CSVEventHandler::CSVEventHandler(ExchangeSettings settings) : settings_(std::move(settings))
{
    settings_.solverExchangeDirectory =
        FileSystem::getEnvironmentVariable("KV_ORVIXSOLVEREXCHANGEDIRECTORY", settings_.solverExchangeDirectory);
}

std::string CSVEventHandler::saveState()
{
    return std::to_string(sequence_) + ' ' + (settings_.stateFileMode == StateFileMode::Keep ? clientState_ : "");
}

void CSVEventHandler::restoreState(const std::string& state)
{
    std::string_view rest = state;
    if (Utilities::takeNumber(rest, sequence_) != Utilities::ParseStatus::Ok || !rest.starts_with(' '))
        throw std::runtime_error("The saved state is not one of the CSV link.");
    clientState_ = rest.substr(1);
}

void CSVEventHandler::onEvent(SolverEvent event)
{
    const bool onlyLists = event == SolverEvent::SolverExchangeGeneration;
    if (startsRun(event) || onlyLists)
        start();
    if (endsRun(event) || onlyLists) {
        // Nothing collective: an error need not reach all ranks.
        ++sequence_;
        if (rank() == 0 && !values_.empty())
            writeRequest(event);
    } else if (startsRun(event) || isDue(event)) {
        exchange(event);
    } else if (rank() == 0) {
        beat();
    }
}

void CSVEventHandler::start()
{
    if (settings_.solverExchangeDirectory.empty())
        throw std::runtime_error("The CSV link has no exchange directory.");
    onFirstRank([&] {
        if (!FileSystem::Directory::create(settings_.solverExchangeDirectory))
            throw std::runtime_error("Cannot create the exchange directory " + settings_.solverExchangeDirectory);
        FileSystem::File::remove(path(answerFile)); // it answers an earlier solve
        return std::string();
    });
    listValues();
}

void CSVEventHandler::listValues()
{
    std::uint64_t count = 0;
    check(entities(), entities().getNumberOfAllEntities(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        IEntity* entity = nullptr;
        check(entities(), entities().getEntityFromAll(i, entity));
        for (IAttribute* value : valuesOf(*entity)) {
            String within;
            check(*value, value->getPath(true, within));
            const std::string valueName = nameOf(*entity, settings_.useFullEntityNames) + '.' + toString(within);
            if (!valuesByName_.emplace(valueName, value).second)
                throw std::runtime_error("The CSV link has two values named \"" + valueName +
                                         "\". Rename an object, or use full entity names.");
            values_.emplace_back(valueName, value);
        }
    }
}

bool CSVEventHandler::isDue(SolverEvent event)
{
    if (static_cast<std::int32_t>(event) != static_cast<std::int32_t>(settings_.syncMode))
        return false;
    const std::int64_t sinceFirst = syncEvents_++ - settings_.syncStartIteration;
    return sinceFirst >= 0 && sinceFirst % std::max(settings_.syncIterationInterval, 1) == 0;
}

void CSVEventHandler::exchange(SolverEvent event)
{
    ++sequence_;
    onFirstRank([&] {
        writeRequest(event);
        return std::string();
    });
    if (settings_.fileMode == FileMode::WriteOnly)
        return;
    try {
        takeAnswer(awaitAnswer());
    } catch (const std::runtime_error& error) {
        handleReadFailure(error.what());
    }
}

void CSVEventHandler::writeRequest(SolverEvent event)
{
    std::string text = formatRow({"Event", std::string(solverEventName(event))}) + formatRow({"State", clientState_});
    for (const auto& [valueName, value] : values_) {
        String unit;
        check(*value, value->getUnit(unit));
        text += formatRow(
            {valueName, textOf(*value), toString(unit), AccessType::allowsWriting(accessOf(*value)) ? "In" : "Out"});
    }
    replaceFile(path(requestFile), text + formatRow({"Sequence", std::to_string(sequence_)}));
}

void CSVEventHandler::beat()
{
    if (settings_.solverHeartBeatInterval < 1 || Clock::now() < nextBeat_)
        return;
    nextBeat_ = Clock::now() + std::chrono::seconds(settings_.solverHeartBeatInterval);
    replaceFile(path(solverBeatFile), std::to_string(std::time(nullptr)) + '\n');
}

std::vector<Row> CSVEventHandler::awaitAnswer()
{
    clientLastSeen_ = Clock::now();
    for (int attempt = 1;; ++attempt) {
        if (const std::string answer = onFirstRank([&] { return lookForAnswer(attempt); }); !answer.empty())
            return parseRows(answer);
        bool cancelled = false;
        check(solver(), solver().isCancelled(cancelled));
        if (cancelled)
            return {};
        std::this_thread::sleep_for(pollInterval);
    }
}

/// An answer ends with the number of its request, so neither an old one nor half of one passes for it.
std::string CSVEventHandler::lookForAnswer(int attempt)
{
    beat();
    std::string answer = FileSystem::readWholeFile(path(answerFile)).value_or("");
    const std::vector<Row> rows = parseRows(answer);
    if (!rows.empty() && rows.back() == Row{"Sequence", std::to_string(sequence_)})
        return answer;

    if (std::string clientBeat = FileSystem::readWholeFile(path(clientBeatFile)).value_or("");
        clientBeat != clientBeat_) {
        clientBeat_ = std::move(clientBeat);
        clientLastSeen_ = Clock::now();
    }
    const int grace = settings_.clientHeartBeatGracePeriod;
    if (grace > 0 && Clock::now() - clientLastSeen_ > std::chrono::seconds(grace))
        throw std::runtime_error("the client has not answered, or shown that it is alive, for " +
                                 std::to_string(grace) + " s");
    if (attempt == settings_.inFileTryAttempts)
        throw std::runtime_error("there was no answer in " + std::to_string(attempt) + " attempts");
    return {};
}

/// A faulty answer changes nothing.
void CSVEventHandler::takeAnswer(const std::vector<Row>& answer)
{
    std::vector<std::function<void()>> changes;
    for (const Row& row : answer)
        if (row.front() != "Sequence")
            changes.push_back(changeFor(row));
    for (const auto& change : changes)
        change();
}

std::function<void()> CSVEventHandler::changeFor(const Row& row)
{
    const std::string& key = row.front();
    if (row.size() != 2)
        throw std::runtime_error("the row \"" + key + "\" does not have two fields");
    const std::string& text = row.back();
    if (key == "State")
        return [this, text] { clientState_ = text; };
    if (key == "Stop" && fitsType(text, AttributeTypeId::Bool))
        return [this, stop = text == "Yes"] { check(solver(), solver().requestStop(stop)); };

    const auto found = valuesByName_.find(key);
    if (key != "Stop" && (found == valuesByName_.end() || !AccessType::allowsWriting(accessOf(*found->second))))
        throw std::runtime_error("\"" + key + "\" is no value that a client may set");
    if (key == "Stop" || !fitsType(text, typeOf(*found->second)))
        throw std::runtime_error("\"" + key + "\" cannot be \"" + text + "\"");
    return [value = found->second, text] { check(*value, value->setString(String(text), ValueIndex::Current)); };
}

void CSVEventHandler::handleReadFailure(const std::string& reason)
{
    const std::string text = "Failed to read " + path(answerFile) + ": " + reason + ".";
    if (settings_.readFailureHandling == ReadFailureHandling::KeepValues) {
        message(text + " The values stay as they are.");
    } else if (settings_.readFailureHandling == ReadFailureHandling::Stop) {
        message(text + " The solve stops.");
        requestStop();
    } else {
        throw std::runtime_error(text);
    }
}

std::string CSVEventHandler::onFirstRank(const std::function<std::string()>& step)
{
    constexpr char succeeded = '+', failed = '-';
    std::string outcome;
    try {
        if (rank() == 0)
            outcome = succeeded + step();
    } catch (const std::exception& error) {
        outcome = failed + std::string(error.what());
    }
    OrvixSDK::Tools::StringRef shared(outcome);
    check(solver(), solver().broadcast(0, shared));
    if (outcome.front() == failed)
        throw std::runtime_error(outcome.substr(1));
    return outcome.substr(1);
}

} // namespace SolverExchange::CSV
