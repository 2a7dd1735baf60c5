# A second program that deciphers stored strings, which the cipher tests run as another user.
add_executable(DecipherStoredString ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(DecipherStoredString PRIVATE Foundation)
add_dependencies(test_Foundation DecipherStoredString)
target_compile_definitions(test_Foundation PRIVATE DECIPHER_PROGRAM="$<TARGET_FILE:DecipherStoredString>")
