// The panels that the gateway views and the equipment editor share: filtered trees, lists, multi-view panels, time
// plots and table exports.

#include "EntityGUI/EntityTree.h"
#include "EntityGUI/EntityTreeFilter.h"
#include "EntityGUI/EntityTreeNode.h"
#include "EntityGUI/ExportTable.h"
#include "EntityGUI/IconFactory.h"
#include "EntityGUI/ListView.h"
#include "EntityGUI/MultiViewPanel.h"
#include "EntityGUI/ObserverManager.h"
#include "EntityGUI/OptionsDialog.h"
#include "EntityGUI/PropertySheet.h"
#include "EntityGUI/PropertySheetView.h"
#include "EntityGUI/SearchBar.h"
#include "EntityGUI/TimeCurveView.h"
#include "EntityModel/Attribute.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/UndoStack.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>

#include <gmock/gmock.h>

using namespace DavoroDED;
using namespace EntityModel;

namespace {

constexpr std::string_view panelDefinitions = R"(<Definitions version="1">
    <entity name="Site"> <text name="Name"/> <list name="Meters" of="Meter, Valve"/> </entity>
    <entity name="Meter">
      <text name="Name"/> <choice name="Meter Type" of="Plain, Smart"/>
      <curve name="Reading" x="h" unit="C"/> <curve name="State" x="h" unit=""/>
      <list name="Parts" of="Valve"/>
    </entity>
    <entity name="Valve"> <text name="Name"/> </entity>
  </Definitions>)";

class EntityPanels : public testing::Test {
protected:
    void SetUp() override
    {
        Support::writeFile(folder / "Site.xml", panelDefinitions);
        factory = std::make_unique<DataFactory>(folder / "Site.xml");
        EntityEditor::initialise(factory.get());
        site = factory->createNewEntity(TypeRef("Site"), "Works");
        EntityEditor::setRootEntity(site.get());
        hall = &EntityEditor::createEntity(TypeRef("Meter"), *site, {}, "Hall");
        yard = &EntityEditor::createEntity(TypeRef("Meter"), *site, {}, "Yard");
        EntityEditor::createEntity(TypeRef("Valve"), *hall, {}, "Inlet Valve");
    }
    void TearDown() override
    {
        EntityEditor::setRootEntity(nullptr);
        EntityEditor::initialise(nullptr);
    }

    Support::TempDir folder;
    std::unique_ptr<DataFactory> factory;
    EntityPtr site;
    Entity* hall = nullptr;
    Entity* yard = nullptr;
};

QStringList texts(const QTreeWidget& tree)
{
    QStringList shown;
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(&tree)); *it; ++it)
        shown << (*it)->text(0);
    return shown;
}

TEST_F(EntityPanels, FilterKeepsTheAncestorsOfWhatItFindsAndSubTypesChooseTheIcon)
{
    EntityTree tree;
    tree.setTopEntities({hall, yard});
    EXPECT_EQ(texts(tree), (QStringList{"Hall", "Inlet Valve", "Yard"}));
    tree.setFilter(std::make_unique<StringEntityTreeFilter>("VALVE"));
    EXPECT_EQ(texts(tree), (QStringList{"Hall", "Inlet Valve"}));
    tree.setFilter(std::make_unique<StringEntityTreeFilter>("yard"));
    EXPECT_EQ(texts(tree), (QStringList{"Yard"}));
    tree.setFilter(std::make_unique<StringEntityTreeFilter>(""));
    EXPECT_EQ(texts(tree).size(), 3);

    // The icon of a kind comes before the type's; a kind without a picture falls back to the type's.
    Support::writeFile(folder / "Meter.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
                                             "<rect width='16' height='16' fill='blue'/></svg>");
    Support::writeFile(folder / "Meter_Smart.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
                                                   "<rect width='16' height='16' fill='red'/></svg>");
    IconFactory::initialiseIcons();
    IconFactory::addSearchPath(QString::fromStdString(folder.path()));
    EntityTreeNode::setEntitySubTypeIcon(TypeRef("Meter"), TypeRef("Meter Type"));
    EntityEditor::setValue(*hall, TypeRef("Meter Type"), "Smart");
    EXPECT_EQ(EntityTreeNode::subTypeOf(*hall), "Smart");
    const QImage smart = EntityTreeNode::iconOf(*hall).pixmap(16).toImage();
    const QImage plain = EntityTreeNode::iconOf(*yard).pixmap(16).toImage();
    EXPECT_EQ(QColor(smart.pixel(8, 8)), QColor(Qt::red));
    EXPECT_EQ(QColor(plain.pixel(8, 8)), QColor(Qt::blue));
    EntityTreeNode::clearEntitySubTypeIcons();
    EXPECT_EQ(QColor(EntityTreeNode::iconOf(*hall).pixmap(16).toImage().pixel(8, 8)), QColor(Qt::blue));
    IconFactory::initialiseIcons();

    // The search bar is a line with a clear button whose text changes reach the views.
    SearchBar bar;
    QSignalSpy typed(&bar, &QLineEdit::textChanged);
    QTest::keyClicks(&bar, "va");
    EXPECT_EQ(typed.size(), 2);
    EXPECT_TRUE(bar.isClearButtonEnabled());
}

TEST_F(EntityPanels, ListViewAddsAndRemovesThroughTheEditor)
{
    ListView view;
    view.setLink(site.get(), TypeRef("Meters"));
    EXPECT_EQ(view.list()->count(), 2);
    const std::size_t steps = site->undoStack().getUndoStackSize();

    // Two types may go in the link: Add offers them in a menu; one type is added straight away.
    ListView parts;
    parts.setLink(hall, TypeRef("Parts"));
    parts.addButton()->click();
    ASSERT_EQ(parts.list()->count(), 2);
    EXPECT_EQ(parts.currentEntity()->getType(), TypeRef("Valve"));
    EXPECT_EQ(site->undoStack().getUndoStackSize(), steps + 1);
    EXPECT_EQ(parts.propertySheet()->entity(), parts.currentEntity());

    view.setCurrentEntity(yard);
    view.removeButton()->click();
    EXPECT_EQ(site->link(TypeRef("Meters")).size(), 1u);
    EXPECT_EQ(view.list()->count(), 1);
    ASSERT_TRUE(site->undoStack().undo());
    view.repopulate();
    EXPECT_EQ(view.list()->count(), 2);

    // A list of its own forgets an entity that the model deleted, and Add can be the caller's.
    ListView loose;
    loose.addEntities({hall, yard});
    int asked = 0;
    loose.setAddHandler([&] { ++asked; });
    loose.addButton()->click();
    EXPECT_EQ(asked, 1);
    EntityEditor::deleteEntity(*site->findEntity(yard->getID()));
    EXPECT_EQ(loose.entities(), (Entities{hall}));
    EXPECT_EQ(loose.list()->item(0)->text(), "Hall");
}

void setCurve(Entity& entity, const char* name, const std::vector<std::pair<double, double>>& hoursAndValues)
{
    Curve curve;
    for (const auto& [hours, value] : hoursAndValues)
        curve.push_back({hours * 3600.0, value});
    EntityModel::Attribute& attribute = entity[AttributePath(TypeRef(name))];
    attribute.setCurve(curve);
}

/// A plot of the readings only, with the states on a discrete scale.
class ReadingView : public TimeCurveView {
public:
    using TimeCurveView::TimeCurveView;
    bool discrete = false;

protected:
    void collectCurves(const Entity& entity, std::vector<const EntityModel::Attribute*>& curves,
                       std::vector<std::string>& labels) override
    {
        curves.push_back(&entity[AttributePath(TypeRef(discrete ? "State" : "Reading"))]);
        labels.push_back(entity.getName());
    }
    CurveStyle getCurveStyle(const EntityModel::Attribute& curve) override
    {
        if (!discrete)
            return TimeCurveView::getCurveStyle(curve);
        setYScaleAsDiscreteTypes({"Off", "On"});
        return CurveStyle::Steps;
    }
    void initialiseYAxisScale(double low, double high) override
    {
        discreteNames().empty() ? TimeCurveView::initialiseYAxisScale(low, high)
                                : TimeCurveView::initialiseYAxisScale(1, double(discreteNames().size()));
    }
};

TEST_F(EntityPanels, TimePlotsShowHoursAndDiscreteScalesInAPanel)
{
    setCurve(*hall, "Reading", {{100, 20}, {101, 22}});
    setCurve(*yard, "Reading", {{99.5, 18}, {102, 19}});
    setCurve(*hall, "State", {{100, 1}, {101, 2}});
    ReadingView plot;
    plot.showMultipleEntities({hall, yard});
    EXPECT_EQ(plot.curveCount(), 2u);
    EXPECT_DOUBLE_EQ(TimeCurveView::hoursOf((*hall)[AttributePath(TypeRef("Reading"))], 7200), 2.0);
    EXPECT_EQ(plot.xInterval(), std::make_pair(99.5, 102.0));
    EXPECT_EQ(plot.yInterval(), std::make_pair(18.0, 22.0));
    EXPECT_FALSE(plot.drawsSteps(0));
    // The ticks of the hours on 5 January 1970: the first gives the date, every one its own time of day.
    QStringList labels = plot.xTickLabels();
    ASSERT_GE(labels.size(), 3) << labels.join('|').toStdString();
    EXPECT_TRUE(labels.front().startsWith("05/01/70\n")) << labels.join('|').toStdString();
    EXPECT_EQ(labels.filter("05/01/70").size(), 1) << labels.join('|').toStdString();
    EXPECT_EQ(labels.removeDuplicates(), 0) << labels.join('|').toStdString();

    // A curve of a single value is drawn: its colour is on the plot's canvas (the legend's sample aside).
    const auto canvasPixelsOf = [&plot](QColor colour) {
        QWidget* canvas = nullptr;
        for (QWidget* child : plot.findChildren<QWidget*>())
            if (QString(child->metaObject()->className()) == "QwtPlotCanvas")
                canvas = child;
        if (!canvas)
            return -1;
        const QImage image = canvas->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y) == colour;
        return count;
    };
    setCurve(*yard, "Reading", {{101, 19}});
    plot.resize(400, 300);
    plot.showMultipleEntities({yard});
    EXPECT_GT(canvasPixelsOf(Qt::blue), 0);

    plot.discrete = true;
    plot.showMultipleEntities({hall});
    EXPECT_EQ(plot.discreteNames(), (std::vector<std::string>{"Off", "On"}));
    EXPECT_EQ(plot.yInterval(), std::make_pair(1.0, 2.0));
    EXPECT_TRUE(plot.drawsSteps(0));

    // The panel holds the views in order, lends them and gives them back.
    PropertySheet sheet;
    PropertySheetView sheetView(&sheet);
    MultiViewPanel panel;
    panel.addView(&plot);
    panel.addView(&sheetView, true);
    panel.addView(&plot);
    EXPECT_EQ(panel.views(), (std::vector<View*>{&sheetView, &plot}));
    sheetView.showMultipleEntities({yard});
    EXPECT_EQ(sheet.entity(), yard);
    EXPECT_EQ(plot.parentWidget()->parentWidget(), static_cast<QWidget*>(panel.findChild<QSplitter*>()));
    panel.takeView(&plot);
    EXPECT_FALSE(panel.hasView(&plot));
    EXPECT_EQ(plot.parentWidget(), nullptr);
    EXPECT_TRUE(plot.isHidden());
}

TEST_F(EntityPanels, ExportTableWritesQuotedCsvOrSaysWhyNot)
{
    const std::string path = folder / "table.csv";
    ExportTable::exportTabularData(path, {{"Date", "Hall, north"}, {"1/2/2024 10:00", "21.5"}, {"x\"y", ""}});
    const Support::ProcessResult read = Support::run(
        {Support::pythonPath(), "-c", "import csv,sys; print(list(csv.reader(open(sys.argv[1], newline=''))))", path});
    EXPECT_EQ(read.output, "[['Date', 'Hall, north'], ['1/2/2024 10:00', '21.5'], ['x\"y', '']]\n");
    EXPECT_THROW(ExportTable::exportTabularData(folder / "missing/t.csv", {{"a"}}), std::runtime_error);
    EXPECT_EQ(Support::readFile(folder / "table.csv").substr(0, 4), "Date");
}

TEST_F(EntityPanels, OptionsDialogTellsOfEditsAndTakesExtraButtons)
{
    OptionsDialog dialog(*hall);
    dialog.addOKCancelButtons();
    QPushButton* extra = dialog.addExtraButton("Change User");
    EXPECT_EQ(extra->parentWidget(), &dialog);
    QSignalSpy changed(&dialog, &OptionsDialog::dataChanged);
    ASSERT_TRUE(dialog.propertySheet()->editValue(TypeRef("Name"), "Hall 2"));
    EXPECT_EQ(changed.size(), 1);
    // A value that the caller sets is shown after a refresh.
    hall->setValue(TypeRef("Name"), "Outside");
    dialog.slot_refreshOptions();
    QTreeWidgetItem* row = dialog.propertySheet()->itemOf(TypeRef("Name"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(1), "Outside");
}

} // namespace
