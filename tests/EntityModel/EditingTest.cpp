#include "EntityModel/EntityFinder.h"
#include "Fixture.h"

class EditingTest : public PlantTest {
protected:
    using Edits = std::vector<std::function<void()>>;

    /// One of each kind; each works alone, and after those before it.
    Edits edits()
    {
        using namespace EntityEditor;
        return {
            [&] { setValue(get("a"), "Temperature", "300 K"); },
            [&] { setSIValue(get("b"), "Load", 0.5); },
            [&] { get("a")["Power"].reset(); },
            [&] { get("a")["Inlet"].setOwnFlags(Hidden); },
            [&] { setValue(get("b"), "Stages", "3"); },
            [&] { setValue(get("b"), "Feeds", "t1 t2"); },
            [&] { get("b").addGenericAttribute(TypeRef("Owner"), Kind::Text).setValue("Ada"); },
            [&] { get("a").removeGenericAttribute(TypeRef("Cost per kW")); },
            [&] { get("a").addGenericAttribute("Inlet", TypeRef("Gauge"), Kind::Number, "m").setValue("1 in"); },
            [&] { addEntity(*plant, {}, get("t1").duplicate(), 0); },
            [&] { moveEntity(get("Pump-3"), get("t1"), {}, 0); },
            [&] { shiftEntity(get("b"), 5); },
            [&] { deleteEntity(get("t2")); },
            [&] { setValue(get("a"), "Stages", "1"); },
            [&] {
                deleteEntities({&get("Pump-1"), &get("t1"), &get("b"), &get("b")});
            },
        };
    }
};

TEST_F(EditingTest, UndoAndRedoRestoreEachEditExactly)
{
    const Entities before = plant->getSubtree();
    std::vector<std::string> states{saver.toXml(*plant)};
    for (const auto& edit : edits()) {
        const UndoStackOpener step(*plant, "Edit");
        edit();
        EXPECT_NE(saver.toXml(*plant), states.back()) << states.size();
        states.push_back(saver.toXml(*plant));
    }

    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = states.size() - 1; i-- > 0;) {
            ASSERT_TRUE(plant->undoStack().undo());
            EXPECT_EQ(saver.toXml(*plant), states[i]) << i;
        }
        EXPECT_FALSE(plant->undoStack().undo());
        EXPECT_EQ(plant->getSubtree(), before);
        for (Entity* entity : before)
            EXPECT_EQ(plant->findEntity(entity->getID()), entity);
        for (std::size_t i = 1; i < states.size(); ++i) {
            ASSERT_TRUE(plant->undoStack().redo());
            EXPECT_EQ(saver.toXml(*plant), states[i]) << i;
        }
    }
}

TEST_F(EditingTest, AValueFromASinglePrecisionResultReadsAsItsShortestDecimal)
{
    // A solver's float, 0.35, is 0.349999994039536 as a double; typed values keep their 15 digits.
    for (const auto& [value, shown] : std::vector<std::pair<double, std::string>>{{double(0.35f), "0.35 m"},
                                                                                  {double(1.0f / 3), "0.33333334 m"},
                                                                                  {0.35, "0.35 m"},
                                                                                  {1.0 / 3, "0.333333333333333 m"},
                                                                                  {0.5, "0.5 m"}}) {
        EntityEditor::setSIValue(get("a"), "Inlet.Bore", value);
        EXPECT_EQ(get("a")["Inlet.Bore"].toString(), shown) << value;
    }
}

TEST_F(EditingTest, ADeltaRepeatsEachEditOnACopy)
{
    EntityPtr original;
    for (const auto& edit : edits()) {
        plant = loader.parseModel(plantXml).root;
        original = plant->copy();
        {
            const UndoStackOpener step(*plant, "Edit");
            edit();
        }
        ModelDelta::between(*original, *plant).save(folder / "delta.xml");
        EXPECT_THAT(Support::readFile(folder / "delta.xml"), HasSubstr("unchanged"));
        const EntityPtr copy = original->copy();
        ModelDelta::load(folder / "delta.xml").apply(*copy, factory);
        EXPECT_EQ(saver.toXml(*copy), saver.toXml(*plant));
        copy->undoStack().undo();
        EXPECT_TRUE(copy->isEqual(*original));
    }
    EXPECT_TRUE(ModelDelta::between(*plant, *plant->copy()).empty());
    const EntityPtr other = loader.parseModel("<Plant/>").root;
    EXPECT_THAT(errorOf([&] { ModelDelta::between(*original, *plant).apply(*other, factory); }),
                HasSubstr("has no object"));
}

TEST_F(EditingTest, DeletingClearsReferencesAndDuplicatingRedirectsThem)
{
    Entity& twin = EntityEditor::addEntity(*plant, {}, get("t1").duplicate());
    EXPECT_EQ(twin.link("Pumps.1.Feeds").getEntity(), &twin);

    EntityEditor::deleteEntity(get("t2"));
    EXPECT_EQ(plant->findEntity("t2"), nullptr);
    EXPECT_EQ(get("a").text("Feeds"), "t1");
    EXPECT_FALSE(get("a")["Stages.2.Drain"].isSet());

    const EntityPtr tank = get("t1").detach();
    EXPECT_FALSE(get("a")["Feeds"].isSet());
    EXPECT_EQ(tank->link("Pumps.1.Feeds").getEntity(), tank.get());
    EXPECT_FALSE(plant->undoStack().undo()) << "the history no longer fits";
}

TEST_F(EditingTest, ARefusedEditChangesNothing)
{
    using namespace EntityEditor;
    const std::string before = saver.toXml(*plant);
    const auto stranger = [&] {
        return loader.parseModel("<Plant><Pump Feeds='x'/><Tank id='x'/></Plant>")
            .root->link("Main")
            .getEntity()
            ->copy();
    };
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { setValue(get("a"), "Results.Flow", "1"); }, "read-only"},
        {[&] { setValue(get("a"), "Stages.3.Rise", "1"); }, "has no attribute"},
        {[&] { setSIValue(get("a"), "Poles", 4.5); }, "whole number"},
        {[&] { setSIValue(get("a"), "Name", 1); }, "no value for"},
        {[&] { setValue(get("a"), "Stages", "-1"); }, "below"},
        {[&] { addEntity(*plant, {}, get("t1").copy()); }, "is taken"},
        {[&] { addEntity(*plant, "Pumps", stranger()); }, "\"x\" is not in"},
        {[&] { moveEntity(get("b"), *plant, "Main"); }, "one object only"},
        {[&] { moveEntity(get("t1"), get("t1"), "Pumps"); }, "into itself"},
        {[&] {
             deleteEntities({&get("a"), plant.get()});
         },
         "root"},
    };
    for (const auto& [edit, reason] : cases)
        EXPECT_THAT(errorOf(edit), HasSubstr(reason));
    EXPECT_FALSE(setValueNoThrow(get("a"), "Load", "2 m"));
    EXPECT_EQ(saver.toXml(*plant), before);
    EXPECT_EQ(plant->undoStack().getUndoStackSize(), 0u);
}

TEST_F(EditingTest, VersionsSwitchInPlaceAndSurviveSaving)
{
    const EntityPtr baseline = plant->copy();

    ChangeManager changes(factory, *plant, "plant.room");
    changes.setCurrentVersion(changes.startNewVersion("Next"));
    for (const auto& edit : edits())
        edit();
    const EntityPtr next = plant->copy();
    changes.getCurrentVersion().setStatusFlags(5);
    EXPECT_EQ(changes.startNewAlternate(*changes.findVersion("Baseline"), "Next").getLabel(), "Next (2)");
    EXPECT_EQ(changes.startNewVersion("../up").getFolder(), "___up");

    changes.setCurrentVersion("Baseline");
    EXPECT_TRUE(plant->isEqual(*baseline));
    const Entity* pump = &get("a");
    changes.setCurrentVersion("Next");
    EXPECT_EQ(&get("a"), pump);
    EXPECT_EQ(pump->getOwnerEntity(), plant.get());

    changes.saveModel(folder / "plant.room");
    ModelFile file = loader.loadModel(folder / "plant.room");
    ChangeManager loaded(factory, *file.root, "plant.room", std::move(file.versions));
    std::vector<std::string> listed;
    for (const ModelVersion* version : loaded.getOrderedFutures())
        listed.push_back(version->getVersionTypeStr() + ' ' + version->getLabel());
    EXPECT_THAT(listed,
                testing::ElementsAre("Version Baseline", "Version Next", "Version ../up", "Alternate Next (2)"));
    EXPECT_EQ(loaded.getCurrentVersion().getStatusFlags(), 5);
    EXPECT_TRUE(file.root->isEqual(*next));
    loaded.setCurrentVersion("Next (2)");
    EXPECT_TRUE(file.root->isEqual(*baseline));
    loaded.getDelta(*loaded.findVersion("Next")).apply(*file.root, factory);
    EXPECT_TRUE(file.root->isEqual(*next));
}

TEST_F(EditingTest, AVersionGoesOutAloneAndComesBack)
{
    ChangeManager changes(factory, *plant, "plant.xml");
    ModelVersion& trial = changes.startNewVersion("Trial");
    for (const int poles : {6, 8}) { // while it is not current, then while it is
        changes.exportVersion(trial, folder / "trial.xml");
        ModelFile file = loader.loadModel(folder / "trial.xml");
        ASSERT_EQ(file.versions.size(), 1u);
        ChangeManager away(factory, *file.root, {}, std::move(file.versions));
        file.root->setSIValue("Main.Poles", poles);
        away.getCurrentVersion().setStatusFlags(poles);
        away.saveModel(folder / "trial.xml");

        EXPECT_EQ(changes.importVersion(folder / "trial.xml").getStatusFlags(), poles);
        changes.setCurrentVersion(trial);
        EXPECT_EQ(get("a").integer("Poles"), poles);
    }
    changes.setCurrentVersion("Baseline");
    EXPECT_EQ(get("a").integer("Poles"), 4);
    EXPECT_THAT(errorOf([&] { changes.importVersion(write("x.xml", "<Plant id='x'/>")); }),
                HasSubstr("not a version of"));
}

TEST_F(EditingTest, FindsEntitiesByTheirValues)
{
    using namespace EntityFinder;
    const TypeRef pump("Pump");
    const Criterion small{TypeRef("Tank"), "Size", Comparison::LessThan, "300 l"};
    const Criterion named{pump, "Name", Comparison::Contains, "a & É"};
    const Criterion half{pump, "Load", Comparison::Equals, "50"};
    const auto found = [&](const std::vector<Criterion>& criteria, MatchType match) {
        std::string ids;
        for (const Entity* entity : search({plant.get(), &get("t1")}, criteria, match))
            ids += entity->getID() + ' ';
        return ids;
    };
    EXPECT_EQ(found({small, half, named}, MatchType::Any), "a b Pump-2 Pump-3 Pump-1 t2 ");
    EXPECT_EQ(found({small, half, named}, MatchType::Sequential), "t2 b Pump-2 Pump-3 Pump-1 a ");
    EXPECT_EQ(found({small, half, {pump, "Standby", Comparison::DoesNotEqual, ""}}, MatchType::All), "b t2 ");
    EXPECT_TRUE(isNumeric(factory, pump, "Temperature") && !isNumeric(factory, pump, "Running"));
}

TEST_F(EditingTest, ANewIdKeepsTheReferencesAndUndoes)
{
    Entity& a = get("a");
    {
        UndoStackOpener step(*plant, "Rename");
        a.setID("PUMP-A");
    }
    EXPECT_EQ(plant->findEntity("PUMP-A"), &a);
    EXPECT_EQ(plant->findEntity("a"), nullptr);
    EXPECT_EQ(getLinkedEntity(&get("b"), "Standby"), &a);
    EXPECT_THAT(saver.toXml(*plant), HasSubstr("<Standby>PUMP-A</Standby>"));
    EXPECT_THAT(errorOf([&] { a.setID("b"); }), HasSubstr("taken"));
    EXPECT_THAT(errorOf([&] { a.setID("two words"); }), HasSubstr("white space"));
    ASSERT_TRUE(plant->undoStack().undo());
    EXPECT_EQ(a.getID(), "a");
    EXPECT_EQ(plant->findEntity("a"), &a);
    EXPECT_EQ(getLinkedEntity(&get("b"), "Standby"), &a);
}

TEST_F(EditingTest, AnOperationOutsideTheModelIsUndoneAndRedoneInItsPlace)
{
    std::string store;
    UndoStack& history = plant->undoStack();
    history.addOperation(
        "Park", [&] { store += "-park "; }, [&] { store += "+park "; });
    {
        UndoStackOpener step(*plant, "Edit and park");
        EntityEditor::setValue(get("a"), "Poles", "6");
        history.addOperation(
            "Park", [&] { store += "-again "; }, [&] { store += "+again "; });
    }
    EXPECT_EQ(history.getUndoStackSize(), 2u);
    ASSERT_TRUE(history.undo());
    EXPECT_EQ(get("a").integer("Poles"), 4);
    ASSERT_TRUE(history.undo());
    ASSERT_TRUE(history.redo());
    ASSERT_TRUE(history.redo());
    EXPECT_EQ(get("a").integer("Poles"), 6);
    EXPECT_EQ(store, "-again -park +park +again ");
}

TEST_F(EditingTest, ARestoredValueOfAnyKindComesBackAsItWas)
{
    struct Case {
        const char* entity;
        const char* attribute;
        const char* temporary;
    };
    for (const Case& c :
         {Case{"a", "Running", "No"}, Case{"a", "Name", "Temporary"}, Case{"a", "Drive", "Direct"},
          Case{"a", "Inlet.Temperature", "20"}, Case{"a", "Colour", "#000000"}, Case{"a", "Head", "0,1; 1,0"},
          Case{"a", "Built", "2020/01/01"}, Case{"b", "Load", "10"}, Case{"b", "Running", "Yes"}}) {
        SCOPED_TRACE(c.attribute);
        Attribute& attribute = get(c.entity)[AttributePath(c.attribute)];
        const std::string before = saver.toXml(*plant);
        const bool wasSet = attribute.isSet();
        {
            const RestoredValue temporary(&attribute, c.temporary);
            EXPECT_NE(saver.toXml(*plant), before);
        }
        EXPECT_EQ(saver.toXml(*plant), before);
        EXPECT_EQ(attribute.isSet(), wasSet);
    }
    const RestoredValue none(nullptr, "anything"); // nothing to give a value
}
