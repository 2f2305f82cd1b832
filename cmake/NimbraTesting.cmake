# nimbra_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>])
# One GoogleTest executable with the shared test main; every test case becomes a CTest test.
#
# Labels: the given ones, else unit (Qt tests) or unit;core (core tests). Tests under tests/Shared and
# tests/platform also get sanitize: `scripts/test --sanitize` builds the target nimbra_sanitized_tests
# and runs the tests labelled core or sanitize; `scripts/test --thread-sanitize` builds
# nimbra_core_tests and runs the tests labelled core.
find_package(GTest REQUIRED)
include(GoogleTest)

# Registers every case of the executable with its labels.
function(_nimbra_discover_tests name)
    set(labels ${ARGN})
    file(RELATIVE_PATH below ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    if(below MATCHES "^(Shared|platform)(/|$)")
        list(APPEND labels sanitize)
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 30
        PROPERTIES TIMEOUT 120)
    # The labels are set by a file read after the discovered cases: gtest_discover_tests would
    # flatten a list of labels into further property names, and every case would keep one label.
    # Tests on the shared X display read window pixels back; an overlapping window of another
    # test would show through, so they take the display one at a time.
    set(lock "")
    if("gui" IN_LIST labels)
        set(lock " RESOURCE_LOCK x11_display")
    endif()
    set(label_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    file(WRITE "${label_file}"
        "if(${name}_TESTS)\n"
        "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\"${lock})\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_file}")
    # The sanitizer run builds only what its tests need (their helper programs are dependencies).
    if("core" IN_LIST labels OR "sanitize" IN_LIST labels)
        if(NOT TARGET nimbra_sanitized_tests)
            add_custom_target(nimbra_sanitized_tests)
        endif()
        add_dependencies(nimbra_sanitized_tests ${name})
    endif()
    # The thread-sanitizer run builds the core tests only.
    if("core" IN_LIST labels)
        if(NOT TARGET nimbra_core_tests)
            add_custom_target(nimbra_core_tests)
        endif()
        add_dependencies(nimbra_core_tests ${name})
    endif()
endfunction()

# Precompiled headers of the test executables, one for the Qt tests and one for the core tests, each
# made once in a target of its own that links only what every test of its kind links: GCC takes a
# precompiled header only where every macro it was made with is defined alike and no macro its
# headers test is added (CMake's -Winvalid-pch names a test that falls back to parsing them).
set(_nimbra_core_test_headers <gtest/gtest.h> <algorithm> <atomic> <chrono> <condition_variable>
    <cstdint> <cstring> <filesystem> <functional> <map> <memory> <mutex> <string> <thread> <vector>)
set(_nimbra_qt_test_headers ${_nimbra_core_test_headers} <spdlog/spdlog.h>
    <QApplication> <QCoreApplication> <QDir> <QFile> <QFileInfo> <QJsonArray> <QJsonDocument>
    <QJsonObject> <QLabel> <QPointer> <QProcess> <QPushButton> <QRegularExpression> <QSignalSpy>
    <QString> <QTemporaryDir> <QTest> <QThread> <QTimer> <QWidget>)

# The tests that reach the client library and the loopback HTTP peer (most of the client's tests)
# also take the generated service messages from their own header. Not the HTTP peer's header: the
# resolver header it includes defines macros such as ADD, which the service messages' enums use.
set(_nimbra_client_test_headers ${_nimbra_qt_test_headers} <deque> <optional> <random> <regex> <set>
    <unordered_map> <QtConcurrent> [["dispatcher/dispatcher.pb.h"]]
    [["gamer/gamer.pb.h"]] [["wallet/wallet.pb.h"]] [["shopwindow/admin.pb.h"]]
    [["shopwindow/shopwindow.pb.h"]])

function(_nimbra_test_defaults name)
    target_compile_definitions(${name} PRIVATE
        NIMBRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" NIMBRA_BINARY_DIR="${CMAKE_BINARY_DIR}")
    # The tests' own code at -O1: most of a test unit's compile is optimising its cases, and the code
    # under test keeps the build type's flags. The instrumented builds keep theirs.
    if(NOT NIMBRA_SANITIZE AND NOT NIMBRA_SANITIZE_THREAD AND NOT NIMBRA_FUZZ)
        target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
    endif()
endfunction()

# _nimbra_usage_closure(<out> <targets...>): the targets whose usage requirements the given ones
# pass on (themselves included), as far as they are defined yet.
function(_nimbra_usage_closure out)
    set(pending ${ARGN})
    set(seen "")
    while(pending)
        list(POP_FRONT pending item)
        if(item MATCHES "^\\$<" OR item IN_LIST seen OR NOT TARGET ${item})
            continue()
        endif()
        list(APPEND seen ${item})
        get_target_property(aliased ${item} ALIASED_TARGET)
        if(aliased)
            list(APPEND pending ${aliased})
        endif()
        get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
        if(links)
            list(APPEND pending ${links})
        endif()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

# _nimbra_test_pch(<target> <headers> <libs...>): the target making the precompiled header, once.
function(_nimbra_test_pch pch headers)
    if(TARGET ${pch})
        return()
    endif()
    # The Qt tests' main comes from test_support, the core tests' from GoogleTest.
    add_executable(${pch} ${NIMBRA_CMAKE_DIR}/empty_unit.cpp)
    set_target_properties(${pch} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    target_link_libraries(${pch} PRIVATE ${ARGN})
    _nimbra_test_defaults(${pch})
    list(TRANSFORM headers REPLACE "^<(.+)>$" "$<$<COMPILE_LANGUAGE:CXX>:<\\1$<ANGLE-R>>")
    target_precompile_headers(${pch} PRIVATE ${headers})
endfunction()

function(nimbra_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    # Qt's test header tests QT_NETWORK_LIB: every Qt test and the header it reuses have it alike.
    target_link_libraries(${name} PRIVATE test_support ${ARG_LIBS} Qt5::Network GTest::gmock GTest::gtest)
    _nimbra_test_defaults(${name})
    _nimbra_usage_closure(reached ${ARG_LIBS})
    if("NimbraLib" IN_LIST reached AND "http_test_support" IN_LIST reached
            AND NOT "Qt5::WebEngineWidgets" IN_LIST reached)
        _nimbra_test_pch(nimbra_client_test_pch "${_nimbra_client_test_headers}" test_support NimbraLib
            http_test_support Qt5::Network GTest::gmock GTest::gtest)
        target_precompile_headers(${name} REUSE_FROM nimbra_client_test_pch)
    else()
        _nimbra_test_pch(nimbra_test_pch "${_nimbra_qt_test_headers}" test_support Qt5::Network
            GTest::gmock GTest::gtest)
        target_precompile_headers(${name} REUSE_FROM nimbra_test_pch)
    endif()
    set(labels unit)
    if(ARG_LABELS)
        set(labels ${ARG_LABELS})
    endif()
    _nimbra_discover_tests(${name} ${labels})
endfunction()

# nimbra_add_core_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>])
# A Qt-free GoogleTest executable for the core libraries and their layers (GoogleTest's own main).
function(nimbra_add_core_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest GTest::gtest_main
        Threads::Threads)
    _nimbra_test_defaults(${name})
    _nimbra_test_pch(nimbra_core_test_pch "${_nimbra_core_test_headers}"
        GTest::gmock GTest::gtest GTest::gtest_main Threads::Threads)
    target_precompile_headers(${name} REUSE_FROM nimbra_core_test_pch)
    set(labels unit core)
    if(ARG_LABELS)
        set(labels ${ARG_LABELS})
    endif()
    _nimbra_discover_tests(${name} ${labels})
endfunction()
