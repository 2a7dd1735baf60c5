#include "EntityModel/ApplicationData.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityFetcher.h"
#include "EntityModel/Preferences.h"
#include "Fixture.h"

using DefinitionsTest = PlantTest;

TEST(Units, ConvertAsNistSpecialPublication811Says)
{
    const std::tuple<const char*, const char*, double> cases[] = {
        {"m", "1200 mm", 1.2},
        {"m", "42 U", 1.8669},
        {"m", "3ft", 0.9144},
        {"mm", "5", 0.005},
        {"m2", "1 ft²", 0.09290304},
        {"C", "68 F", 20},
        {"C", "-40 °F", -40},
        {"C", "300 K", 26.85},
        {"K", "18 F", 10},
        {"K", "10 C", 10},
        {"W", "5 kW", 5000},
        {"W", "1 BTU/h", 0.29307107017},
        {"W", "1 ton", 3516.8528421},
        {"m3/s", "740 cfm", 0.34924110797},
        {"m3/s", "1 gpm", 6.30901964e-5},
        {"m3/s", "36 m³/h", 0.01},
        {"m3/s", "6 L/min", 1e-4},
        {"m/s", "100 fpm", 0.508},
        {"Pa", "1 psi", 6894.7572932},
        {"Pa", "1 inH2O", 249.08891},
        {"kg/m3", "1 lb/ft3", 16.018463374},
        {"J/kgK", "1 BTU/(lb F)", 4186.8},
        {"W/mK", "1 BTU/(h ft °F)", 1.7307346664},
        {"W/m2K", "1 BTU/(h ft^2 F)", 5.6782633411},
        {"deg", "1 rad", 57.295779513},
        {"%", "40", 0.4},
    };
    for (const auto& [unit, text, expected] : cases) {
        const Definition definition{.kind = Kind::Number, .unit = findUnit(unit)};
        Setting setting = parseValue(definition, text);
        double& value = std::get<double>(setting.value);
        EXPECT_NEAR(value / expected, 1, 1e-9) << text;
        for (int i = 0; i < 20; ++i, value = std::nextafter(value, 0.0))
            EXPECT_EQ(parseValue(definition, formatValue(definition, setting)).value, setting.value) << text;
    }
}

TEST_F(DefinitionsTest, ALaterFileAddsToAnEarlierOne)
{
    factory.addDefinitions(write("more.xml", R"(<Definitions version="3">
        <block name="Painted"><group name="Inlet"><colour name="Paint" default="#00ff00"/></group></block>
        <entity name="Pump"><use block="Painted"/><number name="Load" default="75"/><choice name="Drive" of="Chain"/></entity>
      </Definitions>)"));
    factory.finaliseDefinitions();

    const EntityPtr pump = factory.createNewEntity(TypeRef("Pump"));
    EXPECT_EQ(pump->text("Load"), "75 %");
    EXPECT_THAT(errorOf([&] { pump->setValue("Load", "101"); }), HasSubstr("above"));
    EXPECT_EQ(pump->text("Inlet.Paint"), "#00ff00");
    EXPECT_NE(pump->findAttribute("Inlet.Bore"), nullptr);
    EXPECT_EQ(formatOptions((*pump)["Drive"].getDefinition()), "Direct, Belt Driven, Chain");
    EXPECT_EQ(factory.getVersion(), 3);
    EXPECT_EQ(get("b").text("Load"), "50 %");
}

TEST_F(DefinitionsTest, AFaultNamesItsLine)
{
    const std::pair<std::string, std::string> cases[] = {
        {"<numbr name='A'/>", "not a kind"},
        {"<number name='A' defualt='1'/>", "has no \"defualt\""},
        {"<number name='A' unit='furlong'/>", "not a unit"},
        {"<number name='A' default='-1' min='0'/>", "below"},
        {"<number name='A.B'/>", "no punctuation"},
        {"<text name='A'/><number name='A'/>", "is a <text> already"},
        {"<list name='A' of='Nothing'/>", "\"Nothing\" is not defined"},
        {"<use block='None'/>", "no block \"None\""},
        {"<number name='A' neededBy='E, Nothing'/>", "\"Nothing\" in \"neededBy\" is not defined"},
        {"<number name='A' neededWhen='Size.Shape = Round'/><group name='Size'/>",
         "\"Size.Shape\" in \"neededWhen\" is no value of E"},
        {"<number name='A' neededWhen='A = 1'/>", "\"A\" in \"neededWhen\" is no value of E"},
        {"<choice name='S' of='X, Y'/><number name='A' neededWhen='S != Z'/>",
         "\"Z\" in \"neededWhen\" is no value of S of E"},
        {"<number name='A' neededWhen='Shape'/>", "\"neededWhen\" is \"<member> = <value>\""},
        {"<number name='A' neededWhy='it is'/>", "there is none"},
        {"<text name='Ward' label='One'/><group name='G'><text name='Ward' label='Two'/></group>", "labelled \"One\""},
        {"<use block='B'/></entity><block name='B'><use block='B'/></block><entity name='F'>", "uses itself"},
    };
    for (const auto& [body, reason] : cases) {
        const std::string path =
            write("bad.xml", "<Definitions version='1'><entity name='E'>\n" + body + "</entity></Definitions>");
        EXPECT_THAT(errorOf([&] { DataFactory{path}; }), AllOf(HasSubstr("bad.xml:2: "), HasSubstr(reason)));
    }
}

/// A member of a block that several types share is needed by the types that it names, each file adding its own, and by
/// no other: one type's emptied size is refused, with its reason, where another's is taken.
TEST_F(DefinitionsTest, AMemberOfASharedBlockIsNeededByTheTypesThatItNamesAlone)
{
    factory.addDefinitions(write("boxed.xml", R"(<Definitions version="2">
        <block name="Boxed"><group name="Box"><number name="Height" unit="m" neededBy="Pump"/></group></block>
        <entity name="Pump"><use block="Boxed"/></entity>
        <entity name="Tank"><use block="Boxed"/></entity>
      </Definitions>)"));
    factory.addDefinitions(write("stand.xml", R"(<Definitions version="2">
        <block name="Boxed"><group name="Box"><number name="Height" neededBy="Stand"/></group></block>
        <entity name="Stand"><use block="Boxed"/></entity>
      </Definitions>)"));
    factory.finaliseDefinitions();
    for (const auto& [type, needed] : {std::pair{"Pump", true}, {"Tank", false}, {"Stand", true}}) {
        const EntityPtr entity = factory.createNewEntity(TypeRef(type));
        EntityEditor::setValue(*entity, "Box.Height", "2");
        EXPECT_EQ(entity->text("Box.Height"), "2 m") << type;
        const std::string refused = errorOf([&] { EntityEditor::setValue(*entity, "Box.Height", " "); });
        if (needed) {
            EXPECT_EQ(refused, "Box.Height of " + std::string(type) + ": it needs a value");
            EXPECT_EQ(entity->text("Box.Height"), "2 m") << type;
        } else {
            EXPECT_EQ(refused, "(no error)") << type;
            EXPECT_FALSE((*entity)["Box.Height"].isDefined()) << type;
        }
    }
}

/// A member that its entity needs while another of its values is, or is not, a given one is refused emptied only then,
/// with the reason that its definition gives, else the one that its condition says; the condition may name a member
/// that comes after it, and one of no value named holds its default.
TEST_F(DefinitionsTest, AMemberIsNeededWhileTheValueThatItsConditionNamesIsWhatItAsks)
{
    factory.addDefinitions(write("slab.xml", R"(<Definitions version="2">
        <entity name="Slab"><group name="Size">
          <number name="Width" unit="m" neededWhen="Size.Shape != Polygon" neededWhy="a rectangle has no body without it"/>
          <number name="Radius" unit="m" neededWhen="Size.Shape = Round"/>
          <choice name="Shape" of="Rectangle, Polygon, Round"/>
        </group></entity>
      </Definitions>)"));
    factory.finaliseDefinitions();
    const std::string width = "Size.Width of Slab: it needs a value, as a rectangle has no body without it";
    const std::tuple<const char*, const char*, std::string> cases[] = {
        {"", "Size.Width", width},
        {"Rectangle", "Size.Width", width},
        {"Polygon", "Size.Width", "(no error)"},
        {"Round", "Size.Radius", "Size.Radius of Slab: it needs a value, as its Shape is Round"},
        {"Polygon", "Size.Radius", "(no error)"},
        {"", "Size.Radius", "(no error)"},
    };
    for (const auto& [shape, path, refusal] : cases) {
        const EntityPtr slab = factory.createNewEntity(TypeRef("Slab"));
        if (*shape)
            EntityEditor::setValue(*slab, "Size.Shape", shape);
        EntityEditor::setValue(*slab, path, "2");
        EXPECT_EQ(errorOf([&] { EntityEditor::setValue(*slab, path, ""); }), refusal) << shape << ", " << path;
        EXPECT_EQ((*slab)[path].isDefined(), refusal != "(no error)") << shape << ", " << path;
        EXPECT_EQ((*slab)[path].isNeeded(), refusal != "(no error)") << shape << ", " << path;
    }
}

TEST(ShippedDefinitions, AreFoundAndFitTogether)
{
    const std::vector<std::string> stems = dataDefinitionStemsFor(Tools | Servers | General | SimplifiedModel);
    ASSERT_EQ(stems.size(), 29u + 3 + 8 + 1);
    EXPECT_EQ(stems[36], dataDefinitionFilePath(stems[29]));
    const DataFactory all(dataDefinitionFilesFor(Tools | Servers | General | SimplifiedModel));
    for (const Definition& definition : all.getDefinitions()) {
        const EntityPtr entity = all.createNewEntity(definition.type);
        EXPECT_TRUE(EntityLoader(all).parseModel(EntitySaver(all).toXml(*entity)).root->isEqual(*entity));
    }

    const Support::ScopedVariable root("KV_ORVIX_DEV_ROOT", "/dev-root");
    EXPECT_EQ(dataDefinitionFilePath("T/config/N"), RuntimeEnvironment::installPath() + "/config/N.xml");
    EXPECT_EQ(dataDefinitionFilePath("T/config/N", true), "/dev-root/source/T/config/N.xml");
    EntityEditor::initialise(nullptr);
    EXPECT_THAT(errorOf(modelDataFactory), HasSubstr("/dev-root/source/"));
    EXPECT_EQ(EntityEditor::getDataFactory(), nullptr);

    DataFactory own(std::vector<std::string>{});
    EntityEditor::initialise(&own);
    EXPECT_EQ(&modelDataFactory(), &own);
    EntityEditor::initialise(nullptr);
}

TEST(ShippedDefinitions, ReadTheRoomOfTheDocumentation)
{
    const std::string text = Support::readFile(Support::sourcePath("docs/architecture.md"));
    const std::size_t start = text.find("<Room_Project>");
    const EntityPtr root =
        EntityLoader(modelDataFactory()).parseModel(text.substr(start, text.find("```", start) - start)).root;

    EXPECT_EQ(ApplicationType::getProjectType(root.get()), ProjectFlags::Room);
    EXPECT_TRUE(EntityFetcher::getSolutionControl(root.get())->isYes(External_Format_Output_t / VTK_t));
    EXPECT_EQ(root->findEntity("Solid_Obstruction-1")->number(MaterialLink_t / Density_t / Value_t), 7850);
    Entity& cabinet = *root->findEntity("Cabinet-2");
    EXPECT_EQ(EntityFetcher::getCabinetSlot(3, cabinet)->text(Equipment_t / Name_t), "Web");
    const Entity* first = EntityFetcher::getCabinetSlot(1, cabinet);
    EXPECT_EQ(first, cabinet.link(Slots_t).getEntity());
    EXPECT_EQ(EntityFetcher::getCabinetSlot(43, cabinet), nullptr);
}

TEST_F(DefinitionsTest, PreferencesStayInTheUsersFolder)
{
    const Support::ScopedVariable home("XDG_CONFIG_HOME", folder / "home");
    const std::string file = ApplicationData::getSuitePreferenceFile();
    ASSERT_THAT(file, testing::StartsWith(folder / "home"));
    const std::vector files{dataDefinitionFilePath("SuitePreferences")};
    Preferences& preferences = SuitePreference::instance();

    preferences.initialize(files, file);
    preferences.getPreference(Number_Of_Cores_For_CFD_Generation_t)->setValue("6");
    preferences.save();
    preferences.terminate();
    EXPECT_EQ(SuitePreferencesProxy::numberOfCoresForCFDGeneration(), 1);
    preferences.initialize(files, file);
    EXPECT_EQ(SuitePreferencesProxy::numberOfCoresForCFDGeneration(), 6);

    Support::writeFile(file, "<Suite_Preferences>");
    EXPECT_THAT(errorOf([&] { preferences.initialize(files, file); }), HasSubstr(file));
    preferences.terminate();
}

TEST_F(DefinitionsTest, ADerivedTextIsMadeOfItsEntitysValuesUntilItIsSet)
{
    factory.addDefinitions(write("derived.xml", R"(<Definitions version="3">
        <entity name="Pump"><group name="Labels"><text name="Label" flags="derived"/></group></entity>
      </Definitions>)"));
    factory.finaliseDefinitions();
    const EntityPtr pump = factory.createNewEntity(TypeRef("Pump"), "P1");
    EXPECT_FALSE(pump->findAttribute("Labels.Label")->isDefined()) << "no derivation yet";

    EXPECT_FALSE(factory.resetDerivation(TypeRef("Pump"), TypeRef("Name"), "%Drive%")) << "not a derived text";
    EXPECT_FALSE(factory.resetDerivation(TypeRef("Tank"), TypeRef("Label"), "%Name%"));
    ASSERT_TRUE(factory.resetDerivation(TypeRef("Pump"), TypeRef("Label"),
                                        "Pump %Name% (%Inlet.Temperature|Drive%)%Label%%Power%"));
    // Alternatives give the first that is defined; a derivation that names itself, or a group, gives nothing there.
    EXPECT_EQ(pump->text("Labels.Label"), "Pump P1 (Direct)");
    pump->setValue("Inlet.Temperature", "20 C");
    EXPECT_EQ(pump->text("Labels.Label"), "Pump P1 (20 C)");
    EXPECT_EQ(factory.createNewEntity(TypeRef("Pump"), "P2")->text("Labels.Label"), "Pump P2 (Direct)");
    pump->setValue("Labels.Label", "Mine");
    EXPECT_EQ(pump->text("Labels.Label"), "Mine") << "a value that is set stands";
    EXPECT_EQ(deriveText(*pump, "%Missing%-%Name%"), "-P1");
}

TEST_F(DefinitionsTest, TheUsersAttributesGoOnEveryNewEntityOfTheirTypeOrOfTheTypeThatTheyAreGivenTo)
{
    GenericAttributeManager& generic = factory.getGenericAttributeManager();
    const auto added = [](const Entity& entity) {
        std::vector<std::string> names;
        for (const auto& attribute : entity.attributes())
            if (attribute->isGeneric())
                names.push_back(attribute->getType().getName() + ":" + std::string(kindName(attribute->getKind())));
        if (const Attribute* inlet = entity.findAttribute("Inlet"))
            for (const auto& attribute : inlet->getComposite()->attributes())
                if (attribute->isGeneric())
                    names.push_back("Inlet." + attribute->getType().getName());
        return names;
    };
    const std::string file = write("UserDefinedAttributes.xml", R"(<UserDefinedAttributes>
        <entity name="Pump"> <attribute name="Asset Tag"/> <attribute name="Seal" kind="date" group="Inlet"/> </entity>
        <entity name="Tank"> <attribute name="Lining" kind="yesno"/> </entity>
        <entity name="Boiler"> <attribute name="Flue"/> </entity>
      </UserDefinedAttributes>)");
    generic.addGenericAttributes(folder / "none.xml", {}, false);
    generic.addGenericAttributes(file, {}, false);
    // Given again, and the tank's to the plant: only what is new is added, and only to the type named.
    generic.addGenericAttributes(file, {{"Tank", "Plant"}}, true);
    EXPECT_THAT(added(*factory.createNewEntity(TypeRef("Pump"))), testing::ElementsAre("Asset Tag:text", "Inlet.Seal"));
    EXPECT_THAT(added(*factory.createNewEntity(TypeRef("Tank"))), testing::ElementsAre("Lining:yesno"));
    const EntityPtr plant = factory.createNewEntity(TypeRef("Plant"));
    EXPECT_EQ((*plant)["Lining"].getKind(), Kind::YesNo);
    // Saved and read back, the value stays with its attribute.
    plant->setValue("Lining", "true");
    EXPECT_EQ(loader.parseModel(saver.toXml(*plant)).root->text("Lining"), "Yes");

    // A fault names its line, and nothing of its file is added.
    const std::pair<std::string, std::string> cases[] = {
        {"<attribute name='Grade' kind='choice'/>", "cannot be added"},
        {"<attribute name='Grade' kind='numbr'/>", "not a kind"},
        {"<attribute name='Grade' unit='furlong' kind='number'/>", "not a unit"},
        {"<attribute name='Name'/>", "is taken"},
        {"<attribute name='Grade' group='Nowhere'/>", "no group of it"},
        {"<attribute name='Grade' colour='red'/>", "has no \"colour\""},
        {"<attr name='Grade'/>", "is no attribute"},
    };
    for (const auto& [body, reason] : cases) {
        const std::string bad = write("bad.xml", "<UserDefinedAttributes><entity name='Tank'><attribute name='Vent'/>\n" +
                                                     body + "</entity></UserDefinedAttributes>");
        EXPECT_THAT(errorOf([&] { generic.addGenericAttributes(bad, {}, false); }),
                    AllOf(HasSubstr("bad.xml:2: "), HasSubstr(reason)));
        EXPECT_THAT(added(*factory.createNewEntity(TypeRef("Tank"))), testing::ElementsAre("Lining:yesno")) << body;
    }
}
