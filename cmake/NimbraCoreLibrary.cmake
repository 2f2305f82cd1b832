# Build rules of the core libraries and of the layer libraries they load or link.
#
# nimbra_core_library(<name> SOURCES <files...> [INCLUDE <dirs...>]
#                     [PUBLIC_LIBS <targets...>] [PRIVATE_LIBS <targets...>] [DEFINES <defs...>])
#   <name>_core: static, position independent, hidden visibility; tests link it.
#   <name>:      lib<name>.so made of the whole static core; SONAME = file name, DT_RPATH $ORIGIN.
#   Exported names carry the library's own export macro (default visibility).
#   A test links either <name>_core or <name>, never both.
#
# nimbra_shared_layer(<name> SOURCES ... [INCLUDE ...] [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
#   A layer shared by several libraries: only lib<name>.so, same rules, no static core.
#
# nimbra_static_layer(<name> SOURCES ... [INCLUDE ...] [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
#   A layer linked into one library: static, PIC, hidden visibility.

# No STB_GNU_UNIQUE symbols either: the standard library's templates (make_shared, for one) make
# them even under hidden visibility, and glibc keeps a library that defines one mapped for good, so
# a patched implementation library whose factory fails could not be closed again.
function(_nimbra_hidden target)
    set_target_properties(${target} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        C_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        POSITION_INDEPENDENT_CODE ON)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-fno-gnu-unique>)
endfunction()

# SONAME is the plain file name (no SOVERSION); DT_RPATH, not DT_RUNPATH, so that a library
# loaded from a patch folder finds its unlisted dependencies through the loader chain.
function(_nimbra_shared_rules target)
    set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "\$ORIGIN")
    target_link_options(${target} PRIVATE "LINKER:--disable-new-dtags")
    # clang leaves the sanitizer runtime to the program, so a sanitized library has undefined names.
    if(NOT NIMBRA_FUZZ)
        target_link_options(${target} PRIVATE "LINKER:--no-undefined")
    endif()
endfunction()

function(nimbra_core_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDE;PUBLIC_LIBS;PRIVATE_LIBS;DEFINES" ${ARGN})
    add_library(${name}_core STATIC ${ARG_SOURCES})
    _nimbra_hidden(${name}_core)
    target_include_directories(${name}_core PUBLIC ${ARG_INCLUDE})
    target_link_libraries(${name}_core PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
    target_compile_definitions(${name}_core PUBLIC ${ARG_DEFINES})

    add_library(${name} SHARED ${NIMBRA_CMAKE_DIR}/empty_unit.cpp)
    _nimbra_hidden(${name})
    _nimbra_shared_rules(${name})
    target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}_core>")
    target_include_directories(${name} INTERFACE
        $<TARGET_PROPERTY:${name}_core,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} INTERFACE
        $<TARGET_PROPERTY:${name}_core,INTERFACE_COMPILE_DEFINITIONS>)
    if(ARG_PUBLIC_LIBS)
        target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_LIBS})
    endif()
endfunction()

function(nimbra_shared_layer name)
    cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDE;PUBLIC_LIBS;PRIVATE_LIBS;DEFINES" ${ARGN})
    add_library(${name} SHARED ${ARG_SOURCES})
    _nimbra_hidden(${name})
    _nimbra_shared_rules(${name})
    target_include_directories(${name} PUBLIC ${ARG_INCLUDE})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
    target_compile_definitions(${name} PUBLIC ${ARG_DEFINES})
endfunction()

function(nimbra_static_layer name)
    cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDE;PUBLIC_LIBS;PRIVATE_LIBS;DEFINES" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    _nimbra_hidden(${name})
    target_include_directories(${name} PUBLIC ${ARG_INCLUDE})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
    target_compile_definitions(${name} PUBLIC ${ARG_DEFINES})
endfunction()
