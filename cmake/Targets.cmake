# How a folder becomes a target. Sources are found by folder, so adding a file needs no change here.

# The build tree has the layout of an installed one: bin/ holds the programs and all that they read or load.
set(SUITE_BIN_DIR ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_INSTALL_RPATH "$ORIGIN")
# CMake would pad the search path of the build tree with an empty entry, which loads libraries from the current folder.
set(SUITE_LIBRARY_SEARCH BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH_USE_LINK_PATH ON)

# Sets `result` to the sources below `folder`, without main.cpp and without the sub-folders named after it.
function(suite_find_sources result folder)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
         ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    list(TRANSFORM sources REPLACE "^\\./" "")
    list(FILTER sources EXCLUDE REGEX "(^|/)main\\.cpp$")
    foreach(excluded IN LISTS ARGN)
        list(FILTER sources EXCLUDE REGEX "^${excluded}/")
    endforeach()
    set(${result} ${sources} PARENT_SCOPE)
endfunction()

# suite_library(<name> [SHARED] [FOLDER <sub-folder>] [EXCLUDE <sub-folder>...] [PUBLIC <lib>...] [PRIVATE <lib>...])
function(suite_library name)
    cmake_parse_arguments(arg "SHARED" "FOLDER" "EXCLUDE;PUBLIC;PRIVATE" ${ARGN})
    if(NOT arg_FOLDER)
        set(arg_FOLDER .)
    endif()
    suite_find_sources(sources ${arg_FOLDER} ${arg_EXCLUDE})
    if(NOT sources)
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/source)
        target_link_libraries(${name} INTERFACE ${arg_PUBLIC})
        return()
    endif()
    if(arg_SHARED)
        add_library(${name} SHARED ${sources})
        set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${SUITE_BIN_DIR} ${SUITE_LIBRARY_SEARCH})
        install(TARGETS ${name} LIBRARY DESTINATION bin)
    else()
        add_library(${name} STATIC ${sources})
    endif()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/source)
    target_link_libraries(${name} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
endfunction()

# suite_program(<name> <library>...): the folder's main.cpp as an installed program.
function(suite_program name)
    add_executable(${name} main.cpp)
    target_link_libraries(${name} PRIVATE ${ARGN})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${SUITE_BIN_DIR} ${SUITE_LIBRARY_SEARCH})
    add_dependencies(${name} config)
    install(TARGETS ${name} RUNTIME DESTINATION bin)
endfunction()

# suite_systemd_unit(<program> <user|system>): the systemd unit of the folder's <program>.service.in, whose
# @UNIT_PROGRAM@ is the program's path. The build tree's copy names the configured prefix; the installed one is written
# by the install itself, so that it names the program of the prefix installed into ("cmake --install --prefix DIR").
function(suite_systemd_unit program kind)
    set(template ${CMAKE_CURRENT_SOURCE_DIR}/${program}.service.in)
    set(UNIT_PROGRAM ${CMAKE_INSTALL_PREFIX}/bin/${program})
    configure_file(${template} ${PROJECT_BINARY_DIR}/systemd/${program}.service @ONLY)
    install(CODE "
        get_filename_component(prefix \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE BASE_DIR \"\$ENV{PWD}\")
        set(UNIT_PROGRAM \"\${prefix}/bin/${program}\")
        set(SUITE_KEY_FILE \"${SUITE_KEY_FILE}\")
        set(unit \"\$ENV{DESTDIR}\${prefix}/lib/systemd/${kind}/${program}.service\")
        message(STATUS \"Installing: \${unit}\")
        configure_file(\"${template}\" \"\${unit}\" @ONLY)
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${unit}\")")
endfunction()

# suite_moc(<target> [<folder>]): runs Qt's moc on the headers of the target's folder and its sub-folders that declare
# Q_OBJECT, or, with <folder>, on those of that one sub-folder only (its own sub-folders left out), so that a class of a
# folder that holds several libraries is compiled into one of them. AUTOMOC would hand moc the standard library's C++20
# headers, which Qt 5's moc cannot read; moc without them skips those includes.
function(suite_moc target)
    if(ARGC GREATER 1)
        file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARGV1}/*.h)
    else()
        file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    endif()
    set(declaring)
    foreach(header IN LISTS headers)
        file(STRINGS ${header} marks REGEX "Q_OBJECT|Q_GADGET")
        if(marks)
            list(APPEND declaring ${header})
        endif()
    endforeach()
    if(declaring)
        qt5_wrap_cpp(mocs ${declaring} TARGET ${target})
        target_sources(${target} PRIVATE ${mocs})
    endif()
endfunction()
