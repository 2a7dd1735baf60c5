#pragma once

#include "EntityModel/ChangeManager.h"
#include "EntityModel/EntityEditor.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

using namespace EntityModel;
using testing::HasSubstr;

template <class Action>
std::string errorOf(const Action& action)
{
    try {
        action();
    } catch (const ModelError& error) {
        return error.what();
    }
    return "(no error)";
}

/// Types of its own, with every kind of attribute, so that these tests do not change with the shipped definitions.
class PlantTest : public testing::Test {
protected:
    static constexpr std::string_view definitions = R"(<Definitions version="2">
        <entity name="Plant">
          <text name="Name"/> <link name="Main" of="Pump"/> <list name="Pumps" of="Pump"/>
          <group name="Stock"> <list name="Spares" of="Pump"/> </group> <list name="Tanks" of="Tank"/>
        </entity>
        <entity name="Tank"> <text name="Name"/> <number name="Size" unit="m3" default="1"/> <list name="Pumps" of="Pump"/> </entity>
        <entity name="Pump">
          <text name="Name"/> <password name="Password"/> <yesno name="Running"/> <integer name="Poles" min="2"/>
          <choice name="Drive" of="Direct, Belt Driven"/> <date name="Built"/> <colour name="Colour"/> <file name="Manual"/>
          <curve name="Head" x="m3/s" unit="Pa"/> <number name="Load" unit="%" default="50" min="0" max="100"/>
          <group name="Inlet"> <number name="Temperature" unit="C"/> <number name="Bore" unit="m" above="0"/> </group>
          <group name="Outlet"> <number name="Bore" unit="m"/> </group>
          <group name="Power"> <number name="Value" unit="W"/> </group>
          <counted name="Stages" item="Stage"> <number name="Rise" unit="K"/> <reference name="Drain" of="Tank"/> </counted>
          <reference name="Standby" of="Pump"/> <references name="Feeds" of="Tank"/>
          <group name="Results" flags="readOnly"> <number name="Flow" unit="m3/s"/> </group>
        </entity>
      </Definitions>)";

    static constexpr std::string_view plantXml = R"(<Plant Name="Works">
        <Pump id="a" Name=" A &amp; é&#13;&#10;" Running="true" Poles="4" Drive="belt_driven" Built="2024/02/29"
              Colour="#FF8000" Manual="docs/a.pdf" Load="33.3 %" Temperature="68 F" Inlet.Bore="2 in" Power="5 kW">
          <Head>0,2; 740,0.1 &lt;cfm, inH2O&gt;</Head>
          <Stages><Stage/><Stage Rise="9 F" Drain="t2"/></Stages>
          <Standby>b</Standby> <Feeds>t2 t1</Feeds>
          <Results Flow="0.1"/>
          <Custom_Attribute name="Cost per kW" kind="number" unit="m">3 ft</Custom_Attribute>
        </Pump>
        <Pumps><Pump id="b" Standby="a"><Poles flags="hidden" unset="yes"/></Pump><Pump/></Pumps>
        <Spares><Pump/></Spares>
        <Tank id="t1"><Pump id="Pump-1" Feeds="t1"/></Tank>
        <Tank id="t2" Size="200 l"/>
      </Plant>)";

    std::string write(std::string_view name, std::string_view text) const
    {
        Support::writeFile(folder / name, text);
        return folder / name;
    }
    Entity& get(const ID& id) const
    {
        if (Entity* entity = plant->findEntity(id))
            return *entity;
        throw std::logic_error("no entity " + id);
    }

    Support::TempDir folder;
    Support::ScopedVariable keyFile{"KV_ORVIX_KEY_FILE", folder / "keys"};
    DataFactory factory{write("plant-types.xml", definitions)};
    EntityLoader loader{factory};
    EntitySaver saver{factory};
    EntityPtr plant = loader.parseModel(plantXml).root;
};
