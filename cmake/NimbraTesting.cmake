# nimbra_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>])
# One GoogleTest executable with the shared test main; every test case becomes a CTest test.
find_package(GTest REQUIRED)
include(GoogleTest)

function(nimbra_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE test_support ${ARG_LIBS} GTest::gmock GTest::gtest)
    target_compile_definitions(${name} PRIVATE
        NIMBRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" NIMBRA_BINARY_DIR="${CMAKE_BINARY_DIR}")
    set(labels unit)
    if(ARG_LABELS)
        set(labels ${ARG_LABELS})
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 30
        PROPERTIES LABELS "${labels}" TIMEOUT 120)
endfunction()

# nimbra_add_core_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>])
# A Qt-free GoogleTest executable for the core libraries and their layers (GoogleTest's own main).
function(nimbra_add_core_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest GTest::gtest_main
        Threads::Threads)
    target_compile_definitions(${name} PRIVATE
        NIMBRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" NIMBRA_BINARY_DIR="${CMAKE_BINARY_DIR}")
    set(labels unit core)
    if(ARG_LABELS)
        set(labels ${ARG_LABELS})
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 30
        PROPERTIES LABELS "${labels}" TIMEOUT 120)
endfunction()
