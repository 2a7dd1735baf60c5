# The readers as targets of a coverage-guided fuzzer. The preset "fuzz" links them with libFuzzer, for a search with
# fuzz/libfuzzer/search; every other build links them with a driver that runs them on their kept inputs, as tests.
set(fuzz_readers model:ModelTarget archive:ArchiveTarget command-file:CommandFileTarget store-file:StoreFileTarget
                 checkpoint:CheckpointTarget)
set(fuzz_folder ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/libfuzzer)
foreach(reader IN LISTS fuzz_readers)
    string(REPLACE ":" ";" parts ${reader})
    list(GET parts 0 name)
    list(GET parts 1 source)
    add_executable(fuzz-${name} ${fuzz_folder}/${source}.cpp ${fuzz_folder}/Target.cpp)
    target_link_libraries(fuzz-${name} PRIVATE RovarozezLib)
    add_dependencies(fuzz-${name} config)
    if(SUITE_FUZZ)
        target_link_options(fuzz-${name} PRIVATE -fsanitize=fuzzer)
    else()
        target_sources(fuzz-${name} PRIVATE ${fuzz_folder}/Driver.cpp)
    endif()
endforeach()

if(NOT SUITE_FUZZ)
    # The seeds, and the inputs that have found faults, as the GoogleTest fuzzer's found faults are kept.
    set(fuzz_prepared ${CMAKE_CURRENT_BINARY_DIR}/fuzz-prepared)
    add_test(NAME FuzzCorpus.Prepare COMMAND ${fuzz_folder}/prepare-corpus ${SUITE_BIN_DIR} ${fuzz_prepared})
    set_tests_properties(FuzzCorpus.Prepare PROPERTIES FIXTURES_SETUP fuzz-prepared LABELS unit TIMEOUT 300
                                                       ENVIRONMENT "${SUITE_MPI_ENVIRONMENT}")
    foreach(name model archive command-file checkpoint)
        add_test(NAME FuzzCorpus.${name} COMMAND fuzz-${name} ${fuzz_prepared}/corpus/${name} ${fuzz_folder}/found/${name})
    endforeach()
    foreach(file m.project m.attributes m.regions m.grid m.fields)
        add_test(NAME FuzzCorpus.store-file-${file} COMMAND fuzz-store-file ${fuzz_prepared}/corpus/store-file-${file}
                                                                    ${fuzz_folder}/found/store-file-${file})
        set_tests_properties(FuzzCorpus.store-file-${file} PROPERTIES ENVIRONMENT FUZZ_STORE_FILE=${file})
    endforeach()
    get_property(fuzz_tests DIRECTORY PROPERTY TESTS)
    list(FILTER fuzz_tests INCLUDE REGEX "^FuzzCorpus\\.[^P]")
    set_property(TEST ${fuzz_tests} APPEND PROPERTY ENVIRONMENT FUZZ_PREPARED=${fuzz_prepared})
    set_tests_properties(${fuzz_tests} PROPERTIES FIXTURES_REQUIRED fuzz-prepared LABELS unit TIMEOUT 600)
endif()
