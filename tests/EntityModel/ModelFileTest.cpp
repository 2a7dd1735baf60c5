#include "EntityModel/EntityMap.h"
#include "Fixture.h"
#include "Support/FullDisk.h"

#include <fmt/format.h>

using ModelFileTest = PlantTest;

TEST_F(ModelFileTest, ReadsEveryKindOfValue)
{
    const Entity& pump = get("a");
    EXPECT_EQ(pump.getName(), " A & é\r\n");
    EXPECT_TRUE(pump.isYes("Running"));
    EXPECT_EQ(pump.integer("Poles"), 4);
    EXPECT_EQ(pump.choice("Drive"), TypeRef("Belt Driven"));
    EXPECT_EQ(pump.text("Built"), "2024-02-29");
    EXPECT_EQ(pump.text("Colour"), "#ff8000");
    EXPECT_DOUBLE_EQ(pump.number("Load"), 0.333);
    EXPECT_DOUBLE_EQ(pump.number("Temperature"), 20);
    EXPECT_EQ(pump.number("Power.Value"), 5000);
    EXPECT_DOUBLE_EQ(pump.number("Stages.2.Rise"), 5);
    EXPECT_NEAR(pump.curve("Head")[1].x, 0.349241108, 1e-9);
    EXPECT_NEAR(pump.curve("Head")[1].y, 24.908891, 1e-9);
    EXPECT_DOUBLE_EQ(pump.number("Cost per kW"), 0.9144);
    EXPECT_EQ(pump.link("Feeds").getEntities(), (Entities{&get("t2"), &get("t1")}));
    EXPECT_EQ(pump.number("Standby.Load"), 0.5);
    EXPECT_EQ(get("b").link("Standby").getEntity(), &pump);
    EXPECT_FALSE(pump.optionalNumber("Outlet.Bore"));
    EXPECT_THAT(errorOf([&] { get("b").number("Temperature"); }), HasSubstr("Inlet.Temperature of Pump \"b\""));

    // IDs that are left out avoid those that are given, even later in the file.
    EXPECT_EQ(get("Pump-3").getOwnerLink()->getPath(), AttributePath("Stock.Spares"));
    EXPECT_EQ(get("Pump-1").getOwnerEntity(), &get("t1"));
}

TEST_F(ModelFileTest, SavesWhatLoadsTheSame)
{
    get("a").setSIValue("Load", 1.0 / 3);
    get("b").setValue("Password", "tiger");
    get("b").addGenericAttribute(TypeRef("Due"), Kind::Date);
    get("b").addGenericAttribute("Inlet", TypeRef("Gauge"), Kind::Number, "m").setValue("2 in");
    for (const AttributePath place : {"Stages", "Load", "Standby", "Nowhere"})
        EXPECT_THAT(errorOf([&] { get("b").addGenericAttribute(place, TypeRef("Gauge"), Kind::Text); }),
                    HasSubstr("is no group of it"));
    for (const std::string name : {"plant.xml", "plant.room"}) {
        saver.saveEntity(*plant, folder / name);
        const ModelFile file = loader.loadModel(folder / name);
        EXPECT_EQ(file.zipped, name == "plant.room");
        EXPECT_TRUE(file.root->isEqual(*plant));
        EXPECT_EQ(saver.toXml(*file.root), saver.toXml(*plant));
        EXPECT_EQ((*file.root->findEntity("b"))["Password"].passwordVal(), "tiger");
    }
    const std::string text = Support::readFile(folder / "plant.xml");
    EXPECT_THAT(text, HasSubstr("<Temperature>68 F</Temperature>"));
    EXPECT_THAT(text, Not(HasSubstr("tiger")));

    const auto outside =
        Support::run({Support::pythonPath(), "-c",
                      "import sys, zipfile, xml.etree.ElementTree as T; z = zipfile.ZipFile(sys.argv[1]);"
                      "print(T.fromstring(z.read(z.namelist()[0])).find('.//Poles').text)",
                      folder / "plant.room"});
    EXPECT_EQ(outside.output, "4\n");
    // An attribute added to a group is written in the group's element, and read back from there.
    const auto inGroup = Support::run({Support::pythonPath(), "-c",
                                       "import sys, xml.etree.ElementTree as T;"
                                       "e = T.parse(sys.argv[1]).find(\".//Pump[@id='b']/Inlet/Custom_Attribute\");"
                                       "print(e.get('name'), e.get('kind'), e.text)",
                                       folder / "plant.xml"});
    EXPECT_EQ(inGroup.output, "Gauge number 2 in\n");
    EXPECT_DOUBLE_EQ(loader.loadModel(folder / "plant.xml").root->findEntity("b")->number("Inlet.Gauge"), 0.0508);
}

TEST_F(ModelFileTest, NamesOfFilesStartFromTheModelsFolder)
{
    const EntityPtr root = loader.loadModel(write("site/plant.xml", plantXml)).root;
    root->exchangeModel(plant->copy()); // as a change of version does
    const Entity& pump = *root->findEntity("a");
    EXPECT_EQ(pump.resolvePath(pump.text("Manual")), folder / "site/docs/a.pdf");
    EXPECT_EQ(pump.resolvePath("..\\docs\\b.pdf"), folder / "docs/b.pdf");
    EXPECT_EQ(pump.resolvePath("/docs/c.pdf"), "/docs/c.pdf");
}

TEST_F(ModelFileTest, KeepsSecrets)
{
    Attribute& password = get("a")["Password"];
    password.setValue("tiger");
    password.setValue(password.toString());
    EXPECT_EQ(password.toString(), "********");
    EXPECT_EQ(password.passwordVal(), "tiger");

    saver.saveEntity(*plant, folder / "locked.xml", {.password = "open"});
    EXPECT_THAT(errorOf([&] { loader.loadModel(folder / "locked.xml"); }), HasSubstr("needs its password"));
    EXPECT_THAT(errorOf([&] { loader.loadModel(folder / "locked.xml", {.password = "x"}); }), HasSubstr("is wrong"));

    // Another user cannot read the password, but does not lose it.
    const Support::ScopedVariable otherKeys("KV_ORVIX_KEY_FILE", folder / "other-keys");
    const EntityPtr loaded = loader.loadModel(folder / "locked.xml", {.password = "open"}).root;
    EXPECT_TRUE(loaded->isEqual(*plant));
    EXPECT_THAT(errorOf([&] { (*loaded)["Main.Password"].passwordVal(); }), HasSubstr("another key"));
}

TEST_F(ModelFileTest, NamesTheFileLineAndObjectOfEachFault)
{
    const std::pair<std::string, std::string> cases[] = {
        {"<Pmup/>", "Plant \"Plant-1\" has no \"Pmup\""},
        {"<Tank><Tank/></Tank>", "cannot hold a \"Tank\""},
        {"<Pumps><Tank/></Pumps>", "cannot hold Tank"},
        {"<Pump/><Pump/>", "holds one object only"},
        {"<Pump Colur='#000000'/>", "has no \"Colur\""},
        {"<Pump Name='P' Temperature='3 kW'/>", "Inlet.Temperature of Pump \"P\": \"kW\" is not a unit of temperature"},
        {"<Pump Load='101'/>", "101 % is above the greatest value, 100 %"},
        {"<Pump Inlet.Bore='0'/>", "not above 0 m"},
        {"<Pump Load='1,5'/>", "no comma"},
        {"<Pump Load='nan'/>", "Load of"},
        {"<Pump Load=''/>", "needs a value"},
        {"<Pump Poles='2.5'/>", "not a whole number"},
        {"<Pump Running='maybe'/>", "neither Yes nor No"},
        {"<Pump Drive='Chain'/>", "not one of Direct, Belt Driven"},
        {"<Pump Built='2023-02-29'/>", "not a date"},
        {"<Pump Head='1,2,3'/>", "pairs of numbers"},
        {"<Pump Head='1,2.3.4,5'/>", "not part of a curve"},
        {"<Pump Bore='1'/>", "could be Inlet.Bore or Outlet.Bore"},
        {"<Pump Flow='1'/>", "has no \"Flow\""},
        {"<Pump Poles='2'><Poles>4</Poles></Pump>", "given twice"},
        {"<Pump><Poles unit='m'>4</Poles></Pump>", "has no \"unit\""},
        {"<Pump><Poles><Name/></Poles></Pump>", "has no \"Name\""},
        {"<Pump><Stages/>stray</Pump>", "takes no value, but has \"stray\""},
        {"<Pump><Stages><Stag/></Stages></Pump>", "not <Stag>"},
        {"<Pump Standby='nobody'/>", "no object has the id \"nobody\""},
        {"<Pump Standby='t'/><Tank id='t'/>", "it takes Pump, not Tank"},
        {"<Tank id='t'/><Tank id='t'/>", "the id \"t\" is taken"},
        {"<Tank id='a b'/>", "white space"},
        {"<Tank><Name></Tank>", "bad XML in <Name>"},
        {"<Name>&secret;</Name>", "bad XML"},
        // A byte that is no UTF-8, which the parser finds in a block that it decodes ahead, placed at its own line.
        {"<Tank Name='caf\xff'/>", "bad XML: the byte 0xFF at column 16 starts no UTF-8 character"},
        {"<Tank Name='" + std::string(20'000, 'a') + "'/>\n<Tank Name='\xc3('/>",
         "bad XML: the byte 0xC3 at column 13 starts no UTF-8 character"},
        {"<Versions><Version label='A' folder='../x'/></Versions>", "not a plain name"},
        {"<Versions><Version label='A'/><Version label='B'/></Versions>", "exactly one version"},
        {"<Versions><Version label='A' parent='A'/></Versions>", "no version \"A\" before"},
    };
    for (const auto& [body, reason] : cases) {
        const std::string path = write("bad.xml", "<Plant>\n\n" + body + "\n</Plant>");
        const auto line = 3 + std::ranges::count(body, '\n');
        EXPECT_THAT(errorOf([&] { loader.loadModel(path); }),
                    AllOf(testing::StartsWith(path + ':' + std::to_string(line) + ": "), HasSubstr(reason)))
            << body.substr(0, 60);
    }
}

TEST_F(ModelFileTest, RefusesHostileAndDamagedFiles)
{
    saver.saveEntity(*plant, folder / "good.room");
    std::string nested;
    for (int i = 0; i < 20'000; ++i)
        nested += "<Plant>";
    // What the parser would take time or memory out of proportion for: the attributes of an element, those of a few
    // elements in a small file, empty elements.
    const auto attributes = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += fmt::format(" a{:05}=''", i);
        return text;
    };
    std::string crowded = "<Plant>";
    for (int i = 0; i < 4; ++i)
        crowded += "<Tank" + attributes(1000) + "/>";
    std::string empty = "<Plant>";
    for (int i = 0; i < 80'000; ++i)
        empty += "<a/>";
    const std::pair<std::string, std::string> cases[] = {
        {"<Plant" + attributes(1025) + "/>", "an element holds more than 1024 attributes"},
        {crowded + "</Plant>", "too many attributes for the document's size"},
        {empty + "</Plant>", "elements, too many for its size"},
        {std::string("\xff\xfe<\0P\0/\0>\0", 8), "not UTF-8"},
        {"<?xml version='1.0' encoding='UTF-16'?><Plant/>", "not UTF-8"},
        {"<!DOCTYPE Plant [<!ENTITY x SYSTEM 'file:///etc/hostname'>]><Plant><Name>&x;</Name></Plant>", "DOCTYPE"},
        {"<!DOCTYPE Plant [<!ENTITY a 'aaaa'><!ENTITY b '&a;&a;'>]><Plant Name='&b;'/>", "DOCTYPE"},
        {nested, "nested too deeply"},
        {"", "bad XML"},
        {"<Plant><Tank/>", "bad XML"},
        {"<Plant/><Plant/>", "bad XML"},
        {"<Plant Name='caf\xe9'/>", "bad XML"},
        {"<Plant version='2.1'/>", "reads up to 2"},
        {Support::readFile(folder / "good.room").substr(0, 200), "damaged"},
    };
    for (const auto& [text, reason] : cases)
        EXPECT_THAT(errorOf([&] { loader.loadModel(write("bad.xml", text)); }), HasSubstr(reason))
            << text.substr(0, 60);
    EXPECT_THAT(errorOf([&] { loader.loadModel(folder / "none.xml"); }),
                HasSubstr("none.xml: the file cannot be read"));
}

TEST_F(ModelFileTest, AFailedSaveLeavesTheOldFile)
{
    for (const char* name : {"old.xml", "old.room"}) {
        const std::string path = write(name, "old");
        EXPECT_THAT(errorOf([&] { saver.saveEntity(get("a"), path); }), HasSubstr("is not in Pump"));
        const std::string error = [&] {
            const Support::FullDisk full(100);
            return errorOf([&] { saver.saveEntity(*plant, path); });
        }();
        EXPECT_THAT(error, HasSubstr("cannot be written"));
        EXPECT_EQ(Support::readFile(path), "old");
    }
    EXPECT_THAT(errorOf([&] { get("a").setValue("Name", "bell\a"); }), HasSubstr("control character"));
}

TEST_F(ModelFileTest, SavesSeveralEntities)
{
    saver.saveEntities({&get("t1"), &get("t2")}, folder / "tanks.xml");
    const std::vector<EntityPtr> tanks = loader.loadModels(folder / "tanks.xml");
    ASSERT_EQ(tanks.size(), 2u);
    EXPECT_TRUE(tanks[0]->isEqual(get("t1")) && tanks[1]->isEqual(get("t2")));
}

TEST_F(ModelFileTest, ATemplateSuppliesWhatIsLeftOut)
{
    EntityMap map;
    map.initialiseSingletonTypes({TypeRef("Plant"), TypeRef("Pump")});
    map.addToMap(*plant);
    const std::string path = write("small.xml", "<Plant><Pump id='t1' Poles='6'/></Plant>");
    const EntityPtr model = loader.loadModel(path, {.map = &map}).root;

    EXPECT_EQ(model->getName(), "Works");
    EXPECT_EQ(model->integer("Main.Poles"), 6);
    EXPECT_DOUBLE_EQ(model->number("Main.Stages.2.Drain.Size"), 0.2);
    EXPECT_EQ(model->link("Main.Standby.Standby").getEntity(), model->findEntity("t1"));
    EXPECT_EQ(model->link("Main.Feeds").getEntities()[1], model->link("Tanks").getEntity());

    saver.saveEntity(*model, path);
    EXPECT_TRUE(loader.loadModel(path, {.map = &map}).root->isEqual(*model));
}

// A version as the model store hands it out: an archive of the model's own file (zipped in turn, as ".room" is),
// alone or with its results and diagnostic data beside it. Made by Python's zipfile, as another program would.
TEST_F(ModelFileTest, TheModelOfAVersionArchiveIsItsModelFile)
{
    saver.saveEntity(*plant, folder / "plant.room");
    const auto zip = [&](const std::string& name, const std::string& entries) {
        const Support::ProcessResult made =
            Support::run({Support::pythonPath(), "-c",
                          "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                          "    for entry in sys.argv[3].split(','):\n"
                          "        name, _, source = entry.partition('=')\n"
                          "        z.writestr(name, open(source, 'rb').read() if source else b'{}')\n",
                          folder / name, folder.path(), entries});
        EXPECT_EQ(made.exitCode, 0) << made.output;
        return folder / name;
    };
    const std::string room = folder / "plant.room";
    const std::string alone = zip("alone.zip", "data-hall.room=" + room);
    const std::string withMore =
        zip("more.zip", "data-hall.room=" + room + ",results.zip=" + room + ",Diagnostics/ModelVersion.json=");
    for (const std::string& archive : {alone, withMore}) {
        const ModelFile file = loader.loadModel(archive, {.takesStoredVersion = true});
        EXPECT_TRUE(file.root->isEqual(*plant)) << archive;
        EXPECT_EQ(file.archiveEntry, "data-hall.room");
    }
    // Alone, every program reads it; with more beside it, a program that would save over it is told what it is.
    EXPECT_TRUE(loader.loadModel(alone).root->isEqual(*plant));
    EXPECT_THAT(errorOf([&] { loader.loadModel(withMore); }),
                HasSubstr("more.zip: the archive holds more than a model: it is a version as the model store hands it "
                          "out, whose model is its file data-hall.room"));
    // A zipped model file is no version archive.
    EXPECT_EQ(loader.loadModel(room, {.takesStoredVersion = true}).archiveEntry, "");

    const std::pair<std::string, std::string> refused[] = {
        {zip("two.zip", "a.room=" + room + ",b.xml=" + room), "damaged, or holds more than a model"},
        {zip("none.zip", "results.zip=" + room + ",notes.json="), "damaged, or holds more than a model"},
        {zip("deep.zip", "inner.zip=" + alone), "inner.zip: the archive holds an archive, not a model"},
    };
    for (const auto& [archive, reason] : refused)
        EXPECT_THAT(errorOf([&] { loader.loadModel(archive, {.takesStoredVersion = true}); }), HasSubstr(reason))
            << archive;
}
