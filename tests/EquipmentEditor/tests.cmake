suite_tests(EquipmentEditor EquipmentEditorLib Qt5::Test PROGRAMS QuorvaneSolver Nestrel)
