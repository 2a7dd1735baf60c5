#include "Gateway/FileRealTimeDataSource.h"

#include "EntityModel/CSV.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/Entity.h"
#include "EntityModel/Units.h"
#include "Foundation/Text/Strings.h"
#include "Gateway/FileItemModel.h"
#include "Gateway/GatewayTypes.h"
#include "Gateway/RestQuery.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <tuple>

namespace Gateway {

namespace {

using EntityModel::AttributePath;
using EntityModel::Entity;

const TypeRef Filename_t("Filename");
const TypeRef URL_t("URL");
const TypeRef URL_Authentication_t("URL Authentication");
const TypeRef Username_t("Username");
const TypeRef FileOptions_t("FileOptions");
const TypeRef File_Options_t("File Options");
const TypeRef Column_Names_t("Column Names");
const TypeRef Headings_Map_t("Headings Map");
const TypeRef Number_Of_Properties_t("Number Of Properties");

QString optionText(const EntityModel::CompositeAttribute* entity, const AttributePath& path)
{
    return QString::fromStdString(EntityModel::getStringValue(entity, path));
}

/// The text between the first "(" and the first ")" after it (to the end without one); empty without "(".
QString bracketUnit(const QString& name)
{
    const int open = name.indexOf('(');
    if (open < 0)
        return {};
    const int close = name.indexOf(')', open + 1);
    return name.mid(open + 1, close < 0 ? -1 : close - open - 1);
}

/// The address as it was typed, without a user and password before an "@" of its authority. An address that does not
/// parse has no authority to be sure of: a password may hold the "/", "?" or "#" that would end one, so everything up
/// to its last "@" goes, though that "@" may be the path's.
QString withoutUserInfo(const QString& address)
{
    const QLatin1String separator("://");
    const int scheme = address.indexOf(separator);
    const int from = scheme < 0 ? 0 : scheme + static_cast<int>(separator.size());
    const QUrl url(address, QUrl::StrictMode);
    int end = static_cast<int>(address.size());
    if (url.isValid() && !url.scheme().isEmpty())
        for (const QChar stop : {QChar('/'), QChar('?'), QChar('#')})
            if (const int at = address.indexOf(stop, from); at >= 0)
                end = std::min(end, at);
    const int at = end > from ? address.lastIndexOf('@', end - 1) : -1;
    return at < from ? address : address.left(from) + address.mid(at + 1);
}

} // namespace

QString unitTypeOfUnit(const QString& unit)
{
    if (unit.isEmpty())
        return {};
    const EntityModel::Unit* found = EntityModel::findUnit(unit.trimmed().toStdString());
    if (!found)
        return {};
    static const std::pair<std::string_view, const char*> names[] = {
        {"power", "Power"},
        {"temperature", "Temperature"},
        {"temperature difference", "Temperature"},
        {"volume flow", "VolumeFlowRate"},
        {"pressure", "Pressure"},
        {"rotational speed", "RotationalSpeed"},
        {"fraction", "Percentage"},
    };
    for (const auto& [quantity, name] : names)
        if (found->quantity == quantity)
            return name;
    return {};
}

FileColumnMap::Mapped FileColumnMap::find(const QString& label) const
{
    const auto found = attributeColumns.find(label);
    return found == attributeColumns.end() ? Mapped{} : found->second;
}

FileRealTimeDataSource::FileRealTimeDataSource() : RealTimeDataSource(nullptr, nullptr) {}

FileRealTimeDataSource::~FileRealTimeDataSource() = default;

// "Filename" is a text attribute of the gateway definitions, with no file chooser of its own, so there is no file
// filter to set when the options are given.
void FileRealTimeDataSource::initialiseOptions(EntityModel::Entity* options)
{
    RealTimeDataSource::initialiseOptions(options);
    fileOptions_ = nullptr;
}

bool FileRealTimeDataSource::isUrlMode() const
{
    return optionText(getOptionsEntity(), Data_Source_Type_t) == "URL";
}

EntityModel::Entity* FileRealTimeDataSource::fileOptions()
{
    Entity* options = getOptionsEntity();
    if (fileOptions_ || !options)
        return fileOptions_;
    if (!options->findAttribute(FileOptions_t))
        return nullptr;
    EntityModel::EntityLink& link = options->link(FileOptions_t);
    if (!link.getEntity()) {
        if (!getDataFactory())
            return nullptr;
        link.insert(getDataFactory()->createNewEntity(File_Options_t));
    }
    fileOptions_ = link.getEntity();
    return fileOptions_;
}

QString FileRealTimeDataSource::getDataFile(bool throwOnError)
{
    if (!isUrlMode())
        return optionText(getOptionsEntity(), Filename_t);
    const QUrl url(optionText(getOptionsEntity(), URL_t), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return {};
    RestQuery query(url);
    // Credentials go out only when the source says how: in the address, or by basic authentication.
    const QString mode = optionText(getOptionsEntity(), URL_Authentication_t);
    if (mode == "URL" || mode == "Basic Auth")
        query.setBasicUserAuthentication(optionText(getOptionsEntity(), Username_t),
                                         QString::fromStdString((*getOptionsEntity())[Password_t].passwordVal()));
    const RestQuery::Outcome outcome = query.execute(replyTimeoutMs);
    if (outcome != RestQuery::Outcome::Received) {
        addToLog(query.getError(), Log::LogLevel::Warning);
        if (throwOnError)
            throw std::runtime_error(query.getError().toStdString());
        return {};
    }
    auto file = std::make_unique<QTemporaryFile>();
    if (!file->open() || file->write(query.body()) != query.body().size() || !file->flush()) {
        if (throwOnError)
            throw std::runtime_error("The document cannot be kept in a temporary file.");
        return {};
    }
    file->close();
    downloaded_ = std::move(file); // the previous download goes
    return downloaded_->fileName();
}

DataFormat FileRealTimeDataSource::getDataFormat() const
{
    if (isUrlMode())
        return optionText(getOptionsEntity(), "Data Format") == "CSV" ? DataFormat::CSV : DataFormat::JSON;
    return QFileInfo(optionText(getOptionsEntity(), Filename_t)).suffix() == "json" ? DataFormat::JSON
                                                                                    : DataFormat::CSV;
}

QString FileRealTimeDataSource::getRowPath() const
{
    return getDataFormat() == DataFormat::JSON ? optionText(getOptionsEntity(), "Row Path") : QString();
}

Rows FileRealTimeDataSource::readDataRows()
{
    const QString file = getDataFile(false);
    return readDataFileRows(file, getDataFormat(), getRowPath());
}

std::vector<DerivedDataDefinition> FileRealTimeDataSource::getDerivedDataDefinitions() const
{
    std::vector<DerivedDataDefinition> definitions;
    const Entity* options = fileOptions_;
    if (!options || !options->findAttribute(Derived_Columns_t))
        return definitions;
    for (const auto& item : options->group(Derived_Columns_t).attributes()) {
        const EntityModel::CompositeAttribute& column = *item->getComposite();
        definitions.push_back({column.text(Name_t), buildDerivedDataVariables(&column)});
    }
    return definitions;
}

void FileRealTimeDataSource::refreshDerivedColumnNames()
{
    Entity* options = fileOptions();
    if (!options)
        return;
    for (const DerivedDataDefinition& definition : getDerivedDataDefinitions()) {
        const QString name = QString::fromStdString(definition.name);
        if (std::find(columnSet_.begin(), columnSet_.end(), name) == columnSet_.end())
            columnSet_.push_back(name);
    }
    QStringList names;
    for (const QString& name : columnSet_)
        if (!name.isEmpty())
            names << name;
    options->setValue(Column_Names_t, names.join(',').toStdString());
}

void FileRealTimeDataSource::refreshColumns(bool forTransform)
{
    Entity* options = fileOptions();
    if (!options)
        return;
    // The columns are kept in the file's order, the derived ones after them: the order in which the pages offer them
    // and "Column Names" lists them, where an order of the types' own identities would mean nothing to a user.
    columnSet_.assign(1, QString());
    try {
        const QString file = getDataFile(false);
        for (const std::string& header : readDataFileTable(file, getDataFormat(), getRowPath()))
            if (const QString name = QString::fromStdString(header);
                std::find(columnSet_.begin(), columnSet_.end(), name) == columnSet_.end())
                columnSet_.push_back(name);
    } catch (const std::exception&) {
        // Without the header only the derived columns are offered.
    }
    refreshDerivedColumnNames();
    if (forTransform)
        return;
    const auto inSet = [&](const QString& name) {
        return std::find(columnSet_.begin(), columnSet_.end(), name) != columnSet_.end();
    };
    if (options->findAttribute(Headings_Map_t)) {
        const auto& headings = options->group(Headings_Map_t).attributes();
        // A heading that the user has not chosen takes the column of its own name by itself ("Device Type" the column
        // "Device Type"), unless another heading reads that column; one chosen, Undefined too, stays as chosen. Not
        // so Type, whose column holds Device or Group in a file that mixes them: a "Type" column of a file of devices
        // holds their kinds, which the user gives to Device Type, and Type taking it first would leave every row out.
        std::set<QString> held;
        for (const auto& heading : headings)
            held.insert(QString::fromStdString(heading->toString()));
        for (const auto& heading : headings) {
            const QString value = QString::fromStdString(heading->toString());
            const QString own = QString::fromStdString(heading->getType().getLabel());
            if (value == "Undefined") {
                if (!heading->isSet() && heading->getType() != Type_t && inSet(own) && !held.contains(own)) {
                    heading->setValue(own.toStdString());
                    held.insert(own);
                }
                continue;
            }
            if (inSet(value))
                continue;
            heading->setValue((inSet(own) ? own : QString("Undefined")).toStdString());
        }
    }
    refreshOptions();
}

void FileRealTimeDataSource::refreshOptions()
{
    Entity* options = fileOptions();
    if (!options)
        return;
    refreshDerivedColumnNames();
    if (!options->findAttribute(Number_Of_Properties_t))
        return;
    for (const auto& item : options->group(Number_Of_Properties_t).attributes()) {
        EntityModel::Attribute& column = (*item->getComposite())[Column_t];
        const QString value = QString::fromStdString(column.toString());
        if (std::find(columnSet_.begin(), columnSet_.end(), value) == columnSet_.end())
            column.setValue("Undefined");
    }
}

std::optional<QStringList> FileRealTimeDataSource::valueChoices(const EntityModel::Attribute& option) const
{
    const EntityModel::Attribute* group = option.getParent();
    const bool heading = group && group->getType() == Headings_Map_t;
    const bool property = group && option.getType() == Column_t && group->getParent() &&
                          group->getParent()->getType() == Number_Of_Properties_t;
    // The column that a derived column, or one item of a concatenation, reads: any column of the file or any derived
    // one, as they were when the page was brought up to date.
    const EntityModel::Attribute* list = group ? group->getParent() : nullptr;
    if (list && option.getType() == Column_t &&
        (list->getType() == Derived_Columns_t || list->getType() == Concatenate_Items_t)) {
        QStringList choices;
        for (const QString& name : columnSet_)
            if (!name.isEmpty())
                choices << name;
        return choices;
    }
    if (!heading && !property)
        return std::nullopt;
    QStringList choices{"Undefined"};
    for (const QString& name : columnSet_)
        if (!name.isEmpty())
            choices << name;
    return choices;
}

EntityModel::Entity* FileRealTimeDataSource::getTransformOptions(std::string& error, bool refresh)
{
    try {
        if (refresh)
            refreshColumns(true);
        if (Entity* options = fileOptions())
            return options;
        error = "The data source has no file options.";
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    return nullptr;
}

EntityModel::Entity* FileRealTimeDataSource::getOptions(std::string& error, bool refresh)
{
    try {
        if (refresh)
            refreshColumns(false);
        if (Entity* options = fileOptions())
            return options;
        error = "The data source has no file options.";
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    return nullptr;
}

QAbstractItemModel* FileRealTimeDataSource::getTransformDataModel()
{
    if (!transformModel_) {
        std::vector<DerivedDataDefinition> definitions = getDerivedDataDefinitions();
        const QString file = getDataFile(false);
        transformModel_ = std::make_unique<FileItemModel>(file, getDataFormat(), getRowPath(), definitions);
    }
    return transformModel_.get();
}

void FileRealTimeDataSource::refreshTransformDataModel(bool derivedOnly)
{
    if (!transformModel_)
        return;
    std::vector<DerivedDataDefinition> definitions = getDerivedDataDefinitions();
    if (derivedOnly) {
        transformModel_->refreshDerivedColumns(definitions);
        return;
    }
    const QString file = getDataFile(false);
    transformModel_->loadFile(file, getDataFormat(), getRowPath(), definitions);
}

bool FileRealTimeDataSource::validateLoginOptions(std::string& error)
{
    if (isUrlMode()) {
        const QString address = optionText(getOptionsEntity(), URL_t);
        // These refusals are spelt right, where the texts they were first given had slips of spelling: users read
        // them on the wizard's page, and nothing parses them.
        if (address.isEmpty()) {
            error = "Empty URL provided";
            return false;
        }
        // An address without a scheme ("rooms.csv") names no server to ask, and is refused as one that does not parse.
        const QUrl url(address, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty()) {
            // The address is shown without its user and password, which the page must not show in the clear.
            error = ("Invalid URL provided: " + withoutUserInfo(address)).toStdString();
            return false;
        }
        // A server that never answers fails the page, as one that refuses does.
        try {
            getDataFile(true);
        } catch (const std::runtime_error& failure) {
            error = std::string("Invalid Query: ") + failure.what();
            return false;
        } catch (...) {
            error = "Invalid Query: Unknown exception";
            return false;
        }
        return true;
    }
    const QString path = optionText(getOptionsEntity(), Filename_t);
    if (path.isEmpty()) {
        error = "Empty Filename provided";
        return false;
    }
    if (!QFileInfo::exists(path)) {
        error = ("File does not exist: " + path).toStdString();
        return false;
    }
    return true;
}

bool FileRealTimeDataSource::validateTransformOptions(std::string& error)
{
    try {
        fileOptions();
        FileDerivedData data;
        data.setData(readDataRows());
        std::vector<DerivedDataDefinition> definitions = getDerivedDataDefinitions();
        data.setDerivedData(definitions);
        return data.validateDerivedColumns(error);
    } catch (const std::exception& failure) {
        error = failure.what();
    } catch (...) {
        error = "Unknown Exception";
    }
    return false;
}

namespace {

/// The unit options, each with its quantity and examples of its units.
constexpr std::tuple<const char*, const char*, const char*> unitOptions[] = {{"Length Units", "length", "mm, m or in"},
                                                                             {"Weight Units", "mass", "kg or lb"},
                                                                             {"Power Units", "power", "W or kW"}};

/// Why the unit option `name` cannot hold `text`; empty when it can. A unit that is none would be written after every
/// value that it is for.
std::string unitRefusal(const char* name, const char* quantity, const char* examples, const std::string& text)
{
    const std::string value(Utilities::trim(text));
    if (value.empty() || value == "From Column" || value == "From Column Header" ||
        EntityModel::findUnitOf(quantity, value))
        return {};
    return std::string(name) + " takes a unit of " + quantity + " (such as " + examples +
           "), From Column or From Column Header, not \"" + value + "\".";
}

} // namespace

bool FileRealTimeDataSource::validateValue(const EntityModel::Attribute& option, std::string& error) const
{
    for (const auto& [name, quantity, examples] : unitOptions)
        if (option.getType() == TypeRef(name))
            if (error = unitRefusal(name, quantity, examples, option.toString()); !error.empty())
                return false;
    return true;
}

QString FileRealTimeDataSource::fileFilter() const
{
    return isUrlMode() ? QString() : QStringLiteral("CSV Files (*.csv);;JSON Files (*.json)");
}

IntegrationKit::RealTimeDataSource::PageLook FileRealTimeDataSource::transformPage() const
{
    return {tr("Transform"),
            tr("Columns derived from those of the file, shown with its rows."),
            {"Derived Columns", "Column Names"}};
}

IntegrationKit::RealTimeDataSource::PageLook FileRealTimeDataSource::optionsPage() const
{
    return {tr("Options"),
            tr("Which column holds what, in which units, and how the rows are placed."),
            {"Column Names", "Headings Map", "Number Of Properties", "Options", "Rotation Options", "Length Units",
             "Weight Units", "Power Units", "Custom Measurement Name", "Name and Unit Map", "Timestamp Format",
             "Device Type Map"}};
}

bool FileRealTimeDataSource::validateOptions(std::string& error)
{
    const Entity* options = fileOptions();
    for (const auto& [name, quantity, examples] : unitOptions)
        if (error = unitRefusal(name, quantity, examples, EntityModel::getStringValue(options, AttributePath(name)));
            !error.empty())
            return false;
    for (const TypeRef heading : {Name_t, Unique_ID_t, IP_Address_t, Hardware_ID_t}) {
        const EntityModel::Attribute* attribute =
            options ? options->findAttribute(AttributePath(Headings_Map_t) /= heading) : nullptr;
        if (!attribute)
            return true;
        // "Undefined" names no column, as an empty value does: a heading left at it identifies nothing.
        const std::string value = attribute->toString();
        if (!value.empty() && value != "Undefined")
            return true;
    }
    error = "Need to specify at least one column to identify the item from Name,Unique ID,Hardware ID,IP Address.";
    return false;
}

QString FileRealTimeDataSource::getSummary()
{
    // A document's address is not listed: it may carry the user and password of its server.
    if (isUrlMode())
        return getDiscoverySummary(nullptr) + getMonitoringSummary();
    return getFileSummary();
}

IntegrationKit::RealTimeDataSource::PageLook FileRealTimeDataSource::loginPage() const
{
    if (isUrlMode())
        return {tr("Address"),
                tr("The CSV or JSON document whose rows are the devices, their groups and their values, and how to "
                   "sign in to its server."),
                {"Name", "URL", "Data Format", "Row Path", "URL Authentication", "Username", "Password", "Data Type",
                 "Room Name"}};
    return {tr("Data File"),
            tr("The CSV or JSON file whose rows are the devices, their groups and their values."),
            {"Name", "Filename", "Row Path", "Data Type", "Room Name"}};
}

QString FileRealTimeDataSource::getLabel(bool withType) const
{
    // The name given to the source; the entity's own id, which stands in for a missing name, means nothing to a user.
    QString label = optionText(getOptionsEntity(), Name_t);
    if (label.isEmpty())
        label = isUrlMode() ? withoutUserInfo(optionText(getOptionsEntity(), URL_t))
                            : QFileInfo(optionText(getOptionsEntity(), Filename_t)).fileName();
    if (withType)
        label += (label.isEmpty() ? "(" : " (") + (isUrlMode() ? QString("URL") : getName()) + ")";
    return label;
}

bool FileRealTimeDataSource::getFileToMonitor(QString& file) const
{
    if (isUrlMode())
        return false;
    file = optionText(getOptionsEntity(), Filename_t);
    return !file.isEmpty();
}

void FileRealTimeDataSource::monitorValueUnitTypes(const FileDerivedData& data, FileColumnMap& map) const
{
    std::map<QString, std::uint64_t> byName;
    const std::uint64_t columns = data.getFileColumnCount() + data.getDerivedColumnCount();
    for (std::uint64_t column = 0; column < columns; ++column) {
        const QString name = QString::fromStdString(data.getValue(0, column));
        byName[name] = column;
        if (!name.startsWith("Value:"))
            continue;
        map.valueColumns.push_back(column);
        map.measurementNames.push_back(name.mid(7));
        const QString unit = bracketUnit(name);
        map.units.push_back(unit);
        QString type = unitTypeOfUnit(unit);
        if (type == "Percentage" && (name.contains("Humidity") || name.contains("RH")))
            type = "Relative Humidity";
        if (type.isEmpty()) {
            static const std::pair<const char*, const char*> byWord[] = {
                {"Temperature", "Temperature"},    {"Power", "Power"},          {"Flow", "VolumeFlowRate"},
                {"Humidity", "Relative Humidity"}, {"RH", "Relative Humidity"}, {"Pressure", "Pressure"},
            };
            for (const auto& [word, found] : byWord)
                if (name.contains(word)) {
                    type = found;
                    break;
                }
            if (type.isEmpty() && name.contains("Fan") && name.contains("Speed"))
                type = "RotationalSpeed";
            else if (type.isEmpty() && name.contains("Percentage"))
                type = "Percentage";
        }
        map.unitTypes.push_back(type);
    }
    const Entity* options = fileOptions_;
    if (!options)
        return;
    if (options->findAttribute(Headings_Map_t))
        for (const auto& heading : options->group(Headings_Map_t).attributes())
            if (const auto found = byName.find(QString::fromStdString(heading->toString())); found != byName.end())
                map.attributeColumns[QString::fromStdString(heading->getType().getLabel())] = {found->second, true};
    if (options->findAttribute(Number_Of_Properties_t))
        for (const auto& item : options->group(Number_Of_Properties_t).attributes()) {
            const QString column = QString::fromStdString(item->getComposite()->text(Column_t));
            if (const auto found = byName.find(column); found != byName.end())
                map.attributeColumns[column] = {found->second, true};
        }
}

QString FileRealTimeDataSource::getUnitSuffix(const QString& label, const QString& header) const
{
    static const std::map<QString, const char*> options = {
        {"X Location", "Length Units"},
        {"Y Location", "Length Units"},
        {"Z Location", "Length Units"},
        {"Height", "Length Units"},
        {"Width", "Length Units"},
        {"Depth", "Length Units"},
        {"Outline", "Length Units"},
        {"Weight", "Weight Units"},
        {"Cabinet Power Limit", "Power Units"},
        {"Name Plate Power", "Power Units"},
        {"Maximum Output Power", "Power Units"},
        // Currents take no power unit: "Rated Input Current" and "Max Distribution Amperage" have none.
    };
    const auto option = options.find(label);
    if (option == options.end())
        return {};
    const QString value = optionText(fileOptions_, option->second);
    QString unit;
    if (value == "From Column Header")
        unit = bracketUnit(header);
    else if (value != "From Column")
        unit = value;
    if (unit.isEmpty())
        return {};
    // An outline's unit is enclosed as the others are found: one read from the header is the header's, since the
    // option's own text, "From Column Header", names no unit.
    if (label == "Outline")
        unit = "<" + unit + ">";
    return " " + unit;
}

std::optional<QString> FileRealTimeDataSource::findProperty(const FileConnectionRecord& record, const QString& key)
{
    const auto found = record.properties.find(key);
    return found == record.properties.end() ? std::nullopt : std::optional<QString>(found->second);
}

} // namespace Gateway
