# Language level, warnings and the tools that make builds quick.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# -Wrestrict fires falsely inside std::string with GCC 12; designated initialisers leave members out on purpose.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wall -Wextra -Werror -Wno-restrict -Wno-missing-field-initializers)
else()
    add_compile_options(-Wall -Wextra -Werror -Wno-missing-field-initializers)
endif()
# Neither changes a result. Without them square roots and library-internal calls are not inlined.
add_compile_options(-fno-math-errno -fno-semantic-interposition)
# Results must not depend on whether the processor has fused multiply-add.
if(NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    add_compile_options(-ffp-contract=off)
endif()
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(LINKER:--gc-sections)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

find_program(MOLD_PROGRAM mold)
if(MOLD_PROGRAM)
    add_link_options(-fuse-ld=mold)
endif()

if(SUITE_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g1 -O1
                        -D_GLIBCXX_ASSERTIONS -Wno-error)
    add_link_options(-fsanitize=address,undefined)
endif()

# The readers as targets of a coverage-guided fuzzer (tests/fuzz/libfuzzer): clang only, and not for CI.
option(SUITE_FUZZ "Build the readers' libFuzzer targets, with the address and undefined-behaviour sanitizers" OFF)
if(SUITE_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer -g1 -O1 -Wno-error)
    add_link_options(-fsanitize=address,undefined)
endif()
