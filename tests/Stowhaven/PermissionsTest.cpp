#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/Types.h"
#include "Stowhaven/EditorContext.h"
#include "Stowhaven/ModelStorePermissions.h"
#include "Stowhaven/PermissionsSignalConnector.h"

#include <gmock/gmock.h>

using namespace EntityModel;
using ModelServer::ModelStorePermissions;

namespace {

/// A room with two cabinets. Cabinet A's first slot holds a server with a module bay, its second links a PDU
/// (which feeds a server standing in the room) and a rack-mounted strip, its third a shelf.
class PermissionsTest : public testing::Test {
protected:
    PermissionsTest() : root(modelDataFactory().createNewEntity(Room_Project_t))
    {
        Entity& room = EntityEditor::createEntity(Room_t, *root);
        cabinetA = &EntityEditor::createEntity(Cabinet_t, room, {}, "A");
        cabinetB = &EntityEditor::createEntity(Cabinet_t, room, {}, "B");
        Entity* railSlots[3];
        for (int i = 0; i < 3; ++i) {
            railSlots[i] = &EntityEditor::createEntity(Slot_t, *cabinetA, Mounting_Rails_t / Slots_t);
            railSlots[i]->setValue(Slot_Number_t, std::to_string(i + 1));
        }
        server = &EntityEditor::createEntity(IT_Equipment_t, *railSlots[0], {}, "server");
        server->addGenericAttribute(TypeRef("Rack Label"), Kind::Text);
        bay = &EntityEditor::createEntity(Module_Bay_t, *server, {}, "bay");
        bay->link(SlotsLink_t).setTarget(railSlots[2]);
        pdu = &EntityEditor::createEntity(PDU_t, *cabinetA, TypeRef("Units"), "pdu");
        shelf = &EntityEditor::createEntity(Shelf_t, *cabinetA, TypeRef("Units"), "shelf");
        plot = &EntityEditor::createEntity(Stream_Plot_t, *cabinetA, {}, "plot");
        fed = &EntityEditor::createEntity(IT_Equipment_t, room, {}, "fed");
        railSlots[1]->link(PDULink_t).setTarget(pdu);
        // A strip on the rails is held by its slot.
        strip = &EntityEditor::createEntity(TypeRef("Power Strip"), *railSlots[1], RackMountedPowerStrips_t, "strip");
        railSlots[2]->link(ShelfMountLink_t).setTarget(shelf);
        pdu->link(TypeRef("Connected Equipment")).setTarget(fed);
        pdu->link(StreamPlot_t).setTarget(plot);
        otherServer = &EntityEditor::createEntity(IT_Equipment_t,
                                                  EntityEditor::createEntity(Slot_t, *cabinetB, Mounting_Rails_t / Slots_t),
                                                  {}, "other");
    }

    static bool locked(const Attribute* attribute) { return attribute->getOwnFlags() & Flag::ReadOnly; }
    static bool hidden(const Attribute* attribute) { return attribute->getOwnFlags() & Flag::Hidden; }
    static bool editable(Entity& entity, const AttributePath& path)
    {
        return EntityEditor::setValueNoThrow(entity, path, entity[path].toString());
    }

    void apply(ModelStorePermissions::CabinetPermission permission, Entity* cabinet)
    {
        ModelStorePermissions permissions(ModelStorePermissions::Hidden);
        permissions.setCabinetPermission(cabinet->getID(), permission);
        permissions.applyCabinetPermissions(cabinet);
    }

    /// What each permission leaves, for every entity and attribute that the walk reaches.
    void expectState(ModelStorePermissions::CabinetPermission permission)
    {
        const bool isProtected = permission != ModelStorePermissions::ReadWrite;
        const bool isHidden = permission == ModelStorePermissions::Hidden;
        for (Entity* entity : {cabinetA, server, bay, pdu, strip, shelf, fed})
            EXPECT_EQ(entity->isProtected(), isProtected) << entity->describe();
        EXPECT_EQ(editable(*server, Asset_Number_t), !isProtected);
        EXPECT_EQ(editable(*cabinetA, Width_t), !isProtected);
        EXPECT_EQ(editable(*fed, Name_t), !isProtected) << "reached through the PDU's links";
        EXPECT_EQ(locked(server->findAttribute(Identification_t)), isProtected);
        EXPECT_EQ(hidden(server->findAttribute(Identification_t)), isHidden);
        EXPECT_EQ(hidden(server->findAttribute(Geometry_t)), isHidden);
        EXPECT_EQ(locked(server->findAttribute(Power_t)), isProtected);
        EXPECT_FALSE(hidden(server->findAttribute(Power_t)));
        EXPECT_EQ(hidden(server->findAttribute(TypeRef("Rack Label"))), isHidden) << "a generic attribute";
        EXPECT_EQ(locked(bay->findAttribute(Name_t)), isProtected);
        EXPECT_FALSE(hidden(bay->findAttribute(Name_t))) << "bays are locked, never hidden";
        EXPECT_EQ(locked(cabinetA->findMember(Equipment_t)), isProtected);
        EXPECT_EQ(server->text(Render_Style_t), isHidden ? "Solid Outlined" : "Textured");
        EXPECT_EQ(pdu->text(Render_Style_t), isHidden ? "Solid Outlined" : "Textured");
        EXPECT_FALSE(otherServer->isProtected()) << "another cabinet";
    }

    EntityPtr root;
    Entity *cabinetA, *cabinetB, *server, *bay, *pdu, *strip, *shelf, *plot, *fed, *otherServer;
};

TEST_F(PermissionsTest, eachPermissionReplacesTheOneBefore)
{
    using P = ModelStorePermissions;
    for (const P::CabinetPermission permission : {P::ReadOnly, P::ReadWrite, P::Hidden, P::ReadOnly, P::ReadWrite}) {
        SCOPED_TRACE(permission);
        apply(permission, cabinetA);
        expectState(permission);
    }
}

TEST_F(PermissionsTest, streamPlotLinksStayUnlessRevealed)
{
    EntityLink& plots = pdu->link(StreamPlot_t);
    apply(ModelStorePermissions::ReadOnly, cabinetA);
    EXPECT_FALSE(locked(&plots));
    EXPECT_TRUE(locked(&pdu->link(TypeRef("Connected Equipment"))));
    plots.setOwnFlags(Flag::ReadOnly);
    apply(ModelStorePermissions::ReadWrite, cabinetA);
    EXPECT_FALSE(locked(&plots));
}

TEST_F(PermissionsTest, aCabinetWithoutAnEntryGetsTheDefaultAndOtherValuesChangeNothing)
{
    ModelStorePermissions permissions(ModelStorePermissions::ReadOnly);
    permissions.setCabinetPermission(cabinetB->getID(), static_cast<ModelStorePermissions::CabinetPermission>(7));
    permissions.applyPermissions(root.get());
    EXPECT_TRUE(cabinetA->isProtected());
    EXPECT_FALSE(cabinetB->isProtected());
    permissions.applyCabinetPermissions(nullptr);
    ModelStorePermissions copy = permissions;
    copy.setCabinetPermission(cabinetA->getID(), ModelStorePermissions::ReadWrite);
    permissions.applyPermissions(root.get());
    EXPECT_TRUE(cabinetA->isProtected()) << "a copy is independent";
    copy.applyPermissions(root.get());
    EXPECT_FALSE(cabinetA->isProtected());
}

TEST_F(PermissionsTest, aProtectedCabinetNeedsTheSamePassword)
{
    apply(ModelStorePermissions::ReadOnly, cabinetA);
    EXPECT_FALSE(cabinetA->unprotect("another password"));
    EXPECT_TRUE(cabinetA->isProtected());
    EXPECT_THROW(EntityEditor::deleteEntity(*server), ModelError);
    EXPECT_TRUE(cabinetA->unprotect(ModelStorePermissions::defaultProtectionPassword()));
}

TEST_F(PermissionsTest, theConnectorServesTheSelectedCabinetsOnly)
{
    ModelServer::PermissionsSignalConnector connector;
    EXPECT_TRUE(connector.canConnect(Cabinet_t, "anything"));
    EXPECT_FALSE(connector.canConnect(IT_Equipment_t, {}));
    EXPECT_EQ(connector.qt_metacast("DavoroDED::SignalConnector"),
              static_cast<void*>(static_cast<DavoroDED::SignalConnector*>(&connector)));
    EXPECT_EQ(connector.qt_metacast("ModelServer::PermissionsSignalConnector"), static_cast<void*>(&connector));

    EditorContext::setSelectedEntities({cabinetA, otherServer});
    for (const char* slot : {"slot_setReadOnly", "slot_setReadWrite", "slot_setHidden", "slot_setReadOnly"}) {
        SCOPED_TRACE(slot);
        ASSERT_TRUE(QMetaObject::invokeMethod(&connector, slot));
        const std::string name = slot;
        expectState(name == "slot_setReadWrite" ? ModelStorePermissions::ReadWrite
                    : name == "slot_setHidden"  ? ModelStorePermissions::Hidden
                                                : ModelStorePermissions::ReadOnly);
        EXPECT_FALSE(cabinetB->isProtected());
        EXPECT_EQ(otherServer->text(Render_Style_t), "Textured") << "a selected device of another cabinet";
    }
    EditorContext::setSelectedEntities({});
}

} // namespace
