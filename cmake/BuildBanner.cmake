# Sets SUITE_BUILD_BANNER and SUITE_BUILD_NUMBER from the repository as it is when CMake runs. Outside a repository the build number is 0.

execute_process(COMMAND git rev-list --count HEAD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                OUTPUT_VARIABLE build_number OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C git log -1 --format=%cd "--date=format:%a %b %d %Y %H:%M:%S"
                WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                OUTPUT_VARIABLE build_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT build_number)
    set(build_number 0)
    string(TIMESTAMP build_time "%a %b %d %Y %H:%M:%S" UTC)
endif()

set(SUITE_BUILD_NUMBER ${build_number} CACHE INTERNAL "The last part of the full version, for the installation record")
set(SUITE_BUILD_BANNER
    "${build_time} ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}  ${PROJECT_VERSION}.${build_number}")
