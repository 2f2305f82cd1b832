# nimbra_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>])
# One GoogleTest executable with the shared test main; every test case becomes a CTest test.
find_package(GTest REQUIRED)
include(GoogleTest)

# Gives every test discovered in <name> the labels. gtest_discover_tests passes its PROPERTIES
# through two list expansions, which split a list value into separate arguments; so the labels are
# set by a script that CTest runs after the discovered tests are known.
function(_nimbra_label_tests name)
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    # Tests on the shared X display read window pixels back; an overlapping window of another
    # test would show through, so they take the display one at a time.
    set(lock "")
    if("gui" IN_LIST ARGN)
        set(lock " RESOURCE_LOCK x11_display")
    endif()
    file(WRITE "${script}" "foreach(test IN LISTS ${name}_TESTS)\n"
        "    set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${ARGN}\"${lock})\n"
        "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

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
        PROPERTIES TIMEOUT 120)
    _nimbra_label_tests(${name} ${labels})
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
        PROPERTIES TIMEOUT 120)
    _nimbra_label_tests(${name} ${labels})
endfunction()
