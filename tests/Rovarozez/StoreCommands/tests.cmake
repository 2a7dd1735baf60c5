# Rovarozez with the tests' own gateway synchroniser, beside the programs so that it finds their configuration.
add_executable(RovarozezTestGateway ${CMAKE_CURRENT_LIST_DIR}/gateway/main.cpp)
target_link_libraries(RovarozezTestGateway PRIVATE RovarozezLib)
set_target_properties(RovarozezTestGateway PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${SUITE_BIN_DIR} ${SUITE_LIBRARY_SEARCH})

suite_tests(Rovarozez/StoreCommands RovarozezLib Stowhaven Qt5::Network PROGRAMS Rovarozez ModelStoreServer
            RovarozezTestGateway Ostrevan GatewayServer)
